// Test-only LZW13 encoder: writes code streams that the program's decoder
// reads, for round trips and fixture archives. Never part of the program.
//
// Stream layout: codes packed least significant bit first, no padding
// between codes; a clear code (256) first, then a literal; the end code (257)
// last, its final byte filled up with zero bits; every byte XORed with the
// key. After a clear code the codes are 9 bits wide and widen by one bit each
// time the decoder's next table code reaches 512, 1024, 2048 and 4096, up to
// 13 bits. A clear code is written whenever the decoder's table would run
// full. Strings grow as long as the table lets them: up to 7935 bytes, the
// string of code 8191, the last code a 13-bit stream can hold.
#pragma once

#include <cstdint>
#include <vector>

#include "support/zub_writer.h"

namespace zubtest {

struct EncodeOptions {
  int ClearEvery = 0;    // > 0: a clear code after every that many codes
  bool EndCode = true;   // false: the stream stops without its end code
  // false: no clear code when the decoder's table runs full; the stream goes
  // on with the codes the table holds, as a coder whose table stays full
  // would (a decoder that stores no more entries reads it right).
  bool ClearWhenFull = true;
};

// One code as written, with what the decoder knows when it reads it.
struct WrittenCode {
  std::uint16_t Value = 0;
  int Width = 9;
  std::int64_t Bit = 0;       // where it starts in the stream
  std::size_t DataAt = 0;     // the data offset its string starts at (a clear code: where the next string starts)
  int NextCode = 258;         // the decoder's next table code when it reads this code
  bool AfterClear = false;    // the literal right after a clear code
};

// What an encoding did, so that a test can tell which paths its data takes.
struct EncodeStats {
  int Codes = 0;          // data codes written (clear and end codes not counted)
  int Clears = 0;         // clear codes written, the leading one included
  int WidestCode = 0;     // widest code written, in bits
  int LongestString = 0;  // longest string one code stands for
  int KwKwK = 0;          // codes written that the decoder does not hold yet
  std::vector<WrittenCode> Written;  // every code, clear and end codes included, in order
};

// The LZW13 stream of `data` under `key`. An empty input gives the end code
// alone.
[[nodiscard]] Bytes EncodeLzw13(const Bytes& data, std::uint8_t key, EncodeOptions opts = {},
                                EncodeStats* stats = nullptr);

// Hand-made streams: each code with the width given, packed as above.
struct Code {
  std::uint16_t Value = 0;
  int Width = 9;
};
[[nodiscard]] Bytes PackCodes(const std::vector<Code>& codes, std::uint8_t key = 0);
// The written codes packed again (after a test changed some of them).
[[nodiscard]] Bytes PackWritten(const std::vector<WrittenCode>& codes, std::uint8_t key = 0);

}  // namespace zubtest
