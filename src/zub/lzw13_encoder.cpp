#include "zub/lzw13_encoder.h"

#include <array>
#include <cstring>
#include <vector>

#include "lzw13_codes.h"

namespace zub {

namespace {

using namespace lzw13;

// The largest code a 13-bit stream can hold: the last entry worth giving out.
constexpr std::uint32_t kLargestCode = (1u << kTopWidth) - 1;

// The table: open addressing over 2^14 slots, twice the entries it ever
// holds, each slot one 64-bit word: the key (prefix code << 8 | byte, 21
// bits), its code (13 bits) and the generation it was stored in (the rest).
// A clear code only starts a new generation, so that clearing costs
// nothing; the slots are zeroed when the generation number runs out.
constexpr int kHashBits = 14;
constexpr std::uint32_t kHashSlots = 1u << kHashBits;
constexpr std::uint32_t kHashMask = kHashSlots - 1;
constexpr int kKeyBits = 21;
constexpr std::uint64_t kKeyMask = (std::uint64_t{1} << kKeyBits) - 1;
constexpr int kCodeShift = kKeyBits;
constexpr std::uint64_t kCodeMask = (std::uint64_t{1} << kTopWidth) - 1;
constexpr int kGenerationShift = kKeyBits + static_cast<int>(kTopWidth);
constexpr std::uint64_t kGenerationMask = ~((std::uint64_t{1} << kGenerationShift) - 1);
constexpr std::uint64_t kLastGeneration = (std::uint64_t{1} << (64 - kGenerationShift)) - 1;

[[nodiscard]] constexpr std::uint32_t SlotOf(std::uint32_t key) {
  return (key * 0x9E3779B1u) >> (32 - kHashBits);
}

// Stream bytes gather here and go to the sink a block at a time.
constexpr std::size_t kBlockSize = 64 * 1024;

// With a full table, the bytes per code over each stretch of this many
// codes are held against those of the whole table before it.
constexpr std::uint32_t kCheckCodes = 128;

}  // namespace

struct Lzw13Encoder::State {
  std::vector<std::uint64_t> Slots = std::vector<std::uint64_t>(kHashSlots, 0);
  std::uint64_t Generation = 1;
  std::array<std::uint8_t, kBlockSize + 8> Block{};
  std::size_t BlockFill = 0;
  std::uint64_t Bits = 0;    // bits not yet in Block, the first lowest
  std::uint32_t BitFill = 0;
  std::int64_t Flushed = 0;  // stream bytes given to the sink
  std::uint8_t Key = 0;
  ClearPolicy Policy = ClearPolicy::WhenRatioDrops;
  Status Failure;

  // The string being matched: its code; none before the first byte.
  bool Open = false;
  std::uint32_t Prefix = 0;
  // The encoder's next entry, and the decoder's view: its next table code
  // and the width it reads the next code with, and whether the next code is
  // the literal after a clear code (which adds no entry).
  std::uint32_t NextEntry = kFirstEntry;
  std::uint32_t DecoderNext = kFirstEntry;
  std::uint32_t Width = kMinWidth;
  bool AfterClear = false;
  std::int64_t Input = 0;
  std::int64_t ClearCount = 0;
  // With a full table: the input and the codes when it filled, and at the
  // stretch's start.
  std::int64_t InputAtFull = 0;
  std::int64_t InputSinceClear = 0;  // the input when the last clear code was written
  std::int64_t BitsAtFull = 0;
  std::int64_t BitsSinceClear = 0;
  std::int64_t InputAtCheck = 0;
  std::uint32_t CodesSinceCheck = 0;
  bool Full = false;

  [[nodiscard]] std::int64_t BitsWritten() const {
    return (Flushed + static_cast<std::int64_t>(BlockFill)) * 8 + BitFill;
  }

  // Gives the block to the sink, XORed with the key. After a failed write
  // the stream is lost: its bytes are dropped.
  void Flush(Sink& out) {
    if (!Failure.Ok()) BlockFill = 0;
    if (BlockFill == 0) return;
    const std::uint64_t keys = std::uint64_t{Key} * 0x0101010101010101ULL;
    std::size_t at = 0;
    for (; at + 8 <= BlockFill; at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, Block.data() + at, sizeof word);
      word ^= keys;
      std::memcpy(Block.data() + at, &word, sizeof word);
    }
    for (; at < BlockFill; ++at) Block[at] = static_cast<std::uint8_t>(Block[at] ^ Key);
    Failure = out.Write({Block.data(), BlockFill});
    Flushed += static_cast<std::int64_t>(BlockFill);
    BlockFill = 0;
  }

  void PutCode(std::uint32_t code, Sink& out) {
    Bits |= std::uint64_t{code} << BitFill;
    BitFill += Width;
    if (BitFill >= 32) {
      std::uint8_t* to = Block.data() + BlockFill;
      to[0] = static_cast<std::uint8_t>(Bits);
      to[1] = static_cast<std::uint8_t>(Bits >> 8);
      to[2] = static_cast<std::uint8_t>(Bits >> 16);
      to[3] = static_cast<std::uint8_t>(Bits >> 24);
      BlockFill += 4;
      Bits >>= 32;
      BitFill -= 32;
      if (BlockFill >= kBlockSize) Flush(out);
    }
  }

  void Clear(Sink& out) {
    PutCode(kClearCode, out);
    ++ClearCount;
    if (++Generation > kLastGeneration) {
      std::fill(Slots.begin(), Slots.end(), 0);
      Generation = 1;
    }
    NextEntry = kFirstEntry;
    DecoderNext = kFirstEntry;
    Width = kMinWidth;
    AfterClear = true;
    InputSinceClear = Input;
    BitsSinceClear = BitsWritten();
  }

  // The code of a string, as the decoder will read it: its table grows by
  // one entry (none for the literal after a clear code), and its codes
  // widen when its next code no longer fits.
  void Emit(std::uint32_t code, Sink& out) {
    PutCode(code, out);
    if (AfterClear) {
      AfterClear = false;
      return;
    }
    ++DecoderNext;
    if (DecoderNext > (1u << Width) - 1 && Width < kTopWidth) ++Width;
  }

  // After a string's code, with a byte to come: whether a clear code goes
  // first. `input` counts the bytes taken so far (up to the byte to come).
  [[nodiscard]] bool WantsClear(std::int64_t input) {
    // The decoder's table would run over with the next code.
    if (DecoderNext >= kDictionarySize) return true;
    if (NextEntry <= kLargestCode) return false;
    if (Policy == ClearPolicy::AtOnce) return true;
    if (!Full) {
      // The table has just filled: its ratio is the one to keep.
      Full = true;
      InputAtFull = input - InputSinceClear;
      BitsAtFull = BitsWritten() - BitsSinceClear;
      InputAtCheck = input;
    }
    if (++CodesSinceCheck < kCheckCodes) return false;
    // Bytes per bit over the stretch against those of the whole table.
    const std::int64_t stretchInput = input - InputAtCheck;
    const std::int64_t stretchBits = std::int64_t{kCheckCodes} * kTopWidth;
    const bool worse = stretchInput * BitsAtFull < InputAtFull * stretchBits;
    CodesSinceCheck = 0;
    InputAtCheck = input;
    return worse;
  }

  void ResetCheck() {
    Full = false;
    CodesSinceCheck = 0;
  }
};

Lzw13Encoder::Lzw13Encoder() : state_(std::make_unique<State>()) {}
Lzw13Encoder::~Lzw13Encoder() = default;

void Lzw13Encoder::Begin(std::uint8_t key, ClearPolicy policy) {
  State& s = *state_;
  s.BlockFill = 0;
  s.Bits = 0;
  s.BitFill = 0;
  s.Flushed = 0;
  s.Key = key;
  s.Policy = policy;
  s.Failure = {};
  s.Open = false;
  s.Input = 0;
  s.ClearCount = 0;
  s.NextEntry = kFirstEntry;
  s.DecoderNext = kFirstEntry;
  s.Width = kMinWidth;
  s.AfterClear = false;
  s.ResetCheck();
}

Status Lzw13Encoder::Put(std::span<const std::uint8_t> bytes, Sink& out) {
  State& s = *state_;
  if (!s.Failure.Ok() || bytes.empty()) return s.Failure;
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  const std::int64_t inputAtStart = s.Input;
  if (!s.Open) {
    // The stream's first byte: a clear code, then that byte as its literal.
    s.Clear(out);
    s.Prefix = *p++;
    s.Open = true;
  }
  // The loop keeps the state it touches for every byte in locals.
  std::uint32_t prefix = s.Prefix;
  std::uint64_t* const slots = s.Slots.data();
  std::uint64_t generation = s.Generation << kGenerationShift;
  for (; p < end; ++p) {
    const std::uint32_t byte = *p;
    const std::uint32_t key = prefix << 8 | byte;
    std::uint32_t slot = SlotOf(key);
    bool found = false;
    for (;;) {
      const std::uint64_t held = slots[slot];
      if ((held & kGenerationMask) != generation) break;  // an empty slot
      if ((held & kKeyMask) == key) {
        found = true;
        break;
      }
      slot = (slot + 1) & kHashMask;
    }
    if (found) {
      prefix = static_cast<std::uint32_t>((slots[slot] >> kCodeShift) & kCodeMask);
      continue;
    }
    // The string ends here: its code goes out, and it followed by this byte
    // becomes the next entry while there are codes for it.
    s.Emit(prefix, out);
    if (s.NextEntry <= kLargestCode) {
      slots[slot] = generation | std::uint64_t{s.NextEntry} << kCodeShift | key;
    }
    ++s.NextEntry;
    if (s.WantsClear(inputAtStart + (p - bytes.data()))) {
      s.Input = inputAtStart + (p - bytes.data());
      s.Clear(out);
      s.ResetCheck();
      generation = s.Generation << kGenerationShift;
    }
    prefix = byte;
  }
  s.Prefix = prefix;
  s.Input = inputAtStart + static_cast<std::int64_t>(bytes.size());
  return s.Failure;
}

Status Lzw13Encoder::Finish(Sink& out) {
  State& s = *state_;
  if (!s.Failure.Ok()) return s.Failure;
  if (s.Open) s.Emit(s.Prefix, out);
  s.Open = false;
  s.PutCode(kEndCode, out);
  // The last bits, their byte filled up with zeros.
  while (s.BitFill > 0) {
    s.Block[s.BlockFill++] = static_cast<std::uint8_t>(s.Bits);
    s.Bits >>= 8;
    s.BitFill = s.BitFill > 8 ? s.BitFill - 8 : 0;
  }
  s.Flush(out);
  return s.Failure;
}

std::int64_t Lzw13Encoder::StreamSize() const {
  return state_->Flushed + static_cast<std::int64_t>(state_->BlockFill) + (state_->BitFill + 7) / 8;
}

std::int64_t Lzw13Encoder::InputSize() const { return state_->Input; }

std::int64_t Lzw13Encoder::Clears() const { return state_->ClearCount; }

}  // namespace zub
