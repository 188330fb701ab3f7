// The program's decoder against the plain reference decoder of the test
// support library, on every kind of stream: what the test encoder writes,
// hand-made edge cases, random and damaged streams, and the fuzz corpus.
// Both must give the same bytes, count, CRC-16 and damaged flag, the same
// bar after every redraw, and the same block writes of the output.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "damaged_streams.h"
#include "decode_harness.h"
#include "support/sample_data.h"
#include "support/reference_lzw13.h"

namespace lzw13test {
namespace {

using zubtest::ReferenceDecode;

constexpr int kColumn = 48;  // the status column of an extraction row
constexpr int kRow = 3;
constexpr char kCell = '\xB1';

// The bar after every redraw: the observer hears from the redraws that look
// at the screen, with their call numbers; the calls in between left the bar
// as it was.
std::vector<int> gBars;
std::int64_t gFirstCall = 0;
std::vector<std::int32_t> gWrites;
void RecordBar(std::int64_t call, int cells) {
  const auto index = static_cast<std::size_t>(call - gFirstCall);
  const int before = gBars.empty() ? 0 : gBars.back();
  gBars.resize(index - 1, before);
  gBars.push_back(cells);
}
void RecordWrite(std::int32_t size) { gWrites.push_back(size); }

Bytes Text(std::size_t size, std::uint32_t seed = 42) { return zubtest::SampleText(size, seed); }

Bytes Random(std::size_t size, std::uint32_t seed) { return zubtest::SampleRandom(size, seed); }

Bytes Runs(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data;
  while (data.size() < size) data.insert(data.end(), rng() % 3000, static_cast<std::uint8_t>("ab\0"[rng() % 3]));
  data.resize(size);
  return data;
}

Bytes Concat(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Where two sequences first differ, for a readable failure.
template <typename T>
std::string FirstDifference(const std::vector<T>& got, const std::vector<T>& want) {
  const std::size_t n = std::min(got.size(), want.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (got[i] != want[i]) {
      return "at " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
    }
  }
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
}

class DifferentialTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    barObserver_ = RecordBar;
    writeObserver_ = RecordWrite;
  }

  // Decodes with both decoders and compares everything they show.
  void ExpectSame(const std::string& what, const Bytes& archive, std::int32_t offset, std::int32_t expected,
                  std::uint8_t key, std::uint8_t maxWidth = 13) {
    SCOPED_TRACE(what);
    const ReferenceDecode want = zubtest::ReferenceDecodeLzw13(archive, offset, maxWidth, expected, key);
    host::console::UseMemoryScreen(80, 25);
    host::console::GotoXY(kColumn, kRow);
    gBars.clear();
    gWrites.clear();
    gFirstCall = 0;  // every decode has a bar of its own
    const Decoded got = Decode(archive, offset, expected, key, maxWidth);
    ++compared_;
    // Calls after the last that looked at the screen left the bar as it was.
    gBars.resize(static_cast<std::size_t>(got.ProgressCalls), gBars.empty() ? 0 : gBars.back());

    EXPECT_EQ(got.Result.Damaged, want.Damaged);
    EXPECT_EQ(got.Result.Count, want.Count);
    EXPECT_EQ(got.Result.Crc, want.Crc);
    EXPECT_TRUE(got.Output == want.Output) << FirstDifference(got.Output, want.Output);
    EXPECT_EQ(got.ProgressCalls, static_cast<std::int64_t>(want.Bars.size()));
    EXPECT_TRUE(gBars == want.Bars) << "bar " << FirstDifference(gBars, want.Bars);
    EXPECT_TRUE(gWrites == want.Writes) << "block writes " << FirstDifference(gWrites, want.Writes);

    // The screen shows what the last redraw left, up to the row's last
    // column, and the cursor is back on the bar's first cell.
    ASSERT_FALSE(want.Bars.empty());
    const int shown = std::min(want.Bars.back(), 80 - kColumn + 1);
    std::string cells = host::console::ScreenRow(kRow).substr(kColumn - 1) + host::console::ScreenRow(kRow + 1);
    EXPECT_EQ(cells.find_first_not_of(kCell), static_cast<std::size_t>(shown)) << cells.substr(0, 40);
    EXPECT_EQ(host::console::WhereX(), kColumn);
    EXPECT_EQ(host::console::WhereY(), kRow);
    if (want.Damaged) ++damaged_;
  }

  void ExpectSameRoundTrip(const std::string& what, const Bytes& data, std::uint8_t key,
                           zubtest::EncodeOptions opts = {}) {
    const Bytes stream = zubtest::EncodeLzw13(data, key, opts);
    const auto size = static_cast<std::int32_t>(data.size());
    ExpectSame(what, stream, 0, size, key);
  }

  int compared_ = 0;
  int damaged_ = 0;
};

// What the encoder writes: texts, random bytes, runs, tables cleared early
// and late, under several keys, with the bar measured against the right
// size and against others (so that it stops short, overshoots past 20
// cells, and reaches its 255-cell limit).
TEST_F(DifferentialTest, EncodedStreams) {
  struct Case {
    std::string Name;
    Bytes Data;
    zubtest::EncodeOptions Options;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"one byte", {0x41}, {}},
      {"ABAB", zubtest::ToBytes("ABAB"), {}},
      {"text", Text(300000), {}},
      {"text, clear every 100 codes", Text(60000, 3), {100, true}},
      {"text, clear every code", Text(3000, 4), {1, true}},
      {"text, clear every 5000 codes", Text(200000, 5), {5000, true}},
      {"random bytes", Random(120000, 1), {}},
      {"random bytes, clear every 700 codes", Random(30000, 2), {700, true}},
      {"runs", Runs(600000, 3), {}},
      // Long strings first, then short ones: the bound on a group's output
      // stays large while most codes are short.
      {"runs, then text", Concat(Runs(200000, 4), Text(300000, 7)), {}},
      {"zero bytes", Bytes(3u << 20, 0x00), {}},
      {"no end code", Text(50000, 6), {0, false}},
  };
  for (const Case& c : cases) {
    for (const std::uint8_t key : {std::uint8_t{0x00}, std::uint8_t{0xA7}}) {
      ExpectSameRoundTrip(c.Name + ", key " + std::to_string(key), c.Data, key, c.Options);
    }
  }
  const Bytes stream = zubtest::EncodeLzw13(Text(100000, 8), 0x17);
  for (const std::int32_t expected : {0, -1, 1, 100, 20000, 99999, 100001, 500000, std::numeric_limits<std::int32_t>::max(),
                                      std::numeric_limits<std::int32_t>::min()}) {
    ExpectSame("expected size " + std::to_string(expected), stream, 0, expected, 0x17);
  }
}

// A stream read with another largest width than it was written with, or with
// a largest width outside 9 to 13 (taken as the nearest of them).
TEST_F(DifferentialTest, LargestWidths) {
  const Bytes stream = zubtest::EncodeLzw13(Text(80000, 9), 0x00);
  for (const int width : {0, 8, 9, 10, 11, 12, 13, 14, 255}) {
    ExpectSame("largest width " + std::to_string(width), stream, 0, 80000, 0x00, static_cast<std::uint8_t>(width));
  }
}

// An entry inside an archive, with other bytes before and after it, and
// streams that end exactly around the window's refills.
TEST_F(DifferentialTest, OffsetsAndCuts) {
  constexpr std::int32_t kSize = 150000;
  const Bytes data = Text(kSize, 10);
  const Bytes stream = zubtest::EncodeLzw13(data, 0x42);
  // Long enough for the cuts around the second refill below.
  ASSERT_GT(stream.size(), std::size_t{16380});
  for (const std::size_t before : {std::size_t{0}, std::size_t{34}, std::size_t{5000}, std::size_t{8191}}) {
    Bytes archive = Random(before, 11);
    archive.insert(archive.end(), stream.begin(), stream.end());
    const Bytes after = Random(30000, 12);
    archive.insert(archive.end(), after.begin(), after.end());
    ExpectSame("entry at " + std::to_string(before), archive, static_cast<std::int32_t>(before), kSize, 0x42);
  }
  for (std::size_t cut = 8180; cut < 8200; ++cut) {
    ExpectSame("cut at " + std::to_string(cut), Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)),
               0, kSize, 0x42);
  }
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{16379},
                                std::size_t{16380}, stream.size() - 1}) {
    ExpectSame("cut at " + std::to_string(cut), Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)),
               0, kSize, 0x42);
  }
  ExpectSame("data offset past the end", stream, static_cast<std::int32_t>(stream.size()) + 10, kSize, 0x42);
}

// Hand-made: strings as long as the table allows, a table run full, and
// codes that break the rules at every point of a table's life.
TEST_F(DifferentialTest, HandMadeStreams) {
  using zubtest::Code;
  // KwKwK codes up to code 8191, the longest string a stream can hold, then
  // one more code from the full-width table, and the end.
  std::vector<Code> kwkwk{{256, 9}, {'A', 9}};
  for (int next = 258; next <= 8191; ++next) kwkwk.push_back({static_cast<std::uint16_t>(next), WidthAt(next)});
  kwkwk.push_back({8000, 13});
  kwkwk.push_back({257, 13});
  ExpectSame("longest strings", zubtest::PackCodes(kwkwk), 0, 1 << 25, 0x00);

  // The table runs full: the code that would add entry 8992 comes out, the
  // decode stops there.
  std::vector<Code> full{{256, 9}, {'a', 9}};
  for (int next = 258; next <= 8992; ++next) full.push_back({static_cast<std::uint16_t>('b' + next % 5), WidthAt(next)});
  full.push_back({'c', 13});
  full.push_back({257, 13});
  ExpectSame("table runs full", zubtest::PackCodes(full), 0, 9000, 0x00);

  // A code just past the next table code, at each width.
  for (const int at : {260, 511, 512, 1023, 1024, 4095, 4096, 8190}) {
    std::vector<Code> codes{{256, 9}, {'x', 9}};
    for (int next = 258; next < at; ++next) codes.push_back({static_cast<std::uint16_t>(next - 1), WidthAt(next)});
    codes.push_back({static_cast<std::uint16_t>(at + 1), WidthAt(at)});
    codes.push_back({257, WidthAt(at + 1)});
    ExpectSame("code past the table at " + std::to_string(at), zubtest::PackCodes(codes), 0, 100000, 0x00);
  }
  const std::vector<std::vector<Code>> small = {
      {{'A', 9}, {257, 9}},
      {{258, 9}, {257, 9}},
      {{257, 9}},
      {{256, 9}, {256, 9}, {'A', 9}, {257, 9}},
      {{256, 9}, {257, 9}},
      {{256, 9}, {300, 9}, {257, 9}},
      {{256, 9}, {'A', 9}, {'B', 9}, {258, 9}, {256, 9}, {259, 9}, {257, 9}},
      {{256, 9}, {'A', 9}, {258, 9}, {259, 9}, {257, 9}},
  };
  for (std::size_t i = 0; i < small.size(); ++i) {
    ExpectSame("small stream " + std::to_string(i), zubtest::PackCodes(small[i], 0x5A), 0, 4, 0x5A);
  }

  // Damaged tables: entries that name later ones, chains that come back to
  // a code they passed, codes of entries never stored in this decode, the
  // previous table's entries after a clear code.
  const std::vector<std::vector<Code>> damaged = {
      {{256, 9}, {'A', 9}, {261, 9}, {'B', 9}, {259, 9}, {'C', 9}, {259, 9}, {263, 9}, {'Z', 9}, {257, 9}},
      {{256, 9}, {'A', 9}, {261, 9}, {'B', 9}, {259, 9}, {'C', 9}, {261, 9}, {262, 9}, {264, 9}, {257, 9}},
      {{256, 9}, {'A', 9}, {300, 9}, {259, 9}, {450, 9}, {259, 9}, {'B', 9}, {257, 9}},
      {{256, 9}, {'A', 9}, {259, 9}, {259, 9}, {260, 9}, {261, 9}, {257, 9}},
      {{256, 9}, {'A', 9}, {'B', 9}, {'C', 9}, {256, 9}, {'D', 9}, {259, 9}, {260, 9}, {258, 9}, {257, 9}},
      {{'A', 9}, {'B', 9}, {258, 9}, {257, 9}},
      {{300, 9}, {'B', 9}, {'C', 9}, {258, 9}, {257, 9}},
      {{256, 9}, {256, 9}, {257, 9}, {258, 9}, {256, 9}, {400, 9}, {257, 9}},
  };
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    ExpectSame("damaged table " + std::to_string(i), zubtest::PackCodes(damaged[i], 0x11), 0, 10, 0x11);
  }

  // Codes past the table at every width, each followed by codes that use
  // the entries it left, walked through the history and beyond it.
  for (const int at : {300, 700, 1500, 3000, 6000, 8100}) {
    std::vector<Code> codes{{256, 9}, {'x', 9}};
    int next = 258;
    auto put = [&](int value) {
      codes.push_back({static_cast<std::uint16_t>(value), WidthAt(next)});
      ++next;
    };
    while (next < at) put(next % 7 == 0 ? next - 1 : 'a' + next % 13);
    put(std::min((1 << WidthAt(next)) - 1, next + 50));
    for (int k = 0; k < 600; ++k) put(k % 3 == 0 ? next : 258 + (k * 37) % (next - 258));
    codes.push_back({257, WidthAt(next)});
    ExpectSame("code past the table, then its entries, at " + std::to_string(at), zubtest::PackCodes(codes), 0,
               1 << 22, 0x00);
  }
}

// The streams of the recovery test: the test encoder's, with one damaged
// code or flipped bit each, against a right and a small expected size.
TEST_F(DifferentialTest, RecoveredStreams) {
  const Bytes data = Text(120000, 15);
  for (const int every : {60, 4000}) {
    for (const DamagedStream& s : MakeDamagedStreams(data, 0xA7, every)) {
      ExpectSame(s.Name, s.Stream, 0, 120000, 0xA7);
      if (HasFailure()) return;
    }
  }
  zubtest::EncodeOptions full;
  full.ClearWhenFull = false;
  full.ClearEvery = 12000;
  ExpectSameRoundTrip("table run full, cleared late", Text(300000, 16), 0x3C, full);
}

// The output's bound, 1 MiB past the expected size: met inside a string, at
// a clear code's literal, in the quick and in the careful decode, with an
// archive cut short and sizes around the bound.
TEST_F(DifferentialTest, OutputBound) {
  constexpr std::int32_t kMiB = 1 << 20;
  const Bytes text = Text(kMiB + 300000, 17);
  const auto size = static_cast<std::int32_t>(text.size());
  const Bytes stream = zubtest::EncodeLzw13(text, 0x42, {700, true});
  for (const std::int32_t expected : {0, -1, 1, 1000, size - kMiB - 1, size - kMiB, size - kMiB + 1}) {
    ExpectSame("text, expected size " + std::to_string(expected), stream, 0, expected, 0x42);
  }
  Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() * 3 / 4));
  ExpectSame("text cut short, expected size 1000", cut, 0, 1000, 0x42);
  ExpectSame("text cut short, expected size 0", cut, 0, 0, 0x42);

  const Bytes runs = zubtest::EncodeLzw13(Bytes(kMiB + kMiB / 2, 'z'), 0x00, {2000, true});
  for (const std::int32_t expected : {0, 4321, 300000}) {
    ExpectSame("runs, expected size " + std::to_string(expected), runs, 0, expected, 0x00);
  }

  // Damage shortly before the bound: the careful decode meets it.
  int careful = 0;
  for (const DamagedStream& s : MakeDamagedStreams(text, 0x00, 4000)) {
    if (s.Name.find("above") == std::string::npos || s.IntactUpTo < kMiB) continue;
    ++careful;
    const auto expected = static_cast<std::int32_t>(s.IntactUpTo) + 3000 - kMiB;
    ExpectSame(s.Name + ", the bound 3000 bytes later", s.Stream, 0, expected, 0x00);
    if (HasFailure()) return;
  }
  EXPECT_GT(careful, 0);
  std::mt19937 rng(77);
  Bytes noise(2 * kMiB);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  noise[0] = 0x00;
  noise[1] = 0x01;
  ExpectSame("noise", noise, 0, 50, 0x00);
}

// Random streams, flipped bits, streams cut short with noise behind them.
TEST_F(DifferentialTest, RandomAndDamagedStreams) {
  std::mt19937 rng(20240601);
  const Bytes good = zubtest::EncodeLzw13(Text(40000, 13), 0);
  const Bytes goodRuns = zubtest::EncodeLzw13(Runs(200000, 14), 0);
  for (int round = 0; round < 800; ++round) {
    Bytes stream;
    switch (round % 4) {
      case 0: {  // random bytes after a clear code
        stream.resize(rng() % 4000 + 1);
        for (auto& b : stream) b = static_cast<std::uint8_t>(rng());
        stream[0] = 0x00;
        if (stream.size() > 1) stream[1] = static_cast<std::uint8_t>(stream[1] | 0x01);
        break;
      }
      case 1:  // a sound stream with a few flipped bits
      case 2: {
        stream = round % 4 == 1 ? good : goodRuns;
        for (int flips = static_cast<int>(rng() % 4) + 1; flips > 0; --flips)
          stream[rng() % stream.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      }
      default: {  // cut short, random bytes behind
        stream.assign(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(rng() % good.size()));
        for (int i = static_cast<int>(rng() % 50); i > 0; --i) stream.push_back(static_cast<std::uint8_t>(rng()));
        break;
      }
    }
    const auto key = static_cast<std::uint8_t>(round % 5 == 0 ? rng() : 0);
    const auto expected = static_cast<std::int32_t>(rng() % 3 == 0 ? rng() % 100000 : 40000);
    ExpectSame("round " + std::to_string(round), stream, 0, expected, key);
    if (HasFailure()) return;
  }
  EXPECT_GT(damaged_, 250);
}

// The fuzz corpus of the decoder: a key, the expected size (4 bytes, least
// significant first), then the stream.
TEST_F(DifferentialTest, FuzzCorpus) {
  const char* data = std::getenv("UNZUB_TEST_DATA");
  if (data == nullptr) GTEST_SKIP() << "UNZUB_TEST_DATA is not set";
  const std::filesystem::path dir = std::filesystem::path(data) / "regression" / "lzw13";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << "no corpus at " << dir;
  for (const auto& item : std::filesystem::directory_iterator(dir, ec)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 5) continue;
    const std::int32_t expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[1]) |
                                                            static_cast<std::uint32_t>(bytes[2]) << 8 |
                                                            static_cast<std::uint32_t>(bytes[3]) << 16 |
                                                            static_cast<std::uint32_t>(bytes[4]) << 24);
    ExpectSame(item.path().filename().string(), Bytes(bytes.begin() + 5, bytes.end()), 0, expected, bytes[0]);
  }
}

}  // namespace
}  // namespace lzw13test
