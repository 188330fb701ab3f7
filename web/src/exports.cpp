// The functions the JavaScript side calls: an archive opened from bytes the
// caller moved into the module's memory, its records as JSON Lines, an
// entry decoded whole or pulled a block at a time, code page 437 text as
// UTF-8. Every result that is more than a number is a Text or Bytes object
// the caller reads and then frees; the module keeps no state of its own.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "opened_archive.h"
#include "zub/cp437.h"
#include "zub/entry_reader.h"
#include "zub/verdict.h"

namespace {

// Decoded bytes in one block that grows; reserved up front for the size the
// header gives (within a bound, since a damaged header may claim 2 GB).
class GrowingSink final : public zub::Sink {
 public:
  explicit GrowingSink(std::int32_t expected) {
    constexpr std::int32_t kMostReserved = 256 << 20;
    if (expected > 0) bytes_.reserve(static_cast<std::size_t>(expected < kMostReserved ? expected : kMostReserved));
  }
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

struct Text {
  std::string Value;
};

// Bytes: an archive on its way in, or an entry's data on its way out with
// its verdict.
struct Decoded {
  std::vector<std::uint8_t> Bytes;
  int Verdict = 0;
};

struct Reader {
  zub::EntryReader Pull;
};

int VerdictCode(zub::Verdict verdict) { return static_cast<int>(verdict); }

}  // namespace

extern "C" {

// A block of `size` bytes for the caller to fill with an archive.
EMSCRIPTEN_KEEPALIVE Decoded* zw_bytes_new(std::size_t size) {
  auto block = std::make_unique<Decoded>();
  block->Bytes.resize(size);
  return block.release();
}

// Takes the block (freed here) and the archive's name (UTF-8, NUL-ended)
// and walks the bytes, which the archive keeps without a copy.
EMSCRIPTEN_KEEPALIVE zubweb::OpenedArchive* zw_open(Decoded* block, const char* path, int scan) {
  std::vector<std::uint8_t> owned = std::move(std::unique_ptr<Decoded>{block}->Bytes);
  return std::make_unique<zubweb::OpenedArchive>(std::move(owned), std::string(path), scan != 0).release();
}

EMSCRIPTEN_KEEPALIVE void zw_close(zubweb::OpenedArchive* archive) { std::unique_ptr<zubweb::OpenedArchive>{archive}; }

EMSCRIPTEN_KEEPALIVE int zw_entry_count(const zubweb::OpenedArchive* archive) {
  return static_cast<int>(archive->Entries().size());
}

EMSCRIPTEN_KEEPALIVE Text* zw_list(const zubweb::OpenedArchive* archive) {
  return std::make_unique<Text>(Text{archive->ListRecords()}).release();
}

EMSCRIPTEN_KEEPALIVE Text* zw_test(zubweb::OpenedArchive* archive) {
  std::vector<zub::Verdict> verdicts;
  return std::make_unique<Text>(Text{archive->TestRecords(verdicts)}).release();
}

EMSCRIPTEN_KEEPALIVE const char* zw_text_data(const Text* text) { return text->Value.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t zw_text_size(const Text* text) { return text->Value.size(); }
EMSCRIPTEN_KEEPALIVE void zw_text_free(Text* text) { std::unique_ptr<Text>{text}; }

// Entry `index` decoded whole, with its verdict.
EMSCRIPTEN_KEEPALIVE Decoded* zw_read(zubweb::OpenedArchive* archive, int index) {
  const auto at = static_cast<std::size_t>(index);
  GrowingSink sink(archive->Entries()[at].Header.OriginalSize);
  const zub::EntryResult result = archive->Decode(at, sink);
  return std::make_unique<Decoded>(Decoded{std::move(sink.Bytes()), VerdictCode(result.Judged)}).release();
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* zw_decoded_data(const Decoded* decoded) { return decoded->Bytes.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t zw_decoded_size(const Decoded* decoded) { return decoded->Bytes.size(); }
EMSCRIPTEN_KEEPALIVE int zw_decoded_verdict(const Decoded* decoded) { return decoded->Verdict; }
EMSCRIPTEN_KEEPALIVE void zw_decoded_free(Decoded* decoded) { std::unique_ptr<Decoded>{decoded}; }

// Entry `index` pulled: up to `size` bytes at a time into `out`.
EMSCRIPTEN_KEEPALIVE Reader* zw_reader_open(zubweb::OpenedArchive* archive, int index) {
  const zubweb::WalkedEntry& entry = archive->Entries()[static_cast<std::size_t>(index)];
  auto reader = std::make_unique<Reader>();
  reader->Pull.Start(archive->Data(), entry.DataOffset, entry.Header, zub::StoredCheck::Crc);
  return reader.release();
}

EMSCRIPTEN_KEEPALIVE int zw_reader_read(Reader* reader, std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  // The bytes are in memory: no read fails.
  static_cast<void>(reader->Pull.Read(std::span<std::uint8_t>(out, size), got));
  return static_cast<int>(got);
}

EMSCRIPTEN_KEEPALIVE int zw_reader_verdict(const Reader* reader) { return VerdictCode(reader->Pull.Result().Judged); }
EMSCRIPTEN_KEEPALIVE void zw_reader_free(Reader* reader) { std::unique_ptr<Reader>{reader}; }

// The status word of a verdict code.
EMSCRIPTEN_KEEPALIVE const char* zw_verdict_word(int code) {
  // string_view of a literal: NUL-ended.
  return zub::VerdictWord(static_cast<zub::Verdict>(code)).data();
}

// `size` bytes of code page 437 text as UTF-8, each byte as its glyph.
EMSCRIPTEN_KEEPALIVE Text* zw_cp437_text(const char* bytes, std::size_t size) {
  auto text = std::make_unique<Text>();
  zub::cp437::AppendUtf8(text->Value, std::string_view(bytes, size));
  return text.release();
}

}  // extern "C"
