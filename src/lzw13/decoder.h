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
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace lzw13 {

struct DecodeResult {
  std::int32_t Count = 0;   // bytes output
  std::uint16_t Crc = 0;    // their CRC-16
  bool Damaged = false;     // the stream broke a rule and the decode stopped
};

// Decodes the stream that starts at `dataOffset` of `archive` into `output`,
// redrawing the progress bar as it goes. The output file stays open.
// `maxWidth` is 13 for every archive entry (values outside 9..13 are taken
// as the nearest of them).
//
// A damaged stream stops the decode with Damaged set; the bytes decoded up to
// there are in the output file and in Count and Crc. Damaged are: a first
// code other than the clear or the end code; anything but a literal right
// after a clear code; a code above the next table code; a table run full (an
// entry past code 8991); an output beyond what Count can hold; and a stream
// that ends with the archive before its end code. Every string a sound table
// holds comes out whole, up to the 8735 bytes of its last code.
void DecodeLzw13(files::File archive, files::File output, std::int32_t dataOffset,
                 std::uint8_t maxWidth, DecodeResult& result, std::int32_t expectedSize,
                 std::uint8_t key);

}  // namespace lzw13
