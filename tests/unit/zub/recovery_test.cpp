// Damaged streams from the test encoder: the decode goes on past the damage,
// keeps what came before it, and from the first clear code after it on gives
// the original's bytes again.
#include <algorithm>
#include <string>

#include "damaged_streams.h"
#include "decode_harness.h"
#include "support/sample_data.h"

namespace lzw13test {
namespace {

using RecoveryTest = TempDirTest;

TEST_F(RecoveryTest, OriginalBytesFromTheNextClearCodeOn) {
  const Bytes data = zubtest::SampleText(200000, 21);
  const auto size = static_cast<std::int32_t>(data.size());
  constexpr std::uint8_t kKey = 0x3D;
  int streams = 0;
  int sameAs = 0;
  int byCrc = 0;  // streams with a code above the table and no damage
  for (const int every : {60, 500, 4000}) {
    for (const DamagedStream& s : MakeDamagedStreams(data, kKey, every)) {
      SCOPED_TRACE(s.Name);
      ++streams;
      const Decoded d = Decode(s.Stream, 0, size, kKey);
      const Bytes& out = d.Output;
      EXPECT_EQ(d.Result.Count, static_cast<std::int32_t>(out.size()));
      EXPECT_EQ(d.Result.Crc, zubtest::Crc16(out));
      switch (s.Expected) {
        case DamagedStream::Expect::Damaged:
          EXPECT_TRUE(d.Result.Damaged);
          break;
        case DamagedStream::Expect::DamagedOrWrong:
          // A flipped bit can give a code the table holds: the decode sees
          // no broken rule, but the bytes are not the original's.
          EXPECT_TRUE(d.Result.Damaged || out != data);
          break;
        case DamagedStream::Expect::ByCrc:
          // A code above the next table code breaks no rule: only a chain
          // that comes back to a code it passed marks the decode, and where
          // nothing does, the bytes' CRC-16 tells whether they are right.
          if (!d.Result.Damaged) ++byCrc;
          break;
      }
      const std::size_t tail = data.size() - s.IntactFrom;
      ASSERT_GE(out.size(), s.IntactUpTo + tail);
      EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(s.IntactUpTo), out.begin()))
          << "the bytes before the damage changed";
      EXPECT_TRUE(std::equal(data.end() - static_cast<std::ptrdiff_t>(tail), data.end(),
                             out.end() - static_cast<std::ptrdiff_t>(tail)))
          << "the bytes from data offset " << s.IntactFrom << " on did not come back";
      if (s.SameAs) {
        ++sameAs;
        const Decoded sound = Decode(*s.SameAs, 0, size, kKey);
        EXPECT_FALSE(sound.Result.Damaged);
        EXPECT_TRUE(out == sound.Output) << "not the bytes of the stream with the literal's low 8 bits";
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GE(streams, 90);
  EXPECT_GE(sameAs, 40);
  EXPECT_GT(byCrc, 0);
}

// A table that runs full goes on without new entries: every code it holds
// still names the right string, and a later clear code starts afresh.
TEST_F(RecoveryTest, FullTableKeepsEveryByte) {
  const Bytes data = zubtest::SampleText(500000, 22);
  zubtest::EncodeOptions opts;
  opts.ClearWhenFull = false;
  opts.ClearEvery = 12000;
  zubtest::EncodeStats stats;
  const Bytes stream = zubtest::EncodeLzw13(data, 0x77, opts, &stats);
  ASSERT_GE(stats.Clears, 3);
  const Decoded d = Decode(stream, 0, static_cast<std::int32_t>(data.size()), 0x77);
  EXPECT_TRUE(d.Result.Damaged);
  EXPECT_TRUE(d.Output == data);
}

}  // namespace
}  // namespace lzw13test
