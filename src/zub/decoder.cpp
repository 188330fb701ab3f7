#include "zub/decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zub/little_endian.h"
#include "zub/output_sink.h"

namespace zub {

namespace {

constexpr std::uint32_t kClearCode = 256;
constexpr std::uint32_t kEndCode = 257;
constexpr std::uint32_t kFirstEntry = 258;

constexpr std::uint32_t kMinWidth = 9;
constexpr std::uint32_t kTopWidth = 13;

constexpr std::uint32_t kDictionarySize = 8992;  // codes 0 to 8991
constexpr int kWindowSize = 8192;
// A code that starts at this byte of the window or later triggers a refill,
// so that the bytes a code is taken from always lie in the window.
constexpr std::uint32_t kRefillIndex = 8187;

static_assert(kLongestString == kDictionarySize - 1 - kFirstEntry + 2,
              "the sink has room for the string of the table's last code");
// A damaged entry's output may grow this far past the size its header gives,
// and no farther: a few damaged bytes cannot fill the disk.
constexpr std::int64_t kOutputAllowance = std::int64_t{1} << 20;

// Each byte value once, and the 15 bytes a 16-byte copy of the last one
// reads behind it: a literal's string is copied from here.
constexpr std::array<std::uint8_t, 256 + kOutputSlack> kAlphabet = [] {
  std::array<std::uint8_t, 256 + kOutputSlack> bytes{};
  for (int v = 0; v < 256; ++v) bytes[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
  return bytes;
}();

// One table entry: the string of `Prefix` followed by a suffix byte (kept
// apart, in Suffixes), and what it takes to write the string without
// walking the prefix chain: the output position at which it was written
// last, and its length. A literal's length is 1; it was written nowhere.
//
//   | bytes | field  |
//   |-------|--------|
//   | 0..3  | At     |
//   | 4..5  | Length |
//   | 6..7  | Prefix |
struct DictionaryEntry {
  std::int32_t At;
  std::uint16_t Length;
  std::uint16_t Prefix;
};
static_assert(sizeof(DictionaryEntry) == 8);

// The failure of a read from the archive, thrown out of the refill that
// read; Decode turns it into its returned status.
struct SourceFailed {
  Status Failure;
};

[[nodiscard]] constexpr std::uint32_t MaskOf(std::uint32_t width) { return (1u << width) - 1; }

// The table as the careful decode goes on with it.
struct Table {
  std::uint32_t Width = kMinWidth;
  std::uint32_t NextCode = kFirstEntry;
  std::uint32_t PrevCode = 0;
  std::uint8_t FirstChar = 0;  // the first byte of PrevCode's string as it came out
};

struct BitReader;

}  // namespace

// A decoder's state, all of it.
struct Lzw13Decoder::State {
  // The tables are left as the heap gives them (a constructor of its own, so
  // that making the state does not zero them): what a decode reads it has
  // written first, so that a decoder costs memory only for what its decodes
  // touch.
  State() {}  // NOLINT(modernize-use-equals-default): `= default` would zero them
  // Entries are only stored from code 258 up; the literals 0 to 255 are set
  // up at every decode. The tables hold one entry more than codes 0 to 8991:
  // the entry a full table has no room for goes there, so that storing it
  // needs no test; it is never read.
  std::array<DictionaryEntry, kDictionarySize + 1> Dictionary;
  std::array<std::uint8_t, kDictionarySize + 1> Suffixes;
  // The next stretch of the stream, already XORed with the key. Only its first
  // WindowFill bytes came from the archive; the rest are stale.
  std::array<std::uint8_t, kWindowSize> InputWindow{};
  std::int32_t WindowFill = 0;
  std::uint32_t MaxWidth = kTopWidth;
  std::uint8_t Key = 0;
  // The count the output may reach, and the count up to which no string can
  // carry it past that.
  std::int32_t OutputLimit = 0;
  std::int32_t QuickLimit = 0;
  // Set by everything in the stream that breaks its rules; the decode goes on
  // where it can.
  bool Damaged = false;
  // Entries from here up have not been stored in this decode. Such an entry
  // stands for the two bytes 00 00 (its prefix code 0, its suffix 0), whatever
  // an earlier decode left there, so that a damaged stream gives the same
  // bytes every time.
  std::uint32_t StoredBelow = kFirstEntry;
  // The careful decode's string, last byte first, and the walk that each code
  // of a chain was last seen in.
  std::array<std::uint8_t, kLongestString> DecodeStack;
  std::array<std::uint32_t, kDictionarySize> SeenInWalk;
  std::uint32_t WalkNumber = 0;
  // The decode under way.
  Source* Archive = nullptr;
  std::int64_t ReadAt = 0;  // where the next window bytes come from
  Progress* Hook = nullptr;
  OutputSink Out;
  std::array<std::uint8_t, 44960> CopyBlock;

  void SetUpLiterals();
  void WalkString(std::uint8_t* to, std::uint32_t code, std::uint32_t length);
  std::int32_t LoadWindow(int at, int count);
  void Refill(std::uint32_t index);
  // The decode proper, each called once: compiled into DecodeStream as a
  // whole, so that the cursor and the bit reader stay in registers.
  [[nodiscard, gnu::always_inline]] inline bool DecodeCarefully(OutputCursor& cursor, Table& t, std::uint32_t code);
  [[nodiscard, gnu::always_inline]] inline bool DecodeRestCarefully(BitReader& reader, OutputCursor& cursor, Table& t,
                                                                    std::uint32_t code);
  [[gnu::always_inline]] inline void DecodeCodes(OutputCursor& cursor);
  void DecodeStream();
};

namespace {

}  // namespace

void Lzw13Decoder::State::SetUpLiterals() {
  for (std::uint32_t c = 0; c < 256; ++c) {
    Dictionary[c] = {0, 1, 0};
    Suffixes[c] = static_cast<std::uint8_t>(c);
  }
}

namespace {

// Copies `length` bytes (1 or more) in steps of 16, writing up to 15 bytes
// of scratch behind them, and returns the first byte. The bytes to copy lie
// wholly before the destination, so a step never reads a byte that an
// earlier step of the same copy wrote.
std::uint8_t CopyString(std::uint8_t* to, const std::uint8_t* from, std::uint32_t length) {
#if defined(__SSE2__)
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), head);
  const auto first = static_cast<std::uint8_t>(_mm_cvtsi128_si32(head));
  for (std::uint32_t at = 16; at < length; at += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
  }
  return first;
#else
  std::array<std::uint8_t, 16> step;
  std::memcpy(step.data(), from, step.size());
  std::memcpy(to, step.data(), step.size());
  const std::uint8_t first = step[0];
  for (std::uint32_t at = 16; at < length; at += 16) {
    std::memcpy(step.data(), from + at, step.size());
    std::memcpy(to + at, step.data(), step.size());
  }
  return first;
#endif
}

}  // namespace

// Writes the string of `code` by its prefix chain, last byte first: for a
// string whose last copy has left the history. Every entry's prefix is an
// earlier code, so the chain is exactly `length` long.
void Lzw13Decoder::State::WalkString(std::uint8_t* to, std::uint32_t code, std::uint32_t length) {
  for (std::uint32_t i = length - 1; i > 0; --i) {
    to[i] = Suffixes[code];
    code = Dictionary[code].Prefix;
  }
  to[0] = static_cast<std::uint8_t>(code);
}

// Reads up to `count` archive bytes into the window from `at` on, XORed with
// the key; returns how many arrived.
std::int32_t Lzw13Decoder::State::LoadWindow(int at, int count) {
  // The bytes arrive right where they belong and are descrambled there;
  // those that do not arrive leave the window's old bytes in place.
  std::uint8_t* to = InputWindow.data() + at;
  std::size_t got = 0;
  const Status status = Archive->ReadAt(ReadAt, {to, static_cast<std::size_t>(count)}, got);
  if (!status.Ok()) throw SourceFailed{status};
  ReadAt += static_cast<std::int64_t>(got);
  const auto arrived = static_cast<std::int32_t>(got);
  // Eight bytes per step, the key in each of them.
  const std::uint64_t keys = std::uint64_t{Key} * 0x0101010101010101ULL;
  std::int32_t left = arrived;
  for (; left >= 8; left -= 8, to += 8) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, to, sizeof bytes);
    bytes ^= keys;
    std::memcpy(to, &bytes, sizeof bytes);
  }
  for (; left > 0; --left, ++to) *to = static_cast<std::uint8_t>(*to ^ Key);
  return arrived;
}

// Moves the 4 or 5 unread bytes from `index` on to the window's start and
// reads exactly as many archive bytes behind them as were used up.
void Lzw13Decoder::State::Refill(std::uint32_t index) {
  const int used = static_cast<int>(index);
  const int tail = kWindowSize - used;
  std::memmove(InputWindow.data(), InputWindow.data() + used, static_cast<std::size_t>(tail));
  const std::int32_t arrived = LoadWindow(tail, used);
  // Bytes count as the archive's only while they follow each other from the
  // window's start: behind a short tail, new ones would not be.
  const std::int32_t tailValid = std::clamp<std::int32_t>(WindowFill - used, 0, tail);
  WindowFill = tailValid == tail ? tail + arrived : tailValid;
}

namespace {

// The stream's bits, least significant first, read from the window.
struct BitReader {
  explicit BitReader(Lzw13Decoder::State& state) : S(state) {}
  Lzw13Decoder::State& S;
  std::uint32_t BitPos = 0;    // where the next code starts in the window
  std::uint32_t EndBits = 0;   // the bits that came from the archive
  // Below this, a code of any width needs neither a refill nor more bits
  // than arrived: one comparison for both.
  std::uint32_t QuickBits = 0;

  void SetEnd() {
    EndBits = static_cast<std::uint32_t>(S.WindowFill) * 8;
    QuickBits = std::min(kRefillIndex * 8, EndBits >= kTopWidth ? EndBits - kTopWidth + 1 : 0);
  }

  // Takes the next code of `width` bits; false when its bits run past what
  // the archive gave. A code that would start at byte 8187 or later first
  // refills the window.
  // `window` is the state's InputWindow, handed in from a local variable so
  // that the loop keeps it in a register.
  [[nodiscard]] bool Read(const std::uint8_t* window, std::uint32_t width, std::uint32_t mask, std::uint32_t& code) {
    if (BitPos >= QuickBits) [[unlikely]] {
      if ((BitPos >> 3) >= kRefillIndex) {
        S.Refill(BitPos >> 3);
        BitPos &= 7;
        SetEnd();
      }
      if (BitPos + width > EndBits) return false;
    }
    // Four bytes at once: a code starts at byte 8186 at the latest, so they
    // lie in the window; bits past the code's are masked away.
    const std::uint32_t bits = LoadLittleEndian32(window + (BitPos >> 3));
    code = (bits >> (BitPos & 7)) & mask;
    BitPos += width;
    return true;
  }
};

}  // namespace

// Decodes one code (other than the clear and the end code) by walking its
// prefix chain, for a table that may refer to entries stored after them: a
// code above the next table code has been read. Such a code stands for the
// previous string and its first byte again, as the next code would; that is
// the format's own rule for every code not yet in the table, so it marks
// nothing damaged: the CRC-16 judges what comes out. A chain
// that comes back to a code it has passed (it would never reach a literal)
// ends there: the string is the bytes collected, last collected first, its
// lost front left out. False when the output reached its limit: the bytes
// up to the limit are out, and the decode stops.
bool Lzw13Decoder::State::DecodeCarefully(OutputCursor& cursor, Table& t, std::uint32_t code) {
  const std::uint32_t read = code;
  int fill = 0;
  if (code >= t.NextCode) {
    DecodeStack[static_cast<std::size_t>(fill++)] = t.FirstChar;
    code = t.PrevCode;
  }
  // The marks are cleared before a decoder's first walk and whenever the
  // walk number wraps.
  if (WalkNumber == 0 || ++WalkNumber == 0) {
    SeenInWalk.fill(0);
    WalkNumber = 1;
  }
  while (code > 255) {
    // Each code once: a walk without a repeat passes at most the 7934 codes
    // from 258 to 8191, so the stack always has room (the second test only
    // keeps that plain).
    if (SeenInWalk[code] == WalkNumber || fill >= kLongestString - 1) {
      Damaged = true;
      break;
    }
    SeenInWalk[code] = WalkNumber;
    const bool stored = code < StoredBelow;
    DecodeStack[static_cast<std::size_t>(fill++)] = stored ? Suffixes[code] : 0;
    code = stored ? Dictionary[code].Prefix : 0;
  }
  if (code <= 255) DecodeStack[static_cast<std::size_t>(fill++)] = static_cast<std::uint8_t>(code);
  t.FirstChar = DecodeStack[static_cast<std::size_t>(fill - 1)];

  int length = fill;
  const bool fits = cursor.Count <= OutputLimit - length;
  if (!fits) {
    Damaged = true;
    length = OutputLimit - cursor.Count;
  }
  std::uint8_t* const out = Out.CursorSpace(cursor);
  for (int i = 0; i < length; ++i) out[i] = DecodeStack[static_cast<std::size_t>(fill - 1 - i)];
  if (length > 0) Out.CommitString(cursor, length);
  if (!fits) return false;

  // A full table takes no more entries and goes on as it is.
  if (t.NextCode < kDictionarySize) {
    Dictionary[t.NextCode].Prefix = static_cast<std::uint16_t>(t.PrevCode);
    Suffixes[t.NextCode] = t.FirstChar;
    ++t.NextCode;
    StoredBelow = std::max(StoredBelow, t.NextCode);
  } else {
    Damaged = true;
  }
  t.PrevCode = read;
  if (t.NextCode > MaskOf(t.Width) && t.Width < MaxWidth) ++t.Width;
  return true;
}

// The careful decode from `code` (read, its redraw done) on, up to the next
// clear code (read and redrawn: true) or the end of the decode (false).
bool Lzw13Decoder::State::DecodeRestCarefully(BitReader& reader, OutputCursor& cursor, Table& t,
                                              std::uint32_t code) {
  for (;;) {
    if (!DecodeCarefully(cursor, t, code)) return false;
    if (!reader.Read(InputWindow.data(), t.Width, MaskOf(t.Width), code)) {
      Damaged = true;  // the archive ended before the end code
      return false;
    }
    if (code == kEndCode) return false;
    Hook->Report(cursor.Count);
    if (code == kClearCode) return true;
  }
}

// Decodes the stream whose first window is loaded.
//
// A table is decoded quickly, by copying strings, while it is sound: from a
// clear code on, every entry refers to one stored before it. A code above
// the next table code breaks that, and an output close to its limit needs
// each string measured: from there to the next clear code every code is
// decoded carefully instead.
void Lzw13Decoder::State::DecodeCodes(OutputCursor& cursor) {
  BitReader reader(*this);
  // Read for every code, and not written by the loop.
  Progress& progress = *Hook;
  const std::int32_t quickLimit = QuickLimit;

  reader.SetEnd();

  // The first code: the end code alone is an empty stream. Any other code
  // than a clear code is taken as a damaged clear code (every stream starts
  // with one), so that the table after it goes on as it would have.
  std::uint32_t code = 0;
  if (!reader.Read(InputWindow.data(), kMinWidth, MaskOf(kMinWidth), code)) {
    Damaged = true;  // the archive ended first
    return;
  }
  if (code == kEndCode) return;
  progress.Report(cursor.Count);
  if (code != kClearCode) Damaged = true;

  for (;;) {
    // A clear code, its redraw done: a new table, whose first code is a
    // literal 9 bits wide. A code above 255 there has lost its literal's
    // top bit or is no literal at all; its low 8 bits are taken as the
    // literal, so that the table goes on as it would have.
    if (!reader.Read(InputWindow.data(), kMinWidth, MaskOf(kMinWidth), code)) {
      Damaged = true;
      return;
    }
    if (code > 255) {
      Damaged = true;
      code &= 0xFF;
    }
    if (cursor.Count >= OutputLimit) {
      Damaged = true;
      return;
    }
    std::uint32_t width = kMinWidth;
    std::uint32_t mask = MaskOf(kMinWidth);
    std::uint32_t nextCode = kFirstEntry;
    std::uint32_t prevCode = code;
    std::int32_t prevAt = cursor.Count;  // where the string of prevCode was written
    *Out.CursorSpace(cursor) = static_cast<std::uint8_t>(prevCode);
    Out.CommitString(cursor, 1);

    for (;;) {
      if (!reader.Read(InputWindow.data(), width, mask, code)) [[unlikely]] {
        Damaged = true;  // the archive ended before the end code
        return;
      }
      if (code - kClearCode <= kEndCode - kClearCode) [[unlikely]] {
        if (code == kEndCode) return;
        progress.Report(cursor.Count);
        StoredBelow = std::max(StoredBelow, nextCode);
        break;  // a clear code
      }
      progress.Report(cursor.Count);
      const std::int32_t here = cursor.Count;
      // A code not yet in the table stands for the previous string followed
      // by its own first byte. Above the next one it leaves entries that name
      // codes stored after them, which only the careful decode follows; so
      // close to the output's limit, each string is measured first.
      if (code > nextCode || here > quickLimit) [[unlikely]] {
        StoredBelow = std::max(StoredBelow, nextCode);
        // The previous string was written last, at prevAt; its first byte
        // is still in the history.
        Table t{width, nextCode, prevCode, Out.CursorSpace(cursor)[prevAt - here]};
        if (!DecodeRestCarefully(reader, cursor, t, code)) return;
        break;  // a clear code
      }

      const bool fits = nextCode < kDictionarySize;
      std::uint8_t* const out = Out.CursorSpace(cursor);
      const std::int32_t history = OutputSink::CursorHistory(cursor);
      const std::int32_t previousLength = Dictionary[prevCode].Length;

      std::int32_t length = 0;
      std::uint8_t first = 0;
      if (code < nextCode) [[likely]] {
        const DictionaryEntry entry = Dictionary[code];
        length = entry.Length;
        // A table code's string is copied from where it was written last,
        // unless that has left the history; a literal's from the alphabet.
        const std::int32_t distance = here - entry.At;
        const bool literal = code < 256;
        if ((static_cast<unsigned>(distance > history) & static_cast<unsigned>(!literal)) != 0) [[unlikely]] {
          WalkString(out, code, static_cast<std::uint32_t>(length));
          first = out[0];
        } else {
          // Which of the two changes from code to code without a pattern:
          // picked without a branch. (A literal's distance means nothing.)
          const auto fromHistory = reinterpret_cast<std::uintptr_t>(out) - static_cast<std::uint32_t>(distance);
          const auto fromAlphabet = reinterpret_cast<std::uintptr_t>(kAlphabet.data() + (code & 0xFF));
          const std::uintptr_t pick = 0 - static_cast<std::uintptr_t>(literal);
          const auto* from = reinterpret_cast<const std::uint8_t*>((fromAlphabet & pick) | (fromHistory & ~pick));
          first = CopyString(out, from, static_cast<std::uint32_t>(length));
        }
      } else {
        // Not yet in the table (which cannot be full: codes stop at 8191):
        // the previous string, written last at prevAt, and its first byte
        // again.
        length = previousLength + 1;
        first = CopyString(out, out - (here - prevAt), static_cast<std::uint32_t>(previousLength));
        out[previousLength] = first;
      }

      // The entry this code implies: the previous string, at prevAt, and
      // this string's first byte. A full table stores it in the spare
      // entry behind the table, which is never read.
      Dictionary[nextCode] = {prevAt, static_cast<std::uint16_t>(previousLength + 1),
                              static_cast<std::uint16_t>(prevCode)};
      Suffixes[nextCode] = first;
      Out.CommitString(cursor, length);

      prevAt = here;
      prevCode = code;
      // A full table takes no more entries and goes on as it is, every code
      // it can hold being in it.
      if (!fits) [[unlikely]] {
        Damaged = true;
        continue;
      }
      ++nextCode;
      // Codes grow by a bit once the next code no longer fits the width.
      if (nextCode > mask && width < MaxWidth) [[unlikely]] {
        ++width;
        mask = MaskOf(width);
      }
    }
  }
}

// Decodes the stream, the sink's write state in registers meanwhile.
void Lzw13Decoder::State::DecodeStream() {
  OutputCursor cursor = Out.TakeCursor();
  DecodeCodes(cursor);
  Out.ReturnCursor(cursor);
}

Lzw13Decoder::Lzw13Decoder() : state_(std::make_unique<State>()) {}

Lzw13Decoder::~Lzw13Decoder() = default;

std::span<std::uint8_t, 44960> Lzw13Decoder::CopyBuffer() { return state_->CopyBlock; }

DecodeResult Lzw13Decoder::Decode(Source& archive, std::int64_t dataOffset, Sink& output, std::int32_t expectedSize,
                                  std::uint8_t key, Progress& progress, std::uint8_t maxWidth) {
  State& s = *state_;
  s.Archive = &archive;
  s.ReadAt = dataOffset;
  s.Hook = &progress;
  progress.Start(expectedSize);
  // Only widths 9 to 13 have a mask, and only codes up to 8191 fit the table.
  s.MaxWidth = std::clamp<std::uint32_t>(maxWidth, kMinWidth, kTopWidth);
  s.Key = key;
  const std::int64_t limit = std::max<std::int32_t>(expectedSize, 0) + kOutputAllowance;
  s.OutputLimit = static_cast<std::int32_t>(std::min<std::int64_t>(limit, std::numeric_limits<std::int32_t>::max()));
  s.QuickLimit = s.OutputLimit - kLongestString;
  s.Damaged = false;
  s.StoredBelow = kFirstEntry;
  s.Out.Reset(output);
  s.Out.BuildCrcTable();
  s.SetUpLiterals();

  DecodeResult result;
  try {
    s.WindowFill = s.LoadWindow(0, kWindowSize);
    s.DecodeStream();
    s.Out.Flush();
  } catch (const SourceFailed& failed) {
    result.Failure = failed.Failure;
  } catch (const SinkFailed& failed) {
    result.Failure = failed.Failure;
  }
  result.Count = s.Out.OutputCount();
  result.Crc = s.Out.RunningCrc();
  result.Damaged = s.Damaged;
  if (result.Failure.Ok()) progress.Report(result.Count);
  return result;
}

}  // namespace zub
