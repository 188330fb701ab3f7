// The output sink: CRC-16 values, and when the buffered bytes reach the file.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "decode_harness.h"

namespace lzw13test {
namespace {

using zub::UpdateCrc;

std::uint16_t CrcOf(const Bytes& data) { return UpdateCrc(0, data.data(), data.size()); }

TEST(Crc16, KnownValues) {
  struct Case {
    Bytes Data;
    std::uint16_t Crc;
  };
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
  for (std::size_t chunk : {1u, 3u, 8192u, 9999u}) {
    std::uint16_t crc = 0;
    for (std::size_t at = 0; at < data.size(); at += chunk)
      crc = UpdateCrc(crc, data.data() + at, std::min(chunk, data.size() - at));
    EXPECT_EQ(crc, whole) << "chunks of " << chunk;
  }
}

// Long runs go 16 bytes per step where the processor can: every length and
// alignment, and any CRC to go on from, give the bit-by-bit value.
TEST(Crc16, RunsOfEveryLengthAndAlignment) {
  Bytes data(1200);
  std::mt19937 rng(13);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  for (std::size_t length = 0; length <= 1100; length += length < 300 ? 1 : 37) {
    for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{15}, std::size_t{64}}) {
      const Bytes run(data.begin() + static_cast<std::ptrdiff_t>(offset),
                      data.begin() + static_cast<std::ptrdiff_t>(offset + length));
      ASSERT_EQ(UpdateCrc(0, run.data(), run.size()), zubtest::Crc16(run)) << length << " bytes at " << offset;
      // Going on from the CRC of bytes before the run.
      const std::size_t split = length / 3;
      const std::uint16_t head = UpdateCrc(0, run.data(), split);
      ASSERT_EQ(UpdateCrc(head, run.data() + split, run.size() - split), zubtest::Crc16(run)) << length;
    }
  }
}

TEST(Crc16, EveryFlippedBitChangesIt) {
  Bytes data = zubtest::ToBytes("The quick brown fox jumps over the lazy dog");
  const std::uint16_t good = CrcOf(data);
  for (std::size_t i = 0; i < data.size() * 8; ++i) {
    data[i / 8] ^= static_cast<std::uint8_t>(1u << (i % 8));
    EXPECT_NE(CrcOf(data), good) << "bit " << i;
    data[i / 8] ^= static_cast<std::uint8_t>(1u << (i % 8));
  }
}

// The sink's block writes, as the observer sees them.
std::vector<std::int32_t> gWrites;
void RecordWrite(std::int32_t size) { gWrites.push_back(size); }

class OutputSinkTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    gWrites.clear();
  }
  // The sink under test (large: on the heap).
  std::unique_ptr<zub::OutputSink> owned_ = std::make_unique<zub::OutputSink>();
  zub::OutputSink& sink_ = *owned_;
};

// A full block goes out only when the next byte arrives, the rest from
// FlushOutput; nothing at all for an empty output.
TEST_F(OutputSinkTest, WritesFullBlocksOnlyWhenTheNextByteArrives) {
  for (const int n : {0, 1, 8191, 8192, 8193, 16384, 20000}) {
    SCOPED_TRACE("output of " + std::to_string(n) + " bytes");
    gWrites.clear();
    NotingSink out(RecordWrite);
    sink_.Reset(out);
    Bytes data(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
      sink_.PutByte(data[static_cast<std::size_t>(i)]);
      // After byte i+1 every full block but the newest has been written.
      ASSERT_EQ(gWrites.size(), static_cast<std::size_t>(i / 8192)) << "after " << i + 1;
    }
    EXPECT_EQ(sink_.OutputCount(), n);
    EXPECT_EQ(sink_.RunningCrc(), zubtest::Crc16(data));
    sink_.Flush();
    sink_.Flush();  // a second flush writes nothing again
    std::vector<std::int32_t> expected;
    for (int left = n; left > 0; left -= 8192) expected.push_back(std::min(left, 8192));
    EXPECT_EQ(gWrites, expected);
    EXPECT_EQ(out.Written().size(), static_cast<std::size_t>(n));
    EXPECT_TRUE(out.Written() == data);
  }
}

// Whole strings written at OutputSpace and handed over with CommitOutput are
// byte for byte the same to the sink as PutByte for each byte: the same
// block writes, at the same points, the same count and CRC-16 whenever they
// are read, and the same file; the recent output stays readable.
TEST_F(OutputSinkTest, StringsAreTakenAsTheirBytes) {
  std::mt19937 rng(11);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Short strings mostly, and now and then one of up to the longest.
    std::vector<Bytes> strings;
    std::size_t total = 0;
    while (total < 700000) {
      const std::size_t length = rng() % 16 == 0 ? rng() % zub::kLongestString + 1 : rng() % 12 + 1;
      Bytes s(length);
      for (auto& b : s) b = static_cast<std::uint8_t>(rng() % (round + 2) + 'a');
      total += length;
      strings.push_back(std::move(s));
    }
    strings.push_back(Bytes(static_cast<std::size_t>(zub::kLongestString), 'z'));

    // Byte by byte: the writes seen after each string, and count and CRC.
    struct Point {
      std::size_t Writes;
      std::int32_t Count;
      std::uint16_t Crc;
    };
    std::vector<Point> byByte;
    gWrites.clear();
    NotingSink out(RecordWrite);
    sink_.Reset(out);
    for (const Bytes& s : strings) {
      for (std::uint8_t b : s) sink_.PutByte(b);
      byByte.push_back({gWrites.size(), sink_.OutputCount(), sink_.RunningCrc()});
    }
    sink_.Flush();
    const std::vector<std::int32_t> writesByByte = gWrites;

    gWrites.clear();
    NotingSink joined(RecordWrite);
    sink_.Reset(joined);
    Bytes all;
    for (std::size_t i = 0; i < strings.size(); ++i) {
      const Bytes& s = strings[i];
      std::uint8_t* space = sink_.OutputSpace();
      std::copy(s.begin(), s.end(), space);
      // The scratch behind a string is the writer's to use.
      std::fill_n(space + s.size(), zub::kOutputSlack, std::uint8_t{0xEE});
      sink_.CommitOutput(static_cast<int>(s.size()));
      all.insert(all.end(), s.begin(), s.end());
      ASSERT_EQ(gWrites.size(), byByte[i].Writes) << "string " << i;
      ASSERT_EQ(sink_.OutputCount(), byByte[i].Count);
      if (i % 7 == 0) {
        ASSERT_EQ(sink_.RunningCrc(), byByte[i].Crc);
      }
      // The last bytes output read back in front of OutputSpace: at least
      // kOutputHistory of them.
      const std::int32_t kept = sink_.HistoryLength();
      ASSERT_GE(kept, std::min(sink_.OutputCount(), zub::kOutputHistory));
      ASSERT_LE(kept, sink_.OutputCount());
      if (i % 97 == 0) {
        ASSERT_TRUE(std::equal(all.end() - kept, all.end(), sink_.OutputSpace() - kept));
      }
    }
    EXPECT_EQ(sink_.RunningCrc(), byByte.back().Crc);
    sink_.Flush();
    EXPECT_EQ(gWrites, writesByByte);
    EXPECT_TRUE(joined.Written() == all);
    EXPECT_TRUE(out.Written() == all);
    EXPECT_EQ(zubtest::Crc16(all), byByte.back().Crc);
  }
}

TEST_F(OutputSinkTest, ResetStartsCountAndCrcAgain) {
  NotingSink out(RecordWrite);
  sink_.Reset(out);
  for (std::uint8_t b : zubtest::ToBytes("first entry")) sink_.PutByte(b);
  sink_.Flush();
  sink_.Reset(out);  // the same target: its bytes follow the first entry's
  EXPECT_EQ(sink_.OutputCount(), 0);
  EXPECT_EQ(sink_.RunningCrc(), 0);
  for (std::uint8_t b : zubtest::ToBytes("123456789")) sink_.PutByte(b);
  EXPECT_EQ(sink_.OutputCount(), 9);
  EXPECT_EQ(sink_.RunningCrc(), 0xFEE8);
  sink_.Flush();
  EXPECT_EQ(out.Written().size(), 11u + 9u);
}

// A sink needs nothing but Reset before its first byte: its CRC-16 is right
// from the start, over every length the tail, the 16-byte steps and the
// folded runs take, and stays right for each output after it.
TEST_F(OutputSinkTest, CrcIsRightFromTheFirstOutputOn) {
  for (const std::size_t n : {1u, 9u, 15u, 16u, 17u, 100u, 127u, 129u, 1000u, 8192u, 8193u, 70001u}) {
    SCOPED_TRACE("output of " + std::to_string(n) + " bytes");
    auto fresh = std::make_unique<zub::OutputSink>();
    NotingSink out(RecordWrite);
    fresh->Reset(out);
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i) {
      data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 7) + 1);
      fresh->PutByte(data[i]);
    }
    EXPECT_EQ(fresh->RunningCrc(), zubtest::Crc16(data));
    fresh->Flush();
    EXPECT_TRUE(out.Written() == data);
    // The same sink again, for a second output.
    NotingSink again(RecordWrite);
    fresh->Reset(again);
    for (std::uint8_t b : zubtest::ToBytes("123456789")) fresh->PutByte(b);
    EXPECT_EQ(fresh->RunningCrc(), 0xFEE8);
  }
}

}  // namespace
}  // namespace lzw13test
