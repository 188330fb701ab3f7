// Streams that break the rules: each stops the decode, marked damaged, with
// the bytes decoded so far kept, counted and covered by the CRC.
#include <string>
#include <vector>

#include "decode_harness.h"

namespace lzw13test {
namespace {

using zubtest::Code;
using zubtest::PackCodes;

class DamagedStreamTest : public TempDirTest {
 protected:
  // Decodes and checks that the output file, the count and the CRC agree.
  Decoded DecodeChecked(const Bytes& archive, std::int32_t offset = 0, std::uint8_t key = 0) {
    Decoded d = Decode(archive, offset, 1 << 20, key);
    EXPECT_EQ(d.Result.Count, static_cast<std::int32_t>(d.Output.size()));
    EXPECT_EQ(d.Result.Crc, lzw13::UpdateCrc(0, d.Output.data(), d.Output.size()));
    EXPECT_GE(d.ProgressCalls, 1);  // the final redraw happens in any case
    return d;
  }
};

// Codes appended one after the other with the widths the decoder reads them
// with, following its table from a clear code on.
class StreamBuilder {
 public:
  StreamBuilder& Clear() {
    codes_.push_back({256, width_});
    next_ = 258;
    width_ = 9;
    afterClear_ = true;
    return *this;
  }
  // A data code: a literal or a table code, adding its entry.
  StreamBuilder& Put(std::uint16_t code) {
    codes_.push_back({code, width_});
    if (!afterClear_) ++next_;
    afterClear_ = false;
    width_ = WidthAt(next_);
    return *this;
  }
  StreamBuilder& Raw(std::uint16_t code) {
    codes_.push_back({code, width_});
    return *this;
  }
  StreamBuilder& End() { return Raw(257); }
  [[nodiscard]] Bytes Build(std::uint8_t key = 0) const { return PackCodes(codes_, key); }
  [[nodiscard]] int Next() const { return next_; }

 private:
  std::vector<Code> codes_;
  int next_ = 258;
  int width_ = 9;
  bool afterClear_ = false;
};

TEST_F(DamagedStreamTest, RuleBreakingCodes) {
  struct Case {
    std::string Name;
    Bytes Stream;
    std::string Output;  // what is decoded before the fault
  };
  const Case cases[] = {
      {"first code a literal", StreamBuilder().Raw('A').Raw('B').End().Build(), ""},
      {"first code a table code", StreamBuilder().Raw(258).End().Build(), ""},
      {"clear code after a clear code", StreamBuilder().Clear().Raw(256).Raw('A').End().Build(), ""},
      {"end code after a clear code", StreamBuilder().Clear().Raw(257).Build(), ""},
      {"table code after a clear code", StreamBuilder().Clear().Raw(258).End().Build(), ""},
      {"table code after a later clear code",
       StreamBuilder().Clear().Put('A').Put('B').Put(258).Clear().Raw(259).End().Build(), "ABAB"},
      {"code past the next table code", StreamBuilder().Clear().Put('A').Raw(259).End().Build(), "A"},
      {"code far past the next table code", StreamBuilder().Clear().Put('A').Put('B').Raw(511).End().Build(), "AB"},
      {"entry of the old table after a clear",
       StreamBuilder().Clear().Put('A').Put('B').Put('C').Clear().Put('D').Raw(259).End().Build(), "ABCD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Decoded d = DecodeChecked(c.Stream);
    EXPECT_TRUE(d.Result.Damaged);
    EXPECT_EQ(std::string(d.Output.begin(), d.Output.end()), c.Output);
  }
}

// The table holds codes up to 8991: 8734 entries after a clear code. The
// code that would add one more still comes out; then the decode stops.
TEST_F(DamagedStreamTest, TableRunsFull) {
  for (const bool overfill : {false, true}) {
    SCOPED_TRACE(overfill ? "one entry too many" : "table exactly full");
    StreamBuilder s;
    s.Clear().Put('a');
    Bytes expected{'a'};
    while (s.Next() < 8992) {
      s.Put('b');
      expected.push_back('b');
    }
    if (overfill) {
      s.Put('c').Put('d');  // 'c' comes out, 'd' is never reached
      expected.push_back('c');
    }
    s.End();
    const Decoded d = DecodeChecked(s.Build(0x66), 0, 0x66);
    EXPECT_EQ(d.Result.Damaged, overfill);
    EXPECT_TRUE(d.Output == expected);
  }
  // The same table, cleared in time, goes on.
  StreamBuilder s;
  s.Clear().Put('a');
  while (s.Next() < 8992) s.Put('b');
  s.Clear().Put('c').Put('d').End();
  const Decoded d = DecodeChecked(s.Build());
  EXPECT_FALSE(d.Result.Damaged);
  EXPECT_EQ(d.Output.size(), 1u + (8992u - 258u) + 2u);
}

// KwKwK codes make strings one byte longer each time, up to the string of
// code 8191, the last code 13 bits can hold: 7935 bytes. Strings longer than
// the 4096 values of the old reverse stack belong to sound streams too, and
// come out whole.
TEST_F(DamagedStreamTest, LongStringsAreNoDamage) {
  for (const int longest : {4096, 4097, 7935}) {
    SCOPED_TRACE("longest string " + std::to_string(longest));
    StreamBuilder s;
    s.Clear().Put('A');
    std::size_t total = 1;
    for (int length = 2; length <= longest; ++length) {
      s.Put(static_cast<std::uint16_t>(s.Next()));  // stands for length bytes of 'A'
      total += static_cast<std::size_t>(length);
    }
    s.Put('B').End();
    const Bytes stream = s.Build(0x3C);
    const Decoded d = DecodeChecked(stream, 0, 0x3C);
    EXPECT_FALSE(d.Result.Damaged);
    Bytes expected(total, 'A');
    expected.push_back('B');
    EXPECT_TRUE(d.Output == expected) << d.Output.size() << " bytes";
  }
}

// A stream that the archive cuts short, or that lacks its end code: the
// decoder never takes bytes that did not come from the archive for codes.
TEST_F(DamagedStreamTest, StreamRunsPastTheArchive) {
  std::mt19937 rng(5);
  Bytes data(60000);
  for (auto& b : data) b = static_cast<std::uint8_t>("abcdefgh"[rng() % 8]);

  // Without its end code, every byte still comes out.
  for (const std::uint8_t key : {std::uint8_t{0}, std::uint8_t{0xC3}}) {
    const Bytes stream = zubtest::EncodeLzw13(data, key, {0, false});
    const Decoded d = DecodeChecked(stream, 0, key);
    EXPECT_TRUE(d.Result.Damaged);
    EXPECT_TRUE(d.Output == data);
  }

  // Cut anywhere, also around the refills: what comes out is the start of
  // the data, and the stale window contents behind the cut are never used.
  const Bytes stream = zubtest::EncodeLzw13(data, 0);
  ASSERT_GT(stream.size(), 2u * 8192u + 100u);
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{100}, std::size_t{8186},
                                std::size_t{8187}, std::size_t{8188}, std::size_t{8189}, std::size_t{8191},
                                std::size_t{8192}, std::size_t{8193}, std::size_t{8195}, std::size_t{16378},
                                std::size_t{16379}, std::size_t{16380}, stream.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const Decoded d = DecodeChecked(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_TRUE(d.Result.Damaged);
    ASSERT_LE(d.Output.size(), data.size());
    EXPECT_TRUE(std::equal(d.Output.begin(), d.Output.end(), data.begin()));
  }

  // A data offset past the archive's end: nothing arrives at all.
  const Decoded d = DecodeChecked(stream, static_cast<std::int32_t>(stream.size()) + 100);
  EXPECT_TRUE(d.Result.Damaged);
  EXPECT_TRUE(d.Output.empty());
}

// Random and damaged streams: the decode always ends, and what it reports
// agrees with the output file. Run under the sanitizers this also shows
// that nothing is read or written outside the decoder's arrays.
TEST_F(DamagedStreamTest, RandomAndBitFlippedStreams) {
  std::mt19937 rng(20240601);
  Bytes text;
  for (int i = 0; i < 20000; ++i) text.push_back(static_cast<std::uint8_t>("the quick brown fox "[rng() % 20]));
  const Bytes good = zubtest::EncodeLzw13(text, 0);
  int damaged = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes stream;
    switch (round % 3) {
      case 0: {  // random bytes after a clear code
        stream.resize(rng() % 3000 + 1);
        for (auto& b : stream) b = static_cast<std::uint8_t>(rng());
        stream[0] = 0x00;
        stream[1] = static_cast<std::uint8_t>(stream[1] | 0x01);
        break;
      }
      case 1: {  // a good stream with a few flipped bits
        stream = good;
        for (int flips = static_cast<int>(rng() % 4) + 1; flips > 0; --flips)
          stream[rng() % stream.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      }
      default: {  // a good stream, cut short and with random bytes behind
        stream.assign(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(rng() % good.size()));
        for (int i = static_cast<int>(rng() % 50); i > 0; --i) stream.push_back(static_cast<std::uint8_t>(rng()));
        break;
      }
    }
    const Decoded d = DecodeChecked(stream, 0, static_cast<std::uint8_t>(round % 7 == 0 ? rng() : 0));
    if (d.Result.Damaged) ++damaged;
    if (HasFailure()) FAIL() << "round " << round;
  }
  EXPECT_GT(damaged, 1000);
}

}  // namespace
}  // namespace lzw13test
