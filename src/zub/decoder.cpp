#include "zub/decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "little_endian.h"
#include "lzw13_codes.h"
#include "output_sink.h"

namespace zub {

namespace {

using namespace lzw13;
// The window's refill point as the bit positions are counted.
constexpr std::uint32_t kRefillAt = static_cast<std::uint32_t>(kRefillIndex);
constexpr int kWindowPadding = 8;

// Codes are taken in groups out of one 8-byte load: shifted to the group's
// first bit, it holds at least 57 bits of the stream.
constexpr std::uint32_t kGroupBits = 57;
[[nodiscard]] constexpr std::uint32_t GroupOf(std::uint32_t width) { return kGroupBits / width; }

static_assert(kLongestString == kDictionarySize - 1 - kFirstEntry + 2,
              "the sink has room for the string of the table's last code");
// A damaged entry's output may grow this far past the size its header gives,
// and no farther: a few damaged bytes cannot fill the disk.

// Each byte value once, and the 16 bytes a 16-byte copy of the last one
// reads behind it: what every decoder's own Alphabet holds.
constexpr std::array<std::uint8_t, 256 + kOutputSlack> kAlphabet = [] {
  std::array<std::uint8_t, 256 + kOutputSlack> bytes{};
  for (int v = 0; v < 256; ++v) bytes[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
  return bytes;
}();

// One table entry: the string of `Prefix` followed by a suffix byte (kept
// apart, in Suffixes), and what it takes to write the string without
// walking the prefix chain: its place in the sink's buffer where it was
// written last (negative once it has left the buffer; see Rebase), and its
// length. A literal's length is 1, its place the one that names its byte in
// the decoder's Alphabet (SetUpLiterals); the clear and the end code have
// place -1, so that the quick decode finds them with the strings that left
// the buffer.
//
// The length and the prefix share one number, the length in its low 16
// bits (at most 8736) and the prefix in its high 16 (at most 8191), so that
// the group loop keeps both in one register and stores them at once.
struct DictionaryEntry {
  std::int32_t At;
  std::uint32_t LengthAndPrefix;

  [[nodiscard]] static constexpr std::uint32_t Pack(std::uint32_t length, std::uint32_t prefix) {
    return length | prefix << 16;
  }
  [[nodiscard]] std::uint32_t Length() const { return LengthAndPrefix & 0xFFFF; }
  [[nodiscard]] std::uint32_t Prefix() const { return LengthAndPrefix >> 16; }
  void SetPrefix(std::uint32_t prefix) { LengthAndPrefix = Pack(Length(), prefix); }
};
static_assert(sizeof(DictionaryEntry) == 8);

[[nodiscard]] constexpr std::uint32_t MaskOf(std::uint32_t width) { return (1u << width) - 1; }

// The table as the careful decode goes on with it.
struct Table {
  std::uint32_t Width = kMinWidth;
  std::uint32_t NextCode = kFirstEntry;
  std::uint32_t PrevCode = 0;
  std::uint8_t FirstChar = 0;  // the first byte of PrevCode's string as it came out
};

// The table as the quick decode goes on with it, from a clear code on.
struct QuickTable {
  std::uint32_t Width = kMinWidth;
  std::uint32_t Mask = MaskOf(kMinWidth);
  std::uint32_t NextCode = kFirstEntry;
  std::uint32_t PrevCode = 0;
  std::int32_t PrevAt = 0;        // the buffer place where the string of PrevCode was written
  std::int32_t PrevLength = 1;    // its length
  // No string of a code read since the clear code is longer. Every entry is
  // such a string and one byte more, so the next code's string has at most
  // one byte more, and the k-th code from here on at most k bytes more.
  std::int32_t MaxLength = 1;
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
  // The output, first: its buffer then starts where the state does, so that
  // the group loop reaches the buffer, the tables and Alphabet all from the
  // one register that holds the state's address.
  OutputSink Out;
  // Entries are only stored from code 258 up; the literals 0 to 255 are set
  // up at every decode. The tables hold one entry more than codes 0 to 8991:
  // the entry a full table has no room for goes there, so that storing it
  // needs no test; it is never read.
  std::array<DictionaryEntry, kDictionarySize + 1> Dictionary;
  std::array<std::uint8_t, kDictionarySize + 1> Suffixes;
  // The next stretch of the stream, already XORed with the key. Only its first
  // WindowFill bytes came from the archive; the rest are stale.
  // Behind it, kWindowPadding bytes that a group's 8-byte load may take in
  // and never uses.
  std::array<std::uint8_t, kWindowSize + kWindowPadding> InputWindow{};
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
  std::int64_t WindowBase = 0;  // where the window's first byte came from
  std::int32_t ExpectedSize = 0;
  // Where checkpoints go (none: nullptr), and the count from which the next
  // one is wanted.
  CheckpointTaker* Taker = nullptr;
  std::int64_t NextWanted = std::numeric_limits<std::int64_t>::max();
  // A read of the archive that failed: the window then holds no more of the
  // stream, so that the next code ends the decode, which returns it.
  Status ReadFailure;
  Progress* Hook = nullptr;
  // Each byte value once, and the scratch a 16-byte copy of the last one
  // reads behind it. A literal's string is copied from here, the literal's
  // entry naming its place as if it were output history: counted from the
  // sink's buffer, it lands on its byte here.
  std::array<std::uint8_t, 256 + kOutputSlack> Alphabet = kAlphabet;
  // The quick decode's places in the buffer hold for the sink's
  // (buffer place - output count) of this value; when the sink moves its
  // history, Rebase moves them with it.
  std::int64_t PlacesShift = 0;
  std::array<std::uint8_t, 44960> CopyBlock;
  // Where a decode in steps goes on (Step::Ended once it has ended), with
  // the table's state and the bit of the next code in the window; the count
  // from which it pauses (never, for a whole decode).
  enum class Step : std::uint8_t { FirstCode, TableStart, Quick, Careful, Ended };
  Step Next = Step::Ended;
  QuickTable PausedQuick;
  Table PausedCareful;
  std::uint32_t PausedBitPos = 0;
  std::int64_t PauseAt = std::numeric_limits<std::int64_t>::max();
  // A decode in steps: where its stream starts, until its first step loads
  // the window (-1 then), and the progress hook it reports to.
  std::int64_t StepsFrom = -1;
  NoProgress Quiet;

  void SetUpLiterals();
  void Rebase(const OutputCursor& cursor, std::int32_t& prevAt, std::uint32_t nextCode);
  void WalkString(std::uint8_t* to, std::uint32_t code, std::uint32_t length);
  std::int32_t LoadWindow(int at, int count);
  void Refill(std::uint32_t index);
  void Begin(Source& archive, Sink& output, std::int32_t expectedSize, std::uint8_t key, Progress& progress,
             CheckpointTaker* taker, std::uint8_t maxWidth);
  [[nodiscard]] DecodeResult Finish(Progress& progress);
  void OfferCheckpoint(std::uint32_t bitPos, OutputCursor& cursor);
  [[gnu::always_inline]] inline void DecodeTables(BitReader& reader, OutputCursor& cursor);
  void ResumeStream(std::uint32_t bitPos, std::int32_t count);
  void LoadFirstWindow(std::int64_t dataOffset);
  // The decode proper, each called once: compiled into DecodeStream as a
  // whole, so that the cursor and the bit reader stay in registers.
  [[nodiscard, gnu::always_inline]] inline bool DecodeCarefully(OutputCursor& cursor, Table& t, std::uint32_t code);
  [[nodiscard, gnu::always_inline]] inline bool DecodeRestCarefully(BitReader& reader, OutputCursor& cursor, Table& t,
                                                                    std::uint32_t code, bool decoded);
  [[nodiscard]] int DecodeQuickly(std::int32_t here, QuickTable& q, std::uint32_t code);
  void GrowTable(QuickTable& q);
  template <std::uint32_t Width>
  void DecodeGroups(BitReader& reader, OutputCursor& cursor, QuickTable& q);
  [[nodiscard]] bool DecodeFirstCode(BitReader& reader, OutputCursor& cursor);
  void DecodeStream();
};

namespace {

}  // namespace

// The literals' entries, each naming its byte in Alphabet by a place
// counted from the sink's buffer (both lie in the state, so the distance is
// fixed), and the clear and the end code's, at place -1.
void Lzw13Decoder::State::SetUpLiterals() {
  const auto alphabet = static_cast<std::int32_t>(Alphabet.data() - Out.Buffer());
  for (std::uint32_t c = 0; c < 256; ++c) {
    Dictionary[c] = {alphabet + static_cast<std::int32_t>(c), DictionaryEntry::Pack(1, 0)};
    Suffixes[c] = static_cast<std::uint8_t>(c);
  }
  Dictionary[kClearCode] = {-1, DictionaryEntry::Pack(1, 0)};
  Dictionary[kEndCode] = {-1, DictionaryEntry::Pack(1, 0)};
}

// After the sink has moved its history to the buffer's front, moves the
// places of the table's entries from 258 up to `nextCode` and of the
// previous string (`prevAt`) with it. A place that falls below the buffer's
// start becomes -1: that string is written by walking its prefix chain. It
// happens once per 96 KiB of output or so, about 9000 entries at most.
void Lzw13Decoder::State::Rebase(const OutputCursor& cursor, std::int32_t& prevAt, std::uint32_t nextCode) {
  const std::int64_t shift = std::int64_t{cursor.End} - cursor.Count;
  if (shift == PlacesShift) return;
  // The history only ever moves towards the front: places only go down.
  const auto by = static_cast<std::int32_t>(shift - PlacesShift);
  for (std::uint32_t c = kFirstEntry; c < nextCode; ++c) {
    Dictionary[c].At = std::max(Dictionary[c].At + by, -1);
  }
  prevAt += by;
  PlacesShift = shift;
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
#elif defined(__wasm_simd128__)
  const v128_t head = wasm_v128_load(from);
  wasm_v128_store(to, head);
  const auto first = static_cast<std::uint8_t>(wasm_u8x16_extract_lane(head, 0));
  for (std::uint32_t at = 16; at < length; at += 16) wasm_v128_store(to + at, wasm_v128_load(from + at));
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
    code = Dictionary[code].Prefix();
  }
  to[0] = static_cast<std::uint8_t>(code);
}

// Reads up to `count` archive bytes into the window from `at` on, XORed with
// the key; returns how many arrived, or -1 when the read failed (ReadFailure
// then says how).
std::int32_t Lzw13Decoder::State::LoadWindow(int at, int count) {
  // The bytes arrive right where they belong and are descrambled there;
  // those that do not arrive leave the window's old bytes in place.
  std::uint8_t* to = InputWindow.data() + at;
  std::size_t got = 0;
  const Status status = Archive->ReadAt(ReadAt, {to, static_cast<std::size_t>(count)}, got);
  if (!status.Ok()) [[unlikely]] {
    ReadFailure = status;
    return -1;
  }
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
  WindowBase += used;
  std::memmove(InputWindow.data(), InputWindow.data() + used, static_cast<std::size_t>(tail));
  const std::int32_t arrived = LoadWindow(tail, used);
  if (arrived < 0) [[unlikely]] {
    // A failed read ends the stream right here: not even the tail is read.
    WindowFill = 0;
    return;
  }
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

  // A group of codes that ends at or below this needs neither a refill nor
  // more bits than arrived.
  std::uint32_t GroupEndBits = 0;

  void SetEnd() {
    EndBits = static_cast<std::uint32_t>(S.WindowFill) * 8;
    QuickBits = std::min(kRefillAt * 8, EndBits >= kTopWidth ? EndBits - kTopWidth + 1 : 0);
    GroupEndBits = std::min(kRefillAt * 8, EndBits);
  }

  // The stream's next 57 bits at least, from BitPos on, for a group of codes
  // that ends at or below GroupEndBits: its last code starts before byte
  // 8187, so the 8 bytes lie in the window and its padding.
  [[nodiscard]] std::uint64_t GroupBits() const {
    return LoadLittleEndian64(S.InputWindow.data() + (BitPos >> 3)) >> (BitPos & 7);
  }

  // Takes the next code of `width` bits; false when its bits run past what
  // the archive gave. A code that would start at byte 8187 or later first
  // refills the window.
  // `window` is the state's InputWindow, handed in from a local variable so
  // that the loop keeps it in a register.
  [[nodiscard]] bool Read(const std::uint8_t* window, std::uint32_t width, std::uint32_t mask, std::uint32_t& code) {
    if (BitPos >= QuickBits) [[unlikely]] {
      if ((BitPos >> 3) >= kRefillAt) {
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
    code = stored ? Dictionary[code].Prefix() : 0;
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
  if (!fits || Out.Failed()) return false;

  // A full table takes no more entries and goes on as it is.
  if (t.NextCode < kDictionarySize) {
    Dictionary[t.NextCode].SetPrefix(t.PrevCode);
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

// The careful decode from `code` (read, its redraw done; already decoded
// when `decoded`, as after a pause) on, up to the next clear code (read and
// redrawn: true) or the end of the decode or a pause (false).
bool Lzw13Decoder::State::DecodeRestCarefully(BitReader& reader, OutputCursor& cursor, Table& t,
                                              std::uint32_t code, bool decoded) {
  for (;;) {
    if (!decoded && !DecodeCarefully(cursor, t, code)) return false;
    decoded = false;
    if (cursor.Count >= PauseAt) [[unlikely]] {
      PausedCareful = t;
      Next = Step::Careful;
      return false;
    }
    if (!reader.Read(InputWindow.data(), t.Width, MaskOf(t.Width), code)) {
      Damaged = true;  // the archive ended before the end code
      return false;
    }
    if (code == kEndCode) return false;
    Hook->Report(cursor.Count);
    if (code == kClearCode) return true;
  }
}

// Decodes one code of a sound table (not the clear or the end code, at most
// the next table code) to the buffer's place `here`, stores the entry it
// implies, and returns the string's length for the caller to commit. The
// previous string was written last, at PrevAt; the places are up to date
// (Rebase).
[[gnu::always_inline]] inline int Lzw13Decoder::State::DecodeQuickly(std::int32_t here, QuickTable& q,
                                                                      std::uint32_t code) {
  const std::int32_t previousLength = q.PrevLength;
  std::uint8_t* const buffer = Out.Buffer();
  std::uint8_t* const out = buffer + here;

  std::int32_t length = 0;
  std::uint8_t first = 0;
  if (code < q.NextCode) [[likely]] {
    const DictionaryEntry entry = Dictionary[code];
    length = static_cast<std::int32_t>(entry.Length());
    // A table code's string is copied from where it was written last,
    // unless that has left the buffer; a literal's from Alphabet, whose
    // place its entry names the same way, so that both take the same path.
    if (entry.At < 0) [[unlikely]] {
      WalkString(out, code, static_cast<std::uint32_t>(length));
      first = out[0];
    } else {
      first = CopyString(out, buffer + entry.At, static_cast<std::uint32_t>(length));
    }
  } else {
    // Not yet in the table (which cannot be full: codes stop at 8191): the
    // previous string, written last at PrevAt, and its first byte again.
    length = previousLength + 1;
    first = CopyString(out, buffer + q.PrevAt, static_cast<std::uint32_t>(previousLength));
    out[previousLength] = first;
  }

  // The entry this code implies: the previous string, at PrevAt, and this
  // string's first byte. A full table stores it in the spare entry behind
  // the table, which is never read.
  Dictionary[q.NextCode] =
      DictionaryEntry{q.PrevAt, DictionaryEntry::Pack(static_cast<std::uint32_t>(previousLength) + 1, q.PrevCode)};
  Suffixes[q.NextCode] = first;
  q.MaxLength = std::max(q.MaxLength, length);
  q.PrevAt = here;
  q.PrevCode = code;
  q.PrevLength = length;
  return length;
}

// After a code of the quick decode: the entry it stored joins the table, and
// codes grow by a bit once the next code no longer fits the width. A full
// table takes no more entries and goes on as it is, every code it can hold
// being in it.
[[gnu::always_inline]] inline void Lzw13Decoder::State::GrowTable(QuickTable& q) {
  if (q.NextCode >= kDictionarySize) [[unlikely]] {
    Damaged = true;
    return;
  }
  ++q.NextCode;
  if (q.NextCode > q.Mask && q.Width < MaxWidth) [[unlikely]] {
    ++q.Width;
    q.Mask = MaskOf(q.Width);
  }
}

// The quick decode of whole groups of codes `Width` bits wide, each group
// taken from one or two 8-byte loads of the window, with the checks that the
// decode one code at a time makes for every code made once per group: that the group's bits have
// arrived and need no refill, that no report in it needs a call of the
// progress hook, that the output stays below the count from which strings
// must be measured, and that the sink has room for everything the group can
// write. The bound for all of them is what the group can output at most:
// the k-th code's string is at most k bytes longer than the longest so far.
// Returns when a group does not pass those checks, when the width grows, or
// before a code that the decode one code at a time must handle (a clear or
// end code, a code above the next table code), unread.
//
// Everything the loop touches for every code is a local variable, so that
// it stays in a register: the table's state and the output's place in the
// sink's buffer. The output count is that place less a fixed shift until the
// sink writes a block, so the limits on the count are limits on the place,
// folded into one (endBound). Nothing is stored to memory per code but the
// new table entry, its suffix and the string itself.
// (Compiled apart from its caller, so that its variables get the registers.)
template <std::uint32_t Width>
[[gnu::noinline]] void Lzw13Decoder::State::DecodeGroups(BitReader& reader, OutputCursor& cursor, QuickTable& q) {
  // Codes per load of the window, and per group: a group takes two loads,
  // or one where two would not pass the checks (a long string so far makes
  // the bound on what two loads' codes can output too large for the room).
  constexpr std::uint32_t kPerLoad = GroupOf(Width);
  constexpr std::uint32_t kMask = MaskOf(Width);
  constexpr std::int64_t kPerLoad64 = kPerLoad;
  // A group starts only where all its codes fit the width: the codes from
  // the one that no longer does on (and a full table) are the one-at-a-time
  // decode's, which grows the width. So no code of a group needs that test.
  const std::uint32_t stopAt = Width < MaxWidth ? kMask + 1 : kDictionarySize;
  if (q.NextCode + kPerLoad > stopAt || reader.GroupEndBits < kPerLoad * Width) return;
  Progress& progress = *Hook;
  const std::atomic<int>& attention = progress.Attention();
  // Reports up to this count need no call while the attention flag stays
  // clear; the hook sets no new window before the loop returns.
  // A decode in steps pauses at PauseAt: no group goes past it.
  const std::int64_t quietThrough = std::min(progress.QuietThrough(cursor.Count), PauseAt);
  const std::int64_t quickLimit = QuickLimit;
  // A group of n loads starts at or below bit groupEnd[n - 1].
  const std::array<std::int64_t, 2> groupEnd{std::int64_t{reader.GroupEndBits} - kPerLoad * Width,
                                             std::int64_t{reader.GroupEndBits} - 2 * kPerLoad * Width};
  const std::uint8_t* const window = InputWindow.data();

  // The loop's state in its own variables, given back on the way out.
  std::uint32_t bitPos = reader.BitPos;
  // (As wide as an address, so that indexing the tables needs no widening.)
  std::size_t nextCode = q.NextCode;
  std::int32_t prevAt = q.PrevAt;
  // The entry the next code implies but its place (which is prevAt): the
  // previous string's length and one, and the previous code.
  std::uint32_t implied = DictionaryEntry::Pack(static_cast<std::uint32_t>(q.PrevLength) + 1, q.PrevCode);
  std::int32_t maxLength = q.MaxLength;
  std::int64_t reports = 0;
  OutputCursor c = cursor;
  Rebase(c, prevAt, static_cast<std::uint32_t>(nextCode));
  // The output's place in the buffer.
  std::int64_t end = c.End;

  // What moves when the sink writes blocks: the shift from an output count
  // to its place in the buffer, and the place up to which strings fit before
  // the next write is due. With the output limit and the progress window,
  // it bounds every group's output.
  std::int64_t shift = 0;
  std::int64_t endBound = 0;
  const auto placeOutput = [&] {
    shift = std::int64_t{c.End} - c.Count;
    endBound = std::min({quietThrough + shift, quickLimit + shift, OutputSink::GroupCountLimit(c) + shift});
  };
  placeOutput();

  // Whether a group of `loads` loads passes the checks: its bits have
  // arrived, all its codes fit the width, and what it can output at most
  // (the k-th code's string is at most k bytes longer than the longest so
  // far) stays within endBound.
  const auto fits = [&](std::int64_t loads) {
    const std::int64_t codes = loads * kPerLoad64;
    return bitPos <= groupEnd[static_cast<std::size_t>(loads - 1)] && nextCode + codes <= stopAt &&
           end + codes * (maxLength + codes) <= endBound;
  };
  for (bool more = true; more;) {
    if (attention.load(std::memory_order_relaxed) != 0) [[unlikely]] break;
    std::uint32_t loads = 2;
    if (!fits(2)) [[unlikely]] {
      if (!fits(1)) break;
      loads = 1;
    }
    for (std::uint32_t load = 0; load < loads && more; ++load) {
      std::uint64_t bits = LoadLittleEndian64(window + (bitPos >> 3)) >> (bitPos & 7);
      std::uint32_t taken = 0;
#pragma GCC unroll 8
      for (; taken < kPerLoad; ++taken) {
        const std::size_t code = bits & kMask;
        // A code above the next table code is the careful decode's: the
        // group ends before it.
        if (code > nextCode) [[unlikely]] {
          more = false;
          break;
        }
        std::uint8_t* const to = Out.Buffer() + end;
        std::int32_t length = 0;
        std::uint8_t first = 0;
        if (code < nextCode) [[likely]] {
          // A table code's string is copied from where it was written last;
          // a literal's from Alphabet, whose place its entry names the same
          // way, so that both take the same path. A negative place is a
          // string that has left the buffer, or the clear or the end code.
          length = static_cast<std::int32_t>(Dictionary[code].Length());
          const std::int32_t place = Dictionary[code].At;
          if (place < 0) [[unlikely]] {
            if (code - kClearCode <= kEndCode - kClearCode) {
              // The one-at-a-time decode's: the group ends before it.
              more = false;
              break;
            }
            WalkString(to, code, static_cast<std::uint32_t>(length));
            first = to[0];
          } else {
            first = CopyString(to, Out.Buffer() + place, static_cast<std::uint32_t>(length));
          }
        } else {
          // The next table code, not yet in the table: the previous string,
          // just written at prevAt, and its first byte again.
          const std::int32_t prevLength = static_cast<std::int32_t>(implied & 0xFFFF) - 1;
          length = prevLength + 1;
          first = CopyString(to, Out.Buffer() + prevAt, static_cast<std::uint32_t>(prevLength));
          to[prevLength] = first;
        }
        bits >>= Width;
        // The entry this code implies: the previous string, at prevAt, and
        // this string's first byte.
        Dictionary[nextCode] = DictionaryEntry{prevAt, implied};
        Suffixes[nextCode] = first;
        ++nextCode;
        maxLength = std::max(maxLength, length);
        prevAt = static_cast<std::int32_t>(end);
        implied = DictionaryEntry::Pack(static_cast<std::uint32_t>(length) + 1, static_cast<std::uint32_t>(code));
        end += length;
      }
      bitPos += taken * Width;
      reports += taken;
    }
    if (end > c.FlushAt) [[unlikely]] {
      // A full block is held and a byte more: the sink writes it, and may
      // move its history to the buffer's front and the places with it.
      c.Count = static_cast<std::int32_t>(end - shift);
      c.End = static_cast<std::int32_t>(end);
      Out.EndGroup(c);
      // A refused write ends the decode: its caller sees Failed.
      if (Out.Failed()) [[unlikely]] break;
      Rebase(c, prevAt, static_cast<std::uint32_t>(nextCode));
      end = c.End;
      placeOutput();
    }
  }
  if (!Out.Failed()) [[likely]] {
    c.Count = static_cast<std::int32_t>(end - shift);
    c.End = static_cast<std::int32_t>(end);
    Out.EndGroup(c);
  }

  q.NextCode = static_cast<std::uint32_t>(nextCode);
  q.PrevCode = implied >> 16;
  q.PrevAt = prevAt;
  q.PrevLength = static_cast<std::int32_t>(implied & 0xFFFF) - 1;
  q.MaxLength = maxLength;
  if (nextCode > kMask && Width < MaxWidth) {
    q.Width = Width + 1;
    q.Mask = MaskOf(Width + 1);
  }
  progress.CountReports(reports);
  reader.BitPos = bitPos;
  cursor = c;
}

// Decodes the stream whose first window is loaded.
//
// A table is decoded quickly, by copying strings, while it is sound: from a
// clear code on, every entry refers to one stored before it. A code above
// the next table code breaks that, and an output close to its limit needs
// each string measured: from there to the next clear code every code is
// decoded carefully instead.
//
// The stream's first code, read here: true when a table follows it.
bool Lzw13Decoder::State::DecodeFirstCode(BitReader& reader, OutputCursor& cursor) {
  Progress& progress = *Hook;

  // The first code: the end code alone is an empty stream. Any other code
  // than a clear code is taken as a damaged clear code (every stream starts
  // with one), so that the table after it goes on as it would have.
  std::uint32_t code = 0;
  if (!reader.Read(InputWindow.data(), kMinWidth, MaskOf(kMinWidth), code)) {
    Damaged = true;  // the archive ended first
    return false;
  }
  if (code == kEndCode) return false;
  progress.Report(cursor.Count);
  if (code != kClearCode) Damaged = true;
  return true;
}

// Decodes from a table start on (the clear code, or the first code taken
// for one, has been read and reported), or from where a decode in steps
// paused (Next). Sets Next to where it pauses, if it does.
[[gnu::always_inline]] inline void Lzw13Decoder::State::DecodeTables(BitReader& reader, OutputCursor& cursor) {
  Progress& progress = *Hook;
  const std::int32_t quickLimit = QuickLimit;
  const Step from = Next;
  Next = Step::Ended;
  std::uint32_t code = 0;
  // A careful table that paused goes on to its next clear code first.
  if (from == Step::Careful && !DecodeRestCarefully(reader, cursor, PausedCareful, 0, true)) return;
  for (bool resumed = from == Step::Quick;; resumed = false) {
    QuickTable q;
    if (resumed) {
      q = PausedQuick;
    } else {
      if (cursor.Count >= NextWanted) [[unlikely]] OfferCheckpoint(reader.BitPos, cursor);
      if (cursor.Count >= PauseAt) [[unlikely]] {
        Next = Step::TableStart;
        return;
      }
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
      q.PrevCode = code;
      q.PrevLength = 1;
      // Places in the buffer from here on hold for the sink's shift of now.
      q.PrevAt = cursor.End;  // where the string of PrevCode is written
      PlacesShift = std::int64_t{cursor.End} - cursor.Count;
      *Out.CursorSpace(cursor) = static_cast<std::uint8_t>(q.PrevCode);
      Out.CommitString(cursor, 1);
      if (Out.Failed()) [[unlikely]] return;
    }

    for (;;) {
      // As many whole groups as the window, the progress window and the
      // output allow, at the width of the moment; then one code at a time
      // until a group fits again.
      switch (q.Width) {
        case 9: DecodeGroups<9>(reader, cursor, q); break;
        case 10: DecodeGroups<10>(reader, cursor, q); break;
        case 11: DecodeGroups<11>(reader, cursor, q); break;
        case 12: DecodeGroups<12>(reader, cursor, q); break;
        default: DecodeGroups<13>(reader, cursor, q); break;
      }
      if (Out.Failed()) [[unlikely]] return;
      if (!reader.Read(InputWindow.data(), q.Width, q.Mask, code)) [[unlikely]] {
        Damaged = true;  // the archive ended before the end code
        return;
      }
      if (code - kClearCode <= kEndCode - kClearCode) [[unlikely]] {
        if (code == kEndCode) return;
        progress.Report(cursor.Count);
        StoredBelow = std::max(StoredBelow, q.NextCode);
        break;  // a clear code
      }
      progress.Report(cursor.Count);
      // The sink may have moved its history since the places were worked
      // out: the entries' places and PrevAt move with it.
      Rebase(cursor, q.PrevAt, q.NextCode);
      // A code not yet in the table stands for the previous string followed
      // by its own first byte. Above the next one it leaves entries that name
      // codes stored after them, which only the careful decode follows; so
      // close to the output's limit, each string is measured first.
      if (code > q.NextCode || cursor.Count > quickLimit) [[unlikely]] {
        StoredBelow = std::max(StoredBelow, q.NextCode);
        // The previous string was written last, at PrevAt; its first byte
        // is still in the history.
        Table t{q.Width, q.NextCode, q.PrevCode, Out.Buffer()[q.PrevAt]};
        if (!DecodeRestCarefully(reader, cursor, t, code, false)) return;
        break;  // a clear code
      }
      const int length = DecodeQuickly(cursor.End, q, code);
      Out.CommitString(cursor, length);
      if (Out.Failed()) [[unlikely]] return;
      GrowTable(q);
      if (cursor.Count >= PauseAt) [[unlikely]] {
        PausedQuick = q;
        Next = Step::Quick;
        return;
      }
    }
  }
}

// Decodes the stream from where Next says (from its first code, for a
// whole decode), the sink's write state in registers meanwhile.
void Lzw13Decoder::State::DecodeStream() {
  OutputCursor cursor = Out.TakeCursor();
  BitReader reader(*this);
  reader.SetEnd();
  reader.BitPos = PausedBitPos;
  if (Next == Step::FirstCode) Next = DecodeFirstCode(reader, cursor) ? Step::TableStart : Step::Ended;
  if (Next != Step::Ended) DecodeTables(reader, cursor);
  PausedBitPos = reader.BitPos;
  Out.ReturnCursor(cursor);
}

// Decodes from a table start whose first code is at bit `bitPos` of the
// loaded window, `count` bytes after the stream's start.
void Lzw13Decoder::State::ResumeStream(std::uint32_t bitPos, std::int32_t count) {
  Hook->Report(count);
  Next = Step::TableStart;
  PausedBitPos = bitPos;
  DecodeStream();
}

// Loads the window with the stream's first bytes, from `dataOffset` on.
void Lzw13Decoder::State::LoadFirstWindow(std::int64_t dataOffset) {
  ReadAt = dataOffset;
  WindowBase = dataOffset;
  WindowFill = std::max(LoadWindow(0, kWindowSize), 0);
  PausedBitPos = 0;
  Next = Step::FirstCode;
}
Lzw13Decoder::Lzw13Decoder() : state_(std::make_unique<State>()) {}

Lzw13Decoder::~Lzw13Decoder() = default;

std::span<std::uint8_t, 44960> Lzw13Decoder::CopyBuffer() { return state_->CopyBlock; }

void Lzw13Decoder::State::Begin(Source& archive, Sink& output, std::int32_t expectedSize, std::uint8_t key,
                                Progress& progress, CheckpointTaker* taker, std::uint8_t maxWidth) {
  Archive = &archive;
  Hook = &progress;
  progress.Start(expectedSize);
  ExpectedSize = expectedSize;
  // Only widths 9 to 13 have a mask, and only codes up to 8191 fit the table.
  MaxWidth = std::clamp<std::uint32_t>(maxWidth, kMinWidth, kTopWidth);
  Key = key;
  const std::int64_t limit = std::max<std::int32_t>(expectedSize, 0) + kOutputAllowance;
  OutputLimit = static_cast<std::int32_t>(std::min<std::int64_t>(limit, std::numeric_limits<std::int32_t>::max()));
  QuickLimit = OutputLimit - kLongestString;
  Damaged = false;
  StoredBelow = kFirstEntry;
  Out.Reset(output);
  SetUpLiterals();
  ReadFailure = {};
  Taker = taker;
  NextWanted = taker != nullptr ? taker->NextWanted() : std::numeric_limits<std::int64_t>::max();
  PauseAt = std::numeric_limits<std::int64_t>::max();
  StepsFrom = -1;
  Next = Step::Ended;
}

DecodeResult Lzw13Decoder::State::Finish(Progress& progress) {
  if (ReadFailure.Ok() && !Out.Failed()) Out.Flush();
  DecodeResult result;
  result.Failure = !ReadFailure.Ok() ? ReadFailure : Out.Failure();
  result.Count = Out.OutputCount();
  result.Crc = Out.RunningCrc();
  result.Damaged = Damaged;
  if (result.Failure.Ok()) progress.Report(result.Count);
  Taker = nullptr;
  return result;
}

// Hands the taker the state at this table start: the next code starts at
// bit `bitPos` of the window.
void Lzw13Decoder::State::OfferCheckpoint(std::uint32_t bitPos, OutputCursor& cursor) {
  DecoderCheckpoint point;
  point.bitAt_ = WindowBase * 8 + bitPos;
  point.count_ = cursor.Count;
  point.expectedSize_ = ExpectedSize;
  point.key_ = Key;
  point.maxWidth_ = static_cast<std::uint8_t>(MaxWidth);
  point.damaged_ = Damaged;
  // The CRC-16 of the bytes so far, which the sink works out from its held
  // bytes: the cursor goes back to it for that and is taken again as it was.
  Out.ReturnCursor(cursor);
  point.crc_ = Out.RunningCrc();
  cursor = Out.TakeCursor();
  point.entries_.resize(StoredBelow - kFirstEntry);
  for (std::uint32_t c = kFirstEntry; c < StoredBelow; ++c) {
    point.entries_[c - kFirstEntry] = {static_cast<std::uint16_t>(Dictionary[c].Prefix()), Suffixes[c]};
  }
  Taker->Take(std::move(point));
  NextWanted = Taker->NextWanted();
}

DecodeResult Lzw13Decoder::Decode(Source& archive, std::int64_t dataOffset, Sink& output, std::int32_t expectedSize,
                                  std::uint8_t key, Progress& progress, std::uint8_t maxWidth) {
  State& s = *state_;
  s.Begin(archive, output, expectedSize, key, progress, nullptr, maxWidth);
  // A failed read or write ends the decode where it happened: nothing is
  // written or reported after it.
  s.LoadFirstWindow(dataOffset);
  if (s.ReadFailure.Ok()) s.DecodeStream();
  return s.Finish(progress);
}

DecodeResult Lzw13Decoder::Decode(Source& archive, std::int64_t dataOffset, Sink& output, std::int32_t expectedSize,
                                  std::uint8_t key, Progress& progress, CheckpointTaker& taker,
                                  std::uint8_t maxWidth) {
  State& s = *state_;
  s.Begin(archive, output, expectedSize, key, progress, &taker, maxWidth);
  s.LoadFirstWindow(dataOffset);
  if (s.ReadFailure.Ok()) s.DecodeStream();
  return s.Finish(progress);
}

void Lzw13Decoder::StartSteps(Source& archive, std::int64_t dataOffset, Sink& output, std::int32_t expectedSize,
                              std::uint8_t key, bool crc) {
  State& s = *state_;
  s.Begin(archive, output, expectedSize, key, s.Quiet, nullptr, kMaxCodeWidth);
  s.Out.WantCrc(crc);
  s.StepsFrom = dataOffset;
  s.Next = State::Step::FirstCode;
}

bool Lzw13Decoder::DecodeOn(std::int64_t pauseAt) {
  State& s = *state_;
  if (s.StepsFrom >= 0) {
    s.LoadFirstWindow(s.StepsFrom);
    s.StepsFrom = -1;
  }
  if (s.Next == State::Step::Ended || !s.ReadFailure.Ok() || s.Out.Failed()) return true;
  s.PauseAt = pauseAt;
  s.DecodeStream();
  s.PauseAt = std::numeric_limits<std::int64_t>::max();
  return s.Next == State::Step::Ended || !s.ReadFailure.Ok() || s.Out.Failed();
}

DecodeResult Lzw13Decoder::FinishSteps() {
  State& s = *state_;
  s.Next = State::Step::Ended;
  return s.Finish(s.Quiet);
}

std::int32_t Lzw13Decoder::OutputCount() const { return state_->Out.OutputCount(); }

DecodeResult Lzw13Decoder::Resume(Source& archive, const DecoderCheckpoint& from, Sink& output, Progress& progress,
                                  CheckpointTaker* taker) {
  State& s = *state_;
  s.Begin(archive, output, from.expectedSize_, from.key_, progress, taker, from.maxWidth_);
  s.Out.Reset(output, from.count_, from.crc_);
  s.Damaged = from.damaged_;
  // The entries of earlier tables, as the careful decode reads them: by
  // their prefixes and suffixes, never from the output's history.
  s.StoredBelow = kFirstEntry + static_cast<std::uint32_t>(from.entries_.size());
  for (std::uint32_t c = kFirstEntry; c < s.StoredBelow; ++c) {
    const DecoderCheckpoint::Entry& e = from.entries_[c - kFirstEntry];
    s.Dictionary[c] = DictionaryEntry{-1, DictionaryEntry::Pack(0, e.Prefix)};
    s.Suffixes[c] = e.Suffix;
  }
  s.LoadFirstWindow(from.bitAt_ / 8);
  // The checkpoint's own table start is not offered again.
  if (s.NextWanted <= from.count_) s.NextWanted = std::int64_t{from.count_} + 1;
  if (s.ReadFailure.Ok()) s.ResumeStream(static_cast<std::uint32_t>(from.bitAt_ % 8), from.count_);
  return s.Finish(progress);
}

}  // namespace zub
