#include "support/reference_lzw13.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

namespace zubtest {

namespace {

constexpr std::uint16_t kClearCode = 256;
constexpr std::uint16_t kEndCode = 257;
constexpr std::uint16_t kFirstEntry = 258;
constexpr std::uint16_t kPastEnd = 0xFFFF;
constexpr std::uint16_t kMinWidth = 9;
constexpr std::uint16_t kTopWidth = 13;
constexpr int kDictionarySize = 8992;
// Room for the longest string a walk can collect: a chain that passes no
// code twice, from a code not yet in the table (one byte more).
constexpr int kStackSize = kDictionarySize + 2;
constexpr int kWindowSize = 8192;
constexpr int kRefillIndex = 8187;
constexpr int kOutputBufferSize = 8192;

constexpr std::array<std::uint16_t, kTopWidth + 1> kCodeMask = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF};

struct DictionaryEntry {
  std::uint16_t Prefix = 0;
  std::uint8_t Suffix = 0;
};

// CRC-16/UMTS of one more byte, bit by bit.
std::uint16_t CrcStep(std::uint16_t crc, std::uint8_t b) {
  crc = static_cast<std::uint16_t>(crc ^ (b << 8));
  for (int bit = 0; bit < 8; ++bit)
    crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
  return crc;
}

struct Decoder {
  Decoder(const Bytes& archive, ReferenceDecode& out) : Archive(archive), Out(out) {}

  const Bytes& Archive;
  std::size_t ArchivePos = 0;
  ReferenceDecode& Out;

  std::array<DictionaryEntry, kDictionarySize> Dictionary{};
  // The walk that each code was last passed in.
  std::array<std::uint64_t, kDictionarySize> SeenInWalk{};
  std::uint64_t Walk = 0;
  std::array<std::uint8_t, kStackSize> DecodeStack{};
  int StackFill = 0;
  std::array<std::uint8_t, kWindowSize> InputWindow{};
  std::int32_t WindowFill = 0;
  std::uint16_t BitPos = 0;
  std::uint16_t CodeWidth = kMinWidth;
  std::uint16_t NextCode = kFirstEntry;
  std::uint16_t WidthLimit = 512;
  std::uint16_t MaxWidth = kTopWidth;
  std::uint16_t PrevCode = 0;
  std::uint8_t FirstChar = 0;
  std::uint8_t Key = 0;

  std::int32_t ExpectedSize = 0;
  // The output may grow to the expected size (none when negative) and 1 MiB
  // more, and no farther.
  std::int32_t OutputLimit = 0;
  int Shown = 0;  // cells the bar leaves on the screen
  int OutputFill = 0;

  void ShowProgress() {
    const int length = ReferenceBarLength(Out.Count, ExpectedSize);
    if (length > 0) Shown = length == 20 ? 0 : length;
    Out.Bars.push_back(Shown);
  }

  void PutByte(std::uint8_t b) {
    if (OutputFill >= kOutputBufferSize) {
      Out.Writes.push_back(kOutputBufferSize);
      OutputFill = 0;
    }
    Out.Output.push_back(b);
    Out.Crc = CrcStep(Out.Crc, b);
    ++OutputFill;
    ++Out.Count;
  }

  void FlushOutput() {
    if (OutputFill > 0) Out.Writes.push_back(OutputFill);
    OutputFill = 0;
  }

  std::int32_t ReadArchive(std::uint8_t* to, int count) {
    Out.Reads.push_back(count);
    const std::size_t left = ArchivePos < Archive.size() ? Archive.size() - ArchivePos : 0;
    const auto n = std::min(left, static_cast<std::size_t>(count));
    std::copy_n(Archive.begin() + static_cast<std::ptrdiff_t>(ArchivePos), n, to);
    ArchivePos += n;
    return static_cast<std::int32_t>(n);
  }

  std::int32_t LoadWindow(int at, int count) {
    std::array<std::uint8_t, kWindowSize> refill{};
    const std::int32_t arrived = ReadArchive(refill.data(), count);
    for (std::int32_t i = 0; i < arrived; ++i)
      InputWindow[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(refill[static_cast<std::size_t>(i)] ^ Key);
    return arrived;
  }

  void InitCodes() {
    CodeWidth = kMinWidth;
    WidthLimit = 512;
    NextCode = kFirstEntry;
  }

  bool AddEntry(std::uint16_t prefix, std::uint8_t suffix) {
    if (NextCode >= kDictionarySize) return false;
    Dictionary[NextCode] = {prefix, suffix};
    ++NextCode;
    return true;
  }

  std::uint16_t ReadCode() {
    int index = BitPos >> 3;
    const int offset = BitPos & 7;
    BitPos = static_cast<std::uint16_t>(BitPos + CodeWidth);
    if (index >= kRefillIndex) {
      BitPos = static_cast<std::uint16_t>(offset + CodeWidth);
      const int tail = kWindowSize - index;
      std::copy(InputWindow.begin() + index, InputWindow.end(), InputWindow.begin());
      const std::int32_t arrived = LoadWindow(tail, index);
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

  // The first code of a table, after its clear code: a literal. A code
  // above 255 there gives its low 8 bits as the literal.
  void StartTable(std::uint16_t code) {
    if (code > 255) Out.Damaged = true;
    PrevCode = static_cast<std::uint16_t>(code & 0xFF);
    FirstChar = static_cast<std::uint8_t>(code & 0xFF);
    Put(&FirstChar, 1);
  }

  // Gives `count` bytes to the output, as far as the output's limit lets
  // them; false when the limit cut them.
  bool Put(const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
      if (Out.Count >= OutputLimit) {
        Out.Damaged = true;
        return false;
      }
      PutByte(bytes[i]);
    }
    return true;
  }

  // One code of a started table, neither the clear nor the end code. False
  // when the output reached its limit.
  bool DecodeCode(std::uint16_t code) {
    const std::uint16_t read = code;
    StackFill = 0;
    if (code >= NextCode) {
      // Not in the table: the previous string and its first byte again,
      // also above the next table code, which is no damage by itself.
      DecodeStack[static_cast<std::size_t>(StackFill++)] = FirstChar;
      code = PrevCode;
    }
    // The prefix chain, until a literal, or until it comes back to a code
    // it has passed: then the string is what was collected.
    ++Walk;
    bool literal = true;
    while (code > 255) {
      if (SeenInWalk[code] == Walk) {
        Out.Damaged = true;
        literal = false;
        break;
      }
      SeenInWalk[code] = Walk;
      const DictionaryEntry& entry = Dictionary[code];
      DecodeStack[static_cast<std::size_t>(StackFill++)] = entry.Suffix;
      code = entry.Prefix;
    }
    if (literal) DecodeStack[static_cast<std::size_t>(StackFill++)] = static_cast<std::uint8_t>(code);
    FirstChar = DecodeStack[static_cast<std::size_t>(StackFill - 1)];
    while (StackFill > 0) {
      const std::uint8_t b = DecodeStack[static_cast<std::size_t>(--StackFill)];
      if (!Put(&b, 1)) return false;
    }
    // A full table takes no more entries.
    if (!AddEntry(PrevCode, FirstChar)) Out.Damaged = true;
    PrevCode = read;
    if (NextCode >= WidthLimit && CodeWidth != MaxWidth) {
      ++CodeWidth;
      WidthLimit = static_cast<std::uint16_t>(WidthLimit * 2);
    }
    return true;
  }

  void Run(std::int32_t dataOffset, std::uint8_t maxWidth, std::int32_t expectedSize, std::uint8_t key) {
    ArchivePos = static_cast<std::size_t>(std::max<std::int32_t>(dataOffset, 0));
    ExpectedSize = expectedSize;
    OutputLimit = static_cast<std::int32_t>(std::min<std::int64_t>(
        std::int64_t{std::max<std::int32_t>(expectedSize, 0)} + (1 << 20), std::numeric_limits<std::int32_t>::max()));
    MaxWidth = std::clamp<std::uint16_t>(maxWidth, kMinWidth, kTopWidth);
    Key = key;
    InitCodes();
    WindowFill = LoadWindow(0, kWindowSize);

    bool first = true;
    for (;;) {
      std::uint16_t code = ReadCode();
      if (code == kEndCode) break;
      if (code == kPastEnd) {
        Out.Damaged = true;
        break;
      }
      ShowProgress();
      if (code == kClearCode || first) {
        // A stream begins with a clear code: any other first code (but the
        // end code) is taken as a damaged one.
        if (code != kClearCode) Out.Damaged = true;
        first = false;
        InitCodes();
        code = ReadCode();
        if (code == kPastEnd) {
          Out.Damaged = true;
          break;
        }
        if (Out.Count >= OutputLimit) {
          Out.Damaged = true;
          break;
        }
        StartTable(code);
      } else if (!DecodeCode(code)) {
        break;
      }
    }
    FlushOutput();
    ShowProgress();
  }
};

}  // namespace

int ReferenceBarLength(std::int32_t count, std::int32_t expected) {
  if (expected <= 0 || count <= 0) return 0;
  const std::int64_t percentage = static_cast<std::int64_t>(count) * 100 / expected;
  return static_cast<int>(std::min<std::int64_t>(percentage / 5, 255));
}

ReferenceDecode ReferenceDecodeLzw13(const Bytes& archive, std::int32_t dataOffset, std::uint8_t maxWidth,
                                     std::int32_t expectedSize, std::uint8_t key) {
  ReferenceDecode result;
  // The decoder's tables are large: keep them off the stack.
  auto decoder = std::make_unique<Decoder>(archive, result);
  decoder->Run(dataOffset, maxWidth, expectedSize, key);
  return result;
}

}  // namespace zubtest
