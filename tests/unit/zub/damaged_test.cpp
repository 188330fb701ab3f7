// Streams that break the rules: each marks the decode damaged, and the decode
// goes on where the stream can still be read; what comes out is kept,
// counted and covered by the CRC. Codes above the next table code, which
// the format itself gives a meaning, are judged by the CRC alone.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "zub/verdict.h"
#include "decode_harness.h"
#include "support/sample_data.h"

namespace lzw13test {
namespace {

using zubtest::Code;
using zubtest::PackCodes;
using namespace std::string_literals;

class DamagedStreamTest : public TempDirTest {
 protected:
  // Decodes and checks that the output file, the count and the CRC agree.
  Decoded DecodeChecked(const Bytes& archive, std::int32_t offset = 0, std::uint8_t key = 0,
                        std::int32_t expected = 1 << 20) {
    Decoded d = Decode(archive, offset, expected, key);
    EXPECT_EQ(d.Result.Count, static_cast<std::int32_t>(d.Output.size()));
    EXPECT_EQ(d.Result.Crc, zub::UpdateCrc(0, d.Output.data(), d.Output.size()));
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
    std::string Output;  // everything decoded
  };
  const Case cases[] = {
      // Every stream starts with a clear code: any other first code (but the
      // end code) is taken as a damaged one.
      {"first code a literal", StreamBuilder().Raw('A').Put('B').Put('C').Put(258).End().Build(), "BCBC"},
      {"first code a table code", StreamBuilder().Raw(256 + 'A').Put('B').Put('C').Put(258).End().Build(), "BCBC"},
      {"first code past the table", StreamBuilder().Raw(511).Put('B').Put('C').Put(258).End().Build(), "BCBC"},
      // Right after a clear code, a code above 255 gives its low 8 bits as
      // the literal, and the table goes on as if that literal had come.
      {"clear code after a clear code", StreamBuilder().Clear().Raw(256).Put('A').Put(258).End().Build(),
       "\0A\0A"s},
      {"end code after a clear code", StreamBuilder().Clear().Raw(257).Put('A').Put(258).End().Build(),
       "\1A\1A"s},
      {"table code after a clear code", StreamBuilder().Clear().Raw(256 + 'X').Put('A').Put(258).End().Build(),
       "XAXA"},
      {"table code after a later clear code",
       StreamBuilder().Clear().Put('A').Put('B').Put(258).Clear().Raw(511).Put('C').End().Build(), "ABAB\xFF" "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Decoded d = DecodeChecked(c.Stream);
    EXPECT_TRUE(d.Result.Damaged);
    EXPECT_EQ(std::string(d.Output.begin(), d.Output.end()), c.Output);
  }
}

// Any code not yet in the table, the next one or one above it, stands for
// the previous string and its first byte again: the format's own rule, so
// such a code marks nothing damaged, and the entry's CRC-16 and size alone
// judge what came out.
TEST_F(DamagedStreamTest, CodesAboveTheNextTableCodeAreJudgedByTheirCrc) {
  struct Case {
    std::string Name;
    Bytes Stream;
    std::string Output;  // everything decoded
  };
  const Case cases[] = {
      {"code past the next table code", StreamBuilder().Clear().Put('A').Put(259).Put('B').End().Build(), "AAAB"},
      {"code far past the next table code", StreamBuilder().Clear().Put('A').Put('B').Put(511).Put('C').End().Build(),
       "ABBBC"},
      {"entry of the old table after a clear",
       StreamBuilder().Clear().Put('A').Put('B').Put('C').Clear().Put('D').Put(259).End().Build(), "ABCDDD"},
      // The entry the code above the table implies is stored: code 258 is
      // "AA" here. The code itself, 300, becomes the previous code; its
      // entry was never stored in this decode and stands for 00 00, so 259
      // is 00 00 A.
      {"entries after a code past the table",
       StreamBuilder().Clear().Put('A').Put(300).Put(258).Put(259).Put('B').End().Build(), "AAAAA\0\0AB"s},
      {"kwkwk code after a code past the table",
       StreamBuilder().Clear().Put('A').Put(300).Put(259).Put('B').End().Build(), "AAA\0\0AB"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Decoded d = DecodeChecked(c.Stream);
    EXPECT_FALSE(d.Result.Damaged);
    const std::string out(d.Output.begin(), d.Output.end());
    EXPECT_EQ(out, c.Output);

    // The verdict an extraction gives such an entry.
    zub::EntryHeader header;
    header.Method = zub::kMethodLzw13;
    header.OriginalSize = static_cast<std::int32_t>(out.size());
    header.Crc = zubtest::Crc16(d.Output);
    const auto verdict = [&] { return zub::CodedVerdict(header, d.Result.Damaged, d.Result.Count, d.Result.Crc); };
    EXPECT_EQ(verdict(), zub::Verdict::Done) << "CRC-16 and size match";
    header.Crc ^= 0x0100;
    EXPECT_EQ(verdict(), zub::Verdict::CrcError) << "CRC-16 differs";
    header.Crc ^= 0x0100;
    header.OriginalSize += 1;
    EXPECT_EQ(verdict(), zub::Verdict::DamagedData) << "CRC-16 matches, size differs";
  }
}

// A clear code puts the table right again: everything after it comes out
// whole, however the table before it was damaged.
TEST_F(DamagedStreamTest, ClearCodeEndsTheDamage) {
  for (const std::uint16_t bad : {std::uint16_t{260}, std::uint16_t{300}, std::uint16_t{511}}) {
    SCOPED_TRACE("bad code " + std::to_string(bad));
    StreamBuilder s;
    s.Clear().Put('A').Put('B').Put(bad).Put(258).Put(261).Put('C');
    s.Clear().Put('x').Put('y').Put(258).Put(259).Put(261).End();
    const Decoded d = DecodeChecked(s.Build(0x5C), 0, 0x5C);
    // A code above the next table code breaks no rule by itself.
    EXPECT_FALSE(d.Result.Damaged);
    const std::string out(d.Output.begin(), d.Output.end());
    EXPECT_EQ(out.substr(0, 2), "AB");
    ASSERT_GE(out.size(), 2u + 9u);
    EXPECT_EQ(out.substr(out.size() - 9), "xyxyyxyxy");
  }
}

// A damaged table can make a prefix chain come back to a code it passed,
// which would never reach a literal: the string is then what the walk
// collected up to the repeat, last collected first.
TEST_F(DamagedStreamTest, EndlessPrefixChainEndsAtTheRepeat) {
  // 258 = AA (from the code past the table); 259 = the string of 261 and B,
  // stored before 261 was; 260 = B 00 (259 read while 261 was never stored:
  // 00 00 B); 261 = the string of 259 and C. Now 259 and 261 each name the
  // other as their prefix.
  StreamBuilder s;
  s.Clear().Put('A').Put(261).Put('B').Put(259).Put('C');
  const std::string before = "AAAB\0\0BC"s;
  struct Case {
    std::string Name;
    std::uint16_t Code;
    std::string Output;
    bool Damaged;
  };
  const Case cases[] = {
      // 259: B, then 261: C, then 259 again.
      {"code on the loop", 259, "CB", true},
      {"other code on the loop", 261, "BC", true},
      // The next table code, 262: the previous string (C) and its first
      // byte; the loop is not walked, and nothing else broke a rule.
      {"next table code", 262, "CC", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StreamBuilder t = s;
    t.Put(c.Code).Put('Z').End();
    const Decoded d = DecodeChecked(t.Build());
    EXPECT_EQ(d.Result.Damaged, c.Damaged);
    EXPECT_EQ(std::string(d.Output.begin(), d.Output.end()), before + c.Output + "Z");
  }
  // The next table code after a code on the loop: its first byte, then the
  // loop's bytes up to the repeat.
  StreamBuilder t = s;
  t.Put(259).Put(263).Put('Z').End();
  const Decoded d = DecodeChecked(t.Build());
  EXPECT_TRUE(d.Result.Damaged);
  EXPECT_EQ(std::string(d.Output.begin(), d.Output.end()), before + "CB" + "CBC" + "Z");
}

// A damaged stream decodes to the same bytes whatever was decoded before it:
// entries that this decode never stored do not carry an earlier decode's.
TEST_F(DamagedStreamTest, SameBytesWhateverCameBefore) {
  StreamBuilder s;
  s.Clear().Put('A').Put(400).Put(259).Put(450).Put(259).Put('B').End();
  const Bytes damaged = s.Build();
  const Decoded alone = DecodeChecked(damaged);
  EXPECT_FALSE(alone.Result.Damaged);  // codes above the table, no other fault
  // 400 and 450 were never stored: 00 00 each.
  EXPECT_EQ(std::string(alone.Output.begin(), alone.Output.end()), "AAA\0\0A\0\0\0\0\0\0\0B"s);
  const Bytes text = zubtest::SampleText(200000, 7);
  (void)DecodeChecked(zubtest::EncodeLzw13(text, 0), 0, 0, static_cast<std::int32_t>(text.size()));
  const Decoded after = DecodeChecked(damaged);
  EXPECT_TRUE(after.Output == alone.Output);
  EXPECT_EQ(after.Result.Crc, alone.Result.Crc);
}

// Every such event marks the decode damaged, even when the bytes come out
// as the stream's coder meant them and the CRC-16 would match.
TEST_F(DamagedStreamTest, DamagedEvenWhenTheBytesAreRight) {
  const Bytes data = zubtest::ToBytes("ABABABA");
  const Bytes sound = StreamBuilder().Clear().Put('A').Put('B').Put(258).Put(260).End().Build();
  const Bytes flipped = StreamBuilder().Clear().Put(256 + 'A').Put('B').Put(258).Put(260).End().Build();
  const Decoded a = DecodeChecked(sound);
  const Decoded b = DecodeChecked(flipped);
  EXPECT_FALSE(a.Result.Damaged);
  EXPECT_TRUE(b.Result.Damaged);
  EXPECT_TRUE(a.Output == data);
  EXPECT_TRUE(b.Output == data);
  EXPECT_EQ(b.Result.Crc, zubtest::Crc16(data));
}

// The table holds codes up to 8991: 8734 entries after a clear code. A
// table that would take more goes on without storing any: every code it
// holds still comes out right, the decode is damaged, and a clear code
// starts a sound table again.
TEST_F(DamagedStreamTest, TableRunsFull) {
  for (const bool overfill : {false, true}) {
    SCOPED_TRACE(overfill ? "entries past the table" : "table exactly full");
    StreamBuilder s;
    s.Clear().Put('a');
    Bytes expected{'a'};
    while (s.Next() < 8992) {
      s.Put('b');
      expected.push_back('b');
    }
    if (overfill) {
      // 258 = ab, 259 = bb, 8191 = bb; 8991 is stored but no 13-bit code
      // can name it.
      for (const std::uint16_t code : {std::uint16_t{'c'}, std::uint16_t{'d'}, std::uint16_t{258},
                                       std::uint16_t{259}, std::uint16_t{8191}}) {
        s.Raw(code);
      }
      for (const char c : std::string("cdabbbbb")) expected.push_back(static_cast<std::uint8_t>(c));
    }
    s.End();
    const Decoded d = DecodeChecked(s.Build(0x66), 0, 0x66);
    EXPECT_EQ(d.Result.Damaged, overfill);
    EXPECT_TRUE(d.Output == expected) << d.Output.size() << " bytes";
  }
  // The same table, cleared in time, is sound.
  StreamBuilder s;
  s.Clear().Put('a');
  while (s.Next() < 8992) s.Put('b');
  s.Clear().Put('c').Put('d').End();
  const Decoded d = DecodeChecked(s.Build());
  EXPECT_FALSE(d.Result.Damaged);
  EXPECT_EQ(d.Output.size(), 1u + (8992u - 258u) + 2u);
}

// What a coder that never clears a full table writes: the bytes all come
// out, the decode is damaged.
TEST_F(DamagedStreamTest, FullTableGoesOn) {
  const Bytes data = zubtest::SampleText(400000, 11);
  zubtest::EncodeOptions opts;
  opts.ClearWhenFull = false;
  zubtest::EncodeStats stats;
  const Bytes stream = zubtest::EncodeLzw13(data, 0x21, opts, &stats);
  ASSERT_EQ(stats.Clears, 1);
  ASSERT_GT(stats.Codes, 9000);
  const Decoded d = DecodeChecked(stream, 0, 0x21, static_cast<std::int32_t>(data.size()));
  EXPECT_TRUE(d.Result.Damaged);
  EXPECT_TRUE(d.Output == data);
}

// An entry's output may pass its expected size (none when negative) by 1 MiB
// and no more: the string that would pass that comes out up to the bound,
// and the decode stops there, damaged.
TEST_F(DamagedStreamTest, OutputStopsOneMebibytePastTheExpectedSize) {
  constexpr std::int32_t kMiB = 1 << 20;
  const Bytes data = zubtest::SampleText(kMiB + 212345, 5);
  const auto size = static_cast<std::int32_t>(data.size());
  const Bytes stream = zubtest::EncodeLzw13(data, 0x42);
  struct Case {
    std::int32_t Expected;
    std::int32_t Kept;
    bool Damaged;
  };
  const Case cases[] = {
      {0, kMiB, true},
      {-5, kMiB, true},
      {std::numeric_limits<std::int32_t>::min(), kMiB, true},
      {1, kMiB + 1, true},
      {100000, kMiB + 100000, true},
      {size - kMiB - 1, size - 1, true},
      {size - kMiB, size, false},  // exactly at the bound
      {size, size, false},
      {std::numeric_limits<std::int32_t>::max(), size, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("expected size " + std::to_string(c.Expected));
    const Decoded d = DecodeChecked(stream, 0, 0x42, c.Expected);
    EXPECT_EQ(d.Result.Damaged, c.Damaged);
    ASSERT_EQ(d.Result.Count, c.Kept);
    EXPECT_TRUE(std::equal(d.Output.begin(), d.Output.end(), data.begin()));
  }

  // A stream of one long run, whose strings are long: the bound falls
  // inside a string, or right where a clear code's literal would go.
  const Bytes zeros(kMiB + kMiB / 2, 0x00);
  zubtest::EncodeStats stats;
  const Bytes runStream = zubtest::EncodeLzw13(zeros, 0, {300, true}, &stats);
  std::int32_t atClear = 0;
  for (const zubtest::WrittenCode& c : stats.Written) {
    if (c.Value == 256 && c.DataAt > static_cast<std::size_t>(kMiB)) {
      atClear = static_cast<std::int32_t>(c.DataAt) - kMiB;
      break;
    }
  }
  ASSERT_GT(atClear, 0);
  for (const std::int32_t expected : {0, 3, 4000, 300000, atClear}) {
    SCOPED_TRACE("run, expected size " + std::to_string(expected));
    const Decoded d = DecodeChecked(runStream, 0, 0, expected);
    EXPECT_TRUE(d.Result.Damaged);
    EXPECT_EQ(d.Result.Count, expected + kMiB);
    EXPECT_EQ(std::count(d.Output.begin(), d.Output.end(), 0x00), expected + kMiB);
  }

  // A damaged stream that would grow without end: random codes (many of
  // them above the table) with a clear code now and then, never an end
  // code, and far more of them than the bound lets out.
  std::mt19937 rng(99);
  StreamBuilder noise;
  for (int i = 0; i < 600000; ++i) {
    if (i % 4000 == 0) noise.Clear().Put(static_cast<std::uint16_t>(rng() & 0xFF));
    std::uint16_t code = 256;
    while (code == 256 || code == 257) code = static_cast<std::uint16_t>(rng() % (1u << WidthAt(noise.Next())));
    noise.Put(code);
  }
  const Decoded d = DecodeChecked(noise.Build(), 0, 0, 10);
  EXPECT_TRUE(d.Result.Damaged);
  EXPECT_EQ(d.Result.Count, 10 + kMiB);

  // Random bytes after a clear code, the archive much longer than the
  // bound: wherever they end, the output stays within it.
  Bytes bytes(2 * kMiB);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  bytes[0] = 0x00;
  bytes[1] = static_cast<std::uint8_t>(bytes[1] | 0x01);
  EXPECT_LE(DecodeChecked(bytes, 0, 0, 10).Result.Count, 10 + kMiB);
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
    const Decoded d = DecodeChecked(stream, 0, 0x3C, static_cast<std::int32_t>(total + 1));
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
