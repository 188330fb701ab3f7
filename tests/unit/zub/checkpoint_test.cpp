// Decoder checkpoints: a decode resumed from any checkpoint a whole decode
// took gives exactly the whole decode's bytes from there on, and the same
// count, CRC-16 and damage; checkpoints come at table starts at or past the
// counts asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "damaged_streams.h"
#include "support/lzw_encoder.h"
#include "support/sample_data.h"
#include "zub/zub.h"

namespace lzw13test {
namespace {

// Asks for a checkpoint every `every` bytes and keeps them all.
class Keeper final : public zub::CheckpointTaker {
 public:
  explicit Keeper(std::int64_t every) : every_(every) {}
  std::int64_t NextWanted() override { return next_; }
  void Take(zub::DecoderCheckpoint&& checkpoint) override {
    EXPECT_GE(checkpoint.Offset(), next_);
    next_ = checkpoint.Offset() + every_;
    Points.push_back(std::move(checkpoint));
  }
  std::vector<zub::DecoderCheckpoint> Points;

 private:
  std::int64_t every_;
  std::int64_t next_ = 0;
};

// Stops the decode once it has `keep` bytes, as a reader that wants only a
// stretch of the output does.
class StopAfter final : public zub::Sink {
 public:
  explicit StopAfter(std::size_t keep) : keep_(keep) {}
  zub::Status Write(std::span<const std::uint8_t> bytes) override {
    Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
    if (Bytes.size() >= keep_) return zub::Status::Fail(zub::Operation::Write, 1);
    return {};
  }
  std::vector<std::uint8_t> Bytes;

 private:
  std::size_t keep_;
};

struct Case {
  std::string Name;
  Bytes Stream;
  std::int32_t Expected;
};

void ExpectResumable(const Case& c, std::int64_t every) {
  SCOPED_TRACE(c.Name + " every " + std::to_string(every));
  zub::MemorySource source(c.Stream);
  zub::NoProgress quiet;
  zub::Lzw13Decoder decoder;

  zub::MemorySink plain;
  const zub::DecodeResult whole = decoder.Decode(source, 0, plain, c.Expected, 0x5A, quiet);
  Keeper keeper(every);
  zub::MemorySink taking;
  const zub::DecodeResult taken = decoder.Decode(source, 0, taking, c.Expected, 0x5A, quiet, keeper);
  // Taking checkpoints changes nothing of the decode.
  EXPECT_EQ(taking.Bytes(), plain.Bytes());
  EXPECT_EQ(taken.Count, whole.Count);
  EXPECT_EQ(taken.Crc, whole.Crc);
  EXPECT_EQ(taken.Damaged, whole.Damaged);

  // Each checkpoint's resume decodes the rest: ten of them, spread over the
  // stream, the first and the last among them.
  const std::size_t step = std::max<std::size_t>(1, keeper.Points.size() / 10);
  for (std::size_t i = 0; i < keeper.Points.size(); i += (i + 1 == keeper.Points.size() || i + step < keeper.Points.size()) ? step : keeper.Points.size() - 1 - i) {
    const zub::DecoderCheckpoint& point = keeper.Points[i];
    ASSERT_LE(point.Offset(), whole.Count);
    zub::MemorySink rest;
    zub::Lzw13Decoder other;
    const zub::DecodeResult resumed = other.Resume(source, point, rest, quiet);
    const std::vector<std::uint8_t> expected(plain.Bytes().begin() + point.Offset(), plain.Bytes().end());
    ASSERT_EQ(rest.Bytes(), expected) << "from " << point.Offset();
    EXPECT_EQ(resumed.Count, whole.Count);
    EXPECT_EQ(resumed.Crc, whole.Crc);
    EXPECT_EQ(resumed.Damaged, whole.Damaged);
    EXPECT_TRUE(resumed.Failure.Ok());
  }
  // The same decoder resumes one stretch after another, stopped early by its
  // sink, and takes later checkpoints on the way as the whole decode did.
  if (!keeper.Points.empty()) {
    const zub::DecoderCheckpoint& first = keeper.Points.front();
    Keeper later(every);
    StopAfter part(1 << 16);
    const zub::DecodeResult stopped = decoder.Resume(source, first, part, quiet, &later);
    EXPECT_FALSE(stopped.Failure.Ok());
    const auto n = std::min<std::size_t>(part.Bytes.size(), plain.Bytes().size() - static_cast<std::size_t>(first.Offset()));
    EXPECT_TRUE(std::equal(part.Bytes.begin(), part.Bytes.begin() + static_cast<std::ptrdiff_t>(n),
                           plain.Bytes().begin() + first.Offset()));
    for (const zub::DecoderCheckpoint& point : later.Points) EXPECT_GT(point.Offset(), first.Offset());
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const Bytes text = zubtest::SampleText(3 << 20, 7);
  cases.push_back({"text", zubtest::EncodeLzw13(text, 0x5A), static_cast<std::int32_t>(text.size())});
  const Bytes noise = zubtest::SampleRandom(1 << 20, 9);
  cases.push_back({"noise", zubtest::EncodeLzw13(noise, 0x5A), static_cast<std::int32_t>(noise.size())});
  zubtest::EncodeOptions often;
  often.ClearEvery = 300;
  cases.push_back({"clear every 300", zubtest::EncodeLzw13(text, 0x5A, often), static_cast<std::int32_t>(text.size())});
  const Bytes zeros(4 << 20, 0);
  cases.push_back({"zeros", zubtest::EncodeLzw13(zeros, 0x5A), static_cast<std::int32_t>(zeros.size())});
  // Damaged streams: what comes after a checkpoint, damage and all, is the
  // whole decode's.
  const Bytes small = zubtest::SampleText(200000, 3);
  for (DamagedStream& d : MakeDamagedStreams(small, 0x5A, 500)) {
    cases.push_back({"damaged " + d.Name, std::move(d.Stream), static_cast<std::int32_t>(small.size())});
  }
  return cases;
}

TEST(CheckpointTest, ResumedDecodesGiveTheWholeDecodesBytes) {
  for (const Case& c : Cases()) {
    for (const std::int64_t every : {std::int64_t{1}, std::int64_t{100000}, std::int64_t{1} << 20}) ExpectResumable(c, every);
  }
}

TEST(CheckpointTest, NoCheckpointIsOfferedBeforeTheCountAsked) {
  const Bytes text = zubtest::SampleText(1 << 20, 11);
  const Bytes stream = zubtest::EncodeLzw13(text, 0x5A);
  zub::MemorySource source(stream);
  zub::NoProgress quiet;
  zub::Lzw13Decoder decoder;
  Keeper keeper(std::numeric_limits<std::int64_t>::max() / 2);
  zub::MemorySink out;
  (void)decoder.Decode(source, 0, out, static_cast<std::int32_t>(text.size()), 0x5A, quiet, keeper);
  // Only the stream's first table start (count 0) is at or past 0.
  ASSERT_EQ(keeper.Points.size(), 1u);
  EXPECT_EQ(keeper.Points[0].Offset(), 0);
  EXPECT_GT(keeper.Points[0].HeldBytes(), 0u);
}

}  // namespace
}  // namespace lzw13test
