// The pull form of an entry's decode (zub::EntryReader) against the push
// form (zub::DecodeEntry): the same bytes, count, CRC-16, verdict and
// failure for every entry, whatever the sizes it is read in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "damaged_streams.h"
#include "failing_source.h"
#include "support/lzw_encoder.h"
#include "support/sample_data.h"
#include "support/zub_writer.h"
#include "zub/zub.h"

namespace lzw13test {
namespace {

// Push and Pull both return this type, so ExpectSame can compare the two forms field by field.
struct Pushed {
  zub::EntryResult Result;
  Bytes Output;
};

// The reference side: DecodeEntry runs the whole entry in one call into a sink in memory, and
// Pull's result is measured against what that leaves.
Pushed Push(zub::Source& source, std::int64_t offset, const zub::EntryHeader& header, zub::StoredCheck check) {
  zub::MemorySink out;
  Pushed p;
  p.Result = zub::DecodeEntry(source, offset, header, out, check);
  p.Output = out.Bytes();
  return p;
}

// Pulls the whole entry in blocks whose sizes cycle through `sizes`.
Pushed Pull(zub::EntryReader& reader, zub::Source& source, std::int64_t offset, const zub::EntryHeader& header,
            zub::StoredCheck check, const std::vector<std::size_t>& sizes) {
  // Start is called on a reader that may have read another entry before, so whatever that entry
  // left in it must be gone here.
  reader.Start(source, offset, header, check);
  Pushed p;
  std::vector<std::uint8_t> block;
  // A read that gives no bytes is the end of the entry, so no size in `sizes` may be 0. The sizes
  // {7, 1, 300} ask for 7, 1, 300, 7, ... bytes.
  for (std::size_t i = 0;; ++i) {
    // The block is filled anew each time, so bytes that are counted in `got` but were not written
    // show up as 0xEE and not as leftovers of the previous block.
    block.assign(sizes[i % sizes.size()], 0xEE);
    std::size_t got = 0;
    const zub::Status status = reader.Read(block, got);
    EXPECT_LE(got, block.size());
    // Appended before the status is looked at, so bytes that come along with a failure are
    // compared too.
    p.Output.insert(p.Output.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    if (!status.Ok() || got == 0) break;
    if (i > 100000000) {
      ADD_FAILURE() << "the reader never ended";
      break;
    }
  }
  // This must hold after a failure as well as after the normal end; the result is taken only then.
  EXPECT_TRUE(reader.Finished());
  p.Result = reader.Result();
  return p;
}

// A single byte at a time makes the reader stop at every position of the output. The uneven cycle
// moves the block ends about, and 1 MiB is more than any sample data built in this file.
const std::vector<std::vector<std::size_t>> kBlockSizes = {{1}, {7, 1, 300}, {4096}, {1 << 20}};

// One reader serves all eight pulls, two checks with four size lists each, so state that leaks
// from one Start to the next shows as a difference. The pushed result is made once per check.
void ExpectSame(zub::Source& source, std::int64_t offset, const zub::EntryHeader& header, const std::string& what) {
  zub::EntryReader reader;
  for (const zub::StoredCheck check : {zub::StoredCheck::Crc, zub::StoredCheck::Faithful}) {
    const Pushed pushed = Push(source, offset, header, check);
    for (const auto& sizes : kBlockSizes) {
      // Only the first size of a list is named: "blocks of 7" stands for the cycle {7, 1, 300}.
      SCOPED_TRACE(what + ", blocks of " + std::to_string(sizes[0]) +
                   (check == zub::StoredCheck::Crc ? ", CRC checked" : ", faithful"));
      const Pushed pulled = Pull(reader, source, offset, header, check, sizes);
      EXPECT_EQ(pulled.Result.Judged, pushed.Result.Judged);
      EXPECT_EQ(pulled.Result.Count, pushed.Result.Count);
      EXPECT_EQ(pulled.Result.Crc, pushed.Result.Crc);
      EXPECT_EQ(pulled.Result.Failure.Failed, pushed.Result.Failure.Failed);
      EXPECT_EQ(pulled.Result.Failure.Failure, pushed.Result.Failure.Failure);
      // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the whole
      // contents.
      EXPECT_TRUE(pulled.Output == pushed.Output) << "bytes differ (" << pulled.Output.size() << " pulled, "
                                                  << pushed.Output.size() << " pushed)";
    }
  }
}

// An LZW13 entry over a bare stream, as a fuzz input of the decoder holds it.
zub::EntryHeader CodedHeader(std::int32_t originalSize, std::uint8_t key, std::uint16_t crc, std::size_t data) {
  zub::EntryHeader h;
  h.Method = zub::kMethodLzw13;
  h.OriginalSize = originalSize;
  // The stream is the whole source and starts at offset 0, so its size is the entry's compressed
  // size.
  h.CompressedSize = static_cast<std::int32_t>(data);
  h.Key = key;
  // Callers that know no CRC-16 pass 0. They only ask that both forms judge the entry alike, not
  // that it is judged sound.
  h.Crc = crc;
  h.Name = "X";
  h.NameLength = 1;
  return h;
}

// Without the variable the path is relative to the working directory. If a folder below it does
// not exist, the directory iterator throws and the test fails; it is not skipped.
std::filesystem::path TestData() {
  const char* root = std::getenv("UNZUB_TEST_DATA");
  return root != nullptr ? std::filesystem::path(root) : std::filesystem::path("tests");
}

TEST(EntryReader, RoundTripsAsDecodeEntry) {
  struct Case {
    std::string Name;
    Bytes Data;
    zubtest::EncodeOptions Options;
  };
  // The fixed seed gives the same random cases on every run.
  std::mt19937 rng(27);
  std::vector<Case> cases = {
      {"empty", {}, {}},
      {"one byte", {0x41}, {}},
      {"text across refills", zubtest::SampleText(300000), {}},
      {"random bytes, table runs full", zubtest::SampleRandom(100000, 1), {}},
      {"table full, no clear", zubtest::SampleRandom(60000, 5), {0, true, false}},
      {"one byte value", Bytes(200000, 'A'), {}},
      {"clear every 100 codes", zubtest::SampleText(50000), {100, true}},
      {"no end code", zubtest::SampleText(20000), {0, false}},
  };
  for (int i = 0; i < 8; ++i) {
    Bytes data(rng() % 40000);
    // From 1 to 256 different byte values. Few values make long repeated strings, and with just
    // one the data is all zero bytes; many values leave little to repeat.
    const std::uint32_t alphabet = 1 + rng() % 256;
    for (auto& b : data) b = static_cast<std::uint8_t>(rng() % alphabet);
    // About one case in three gets a clear interval below 2000, the others 0. The remaining
    // options keep their defaults.
    cases.push_back({"random " + std::to_string(i), data, {static_cast<int>(rng() % 3 == 0 ? rng() % 2000 : 0)}});
  }
  for (const Case& c : cases) {
    // The key follows from the size, so the cases run under different keys without a field for it:
    // 300000 % 251 is 55, and the empty case has key 0. The remainder is at most 250 and fits the
    // byte.
    const std::uint8_t key = static_cast<std::uint8_t>(c.Data.size() % 251);
    const Bytes stream = zubtest::EncodeLzw13(c.Data, key, c.Options);
    zub::MemorySource source(stream);
    const zub::EntryHeader header =
        CodedHeader(static_cast<std::int32_t>(c.Data.size()), key, zubtest::Crc16(c.Data), stream.size());
    ExpectSame(source, 0, header, c.Name);
    // And the bytes are the data's, judged sound where the stream ends right.
    zub::EntryReader reader(source, 0, header);
    // The constructor has already started the reader on this entry; Pull starts it over before
    // anything is read.
    const Pushed pulled = Pull(reader, source, 0, header, zub::StoredCheck::Crc, {4096});
    EXPECT_TRUE(pulled.Output == c.Data) << c.Name;
    // Streams without an end code, or whose full table is never cleared, must still give the right
    // bytes above, but their verdict is only compared between the two forms.
    if (c.Options.EndCode && c.Options.ClearWhenFull) {
      EXPECT_EQ(pulled.Result.Judged, zub::Verdict::Done) << c.Name;
    }
  }
}

TEST(EntryReader, DamagedStreamsAsDecodeEntry) {
  const Bytes data = zubtest::SampleText(40000);
  for (const int clearEvery : {0, 300}) {
    for (const DamagedStream& d : MakeDamagedStreams(data, 0x5C, clearEvery)) {
      zub::MemorySource source(d.Stream);
      // The header keeps the size and CRC-16 of the undamaged data, as in an archive where only
      // the entry's data was hit.
      ExpectSame(source, 0, CodedHeader(static_cast<std::int32_t>(data.size()), 0x5C, zubtest::Crc16(data),
                                        d.Stream.size()),
                 d.Name);
      // An expected size far below the output: the output limit cuts it.
      ExpectSame(source, 0, CodedHeader(-1, 0x5C, 0, d.Stream.size()), d.Name + ", no expected size");
    }
  }
}

// The decoder's fuzz inputs: key, expected size (4 bytes little-endian),
// then the stream.
TEST(EntryReader, RegressionStreamsAsDecodeEntry) {
  int seen = 0;
  for (const auto& file : std::filesystem::directory_iterator(TestData() / "regression" / "lzw13")) {
    const Bytes input = zubtest::ReadFile(file.path().string());
    // Five bytes are enough: they make an entry with an empty stream.
    if (input.size() < 5) continue;
    ++seen;
    // The bytes 10 27 00 00 (hex) give 0x2710, that is 10000. The top byte is made unsigned before
    // the shift, because a promoted int could not hold a set bit 31; the result may be negative,
    // which is a valid input here.
    const auto expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(input[1]) | input[2] << 8 |
                                                    input[3] << 16 | static_cast<std::uint32_t>(input[4]) << 24);
    const Bytes stream(input.begin() + 5, input.end());
    zub::MemorySource source(stream);
    ExpectSame(source, 0, CodedHeader(expected, input[0], 0, stream.size()), file.path().filename().string());
  }
  // Guards against a folder that is nearly empty, where the loop would compare almost nothing and
  // still pass.
  EXPECT_GT(seen, 10);
}

// Every entry of the end-to-end fixtures and the extraction inputs, walked
// with Next.
TEST(EntryReader, FixtureEntriesAsDecodeEntry) {
  int entries = 0;
  for (const auto& folder : {TestData() / "e2e" / "fixtures", TestData() / "regression" / "extract"}) {
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
      if (!file.is_regular_file()) continue;
      const Bytes bytes = zubtest::ReadFile(file.path().string());
      zub::MemorySource source(bytes);
      zub::Archive archive;
      // Files that do not open as archives are passed over; the count at the end makes sure that
      // enough entries remain.
      if (archive.Open(source) != zub::Archive::OpenResult::Opened) continue;
      zub::EntryHeader header;
      while (archive.Next(header)) {
        ++entries;
        // The decodes read from the source the archive is walking, between two calls of Next, so
        // the walk must not depend on where the source was last read.
        ExpectSame(source, archive.DataOffset(), header,
                   file.path().filename().string() + " at " + std::to_string(archive.Offset));
      }
    }
  }
  EXPECT_GT(entries, 50);
}

// ExpectSame alone would pass if both forms were wrong in the same way, so the verdicts are also
// pinned to fixed values here, for each of the two checks.
TEST(EntryReader, StoredEntries) {
  const Bytes data = zubtest::ToBytes("stored bytes, as they are");
  struct Case {
    std::string Name;
    zubtest::Entry Entry;
    std::size_t Cut;  // archive bytes dropped from the end
    zub::Verdict Checked;
    zub::Verdict Faithful;
  };
  zubtest::Entry sound = zubtest::StoredEntry("A.TXT", data);
  zubtest::Entry changed = sound;
  // Turns the 'r' of "stored" into 'R'. The sizes and the CRC-16 in the header stay those of the
  // sound entry, so only the check of the CRC-16 notices.
  changed.Data[3] ^= 0x20;
  zubtest::Entry sizes = sound;
  // A stored entry's two sizes must agree; this is damage under either check, although all the
  // data bytes are there.
  sizes.CompressedSize += 1;
  zubtest::Entry empty = zubtest::StoredEntry("E.TXT", {});
  const Case cases[] = {
      {"sound", sound, 0, zub::Verdict::Done, zub::Verdict::Done},
      {"a changed byte", changed, 0, zub::Verdict::CrcError, zub::Verdict::Done},
      {"sizes disagree", sizes, 0, zub::Verdict::DamagedData, zub::Verdict::DamagedData},
      {"archive ends inside", sound, 5, zub::Verdict::DataIncomplete, zub::Verdict::DataIncomplete},
      {"empty", empty, 0, zub::Verdict::Done, zub::Verdict::Done},
  };
  for (const Case& c : cases) {
    Bytes archive = zubtest::BuildArchive({c.Entry});
    // The entry's data lies at the end of the archive, so a cut of 5 leaves 20 of its 25 bytes and
    // the header whole.
    archive.resize(archive.size() - c.Cut);
    zub::MemorySource source(archive);
    zub::Archive walk;
    ASSERT_EQ(walk.Open(source), zub::Archive::OpenResult::Opened);
    zub::EntryHeader header;
    ASSERT_TRUE(walk.Next(header));
    ExpectSame(source, walk.DataOffset(), header, c.Name);
    zub::EntryReader reader;
    EXPECT_EQ(Pull(reader, source, walk.DataOffset(), header, zub::StoredCheck::Crc, {4}).Result.Judged, c.Checked)
        << c.Name;
    EXPECT_EQ(Pull(reader, source, walk.DataOffset(), header, zub::StoredCheck::Faithful, {4}).Result.Judged,
              c.Faithful)
        << c.Name;
  }
}

TEST(EntryReader, UnknownMethodGivesNothing) {
  zub::EntryHeader header = CodedHeader(10, 0, 0, 10);
  header.Method = 2;
  const Bytes bytes(10, 0x55);
  zub::MemorySource source(bytes);
  zub::EntryReader reader(source, 0, header);
  std::array<std::uint8_t, 16> block{};
  // Starts at a value other than 0, so the check below shows that Read itself sets it.
  std::size_t got = 99;
  // An unknown method is not a failed operation: the status is good, and only the verdict tells of
  // it.
  EXPECT_TRUE(reader.Read(block, got).Ok());
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(reader.Finished());
  EXPECT_EQ(reader.Result().Judged, zub::Verdict::UnknownMethod);
}

TEST(EntryReader, AFailedReadIsReturnedAndKept) {
  const Bytes data = zubtest::SampleText(100000);
  const Bytes stream = zubtest::EncodeLzw13(data, 0);
  // Failing at once, after some of the stream has been read, and with only the last byte out of
  // reach.
  for (const std::int64_t failFrom : {std::int64_t{0}, std::int64_t{9000}, static_cast<std::int64_t>(stream.size()) - 1}) {
    SCOPED_TRACE("fails from " + std::to_string(failFrom));
    zubtest::FailingSource source(stream, failFrom, 162);
    const zub::EntryHeader header = CodedHeader(static_cast<std::int32_t>(data.size()), 0, zubtest::Crc16(data),
                                                stream.size());
    zub::EntryReader reader(source, 0, header);
    std::vector<std::uint8_t> block(1000);
    zub::Status status;
    std::size_t total = 0;
    for (;;) {
      std::size_t got = 0;
      status = reader.Read(block, got);
      total += got;
      if (!status.Ok() || got == 0) break;
    }
    EXPECT_EQ(status.Failed, zub::Operation::Read);
    EXPECT_EQ(status.Failure, 162);
    // Even with a single byte missing, the output must not come out whole.
    EXPECT_LT(total, data.size());
    // Set to 1 so that the repeated call has to clear it: a kept failure gives no further bytes.
    std::size_t got = 1;
    EXPECT_EQ(reader.Read(block, got).Failure, 162);  // and again
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(reader.Finished());
    EXPECT_EQ(reader.Result().Failure.Failure, 162);
    // DecodeEntry gives the same failure.
    zub::MemorySink out;
    EXPECT_EQ(zub::DecodeEntry(source, 0, header, out).Failure.Failure, 162);
  }
}

// The decoder's decode in steps, paused after a step of `step` bytes or
// more each time (1: after every code), against its whole decode: the same
// blocks, count, CRC-16 and damage, wherever the pauses fall (inside quick
// and careful tables and at table starts).
struct Stepped {
  // The counterpart of Pushed for the bare decoder, which gives a DecodeResult without a verdict.
  zub::DecodeResult Result;
  Bytes Output;
};

// The order is StartSteps, DecodeOn until it returns true, then FinishSteps for the result. `out`
// has to live through all of it, since the decoder writes to it in between.
Stepped DecodeInSteps(zub::Lzw13Decoder& decoder, zub::Source& source, std::int32_t expected, std::uint8_t key,
                      std::int64_t step) {
  zub::MemorySink out;
  decoder.StartSteps(source, 0, out, expected, key);
  // The goal is set anew from the bytes really put out, since a code's string can carry a step
  // past its goal. With steps of 37, a pause at 140 instead of 137 makes the next goal 177.
  for (std::int64_t steps = 0; !decoder.DecodeOn(decoder.OutputCount() + step); ++steps) {
    if (steps > 100000000) {
      ADD_FAILURE() << "the decode never ended";
      break;
    }
  }
  Stepped s;
  s.Result = decoder.FinishSteps();
  s.Output = out.Bytes();
  return s;
}

TEST(Lzw13Decoder, StepsGiveTheWholeDecode) {
  struct Case {
    std::string Name;
    Bytes Stream;
    std::int32_t Expected;
  };
  std::vector<Case> cases;
  const Bytes text = zubtest::SampleText(30000);
  // All streams here are written under 0x5C, the key both decodes below are given.
  cases.push_back({"text", zubtest::EncodeLzw13(text, 0x5C), 30000});
  cases.push_back({"clear every 100 codes", zubtest::EncodeLzw13(text, 0x5C, {100, true}), 30000});
  cases.push_back({"one byte value", zubtest::EncodeLzw13(Bytes(100000, 'A'), 0x5C), 100000});
  cases.push_back({"random, table runs full", zubtest::EncodeLzw13(zubtest::SampleRandom(30000, 3), 0x5C), 30000});
  for (const int clearEvery : {0, 300}) {
    for (const DamagedStream& d : MakeDamagedStreams(text, 0x5C, clearEvery)) {
      cases.push_back({d.Name + ", clear every " + std::to_string(clearEvery), d.Stream, 30000});
      cases.push_back({d.Name + ", no expected size", d.Stream, -1});
    }
  }
  // Both decoders are kept for all cases, so each decode must start clean even after a damaged
  // stream.
  zub::Lzw13Decoder whole;
  zub::Lzw13Decoder stepped;
  for (const Case& c : cases) {
    zub::MemorySource source(c.Stream);
    zub::MemorySink out;
    zub::NoProgress quiet;
    const zub::DecodeResult expected = whole.Decode(source, 0, out, c.Expected, 0x5C, quiet);
    // 1 asks for a pause after every code; 1 << 30 is more than any of these streams puts out, so
    // the first call is asked for everything.
    for (const std::int64_t step : {std::int64_t{1}, std::int64_t{37}, std::int64_t{5000}, std::int64_t{1} << 30}) {
      SCOPED_TRACE(c.Name + ", steps of " + std::to_string(step));
      const Stepped s = DecodeInSteps(stepped, source, c.Expected, 0x5C, step);
      EXPECT_EQ(s.Result.Count, expected.Count);
      EXPECT_EQ(s.Result.Crc, expected.Crc);
      EXPECT_EQ(s.Result.Damaged, expected.Damaged);
      EXPECT_TRUE(s.Result.Failure.Ok());
      EXPECT_TRUE(s.Output == out.Bytes()) << "bytes differ";
    }
  }
}

// The walk in one call: every entry once, in order, and a damaged header
// ends it as it ends ReadEntry's.
TEST(ArchiveNext, VisitsEveryEntryOnce) {
  // The entry without data in the middle has the next header right behind its own.
  const Bytes archive = zubtest::BuildArchive({zubtest::StoredEntry("A.TXT", zubtest::ToBytes("aa")),
                                               zubtest::StoredEntry("B.TXT", {}),
                                               zubtest::StoredEntry("C.TXT", zubtest::ToBytes("ccc"))});
  zub::MemorySource source(archive);
  zub::Archive walk;
  ASSERT_EQ(walk.Open(source), zub::Archive::OpenResult::Opened);
  std::vector<std::string> names;
  zub::EntryHeader header;
  while (walk.Next(header)) names.push_back(header.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
  // Asking again after the end gives false again, and reaching the end normally is not damage.
  EXPECT_FALSE(walk.Next(header));
  EXPECT_FALSE(walk.Damaged);

  Bytes damaged = archive;
  Bytes bad = zubtest::HeaderBytes(zubtest::StoredEntry("D.TXT", {}));
  // The name length is byte 21 of the header, after the 3 lead bytes and 18 bytes of other fields.
  bad[21] = 13;  // a name length above 12
  damaged.insert(damaged.end(), bad.begin(), bad.end());
  zub::MemorySource damagedSource(damaged);
  // The same Archive is opened again, now on the archive with the bad header behind its three
  // sound entries.
  ASSERT_EQ(walk.Open(damagedSource), zub::Archive::OpenResult::Opened);
  int visited = 0;
  while (walk.Next(header)) ++visited;
  EXPECT_EQ(visited, 3);
  EXPECT_TRUE(walk.Damaged);
  // The walk stays at the header it refused, which begins where the sound archive ended.
  EXPECT_EQ(walk.Offset, static_cast<std::int32_t>(archive.size()));
}

}  // namespace
}  // namespace lzw13test
