#include "lzw13/decoder.h"

#include <algorithm>
#include <array>
#include <limits>

#include "lzw13/output_sink.h"
#include "lzw13/progress.h"

namespace lzw13 {

namespace {

constexpr std::uint16_t kClearCode = 256;
constexpr std::uint16_t kEndCode = 257;
constexpr std::uint16_t kFirstEntry = 258;
// ReadCode's answer when the code would take bits the archive never gave.
constexpr std::uint16_t kPastEnd = 0xFFFF;

constexpr std::uint16_t kMinWidth = 9;
constexpr std::uint16_t kTopWidth = 13;

constexpr int kDictionarySize = 8992;  // codes 0 to 8991
constexpr int kStackSize = 4096;
constexpr int kWindowSize = 8192;
// A code that starts at this byte of the window or later triggers a refill,
// so that the three bytes a code is taken from always lie in the window.
constexpr int kRefillIndex = 8187;

constexpr std::array<std::uint16_t, kTopWidth + 1> kCodeMask = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF};

// One table entry: the string of `Prefix` followed by `Suffix`.
struct DictionaryEntry {
  std::uint16_t Prefix = 0;
  std::uint8_t Suffix = 0;
};

// The decoder's state: one decode runs at a time.
std::array<DictionaryEntry, kDictionarySize> Dictionary{};
// The bytes of one string, last byte at the bottom, while a code is decoded.
std::array<std::uint8_t, kStackSize> DecodeStack{};
std::uint16_t StackFill = 0;
// The next stretch of the stream, already XORed with the key. Only its first
// WindowFill bytes came from the archive; the rest are stale.
std::array<std::uint8_t, kWindowSize> InputWindow{};
std::int32_t WindowFill = 0;
std::array<std::uint8_t, kWindowSize> RefillBuffer{};
std::uint16_t BitPos = 0;
std::uint16_t CodeWidth = kMinWidth;
std::uint16_t NextCode = kFirstEntry;
std::uint16_t WidthLimit = 512;
std::uint16_t MaxWidth = kTopWidth;
std::uint16_t PrevCode = 0;
std::uint8_t FirstChar = 0;
std::uint8_t Key = 0;

void InitCodes() {
  CodeWidth = kMinWidth;
  WidthLimit = 512;
  NextCode = kFirstEntry;
}

// Stores the entry of code NextCode. False when the table is full.
[[nodiscard]] bool AddEntry(std::uint16_t prefix, std::uint8_t suffix) {
  if (NextCode >= kDictionarySize) return false;
  Dictionary[NextCode] = {prefix, suffix};
  ++NextCode;
  return true;
}

// Reads up to `count` archive bytes into the window from `at` on, XORed with
// the key; returns how many arrived.
std::int32_t LoadWindow(files::File archive, int at, int count) {
  const std::int32_t arrived = files::ReadBlock(archive, RefillBuffer.data(), count);
  std::transform(RefillBuffer.begin(), RefillBuffer.begin() + arrived, InputWindow.begin() + at,
                 [](std::uint8_t b) { return static_cast<std::uint8_t>(b ^ Key); });
  return arrived;
}

// The next code, CodeWidth bits wide, least significant bit first; kPastEnd
// when its bits run past what the archive gave.
[[nodiscard]] std::uint16_t ReadCode(files::File archive) {
  int index = BitPos >> 3;
  const int offset = BitPos & 7;
  BitPos = static_cast<std::uint16_t>(BitPos + CodeWidth);
  if (index >= kRefillIndex) {
    // Keep the 4 or 5 unread bytes, and read exactly as many as were used up.
    BitPos = static_cast<std::uint16_t>(offset + CodeWidth);
    const int tail = kWindowSize - index;
    std::copy(InputWindow.begin() + index, InputWindow.end(), InputWindow.begin());
    const std::int32_t arrived = LoadWindow(archive, tail, index);
    // Bytes count as the archive's only while they follow each other from
    // the window's start: behind a short tail, new ones would not be.
    const std::int32_t tailValid = std::clamp<std::int32_t>(WindowFill - index, 0, tail);
    WindowFill = tailValid == tail ? tail + arrived : tailValid;
    index = 0;
  }
  if (((index << 3) + offset + CodeWidth + 7) >> 3 > WindowFill) return kPastEnd;
  const auto at = static_cast<std::size_t>(index);
  const std::uint32_t bits = static_cast<std::uint32_t>(InputWindow[at]) |
                             static_cast<std::uint32_t>(InputWindow[at + 1]) << 8 |
                             static_cast<std::uint32_t>(InputWindow[at + 2]) << 16;
  return static_cast<std::uint16_t>((bits >> offset) & kCodeMask[CodeWidth]);
}

// Room for `count` more bytes: a count beyond what a DecodeResult holds
// would be no true count.
[[nodiscard]] bool CountHasRoom(int count) {
  return OutputCount() <= std::numeric_limits<std::int32_t>::max() - count;
}

// The literal that starts a new table, after a clear code. False when the
// stream holds anything but a literal there.
[[nodiscard]] bool StartTable(files::File archive, files::File output) {
  InitCodes();
  const std::uint16_t literal = ReadCode(archive);
  if (literal > 255 || !CountHasRoom(1)) return false;
  PrevCode = literal;
  FirstChar = static_cast<std::uint8_t>(literal);
  PutByte(output, FirstChar);
  return true;
}

// Outputs the string of a table code or literal and adds the entry it
// implies. False when the stream is damaged: a code not yet in the table
// other than the next one, a string longer than the stack, or a full table.
[[nodiscard]] bool DecodeCode(files::File output, std::uint16_t code) {
  const std::uint16_t read = code;
  if (code > NextCode) return false;
  if (code == NextCode) {
    // Not yet in the table: the previous string followed by its first byte.
    DecodeStack[StackFill++] = FirstChar;
    code = PrevCode;
  }
  // Every entry refers to an earlier one (its prefix was read before it was
  // added), so the walk ends; the stack bounds it all the same.
  while (code > 255) {
    if (StackFill >= kStackSize - 1) {
      StackFill = 0;
      return false;
    }
    const DictionaryEntry& entry = Dictionary[code];
    DecodeStack[StackFill++] = entry.Suffix;
    code = entry.Prefix;
  }
  FirstChar = static_cast<std::uint8_t>(code);
  DecodeStack[StackFill++] = FirstChar;
  if (!CountHasRoom(StackFill)) {
    StackFill = 0;
    return false;
  }
  while (StackFill > 0) PutByte(output, DecodeStack[--StackFill]);

  if (!AddEntry(PrevCode, FirstChar)) return false;
  PrevCode = read;
  if (NextCode >= WidthLimit && CodeWidth != MaxWidth) {
    ++CodeWidth;
    WidthLimit = static_cast<std::uint16_t>(WidthLimit * 2);
  }
  return true;
}

}  // namespace

void DecodeLzw13(files::File archive, files::File output, std::int32_t dataOffset,
                 std::uint8_t maxWidth, DecodeResult& result, std::int32_t expectedSize,
                 std::uint8_t key) {
  files::Seek(archive, dataOffset);
  SetExpectedSize(expectedSize);
  // Only widths 9 to 13 have a mask, and only codes up to 8191 fit the table.
  MaxWidth = std::clamp<std::uint16_t>(maxWidth, kMinWidth, kTopWidth);
  Key = key;
  BitPos = 0;
  StackFill = 0;
  ResetOutput();
  BuildCrcTable();
  InitCodes();
  WindowFill = LoadWindow(archive, 0, kWindowSize);

  bool damaged = false;
  bool started = false;  // a clear code has set PrevCode and FirstChar
  for (;;) {
    const std::uint16_t code = ReadCode(archive);
    if (code == kEndCode) break;
    if (code == kPastEnd) {
      damaged = true;  // the archive ended before the end code
      break;
    }
    ShowProgress();
    if (code == kClearCode) {
      started = StartTable(archive, output);
      if (!started) {
        damaged = true;
        break;
      }
    } else if (!started || !DecodeCode(output, code)) {
      damaged = true;
      break;
    }
  }

  FlushOutput(output);
  ShowProgress();
  result.Count = OutputCount();
  result.Crc = RunningCrc();
  result.Damaged = damaged;
}

}  // namespace lzw13
