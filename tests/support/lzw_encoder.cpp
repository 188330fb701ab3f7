#include "support/lzw_encoder.h"

#include <algorithm>
#include <unordered_map>

namespace zubtest {

namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstEntry = 258;
constexpr int kTableEnd = 8992;     // the decoder stores codes up to 8991
constexpr int kLargestCode = 8191;  // the largest 13-bit code

class BitWriter {
 public:
  explicit BitWriter(std::uint8_t key) : key_(key) {}
  void Put(std::uint32_t value, int width) {
    acc_ |= static_cast<std::uint64_t>(value & ((1u << width) - 1)) << fill_;
    fill_ += width;
    while (fill_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_ ^ key_));
      acc_ >>= 8;
      fill_ -= 8;
    }
  }
  Bytes Finish() {
    if (fill_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ ^ key_));
    acc_ = 0;
    fill_ = 0;
    return std::move(out_);
  }

 private:
  std::uint8_t key_;
  std::uint64_t acc_ = 0;
  int fill_ = 0;
  Bytes out_;
};

// The width the decoder reads its next code with, given its next table code.
int DecoderWidth(int nextCode) {
  if (nextCode < 512) return 9;
  if (nextCode < 1024) return 10;
  if (nextCode < 2048) return 11;
  if (nextCode < 4096) return 12;
  return 13;
}

struct Node {
  std::uint16_t Code;
  int Length;
};

}  // namespace

Bytes EncodeLzw13(const Bytes& data, std::uint8_t key, EncodeOptions opts, EncodeStats* statsOut) {
  EncodeStats stats;
  BitWriter bits(key);
  // The decoder's view: the code it gives the next entry, and whether the
  // next code is the literal after a clear code (which adds no entry).
  int decoderNext = kFirstEntry;
  bool afterClear = false;
  // The encoder's table: (prefix code << 8 | byte) -> entry. Entries are
  // numbered as the decoder numbers them; the encoder adds an entry when it
  // writes a code, the decoder when it reads the code after it.
  std::unordered_map<std::uint32_t, Node> table;
  int encoderNext = kFirstEntry;
  int sinceClear = 0;

  std::int64_t bitAt = 0;
  std::size_t pos = 0;
  auto put = [&](int code) {
    const int width = afterClear ? 9 : DecoderWidth(decoderNext);
    bits.Put(static_cast<std::uint32_t>(code), width);
    stats.Written.push_back({static_cast<std::uint16_t>(code), width, bitAt, pos, decoderNext, afterClear});
    bitAt += width;
    stats.WidestCode = std::max(stats.WidestCode, width);
  };
  auto clear = [&] {
    put(kClear);
    ++stats.Clears;
    table.clear();
    decoderNext = kFirstEntry;
    encoderNext = kFirstEntry;
    afterClear = true;
    sinceClear = 0;
  };

  if (!data.empty()) clear();
  while (pos < data.size()) {
    const bool tableFull = opts.ClearWhenFull && !afterClear && decoderNext >= kTableEnd;
    if (tableFull || (opts.ClearEvery > 0 && sinceClear >= opts.ClearEvery)) clear();

    // The longest string from `pos` that the table holds.
    int code = data[pos];
    int length = 1;
    while (pos + static_cast<std::size_t>(length) < data.size()) {
      const auto it = table.find(static_cast<std::uint32_t>(code) << 8 | data[pos + static_cast<std::size_t>(length)]);
      if (it == table.end()) break;
      code = it->second.Code;
      ++length;
    }
    if (code >= decoderNext && !afterClear) ++stats.KwKwK;
    put(code);
    ++stats.Codes;
    ++sinceClear;
    stats.LongestString = std::max(stats.LongestString, length);
    if (afterClear)
      afterClear = false;
    else if (decoderNext < kTableEnd)
      ++decoderNext;  // a full table stores nothing more
    pos += static_cast<std::size_t>(length);
    if (pos < data.size()) {
      // Codes above 8191 cannot be written, so such entries are never used.
      if (encoderNext <= kLargestCode)
        table[static_cast<std::uint32_t>(code) << 8 | data[pos]] = {static_cast<std::uint16_t>(encoderNext), length + 1};
      ++encoderNext;
    }
  }
  if (opts.EndCode) put(kEnd);
  if (statsOut) *statsOut = stats;
  return bits.Finish();
}

Bytes PackCodes(const std::vector<Code>& codes, std::uint8_t key) {
  BitWriter bits(key);
  for (const Code& c : codes) bits.Put(c.Value, c.Width);
  return bits.Finish();
}

Bytes PackWritten(const std::vector<WrittenCode>& codes, std::uint8_t key) {
  BitWriter bits(key);
  for (const WrittenCode& c : codes) bits.Put(c.Value, c.Width);
  return bits.Finish();
}

}  // namespace zubtest
