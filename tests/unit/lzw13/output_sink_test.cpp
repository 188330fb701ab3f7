// The output sink: CRC-16 values, and when the buffered bytes reach the file.
#include <filesystem>
#include <string>

#include "decode_harness.h"

namespace lzw13test {
namespace {

using lzw13::UpdateCrc;

// Starts from 0, so it gives the CRC of a whole message; data in pieces needs UpdateCrc with the
// previous result.
std::uint16_t CrcOf(const Bytes& data) { return UpdateCrc(0, data.data(), data.size()); }

TEST(Crc16, KnownValues) {
  struct Case {
    Bytes Data;
    std::uint16_t Crc;
  };
  // The bits go in highest first from a start of 0. The single set bit of 0x01 therefore leaves
  // the register at the last shift, and the result is the bare polynomial 0x8005.
  const Case cases[] = {
      {{}, 0x0000},
      {{0x01}, 0x8005},
      {{0x80}, 0x8303},
      {{0xFF}, 0x0202},
      {zubtest::ToBytes("123456789"), 0xFEE8},
      {zubtest::ToBytes("ABAB"), 0x16BF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CrcOf(c.Data), c.Crc) << c.Data.size() << " bytes";
    // The reference is checked against the same constants because other tests compare with it.
    EXPECT_EQ(zubtest::Crc16(c.Data), c.Crc) << "bit-by-bit reference";
  }
}

TEST(Crc16, EveryByteValueMatchesBitwiseReference) {
  for (int v = 0; v < 256; ++v) {
    const Bytes one{static_cast<std::uint8_t>(v)};
    EXPECT_EQ(CrcOf(one), zubtest::Crc16(one)) << v;
  }
}

TEST(Crc16, ChunkedEqualsWhole) {
  Bytes data(10000);
  std::mt19937 rng(7);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  const std::uint16_t whole = CrcOf(data);
  EXPECT_EQ(whole, zubtest::Crc16(data));
  // 10000 bytes do not divide evenly by the larger sizes: 3 and 9999 leave a last piece of 1 byte,
  // 8192 leaves 1808.
  for (std::size_t chunk : {1u, 3u, 8192u, 9999u}) {
    std::uint16_t crc = 0;
    for (std::size_t at = 0; at < data.size(); at += chunk)
      crc = UpdateCrc(crc, data.data() + at, std::min(chunk, data.size() - at));
    EXPECT_EQ(crc, whole) << "chunks of " << chunk;
  }
}

TEST(Crc16, EveryFlippedBitChangesIt) {
  Bytes data = zubtest::ToBytes("The quick brown fox jumps over the lazy dog");
  const std::uint16_t good = CrcOf(data);
  for (std::size_t i = 0; i < data.size() * 8; ++i) {
    data[i / 8] ^= static_cast<std::uint8_t>(1u << (i % 8));
    EXPECT_NE(CrcOf(data), good) << "bit " << i;
    // The same XOR again restores the bit, so each round differs from the good data in one bit
    // only.
    data[i / 8] ^= static_cast<std::uint8_t>(1u << (i % 8));
  }
}

class OutputSinkTest : public TempDirTest {
 protected:
  // Asks by path while the file is still open, so it sees what was written and not what the sink
  // still holds.
  std::uintmax_t FileSize() { return std::filesystem::file_size(Path("sink.bin")); }
};

// Bytes reach the file only in blocks of 8192 when the next byte arrives, and
// the rest from FlushOutput; nothing at all for an empty output.
TEST_F(OutputSinkTest, WritesFullBlocksOnlyWhenTheNextByteArrives) {
  // 8192 bytes wait for the flush as a whole; 20000 make two blocks on the way and leave 3616 for
  // it.
  for (const int n : {0, 1, 8191, 8192, 8193, 16384, 20000}) {
    SCOPED_TRACE("output of " + std::to_string(n) + " bytes");
    files::File out = files::CreateFile(Path("sink.bin"));
    lzw13::ResetOutput();
    lzw13::BuildCrcTable();
    Bytes data(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      // i * 7 alone repeats every 256 bytes. The added i >> 8 sets blocks apart: byte 0 is 0, byte
      // 8192 is 32, so a repeated block would show.
      data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
      lzw13::PutByte(out, data[static_cast<std::size_t>(i)]);
      // After byte i+1 the file holds every full block but the newest.
      if ((i + 1) % 8192 <= 1) {
        // After 8192 bytes i is 8191 and the file must still be empty; the next byte makes i 8192,
        // and one block must be there.
        ASSERT_EQ(FileSize(), static_cast<std::uintmax_t>(i / 8192 * 8192)) << "after " << i + 1;
      }
    }
    EXPECT_EQ(lzw13::OutputCount(), n);
    EXPECT_EQ(lzw13::RunningCrc(), zubtest::Crc16(data));
    lzw13::FlushOutput(out);
    EXPECT_EQ(FileSize(), static_cast<std::uintmax_t>(n));
    lzw13::FlushOutput(out);  // a second flush writes nothing again
    EXPECT_EQ(FileSize(), static_cast<std::uintmax_t>(n));
    files::Close(out);
    EXPECT_TRUE(zubtest::ReadFile(Path("sink.bin")) == data);
  }
}

TEST_F(OutputSinkTest, ResetStartsCountAndCrcAgain) {
  files::File out = files::CreateFile(Path("sink.bin"));
  lzw13::ResetOutput();
  lzw13::BuildCrcTable();
  for (std::uint8_t b : zubtest::ToBytes("first entry")) lzw13::PutByte(out, b);
  lzw13::FlushOutput(out);
  lzw13::ResetOutput();
  lzw13::BuildCrcTable();
  EXPECT_EQ(lzw13::OutputCount(), 0);
  EXPECT_EQ(lzw13::RunningCrc(), 0);
  for (std::uint8_t b : zubtest::ToBytes("123456789")) lzw13::PutByte(out, b);
  EXPECT_EQ(lzw13::OutputCount(), 9);
  // The value "123456789" has on its own, so nothing of the first entry went into it.
  EXPECT_EQ(lzw13::RunningCrc(), 0xFEE8);
  lzw13::FlushOutput(out);
  files::Close(out);
  // The reset leaves the file position alone: the 9 new bytes stand behind the 11 old ones.
  EXPECT_EQ(FileSize(), 11u + 9u);
}

}  // namespace
}  // namespace lzw13test
