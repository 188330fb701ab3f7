#include "zub/lzw13_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "little_endian.h"
#include "lzw13_codes.h"

namespace zub {

namespace {

using namespace lzw13;

// The largest code a 13-bit stream can hold: the last entry worth giving out.
constexpr std::uint32_t kLargestCode = (1u << kTopWidth) - 1;

// The table: open addressing over 2^16 slots of 16 bits, eight times the
// entries it ever holds, each naming the code of an entry (0: an empty
// slot), and beside it each code's key (prefix code << 8 | byte) and slot.
// A key's home slot is its byte in the high bits XOR its prefix: one step
// of work, which matters since every byte waits for the slot of the one
// before; so sparse a table seldom needs a second probe. The code a slot
// names is the next prefix at once; the load of its key only confirms it,
// off the path each byte waits on. A clear code empties just the slots in
// use.
constexpr int kHashBits = 16;
constexpr std::uint32_t kHashSlots = 1u << kHashBits;
constexpr std::uint32_t kHashMask = kHashSlots - 1;

[[nodiscard]] constexpr std::uint32_t SlotOf(std::uint32_t prefix, std::uint32_t byte) {
  return (byte << (kHashBits - 8)) ^ prefix;
}

// Stream bytes gather here and go to the sink a block at a time.
constexpr std::size_t kBlockSize = 64 * 1024;

// With a full table, the bytes per code bit over each stretch of this many
// codes are held against those of the whole table before it.
constexpr std::uint32_t kCheckCodes = 128;

// The decoder's next table code right after a clear code, counted one
// lower: the literal that follows a clear code adds no entry, so counting
// it like every other code brings the count to the first entry, 258. From
// there on the code the encoder gives its new entry is the decoder's next
// table code, one number for both.
constexpr std::uint32_t kNextAfterClear = kFirstEntry - 1;

}  // namespace

struct Lzw13Encoder::State {
  std::vector<std::uint16_t> Slots = std::vector<std::uint16_t>(kHashSlots, 0);
  std::vector<std::uint32_t> Keys = std::vector<std::uint32_t>(kLargestCode + 1, 0);
  std::vector<std::uint16_t> SlotOfCode = std::vector<std::uint16_t>(kLargestCode + 1, 0);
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
  // The decoder's next table code once it has read the codes written so
  // far, which is also the code of the encoder's next entry (see
  // kNextAfterClear), and the width the decoder reads the next code with.
  std::uint32_t Next = kNextAfterClear;
  std::uint32_t Width = kMinWidth;
  std::int64_t Input = 0;
  std::int64_t ClearCount = 0;
  // With a full table: what its whole life coded (input bytes, stream
  // bits), and where the stretch under watch began.
  std::int64_t InputAtClear = 0;
  std::int64_t BitsAtClear = 0;
  bool Full = false;
  std::int64_t InputAtFull = 0;
  std::int64_t BitsAtFull = 0;
  std::int64_t InputAtCheck = 0;
  std::uint32_t CodesSinceCheck = 0;

  [[nodiscard]] std::int64_t BitsWritten() const {
    return (Flushed + static_cast<std::int64_t>(BlockFill)) * 8 + BitFill;
  }

  // Gives the block to the sink, XORed with the key. After a failed write
  // the stream is lost: its bytes are dropped.
  void Flush(Sink& out) {
    if (BlockFill > 0 && Failure.Ok()) {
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
    }
    BlockFill = 0;
  }

  // One code at the decoder's width, as the loop of Put writes it: into
  // the bits, and whole 32-bit words of them into the block.
  void PutCode(std::uint32_t code, Sink& out) {
    Bits |= std::uint64_t{code} << BitFill;
    BitFill += Width;
    if (BitFill >= 32) {
      StoreLittleEndian32(Block.data() + BlockFill, static_cast<std::uint32_t>(Bits));
      BlockFill += 4;
      Bits >>= 32;
      BitFill -= 32;
      if (BlockFill >= kBlockSize) Flush(out);
    }
  }

  // The decoder reads a code and its table grows by one entry; its codes
  // widen when its next table code no longer fits.
  void Count() {
    ++Next;
    if (Next > (1u << Width) - 1 && Width < kTopWidth) ++Width;
  }

  // Empties the slots of the codes given out since the table was last
  // emptied (those up to Next).
  void EmptyTable() {
    const std::uint32_t used = std::min(Next + 1, kLargestCode + 1);
    for (std::uint32_t code = kFirstEntry; code < used; ++code) Slots[SlotOfCode[code]] = 0;
    Next = kNextAfterClear;
  }

  void Clear(Sink& out) {
    PutCode(kClearCode, out);
    ++ClearCount;
    EmptyTable();
    Width = kMinWidth;
    InputAtClear = Input;
    BitsAtClear = BitsWritten();
    Full = false;
  }

  // With the table full, after a string's code and with a byte to come:
  // whether a clear code goes first (Input counts the bytes up to that
  // byte).
  [[nodiscard]] bool WantsClear() {
    // The decoder's table would run over with the next code: it stores
    // codes up to 8991.
    if (Next >= kDictionarySize) return true;
    if (Policy == ClearPolicy::AtOnce) return true;
    const std::int64_t bits = BitsWritten();
    if (!Full) {
      // The table has just filled: what it did over its life is the mark.
      Full = true;
      InputAtFull = Input - InputAtClear;
      BitsAtFull = bits - BitsAtClear;
      InputAtCheck = Input;
      CodesSinceCheck = 0;
      return false;
    }
    if (++CodesSinceCheck < kCheckCodes) return false;
    // Bytes per bit over the stretch against those of the table's life.
    const std::int64_t stretchInput = Input - InputAtCheck;
    const std::int64_t stretchBits = std::int64_t{kCheckCodes} * kTopWidth;
    CodesSinceCheck = 0;
    InputAtCheck = Input;
    return stretchInput * BitsAtFull < InputAtFull * stretchBits;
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
  s.EmptyTable();  // an earlier stream may have stopped with entries in it
  s.Failure = {};
  s.Open = false;
  s.Input = 0;
  s.ClearCount = 0;
  s.Width = kMinWidth;
  s.Full = false;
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
  // The loop keeps what it touches for every byte and every code in locals
  // (the state's members could alias the table's stores); they go back to
  // the state around every call that needs them there.
  std::uint32_t prefix = s.Prefix;
  std::uint16_t* const slots = s.Slots.data();
  std::uint32_t* const keys = s.Keys.data();
  std::uint16_t* const slotOfCode = s.SlotOfCode.data();
  std::uint64_t bits = s.Bits;
  std::uint32_t bitFill = s.BitFill;
  std::size_t blockFill = s.BlockFill;
  std::uint8_t* const block = s.Block.data();
  std::uint32_t next = s.Next;
  std::uint32_t width = s.Width;
  std::uint32_t widthEnd = width < kTopWidth ? 1u << width : kDictionarySize + 1;
  const auto save = [&] {
    s.Bits = bits;
    s.BitFill = bitFill;
    s.BlockFill = blockFill;
    s.Next = next;
    s.Width = width;
  };
  const auto load = [&] {
    bits = s.Bits;
    bitFill = s.BitFill;
    blockFill = s.BlockFill;
    next = s.Next;
    width = s.Width;
    widthEnd = width < kTopWidth ? 1u << width : kDictionarySize + 1;
  };
  for (; p < end; ++p) {
    const std::uint32_t byte = *p;
    const std::uint32_t key = prefix << 8 | byte;
    std::uint32_t slot = SlotOf(prefix, byte);
    std::uint32_t code = slots[slot];
    while (code != 0 && keys[code] != key) {
      slot = (slot + 1) & kHashMask;
      code = slots[slot];
    }
    if (code != 0) {
      prefix = code;
      continue;
    }
    // The string ends here: its code goes out (as State::PutCode and
    // State::Count do it), and it followed by this byte becomes the next
    // entry while there are codes for it.
    bits |= std::uint64_t{prefix} << bitFill;
    bitFill += width;
    if (bitFill >= 32) {
      StoreLittleEndian32(block + blockFill, static_cast<std::uint32_t>(bits));
      blockFill += 4;
      bits >>= 32;
      bitFill -= 32;
      if (blockFill >= kBlockSize) [[unlikely]] {
        save();
        s.Flush(out);
        load();
      }
    }
    if (++next == widthEnd) [[unlikely]] {
      ++width;
      widthEnd = width < kTopWidth ? 1u << width : kDictionarySize + 1;
    }
    if (next <= kLargestCode) [[likely]] {
      slots[slot] = static_cast<std::uint16_t>(next);
      keys[next] = key;
      slotOfCode[next] = static_cast<std::uint16_t>(slot);
    } else {
      save();
      s.Input = inputAtStart + (p - bytes.data());
      if (s.WantsClear()) s.Clear(out);
      load();
    }
    prefix = byte;
  }
  save();
  s.Prefix = prefix;
  s.Input = inputAtStart + static_cast<std::int64_t>(bytes.size());
  return s.Failure;
}

Status Lzw13Encoder::Finish(Sink& out) {
  State& s = *state_;
  if (!s.Failure.Ok()) return s.Failure;
  if (s.Open) {
    s.PutCode(s.Prefix, out);
    s.Count();
  }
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
