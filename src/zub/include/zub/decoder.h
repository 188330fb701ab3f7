// The LZW13 decoder: restores the data of a method-1 entry, codes of 9 to 13
// bits, every data byte XORed with the entry's key.
//
// The stream, after the XOR, is one bit string, least significant bit first:
//
//   | code      | meaning                                            |
//   |-----------|----------------------------------------------------|
//   | 0..255    | a literal byte                                     |
//   | 256       | clear: width back to 9, table restarts at 258;     |
//   |           | a 9-bit literal follows                            |
//   | 257       | end of the stream; later bits are never looked at  |
//   | 258..     | a table entry: its prefix's string + a suffix byte |
//
// The width grows from 9 to 13 bits as the table passes 512, 1024, 2048 and
// 4096 codes; codes follow each other with no padding.
//
// Every code not yet in the table, the next one or any above it, stands for
// the previous string and that string's first byte. Above the next one the
// table may then name entries stored after the ones that refer to them, so
// until the next clear code each string is built by walking its prefix
// chain; an entry this decode never stored stands for the bytes 00 00. Such
// a code breaks no rule of the stream by itself: the CRC-16 of the output
// tells whether it came out right.
//
// A damaged stream is decoded as far as it can be read, and everything that
// goes beyond what the stream's rules define marks the decode damaged:
//   - a first code other than the clear or the end code is taken as the
//     clear code it must be;
//   - right after a clear code, a code above 255 gives its low 8 bits as
//     the literal (a flipped top bit costs nothing else);
//   - a prefix chain that comes back to a code it passed (possible only
//     after a code above the next table code) ends there with the bytes
//     collected (last collected first);
//   - a table that runs full (8992 entries) goes on without new entries;
//   - the output stops 1 MiB past the expected size (none when negative),
//     so that a damaged entry cannot fill the disk;
//   - a stream that ends with the archive before its end code stops there.
// A clear code starts a sound table again, so a single damaged code or bit
// usually costs only the bytes up to the next clear code.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "zub/io.h"
#include "zub/progress.h"

namespace zub {

// The code width of every archive entry's stream.
inline constexpr std::uint8_t kMaxCodeWidth = 13;

// Where a decode can start again without the bytes before it: the decoder's
// state at a table start (right after a clear code), which is all a decode
// needs from there on: the place of the next code in the archive, the output
// count and CRC-16 so far, whether the stream broke a rule before it, and
// the entries left from earlier tables (a code above the next table code
// can name them). A sound stream clears its table before it runs full, so
// a table start comes at least every 8734 codes.
class DecoderCheckpoint {
 public:
  // Bytes of output before the checkpoint: where a resumed decode's output
  // starts.
  [[nodiscard]] std::int64_t Offset() const { return count_; }
  // The heap memory the checkpoint holds, in bytes (about 3 per table entry).
  [[nodiscard]] std::size_t HeldBytes() const { return entries_.capacity() * sizeof(Entry) + sizeof(*this); }

 private:
  friend class Lzw13Decoder;
  struct Entry {
    std::uint16_t Prefix;
    std::uint8_t Suffix;
  };
  std::int64_t bitAt_ = 0;  // the archive bit where the table's first code starts
  std::int32_t count_ = 0;
  std::int32_t expectedSize_ = 0;
  std::uint16_t crc_ = 0;
  std::uint8_t key_ = 0;
  std::uint8_t maxWidth_ = 13;
  bool damaged_ = false;
  std::vector<Entry> entries_;  // codes 258 up to the highest stored so far
};

// What a decode offers its checkpoints to: at the first table start at or
// past NextWanted(), the decode hands a checkpoint to Take and asks for the
// next count. A decode with a taker costs one call per table start.
class CheckpointTaker {
 public:
  virtual ~CheckpointTaker() = default;
  [[nodiscard]] virtual std::int64_t NextWanted() = 0;
  virtual void Take(DecoderCheckpoint&& checkpoint) = 0;
};

struct DecodeResult {
  std::int32_t Count = 0;   // bytes output
  std::uint16_t Crc = 0;    // their CRC-16
  bool Damaged = false;     // the stream went beyond its rules (even where the CRC-16 matches)
  Status Failure;           // a read or write that failed and ended the decode
};

// An LZW13 decoder: it owns its tables, its input window and its output
// buffer (about 330 KB, kept apart on the heap), so that decoders in several
// threads never share anything. One decode at a time per decoder; each
// decode starts afresh.
class Lzw13Decoder {
 public:
  Lzw13Decoder();
  ~Lzw13Decoder();
  Lzw13Decoder(const Lzw13Decoder&) = delete;
  Lzw13Decoder& operator=(const Lzw13Decoder&) = delete;

  // Decodes the stream that starts at `dataOffset` of `archive` into
  // `output`, reporting the output count to `progress` before every code and
  // once at the end. `maxWidth` is 13 for every archive entry (values outside
  // 9..13 are taken as the nearest of them).
  //
  // Count and Crc cover exactly the bytes given to `output`, damaged or not.
  // A read or write that fails ends the decode at once, with Failure set
  // (and no report to `progress` after it).
  [[nodiscard]] DecodeResult Decode(Source& archive, std::int64_t dataOffset, Sink& output, std::int32_t expectedSize,
                                    std::uint8_t key, Progress& progress, std::uint8_t maxWidth = kMaxCodeWidth);

  // The same, offering checkpoints to `taker` as it goes (see
  // CheckpointTaker).
  [[nodiscard]] DecodeResult Decode(Source& archive, std::int64_t dataOffset, Sink& output, std::int32_t expectedSize,
                                    std::uint8_t key, Progress& progress, CheckpointTaker& taker,
                                    std::uint8_t maxWidth = kMaxCodeWidth);

  // Goes on with a decode from a checkpoint that a decode of the same stream
  // (the same archive, key, expected size and width) took: `output` gets the
  // bytes from from.Offset() on, exactly those the whole decode gives there,
  // damaged or not. The result is the whole decode's: Count and Crc include
  // the bytes before the checkpoint, Damaged what broke a rule before it.
  // `taker`, when not null, is offered the checkpoints after it.
  [[nodiscard]] DecodeResult Resume(Source& archive, const DecoderCheckpoint& from, Sink& output, Progress& progress,
                                    CheckpointTaker* taker = nullptr);

  // A decode in steps, for a reader that pulls the output: StartSteps sets
  // up the decode that Decode makes (no progress, no checkpoints; nothing is
  // read yet). Each DecodeOn decodes on until the output count reaches
  // `pauseAt` (at most one string past it, 8735 bytes) or the decode ends
  // (true; it then stays ended), writing full blocks to `output` as Decode
  // does; FinishSteps then writes the last bytes and gives the result, the
  // same as Decode's. Without `crc`, the CRC-16 is not worked out (Crc is
  // 0), for a caller that works it out over what it hands on.
  void StartSteps(Source& archive, std::int64_t dataOffset, Sink& output, std::int32_t expectedSize,
                  std::uint8_t key, bool crc = true);
  [[nodiscard]] bool DecodeOn(std::int64_t pauseAt);
  [[nodiscard]] DecodeResult FinishSteps();
  // Bytes output so far by the decode under way.
  [[nodiscard]] std::int32_t OutputCount() const;

  // A block of 44960 bytes the decoder lends to the copy of a stored entry.
  [[nodiscard]] std::span<std::uint8_t, 44960> CopyBuffer();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace zub
