// The LZW13 encoder: bytes in, the code stream of an LZW13 entry out, one
// that the decoder reads back exactly (zub/decoder.h describes the stream).
//
//   zub::Lzw13Encoder encoder;           // its tables, for many entries
//   encoder.Begin(key);
//   encoder.Put(bytes, out);             // as often as there are bytes
//   encoder.Finish(out);                 // the end code, the last byte
//
// The stream: a clear code, then codes of 9 bits that grow by one bit each
// time the decoder's next table code reaches 512, 1024, 2048 and 4096, up
// to 13; codes packed least significant bit first without gaps; the end
// code last, its last byte filled up with zero bits; every byte XORed with
// the key. Input without bytes gives the end code alone. A string is the
// longest one the table holds, up to the string of code 8191, the largest a
// 13-bit code names.
//
// When the table is full (code 8191 given out) the encoder goes on with it
// as it stands, since data that matched it so far tends to match it on, and
// writes a clear code when the coding gets worse: when the bytes taken per
// code over the last stretch fall below what they were over the whole table
// (ClearPolicy::WhenRatioDrops, the default), or at the latest when the
// decoder's table would run over (8992 entries). ClearPolicy::AtOnce clears
// as soon as the table is full instead. doc/libzub.md gives the measurements
// the choice rests on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "zub/io.h"

namespace zub {

enum class ClearPolicy : std::uint8_t {
  WhenRatioDrops,  // go on with a full table while it codes as well as before
  AtOnce,          // a clear code as soon as the table is full
};

// An LZW13 encoder: it owns its table (about 100 KB, on the heap) and its
// output buffer, so encoders in several threads share nothing. One stream at
// a time; each Begin starts afresh.
class Lzw13Encoder {
 public:
  Lzw13Encoder();
  ~Lzw13Encoder();
  Lzw13Encoder(const Lzw13Encoder&) = delete;
  Lzw13Encoder& operator=(const Lzw13Encoder&) = delete;

  // Starts a stream under `key`.
  void Begin(std::uint8_t key, ClearPolicy policy = ClearPolicy::WhenRatioDrops);
  // Codes `bytes`, the stream's next input, writing whole blocks of the
  // stream to `out` as they fill. A failed write is returned; the stream is
  // then of no use.
  [[nodiscard]] Status Put(std::span<const std::uint8_t> bytes, Sink& out);
  // Ends the stream: the last code, the end code, and what is left of the
  // stream to `out`.
  [[nodiscard]] Status Finish(Sink& out);

  // Bytes of stream so far, those still in the buffer included (after
  // Finish: the stream's length).
  [[nodiscard]] std::int64_t StreamSize() const;
  // Input bytes taken since Begin.
  [[nodiscard]] std::int64_t InputSize() const;
  // Clear codes written since Begin, the leading one included.
  [[nodiscard]] std::int64_t Clears() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace zub
