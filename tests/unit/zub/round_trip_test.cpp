// Data through the test encoder and back through the decoder.
#include <string>

#include "decode_harness.h"
#include "support/sample_data.h"

namespace lzw13test {
namespace {

Bytes Text(std::size_t size) { return zubtest::SampleText(size); }

Bytes Random(std::size_t size, std::uint32_t seed) { return zubtest::SampleRandom(size, seed); }

// Mostly runs of few byte values: long strings, many KwKwK codes.
Bytes Runs(std::size_t size) {
  std::mt19937 rng(3);
  Bytes data;
  while (data.size() < size) data.insert(data.end(), rng() % 300, static_cast<std::uint8_t>("ab\0"[rng() % 3]));
  data.resize(size);
  return data;
}

class RoundTripTest : public TempDirTest {};

TEST_F(RoundTripTest, Data) {
  struct Case {
    std::string Name;
    Bytes Data;
    zubtest::EncodeOptions Options;
    int MinClears;     // clear codes the stream must hold, the leading one included
    int WidestCode;    // the widest code it must hold
  };
  const Case cases[] = {
      {"empty", {}, {}, 0, 9},
      {"one byte", {0x7F}, {}, 1, 9},
      {"two bytes", {0x00, 0xFF}, {}, 1, 9},
      {"short text", zubtest::ToBytes("to be or not to be, that is the question"), {}, 1, 9},
      {"text across refills", Text(300000), {}, 2, 13},
      {"random bytes, table runs full", Random(100000, 1), {}, 8, 13},
      {"one byte value, 1 MiB", Bytes(1 << 20, 'A'), {}, 1, 11},
      {"runs", Runs(400000), {}, 1, 12},
      {"clear every 100 codes", Text(50000), {100, true}, 20, 9},
      {"clear every 700 codes", Random(30000, 2), {700, true}, 20, 10},
      {"clear every 5000 codes", Text(400000), {5000, true}, 5, 13},
      {"clear every code", Text(2000), {1, true}, 500, 9},
  };
  for (const Case& c : cases) {
    for (const std::uint8_t key : {std::uint8_t{0x00}, std::uint8_t{0xA7}}) {
      SCOPED_TRACE(c.Name + ", key " + std::to_string(key));
      zubtest::EncodeStats stats;
      ExpectRoundTrip(c.Data, key, c.Options, &stats);
      EXPECT_GE(stats.Clears, c.MinClears);
      EXPECT_GE(stats.WidestCode, c.WidestCode);
    }
  }
}

// Every width change, and the streams long enough to be refilled many times.
TEST_F(RoundTripTest, ReachesEveryWidthAndManyRefills) {
  const Bytes data = Text(2 << 20);
  zubtest::EncodeStats stats;
  const Bytes stream = zubtest::EncodeLzw13(data, 0x11, {}, &stats);
  EXPECT_EQ(stats.WidestCode, 13);
  EXPECT_GT(stats.Clears, 1);
  EXPECT_GT(stats.KwKwK, 0);
  EXPECT_GT(stream.size(), 10u * 8192u);
  const Decoded d = Decode(stream, 0, static_cast<std::int32_t>(data.size()), 0x11);
  EXPECT_FALSE(d.Result.Damaged);
  EXPECT_TRUE(d.Output == data);
  // Progress: once per code (a clear code and its literal being one), once after the end.
  EXPECT_EQ(d.ProgressCalls, stats.Codes + 1);
}

// Long runs of one byte value make long strings, far beyond 4096 bytes:
// 20 MiB of zero bytes, and a run of 3 MiB inside text, come out whole.
TEST_F(RoundTripTest, LongRuns) {
  {
    SCOPED_TRACE("20 MiB of zero bytes");
    zubtest::EncodeStats stats;
    ExpectRoundTrip(Bytes(20u << 20, 0x00), 0x5C, {}, &stats);
    EXPECT_GT(stats.LongestString, 6000);
  }
  {
    SCOPED_TRACE("a run inside text");
    Bytes data = Text(300000);
    const Bytes run(3u << 20, 'e');
    data.insert(data.begin() + 150000, run.begin(), run.end());
    zubtest::EncodeStats stats;
    ExpectRoundTrip(data, 0x00, {}, &stats);
    EXPECT_GT(stats.LongestString, 2000);
  }
}

// An entry inside an archive: other entries before and after it.
TEST_F(RoundTripTest, EntryBetweenOthers) {
  const Bytes data = Text(70000);
  const Bytes stream = zubtest::EncodeLzw13(data, 0x42);
  Bytes archive = Random(5000, 9);
  const auto offset = static_cast<std::int32_t>(archive.size());
  archive.insert(archive.end(), stream.begin(), stream.end());
  const Bytes after = Random(40000, 10);
  archive.insert(archive.end(), after.begin(), after.end());
  const Decoded d = Decode(archive, offset, static_cast<std::int32_t>(data.size()), 0x42);
  EXPECT_FALSE(d.Result.Damaged);
  EXPECT_TRUE(d.Output == data);
}

// Nothing carries over from one decode to the next: a decode right after a
// longer one gives its own bytes, count and CRC.
TEST_F(RoundTripTest, DecodesOneAfterAnother) {
  ExpectRoundTrip(Random(50000, 4), 0x01);
  ExpectRoundTrip(zubtest::ToBytes("ABAB"), 0x00);
  ExpectRoundTrip({}, 0x00);
  ExpectRoundTrip(Text(9000), 0x02);
}

}  // namespace
}  // namespace lzw13test
