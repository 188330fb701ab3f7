// The decoder on hand-made streams whose bytes are known.
#include <array>
#include <string>
#include <vector>

#include "decode_harness.h"
#include "little_endian.h"

namespace lzw13test {
namespace {

using zubtest::Code;
using zubtest::PackCodes;

Bytes Xored(Bytes bytes, std::uint8_t key) {
  for (auto& b : bytes) b ^= key;
  return bytes;
}

class DecoderVectorTest : public TempDirTest {};

TEST_F(DecoderVectorTest, ByteExamples) {
  struct Case {
    const char* Name;
    Bytes Stream;
    std::uint8_t Key;
    std::string Output;
    std::uint16_t Crc;
    int ProgressCalls;
  };
  const Bytes abab{0x00, 0x83, 0x08, 0x11, 0x18, 0x10};
  const Case cases[] = {
      {"ABAB", abab, 0x00, "ABAB", 0x16BF, 4},
      {"ABAB under key 0x5A", Xored(abab, 0x5A), 0x5A, "ABAB", 0x16BF, 4},
      {"ABAB under key 0xFF", Xored(abab, 0xFF), 0xFF, "ABAB", 0x16BF, 4},
      {"KwKwK", {0x00, 0x83, 0x08, 0x1C, 0x18, 0x10}, 0x00, "AAAAAA", zubtest::Crc16(zubtest::ToBytes("AAAAAA")), 4},
      {"end code alone", {0x01, 0x01}, 0x00, "", 0x0000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Decoded d = Decode(c.Stream, 0, static_cast<std::int32_t>(c.Output.size()), c.Key);
    EXPECT_FALSE(d.Result.Damaged);
    EXPECT_EQ(d.Result.Count, static_cast<std::int32_t>(c.Output.size()));
    EXPECT_EQ(d.Result.Crc, c.Crc);
    EXPECT_EQ(std::string(d.Output.begin(), d.Output.end()), c.Output);
    EXPECT_EQ(d.ProgressCalls, c.ProgressCalls);
  }
}

// The stream's bytes are taken least significant first on every host; a
// build for a big-endian host that loaded them in its own order fails here.
TEST(LittleEndian, FirstByteIsLowest) {
  struct Case {
    std::array<std::uint8_t, 4> Bytes;
    std::uint32_t Value;
  };
  const Case cases[] = {
      {{0x01, 0x02, 0x03, 0x04}, 0x04030201u}, {{0xFF, 0x00, 0x00, 0x00}, 0x000000FFu},
      {{0x00, 0x00, 0x00, 0x80}, 0x80000000u}, {{0x00, 0x83, 0x08, 0x11}, 0x11088300u},
  };
  for (const Case& c : cases) EXPECT_EQ(zub::LoadLittleEndian32(c.Bytes.data()), c.Value);
  static_assert(zub::LoadLittleEndian32(std::array<std::uint8_t, 4>{0x78, 0x56, 0x34, 0x12}.data()) == 0x12345678u);
}

// Codes 13 bits wide starting at every bit offset of a byte: 3839 literals
// fill the table up to code 4095 (258 + k standing for literals k and k + 1),
// then table codes with many bit patterns follow at 13 bits each, so that
// every code lies across three bytes in another position.
TEST_F(DecoderVectorTest, WideCodesAtEveryBitOffset) {
  std::vector<Code> codes{{256, 9}};
  auto literal = [](int k) { return static_cast<std::uint8_t>('a' + k % 26 + (k / 26) % 3 * 0x20); };
  std::string expected;
  for (int k = 0; k < 3839; ++k) {
    codes.push_back({literal(k), k == 0 ? 9 : WidthAt(257 + k)});
    expected += static_cast<char>(literal(k));
  }
  for (const int code : {4095, 258, 2730, 1365, 4000, 3071, 1024, 2049, 3583, 511, 777, 3333, 4094, 2222, 1111, 300}) {
    codes.push_back({static_cast<std::uint16_t>(code), 13});
    expected += static_cast<char>(literal(code - 258));
    expected += static_cast<char>(literal(code - 257));
  }
  codes.push_back({257, 13});
  const Decoded d = Decode(PackCodes(codes, 0x96), 0, static_cast<std::int32_t>(expected.size()), 0x96);
  EXPECT_FALSE(d.Result.Damaged);
  EXPECT_EQ(std::string(d.Output.begin(), d.Output.end()), expected);
}

// The hand-made examples are what the test encoder writes too.
TEST(Lzw13Encoder, WritesTheByteExamples) {
  EXPECT_EQ(zubtest::EncodeLzw13(zubtest::ToBytes("ABAB"), 0),
            (Bytes{0x00, 0x83, 0x08, 0x11, 0x18, 0x10}));
  EXPECT_EQ(zubtest::EncodeLzw13(zubtest::ToBytes("AAAAAA"), 0),
            (Bytes{0x00, 0x83, 0x08, 0x1C, 0x18, 0x10}));
  EXPECT_EQ(zubtest::EncodeLzw13({}, 0), (Bytes{0x01, 0x01}));
  EXPECT_EQ(PackCodes({{256}, {65}, {66}, {258}, {257}}), (Bytes{0x00, 0x83, 0x08, 0x11, 0x18, 0x10}));
}

// The clear code, the literals 0 to last, the end code: the literal that adds
// the entry of code 511 makes the end code 10 bits wide.
TEST_F(DecoderVectorTest, EndCodeWidensAfterEntry511) {
  struct Case {
    int Last;
    std::size_t StreamSize;
  };
  for (const Case c : {Case{253, 288}, Case{254, 290}}) {
    SCOPED_TRACE("literals 0 to " + std::to_string(c.Last));
    Bytes data;
    for (int v = 0; v <= c.Last; ++v) data.push_back(static_cast<std::uint8_t>(v));
    const Bytes stream = zubtest::EncodeLzw13(data, 0);
    EXPECT_EQ(stream.size(), c.StreamSize);
    const Decoded d = Decode(stream, 0, static_cast<std::int32_t>(data.size()));
    EXPECT_FALSE(d.Result.Damaged);
    EXPECT_TRUE(d.Output == data);
    // One call per literal (the first one with its clear code) and one after the end.
    EXPECT_EQ(d.ProgressCalls, c.Last + 2);
  }
}

// Literals 'a', 'b', ... read at the widths the table's growth gives them,
// starting right after a clear code's literal, until the next table code is
// `until`.
std::vector<Code> LiteralsUntil(int until, Bytes& data) {
  std::vector<Code> codes;
  for (int next = 258; next < until; ++next) {
    const auto v = static_cast<std::uint8_t>('a' + next % 26);
    codes.push_back({v, WidthAt(next)});
    data.push_back(v);
  }
  return codes;
}

TEST_F(DecoderVectorTest, ClearAtWidth13IsFollowedByA9BitLiteral) {
  Bytes data{'x'};
  std::vector<Code> codes{{256, 9}, {'x', 9}};
  for (const Code& c : LiteralsUntil(4097, data)) codes.push_back(c);
  ASSERT_EQ(codes.back().Width, 13);
  codes.push_back({256, 13});
  codes.push_back({'y', 9});
  codes.push_back({'z', 9});
  codes.push_back({257, 9});
  data.push_back('y');
  data.push_back('z');
  const Decoded d = Decode(PackCodes(codes), 0, static_cast<std::int32_t>(data.size()));
  EXPECT_FALSE(d.Result.Damaged);
  EXPECT_TRUE(d.Output == data);
  EXPECT_EQ(d.Result.Crc, zubtest::Crc16(data));
}

// The first refill comes with the first code that starts at byte 8187 or
// later of the window; the archive is then asked for exactly as many bytes as
// were used up, 8187 or 8188. No second refill happens in these streams, so
// the archive stands at offset + 8192 + that count when the decode returns.
TEST_F(DecoderVectorTest, FirstRefillReadsTheBytesUsedUp) {
  struct Case {
    int Wide;      // 10-bit literals before a clear code: they set the phase
    int RefillAt;  // the byte the first code at 8187 or later starts at
  };
  for (const Case c : {Case{0, 8187}, Case{1, 8188}}) {
    SCOPED_TRACE("first refill at byte " + std::to_string(c.RefillAt));
    // 256 codes of 9 bits widen the codes to 10 bits; then the 10-bit codes
    // and a clear; then clear/literal pairs of 9 bits each, which add no
    // entries, until well past the refill.
    std::vector<Code> codes{{256, 9}, {'s', 9}};
    Bytes data{'s'};
    for (const Code& code : LiteralsUntil(512, data)) codes.push_back(code);
    for (int i = 0; i < c.Wide; ++i) {
      codes.push_back({'w', 10});
      data.push_back('w');
    }
    codes.push_back({256, 10});
    codes.push_back({'q', 9});
    data.push_back('q');
    int bit = 0;
    for (const Code& code : codes) bit += code.Width;
    int firstAfter = -1;
    while (bit < 8200 * 8) {
      for (const std::uint16_t v : {std::uint16_t{256}, std::uint16_t{'r'}}) {
        if (firstAfter < 0 && bit / 8 >= 8187) firstAfter = bit / 8;
        codes.push_back({v, 9});
        bit += 9;
      }
      data.push_back('r');
    }
    codes.push_back({257, 9});
    ASSERT_EQ(firstAfter, c.RefillAt) << "the stream is not laid out as meant";

    const std::int32_t offset = 34;
    const std::uint8_t key = 0x3C;
    Bytes archive(offset, 0xEE);
    const Bytes stream = PackCodes(codes, key);
    archive.insert(archive.end(), stream.begin(), stream.end());
    archive.resize(offset + 3 * 8192, 0x99);  // the next entries, say

    const Decoded d = Decode(archive, offset, static_cast<std::int32_t>(data.size()), key);
    EXPECT_FALSE(d.Result.Damaged);
    EXPECT_TRUE(d.Output == data);
    EXPECT_EQ(d.ArchiveAt, offset + 8192 + c.RefillAt);
  }
}

// What follows the end code plays no part.
TEST_F(DecoderVectorTest, BytesAfterTheEndCodeDoNotMatter) {
  const Bytes abab{0x00, 0x83, 0x08, 0x11, 0x18, 0x10};
  for (const std::uint8_t fill : {0x00, 0xFF, 0x55}) {
    Bytes archive(100, 0xAB);  // another entry before this one
    archive.insert(archive.end(), abab.begin(), abab.end());
    archive.back() |= static_cast<std::uint8_t>(fill & 0xE0);  // the bits behind the end code
    archive.insert(archive.end(), 20000, fill);
    const Decoded d = Decode(archive, 100, 4);
    EXPECT_FALSE(d.Result.Damaged);
    EXPECT_EQ(std::string(d.Output.begin(), d.Output.end()), "ABAB");
    EXPECT_EQ(d.Result.Crc, 0x16BF);
  }
}

}  // namespace
}  // namespace lzw13test
