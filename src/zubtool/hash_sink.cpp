// The digests --hash asks for, taken of an entry's bytes on their way to
// where they go, all in the same pass.
#include "zubtool/hash_sink.h"

#include <algorithm>

#include "zubtool/text_forms.h"

namespace zubtool {

namespace {

// Takes the chosen digests of a byte stream while passing the bytes on unchanged to the next sink.
// DigestList::Parse turns the option's text into kinds in the order of this array, however they
// were typed. DigestTools keeps one hasher for each library digest and lends it to one HashSink
// after another; each sink resets the hashers when it is made, so two sinks on the same tools must
// not overlap. CRC-32 is worked out here from a table, and Values ends the run.
constexpr std::array<DigestKind, kDigestKinds> kAllKinds{DigestKind::Crc32, DigestKind::Md5, DigestKind::Sha1,
                                                         DigestKind::Sha256};

// Enumerator values serve as array positions, so they must stay below kDigestKinds and differ from
// one another.
constexpr std::size_t Index(DigestKind kind) { return static_cast<std::size_t>(kind); }

constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // Eight steps of the bit-reversed CRC-32 polynomial. For n = 1 the first step gives
    // 0xEDB88320, and the finished entry is 0x77073096.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32Table();

// Crc32 would come out as Sha256 here, but HasherFor returns before asking for it.
host::digest::Algorithm AlgorithmOf(DigestKind kind) {
  switch (kind) {
    case DigestKind::Md5: return host::digest::Algorithm::Md5;
    case DigestKind::Sha1: return host::digest::Algorithm::Sha1;
    case DigestKind::Crc32:
    case DigestKind::Sha256: break;
  }
  return host::digest::Algorithm::Sha256;
}

std::string Hex32(std::uint32_t value) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out(8, '0');
  // Filled from the right, so leading zeros stay: 0x1A becomes "0000001a".
  for (int i = 7; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xFu];
    value >>= 4;
  }
  return out;
}

}  // namespace

std::string_view DigestName(DigestKind kind) {
  switch (kind) {
    case DigestKind::Crc32: return "crc32";
    case DigestKind::Md5: return "md5";
    case DigestKind::Sha1: return "sha1";
    case DigestKind::Sha256: return "sha256";
  }
  return "sha256";
}

std::optional<DigestList> DigestList::Parse(std::string_view text, std::string& bad) {
  std::array<bool, kDigestKinds> asked{};
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view word = text.substr(0, comma);
    const auto* found = std::find_if(kAllKinds.begin(), kAllKinds.end(),
                                     [word](DigestKind kind) { return DigestName(kind) == word; });
    // An empty word matches no name, so "" and "md5," both fail with bad empty; "md5,md5" fails at
    // the repeat with bad set to "md5".
    if (found == kAllKinds.end() || asked[Index(*found)]) {
      bad = std::string(word);
      return std::nullopt;
    }
    asked[Index(*found)] = true;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  DigestList list;
  for (DigestKind kind : kAllKinds) {
    if (asked[Index(kind)]) list.kinds_.push_back(kind);
  }
  return list;
}

bool DigestList::NeedsLibrary() const {
  return std::any_of(kinds_.begin(), kinds_.end(), [](DigestKind kind) { return kind != DigestKind::Crc32; });
}

// Works on the raw register, so calls can be chained over pieces of a stream. Started at
// 0xFFFFFFFF, the text "123456789" gives cbf43926 once Values has inverted the result.
std::uint32_t Crc32Update(std::uint32_t state, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) state = kCrc32Table[(state ^ byte) & 0xFFu] ^ (state >> 8);
  return state;
}

DigestTools::DigestTools(const DigestList& list) : list_(list) {}

host::digest::Hasher* DigestTools::HasherFor(DigestKind kind) {
  if (kind == DigestKind::Crc32) return nullptr;
  auto& hasher = hashers_[Index(kind)];
  if (!hasher) hasher = std::make_unique<host::digest::Hasher>(AlgorithmOf(kind));
  return hasher.get();
}

HashSink::HashSink(zub::Sink& next, DigestTools& tools) : next_(next), tools_(tools) {
  for (DigestKind kind : tools_.List().Kinds()) {
    host::digest::Hasher* hasher = tools_.HasherFor(kind);
    ok_[Index(kind)] = hasher == nullptr || hasher->Reset();
  }
}

zub::Status HashSink::Write(std::span<const std::uint8_t> bytes) {
  // The digests are updated before next_ is called, so they also count bytes that next_ then fails
  // to write.
  for (DigestKind kind : tools_.List().Kinds()) {
    if (kind == DigestKind::Crc32) {
      crc32_ = Crc32Update(crc32_, bytes);
    } else {
      tools_.HasherFor(kind)->Update(bytes);
    }
  }
  return next_.Write(bytes);
}

std::vector<DigestValue> HashSink::Values() {
  std::vector<DigestValue> values;
  for (DigestKind kind : tools_.List().Kinds()) {
    DigestValue value{kind, {}};
    if (kind == DigestKind::Crc32) {
      value.Hex = Hex32(crc32_ ^ 0xFFFFFFFFu);
    } else if (host::digest::Hasher* hasher = tools_.HasherFor(kind); ok_[Index(kind)]) {
      host::digest::Digest digest{};
      if (hasher->Finish(digest)) {
        value.Hex = HexBytes(std::string_view(reinterpret_cast<const char*>(digest.data()),
                                              host::digest::DigestSize(hasher->Kind())));
      }
    }
    // A second call leaves Hex empty for the library digests, whose hashers are finished, while
    // CRC-32 comes out the same again.
    ok_[Index(kind)] = false;
    values.push_back(std::move(value));
  }
  return values;
}

}  // namespace zubtool
