// The output sink of the LZW13 decoder: buffers decoded bytes, writes them to
// the output file in 8192-byte blocks, and keeps their count and CRC-16
// (CRC-16/UMTS: polynomial 0x8005, MSB first, initial 0, no final XOR).
//
// The file receives no write for an empty output, and otherwise one block
// write of 8192 bytes each time a byte arrives while 8192 are held, then one
// write of the last 1 to 8192 bytes from FlushOutput.
//
// Bytes come one at a time (PutByte) or a whole string at a time: a writer
// puts a string straight into the buffer at OutputSpace() and hands it over
// with CommitOutput (or, keeping the sink's state in its own variables, at
// CursorSpace with CommitString), which behaves exactly as PutByte for each
// of its bytes. The CRC-16 is computed over held bytes in runs, before they
// are written and whenever RunningCrc is read: 16 bytes per step, by
// carry-less multiplication where the processor has it, else by the 16
// tables built at compile time that every CRC-16 of the library shares.
//
// Written blocks stay in the buffer for a while behind the held bytes, as the
// output's recent history: the decoder copies strings that recur from there
// (HistoryLength, CursorHistory) instead of rebuilding them byte by byte.
//
// The decoder owns one; the parts that are touched for every code are
// inline here so that the decoder's loop compiles them in. A write that the
// target refuses is kept as the sink's Failure: from then on the sink writes
// nothing more (bytes given to it are dropped), and the decoder, which looks
// at Failed after each call that may have written, ends its decode with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "zub/crc16.h"
#include "zub/io.h"

namespace zub {

inline constexpr int kOutputBufferSize = 8192;
// The longest string a code can stand for: each table entry adds one byte to
// an earlier entry's string, from 2 bytes at code 258 up to 8735 at the last
// code the table holds, 8991.
inline constexpr int kLongestString = 8735;
// Bytes behind the room for a string that a writer may overwrite with
// scratch, so that strings can be copied in 16-byte steps.
inline constexpr int kOutputSlack = 16;
// Output bytes that stay readable behind the held ones, at the least.
inline constexpr int kOutputHistory = 32 * 1024;


// A writer's state while it hands over one string after another, kept in
// its own variables (registers) meanwhile.
struct OutputCursor {
  std::int32_t End = 0;      // where the next byte goes in the buffer
  std::int32_t FlushAt = 0;  // an End past this means a full block is held and a byte more
  std::int32_t Count = 0;    // bytes output
};

class OutputSink {
 public:
  static constexpr int kSlideEvery = 96 * 1024;
  static constexpr int kBufferSize = kOutputHistory + kSlideEvery + kOutputBufferSize + kLongestString + kOutputSlack;

  // Starts a new output into `target`: nothing held, count and CRC-16 0.
  void Reset(Sink& target);
  // The same for an output that goes on after `count` bytes whose CRC-16 is
  // `crc`: count and CRC-16 start there.
  void Reset(Sink& target, std::int32_t count, std::uint16_t crc);
  // Whether the CRC-16 is worked out (RunningCrc; by default, and after every
  // Reset): a reader that works it out over what it hands on spares it.
  void WantCrc(bool wanted) { crcWanted_ = wanted; }
  // Writes what is held; a second flush writes nothing again.
  void Flush();

  // A write the target refused since Reset (none: Ok), and whether there
  // was one.
  [[nodiscard]] const Status& Failure() const { return failure_; }
  [[nodiscard]] bool Failed() const { return !failure_.Ok(); }

  // Bytes given since Reset.
  [[nodiscard]] std::int32_t OutputCount() const { return countValue_; }
  // The CRC-16 of those bytes.
  [[nodiscard]] std::uint16_t RunningCrc();

  // Where the next decoded bytes go: room for kLongestString bytes and
  // kOutputSlack bytes of scratch behind them.
  [[nodiscard]] std::uint8_t* OutputSpace() { return buffer_.data() + heldAt_ + fill_; }
  // The bytes output last that are readable in front of OutputSpace.
  [[nodiscard]] std::int32_t HistoryLength() const { return heldAt_ + fill_; }
  // Takes the `count` bytes (1 to kLongestString) just stored at OutputSpace(),
  // as if each had been given to PutByte in order.
  void CommitOutput(int count) {
    fill_ += count;
    countValue_ += count;
    // A full buffer goes out only once the next byte has arrived, so that the
    // last block of a decode, however long, is always Flush's.
    if (fill_ > kOutputBufferSize) WriteFullBlocks();
  }
  // Takes one decoded byte.
  void PutByte(std::uint8_t b) {
    *OutputSpace() = b;
    CommitOutput(1);
  }

  // The same for a writer that hands over one string after another, with the
  // sink's write state in its own variables meanwhile: TakeCursor reads it,
  // CommitString is CommitOutput for the bytes written at CursorSpace and
  // moves the cursor on, ReturnCursor gives the state back. OutputCount is up
  // to date all the while; any other call that gives the sink bytes or writes
  // them out comes after ReturnCursor and before the next TakeCursor.
  [[nodiscard]] OutputCursor TakeCursor() const {
    return {heldAt_ + fill_, heldAt_ + kOutputBufferSize, countValue_};
  }
  void ReturnCursor(const OutputCursor& cursor) {
    fill_ = cursor.End - (cursor.FlushAt - kOutputBufferSize);
    countValue_ = cursor.Count;
  }
  [[nodiscard]] std::uint8_t* CursorSpace(const OutputCursor& cursor) { return buffer_.data() + cursor.End; }
  // The buffer itself, which CursorSpace and the history are places in.
  [[nodiscard]] std::uint8_t* Buffer() { return buffer_.data(); }
  [[nodiscard]] static std::int32_t CursorHistory(const OutputCursor& cursor) { return cursor.End; }
  void CommitString(OutputCursor& cursor, int count) {
    cursor.End += count;
    cursor.Count += count;
    countValue_ = cursor.Count;
    if (cursor.End > cursor.FlushAt) [[unlikely]] cursor = WriteCursorBlocks(cursor);
  }

  // The same for a group of strings whose lengths together are known not to
  // exceed a bound: GroupCountLimit is the output count up to which strings
  // (and their scratch) fit before the next write is due; the writer moves
  // the cursor on by the group's bytes, and EndGroup brings OutputCount up to
  // date and writes the blocks that the group filled, as CommitString would
  // have done string by string.
  [[nodiscard]] static std::int64_t GroupCountLimit(const OutputCursor& cursor) {
    return std::int64_t{cursor.FlushAt} + kLongestString - (cursor.End - cursor.Count);
  }
  void EndGroup(OutputCursor& cursor) {
    countValue_ = cursor.Count;
    if (cursor.End > cursor.FlushAt) [[unlikely]] cursor = WriteCursorBlocks(cursor);
  }

 private:
  // Writes every full block held while more than one block's worth is held.
  void WriteFullBlocks();
  // The same for a cursor's state; returns the cursor taken anew. (The cursor
  // goes by value, so that it can stay in registers.)
  [[nodiscard]] OutputCursor WriteCursorBlocks(OutputCursor cursor);
  [[nodiscard]] std::uint8_t* Held() { return buffer_.data() + heldAt_; }
  void CrcUpTo(std::int32_t upTo);
  // Writes the first `size` held bytes to the target; false (Failure set)
  // when it refuses them.
  [[nodiscard]] bool WriteHeld(std::int32_t size);

  // The history, then the held bytes, then room for one more block, a whole
  // string and its scratch. The held bytes begin at heldAt_; when a written
  // block leaves too little room behind them, the last kOutputHistory bytes
  // before them move to the front together with them.
  std::array<std::uint8_t, kBufferSize> buffer_;
  std::int32_t heldAt_ = 0;
  // Bytes held, 0 to 8192 between calls.
  std::int32_t fill_ = 0;
  std::int32_t countValue_ = 0;
  std::uint16_t runningCrc_ = 0;
  // Held bytes before this one are already in runningCrc_.
  std::int32_t crcDone_ = 0;
  bool crcWanted_ = true;
  Sink* target_ = nullptr;
  Status failure_;
};

}  // namespace zub
