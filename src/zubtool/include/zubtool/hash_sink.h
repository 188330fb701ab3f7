// The digests --hash asks for (CRC-32, MD5, SHA-1, SHA-256), taken of an
// entry's bytes on their way to where they go, all in the same pass.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/digest.h"
#include "zub/io.h"

namespace zubtool {

enum class DigestKind { Crc32, Md5, Sha1, Sha256 };
inline constexpr std::size_t kDigestKinds = 4;

// The digest's name in --hash and as its record field: "crc32", "md5",
// "sha1", "sha256".
[[nodiscard]] std::string_view DigestName(DigestKind kind);

// The digests asked for, kept in the one order of their fields (crc32,
// md5, sha1, sha256) whatever the order they were named in.
class DigestList {
 public:
  DigestList() = default;
  // Parses a comma-separated list of digest names ("sha256",
  // "crc32,sha256"); each name at most once. nullopt for a list that names
  // anything else, with `bad` set to the offending word.
  [[nodiscard]] static std::optional<DigestList> Parse(std::string_view text, std::string& bad);

  [[nodiscard]] bool Empty() const { return kinds_.empty(); }
  [[nodiscard]] const std::vector<DigestKind>& Kinds() const { return kinds_; }
  // Whether any of them needs the host's digest library (all but CRC-32).
  [[nodiscard]] bool NeedsLibrary() const;

 private:
  std::vector<DigestKind> kinds_;
};

// One digest's result: lower-case hexadecimal, empty when it could not be
// had.
struct DigestValue {
  DigestKind Kind = DigestKind::Crc32;
  std::string Hex;
};

// What the digests of a run take, made once and reused for every entry: the
// library's hashers are opened on first use only.
class DigestTools {
 public:
  explicit DigestTools(const DigestList& list);
  [[nodiscard]] const DigestList& List() const { return list_; }
  [[nodiscard]] host::digest::Hasher* HasherFor(DigestKind kind);

 private:
  DigestList list_;
  std::array<std::unique_ptr<host::digest::Hasher>, kDigestKinds> hashers_;
};

// Passes every byte on to `next` and takes each listed digest of them.
class HashSink final : public zub::Sink {
 public:
  HashSink(zub::Sink& next, DigestTools& tools);
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override;
  // Every listed digest, in the list's order.
  [[nodiscard]] std::vector<DigestValue> Values();

 private:
  zub::Sink& next_;
  DigestTools& tools_;
  std::uint32_t crc32_ = 0xFFFFFFFFu;
  std::array<bool, kDigestKinds> ok_{};
};

// The CRC-32 (the polynomial of zip, gzip and PNG, reflected 0xEDB88320)
// carried on by `bytes`; begin at 0xFFFFFFFF, and the value is the last
// state with every bit inverted.
[[nodiscard]] std::uint32_t Crc32Update(std::uint32_t state, std::span<const std::uint8_t> bytes);

}  // namespace zubtool
