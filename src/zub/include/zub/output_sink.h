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
// carry-less multiplication where the processor has it, else by 16 tables.
//
// Written blocks stay in the buffer for a while behind the held bytes, as the
// output's recent history: the decoder copies strings that recur from there
// (HistoryLength, CursorHistory) instead of rebuilding them byte by byte.
//
// Its state is module-level; one decode uses it at a time. The parts that
// are touched for every code live in this header so that the decoder's loop
// compiles them in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/files.h"

namespace lzw13 {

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

void BuildCrcTable();
void ResetOutput();
void FlushOutput(files::File output);

// Bytes given since ResetOutput.
[[nodiscard]] std::int32_t OutputCount();
// The CRC-16 of those bytes.
[[nodiscard]] std::uint16_t RunningCrc();

// Where the next decoded bytes go: room for kLongestString bytes and
// kOutputSlack bytes of scratch behind them.
[[nodiscard]] std::uint8_t* OutputSpace();
// Takes the `count` bytes (1 to kLongestString) just stored at OutputSpace(),
// as if each had been given to PutByte in order.
void CommitOutput(files::File output, int count);
// Takes one decoded byte.
void PutByte(files::File output, std::uint8_t b);

// The same for a writer that hands over one string after another, with the
// sink's write state in its own variables (registers) meanwhile: TakeCursor
// reads it, CommitString is CommitOutput for the bytes written at
// CursorSpace and moves the cursor on, ReturnCursor gives the state back.
// OutputCount is up to date all the while; any other call that gives the
// sink bytes or writes them out comes after ReturnCursor and before the
// next TakeCursor.
struct OutputCursor {
  std::int32_t End = 0;      // where the next byte goes in the buffer
  std::int32_t FlushAt = 0;  // an End past this means a full block is held and a byte more
  std::int32_t Count = 0;    // bytes output
};
[[nodiscard]] OutputCursor TakeCursor();
void ReturnCursor(const OutputCursor& cursor);
[[nodiscard]] std::uint8_t* CursorSpace(const OutputCursor& cursor);
// The bytes output last that are readable in front of CursorSpace.
[[nodiscard]] std::int32_t CursorHistory(const OutputCursor& cursor);
void CommitString(const files::File& output, OutputCursor& cursor, int count);

// CRC-16 of a whole block, from `crc` on (for checks and tests).
[[nodiscard]] std::uint16_t UpdateCrc(std::uint16_t crc, const std::uint8_t* data, std::size_t size);

// ---- Test support -------------------------------------------------------
// Called with the size of every block write, before it is made. nullptr
// takes the observer away.
using BlockWriteObserver = void (*)(std::int32_t size);
void SetBlockWriteObserver(BlockWriteObserver observer);

namespace detail {

// The history, then the held bytes, then room for one more block, a whole
// string and its scratch. The held bytes begin at HeldAt; when a written
// block leaves too little room behind them, the last kOutputHistory bytes
// before them move to the front together with them.
inline constexpr int kSlideEvery = 96 * 1024;
inline constexpr int kBufferSize =
    kOutputHistory + kSlideEvery + kOutputBufferSize + kLongestString + kOutputSlack;
inline std::array<std::uint8_t, kBufferSize> OutputBuffer{};
inline std::int32_t HeldAt = 0;
// Bytes held, 0 to 8192 between calls.
inline std::int32_t OutputFill = 0;
inline std::int32_t OutputCountValue = 0;

// Writes every full block held while more than one block's worth is held.
void WriteFullBlocks(files::File output);
// The same for a cursor's state; returns the cursor taken anew. (The cursor
// goes by value, so that it can stay in registers.)
[[nodiscard]] OutputCursor WriteCursorBlocks(const files::File& output, OutputCursor cursor);

// Brings `crc` over the first bytes of `data` in 16-byte steps, where the
// processor has the instructions for it; returns how many bytes it took (a
// multiple of 16; 0 for a short run or without those instructions).
std::size_t CrcFoldBlocks(std::uint16_t& crc, const std::uint8_t* data, std::size_t size);

}  // namespace detail

inline std::int32_t OutputCount() { return detail::OutputCountValue; }

inline std::uint8_t* OutputSpace() { return detail::OutputBuffer.data() + detail::HeldAt + detail::OutputFill; }

inline std::int32_t HistoryLength() { return detail::HeldAt + detail::OutputFill; }

inline void CommitOutput(files::File output, int count) {
  detail::OutputFill += count;
  detail::OutputCountValue += count;
  // A full buffer goes out only once the next byte has arrived, so that the
  // last block of a decode, however long, is always FlushOutput's.
  if (detail::OutputFill > kOutputBufferSize) detail::WriteFullBlocks(output);
}

inline OutputCursor TakeCursor() {
  return {detail::HeldAt + detail::OutputFill, detail::HeldAt + kOutputBufferSize, detail::OutputCountValue};
}

inline void ReturnCursor(const OutputCursor& cursor) {
  detail::OutputFill = cursor.End - (cursor.FlushAt - kOutputBufferSize);
  detail::OutputCountValue = cursor.Count;
}

inline std::uint8_t* CursorSpace(const OutputCursor& cursor) { return detail::OutputBuffer.data() + cursor.End; }

inline std::int32_t CursorHistory(const OutputCursor& cursor) { return cursor.End; }

inline void CommitString(const files::File& output, OutputCursor& cursor, int count) {
  cursor.End += count;
  cursor.Count += count;
  detail::OutputCountValue = cursor.Count;
  if (cursor.End > cursor.FlushAt) [[unlikely]] cursor = detail::WriteCursorBlocks(output, cursor);
}

inline void PutByte(files::File output, std::uint8_t b) {
  *OutputSpace() = b;
  CommitOutput(output, 1);
}

}  // namespace lzw13
