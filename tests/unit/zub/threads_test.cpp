// Decoders share nothing: two archives decoded at once, each in a thread of
// its own with a decoder of its own, give exactly the bytes, counts, CRCs
// and verdicts that decoding them one after the other gives.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "support/lzw_encoder.h"
#include "support/sample_data.h"
#include "support/zub_writer.h"
#include "zub/zub.h"

namespace {

using zubtest::Bytes;

// An LZW13 entry with `stream` as its data and `original` as the file it
// stands for (its size and CRC-16 in the header).
zubtest::Entry Coded(const std::string& name, const Bytes& stream, const Bytes& original, std::uint8_t key) {
  zubtest::Entry e;
  e.Name = name;
  e.Method = 1;
  e.OriginalSize = static_cast<std::int32_t>(original.size());
  e.CompressedSize = static_cast<std::int32_t>(stream.size());
  e.Key = key;
  e.Crc = zubtest::Crc16(original);
  e.Data = stream;
  return e;
}

struct Outcome {
  std::vector<Bytes> Files;
  std::vector<zub::EntryResult> Results;
};

// Every entry of the archive, decoded into memory.
Outcome DecodeAll(const Bytes& archive, int rounds) {
  Outcome outcome;
  zub::MemorySource source(archive);
  zub::Lzw13Decoder decoder;
  zub::NoProgress quiet;
  for (int round = 0; round < rounds; ++round) {
    zub::Archive walk;
    EXPECT_EQ(walk.Open(source), zub::Archive::OpenResult::Opened);
    zub::EntryHeader header;
    while (walk.ReadEntry(header)) {
      zub::MemorySink out;
      outcome.Results.push_back(zub::DecodeEntry(source, walk.DataOffset(), header, out, decoder, quiet));
      outcome.Files.push_back(out.Bytes());
      walk.NextEntry(header);
    }
  }
  return outcome;
}

void ExpectSame(const Outcome& got, const Outcome& want) {
  ASSERT_EQ(got.Files.size(), want.Files.size());
  for (std::size_t i = 0; i < want.Files.size(); ++i) {
    EXPECT_TRUE(got.Files[i] == want.Files[i]) << "entry " << i;
    EXPECT_EQ(got.Results[i].Judged, want.Results[i].Judged) << "entry " << i;
    EXPECT_EQ(got.Results[i].Count, want.Results[i].Count) << "entry " << i;
    EXPECT_EQ(got.Results[i].Crc, want.Results[i].Crc) << "entry " << i;
  }
}

TEST(Threads, TwoArchivesDecodedAtOnceGiveWhatOneAfterTheOtherGives) {
  // Two different archives: text and random data coded, a stored entry, and
  // a damaged stream (every 97th byte flipped), so that both the quick and
  // the careful decode run in both threads.
  std::array<Bytes, 2> archives;
  for (std::size_t a = 0; a < archives.size(); ++a) {
    const auto seed = static_cast<std::uint32_t>(a + 1);
    const Bytes text = zubtest::SampleText(700000 + 1000 * a, seed);
    const Bytes noise = zubtest::SampleRandom(200000, seed);
    Bytes damaged = zubtest::EncodeLzw13(text, 0x21);
    for (std::size_t i = 50; i < damaged.size(); i += 97) damaged[i] ^= 0x10;
    archives[a] = zubtest::BuildArchive({Coded("TEXT.TXT", zubtest::EncodeLzw13(text, 0x5A), text, 0x5A),
                                         Coded("NOISE.BIN", zubtest::EncodeLzw13(noise, 0x07), noise, 0x07),
                                         zubtest::StoredEntry("PLAIN.TXT", text),
                                         Coded("BROKEN.TXT", damaged, text, 0x21)});
  }
  constexpr int kRounds = 3;
  const Outcome first = DecodeAll(archives[0], kRounds);
  const Outcome second = DecodeAll(archives[1], kRounds);
  ASSERT_NE(first.Files[0], second.Files[0]);

  Outcome inThread0;
  Outcome inThread1;
  std::thread t0([&] { inThread0 = DecodeAll(archives[0], kRounds); });
  std::thread t1([&] { inThread1 = DecodeAll(archives[1], kRounds); });
  t0.join();
  t1.join();
  ExpectSame(inThread0, first);
  ExpectSame(inThread1, second);
}

}  // namespace
