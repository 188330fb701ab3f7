// The library's writer and LZW13 encoder: archives written, then read back
// by the library's walk and decoder and by the reference decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/reference_lzw13.h"
#include "support/sample_data.h"
#include "support/zub_writer.h"
#include "zub/zub.h"

namespace {

using zubtest::Bytes;

// Runs of few byte values: long strings and many codes the decoder does
// not hold yet when it reads them.
Bytes KwKwKHeavy(std::size_t size) {
  // The fixed seed makes the data the same on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  Bytes data;
  while (data.size() < size) data.insert(data.end(), 1 + rng() % 400, static_cast<std::uint8_t>("ab\0"[rng() % 3]));
  // The last run can overshoot the size by up to 399 bytes; the surplus is cut off.
  data.resize(size);
  return data;
}

// One entry as the library reads it back. The bytes are kept whatever the verdict is, so a caller
// has to check both Data and Result.
struct ReadBack {
  zub::EntryHeader Header;
  std::int64_t DataOffset = 0;
  Bytes Data;
  zub::EntryResult Result;
};

// Every entry of `archive`, walked and decoded by the library.
std::vector<ReadBack> ReadArchive(const Bytes& archive) {
  zub::MemorySource source(archive);
  zub::Archive walk;
  std::vector<ReadBack> entries;
  // An archive that does not open gives an empty list and no failure here; the callers notice it
  // by their check of the entry count.
  if (walk.Open(source) != zub::Archive::OpenResult::Opened) return entries;
  zub::EntryHeader header;
  // Next does the work of the ReadEntry and NextEntry pair, so the loop has no step at its end.
  // DataOffset belongs to the header just read and has to be taken before the next call.
  while (walk.Next(header)) {
    ReadBack r;
    r.Header = header;
    r.DataOffset = walk.DataOffset();
    zub::MemorySink out;
    r.Result = zub::DecodeEntry(source, walk.DataOffset(), header, out);
    r.Data = out.Bytes();
    entries.push_back(std::move(r));
  }
  // The loop ends at a damaged header just as it does at the end of the archive, so without this
  // check a walk cut short would pass for a shorter archive.
  EXPECT_FALSE(walk.Damaged) << walk.DamageMessage;
  return entries;
}

// The date and the attributes are fixed values that ExpectRoundTrip looks for in the header read
// back, so a change here needs the same change there.
zub::NewEntry Entry(const std::string& name, zub::Method how, std::uint8_t key = 0) {
  zub::NewEntry e;
  e.Name = name;
  e.How = how;
  e.Key = key;
  e.DateTime = zubtest::DosDateTime(2001, 2, 3, 4, 5, 6);
  e.Attributes = 0x21;
  return e;
}

// One entry written, read back by the library and the reference decoder.
void ExpectRoundTrip(const Bytes& data, zub::Method how, std::uint8_t key, std::uint8_t wantMethod,
                     zub::ClearPolicy policy = zub::ClearPolicy::WhenRatioDrops) {
  zub::MemorySink sink;
  zub::Writer writer(sink);
  writer.SetClearPolicy(policy);
  const zub::WriteResult w = writer.Add(Entry("DATA.BIN", how, key), data);
  // A failed ASSERT leaves only this helper; a caller that loops over cases goes on with the next
  // one.
  ASSERT_TRUE(w.Ok()) << zub::WriteErrorText(w.Error);
  EXPECT_EQ(w.Header.Method, wantMethod);
  const Bytes& archive = sink.Bytes();
  EXPECT_EQ(static_cast<std::int64_t>(archive.size()), writer.Offset());
  const auto entries = ReadArchive(archive);
  ASSERT_EQ(entries.size(), 1u);
  const ReadBack& r = entries[0];
  EXPECT_EQ(r.Header.Name, "DATA.BIN");
  EXPECT_EQ(r.Header.Method, wantMethod);
  EXPECT_EQ(r.Header.OriginalSize, static_cast<std::int32_t>(data.size()));
  // With a single entry, the archive is one header and its data, so the compressed size is what
  // remains after the header: 5000 stored bytes make an archive of 5034.
  EXPECT_EQ(r.Header.CompressedSize, static_cast<std::int32_t>(archive.size()) - zub::kHeaderSize);
  EXPECT_EQ(r.Header.Crc, zubtest::Crc16(data));
  // A stored entry gets key 0 whatever key was asked for: one byte added under Auto with key 0x5A
  // is stored, and its header says 0.
  EXPECT_EQ(r.Header.Key, wantMethod == zub::kMethodLzw13 ? key : 0);
  EXPECT_EQ(r.Header.Attributes, 0x21);
  EXPECT_EQ(r.Header.DateTime, zubtest::DosDateTime(2001, 2, 3, 4, 5, 6));
  EXPECT_EQ(r.Result.Judged, zub::Verdict::Done);
  EXPECT_TRUE(r.Data == data) << "library decode differs";
  if (wantMethod == zub::kMethodLzw13) {
    // The library's encoder and decoder could share a mistake and still agree, so coded data also
    // goes through the reference decoder. It is told the size and key directly and does not depend
    // on the header just checked.
    const zubtest::ReferenceDecode ref = zubtest::ReferenceDecodeLzw13(
        archive, zub::kHeaderSize, 13, static_cast<std::int32_t>(data.size()), key);
    EXPECT_FALSE(ref.Damaged);
    EXPECT_EQ(ref.Crc, zubtest::Crc16(data));
    EXPECT_TRUE(ref.Output == data) << "reference decode differs";
  }
}

// A method asked for by name is kept even where Auto would choose the other, as with random data
// under Lzw13. Auto goes by the data: it codes the long texts and stores the empty, the one-byte
// and the random input.
TEST(WriterTest, RoundTripTable) {
  struct Case {
    std::string Name;
    Bytes Data;
    zub::Method How;
    std::uint8_t Method;  // the method the entry gets
  };
  const Bytes text = zubtest::SampleText(300000);
  const Case cases[] = {
      {"stored text", zubtest::SampleText(5000), zub::Method::Stored, zub::kMethodStored},
      {"LZW13 text", text, zub::Method::Lzw13, zub::kMethodLzw13},
      {"auto text", text, zub::Method::Auto, zub::kMethodLzw13},
      {"empty, stored", {}, zub::Method::Stored, zub::kMethodStored},
      {"empty, LZW13", {}, zub::Method::Lzw13, zub::kMethodLzw13},
      {"empty, auto", {}, zub::Method::Auto, zub::kMethodStored},
      {"1 byte, LZW13", {0x41}, zub::Method::Lzw13, zub::kMethodLzw13},
      {"1 byte, auto", {0x41}, zub::Method::Auto, zub::kMethodStored},
      {"2^20 + 1 bytes", zubtest::SampleText((1u << 20) + 1, 9), zub::Method::Auto, zub::kMethodLzw13},
      {"incompressible, LZW13", zubtest::SampleRandom(200000, 5), zub::Method::Lzw13, zub::kMethodLzw13},
      {"incompressible, auto", zubtest::SampleRandom(200000, 5), zub::Method::Auto, zub::kMethodStored},
      {"KwKwK-heavy", KwKwKHeavy(600000), zub::Method::Lzw13, zub::kMethodLzw13},
      {"one value, 3 MiB", Bytes(3u << 20, 0), zub::Method::Lzw13, zub::kMethodLzw13},
  };
  for (const Case& c : cases) {
    // Each row runs under both policies, 26 round trips for the 13 rows. The policy may change the
    // coded stream, but not the method chosen or the bytes that come back.
    for (const auto policy : {zub::ClearPolicy::WhenRatioDrops, zub::ClearPolicy::AtOnce}) {
      SCOPED_TRACE(c.Name + (policy == zub::ClearPolicy::AtOnce ? ", clear at once" : ", clear when worse"));
      ExpectRoundTrip(c.Data, c.How, 0x5A, c.Method, policy);
    }
  }
}

// Lzw13 is forced because a stored entry drops its key, which would leave nothing to test.
TEST(WriterTest, EveryKey) {
  const Bytes data = zubtest::SampleText(3000, 3);
  // The counter is an int: a std::uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int key = 0; key < 256; ++key) {
    SCOPED_TRACE("key " + std::to_string(key));
    ExpectRoundTrip(data, zub::Method::Lzw13, static_cast<std::uint8_t>(key), zub::kMethodLzw13);
  }
}

// The encoder's stream: the decoder's own examples come out of it.
TEST(WriterTest, EncoderStreams) {
  struct Case {
    std::string Name;
    Bytes Input;
    Bytes Stream;
  };
  // LZW takes the longest string it knows, so AAAAAA is split into A, AA and AAA (1 + 2 + 3
  // bytes). Each of the two longer strings is used as soon as the encoder has it, one step before
  // the decoder does.
  const Case cases[] = {
      {"empty: the end code alone", {}, {0x01, 0x01}},
      {"ABAB", zubtest::ToBytes("ABAB"), {0x00, 0x83, 0x08, 0x11, 0x18, 0x10}},
      {"AAAAAA: two codes not yet in the table", zubtest::ToBytes("AAAAAA"), {0x00, 0x83, 0x08, 0x1C, 0x18, 0x10}},
  };
  // One encoder serves all rows, so each Begin also has to clear what the row before left behind.
  zub::Lzw13Encoder encoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    zub::MemorySink out;
    encoder.Begin(0);
    ASSERT_TRUE(encoder.Put(c.Input, out).Ok());
    ASSERT_TRUE(encoder.Finish(out).Ok());
    EXPECT_EQ(out.Bytes(), c.Stream);
    // The size counts from the last Begin and includes what Finish wrote: 6 for ABAB, although the
    // encoder has already coded the empty stream.
    EXPECT_EQ(encoder.StreamSize(), static_cast<std::int64_t>(c.Stream.size()));
  }
}

// An encoder used before, for a stream finished or left part way, codes
// the next one as a new encoder does: nothing of the old table is found.
TEST(WriterTest, EncoderReusedStartsAfresh) {
  const Bytes data = zubtest::SampleText(50000, 11);
  zub::MemorySink fresh;
  {
    zub::Lzw13Encoder encoder;
    encoder.Begin(1);
    ASSERT_TRUE(encoder.Put(data, fresh).Ok());
    ASSERT_TRUE(encoder.Finish(fresh).Ok());
  }
  for (const bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "after a finished stream" : "after a stream left part way");
    // A new encoder for each round, so that the stream put into `before` is its whole history.
    zub::Lzw13Encoder encoder;
    zub::MemorySink before;
    encoder.Begin(1);
    // This text has another seed than `data`, so strings left in the table would be the wrong ones
    // and would change the codes that follow.
    ASSERT_TRUE(encoder.Put(zubtest::SampleText(30000, 12), before).Ok());
    if (finished) {
      ASSERT_TRUE(encoder.Finish(before).Ok());
    }
    zub::MemorySink again;
    // In the second round this Begin comes with no Finish before it, so it must also drop any bits
    // and any half-matched string still waiting.
    encoder.Begin(1);
    ASSERT_TRUE(encoder.Put(data, again).Ok());
    ASSERT_TRUE(encoder.Finish(again).Ok());
    EXPECT_TRUE(again.Bytes() == fresh.Bytes());
  }
}

// Input in pieces of any size gives the stream of the whole.
TEST(WriterTest, EncoderPiecesGiveTheSameStream) {
  const Bytes data = zubtest::SampleText(200000, 4);
  zub::Lzw13Encoder encoder;
  zub::MemorySink whole;
  encoder.Begin(9);
  ASSERT_TRUE(encoder.Put(data, whole).Ok());
  ASSERT_TRUE(encoder.Finish(whole).Ok());
  // With pieces of one byte, each string longer than that crosses from one Put to the next. The
  // largest size, 2^16 + 1, is cut from 200000 bytes as three full pieces and one of 3389.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{65537}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    zub::MemorySink out;
    encoder.Begin(9);
    for (std::size_t at = 0; at < data.size(); at += piece) {
      // The last piece is usually shorter; without the limit, subspan would reach past the end of
      // the data.
      const std::size_t n = std::min(piece, data.size() - at);
      // Put must hold back a string that may still grow. If it wrote its code at the end of each
      // piece, pieces of one byte would give a longer stream than the whole.
      ASSERT_TRUE(encoder.Put(std::span(data).subspan(at, n), out).Ok());
    }
    ASSERT_TRUE(encoder.Finish(out).Ok());
    EXPECT_TRUE(out.Bytes() == whole.Bytes());
  }
}

TEST(WriterTest, Names) {
  struct Case {
    std::string Name;
    zub::NameProblem Problem;
  };
  // The rows also fix which problem is named when several would fit: "." and ".." are not
  // extractable, not a missing base or a second dot. Device names count with an extension too, and
  // COM0 is not one of them. In a new row, end the literal after a \x escape if a hex digit
  // follows, or the escape takes that digit in.
  const Case cases[] = {
      {"README.TXT", zub::NameProblem::None},
      {"A", zub::NameProblem::None},
      {"12345678.123", zub::NameProblem::None},
      {"CAF\x90.TXT", zub::NameProblem::None},
      {"!#$%&'()", zub::NameProblem::None},
      {"NOEXT.", zub::NameProblem::None},
      {"", zub::NameProblem::Empty},
      {".", zub::NameProblem::NotExtractable},
      {"..", zub::NameProblem::NotExtractable},
      {"DIR\\A.TXT", zub::NameProblem::NotExtractable},
      {"DIR/A.TXT", zub::NameProblem::NotExtractable},
      {"C:A.TXT", zub::NameProblem::NotExtractable},
      {"A\x01.TXT", zub::NameProblem::NotExtractable},
      {"123456789.TXT", zub::NameProblem::BaseTooLong},
      {"A.TEXT", zub::NameProblem::ExtensionTooLong},
      {".TXT", zub::NameProblem::NoBase},
      {"A.B.C", zub::NameProblem::SecondDot},
      {"readme.txt", zub::NameProblem::Lowercase},
      {"A B.TXT", zub::NameProblem::BadCharacter},
      {"A*.TXT", zub::NameProblem::BadCharacter},
      {"A+B", zub::NameProblem::BadCharacter},
      {"CON", zub::NameProblem::DeviceName},
      {"NUL.TXT", zub::NameProblem::DeviceName},
      {"COM1.DAT", zub::NameProblem::DeviceName},
      {"LPT9", zub::NameProblem::DeviceName},
      {"COM0", zub::NameProblem::None},
      {"CLOCK$", zub::NameProblem::DeviceName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // With nullptr there is no host rule, so the result is the same on each platform.
    EXPECT_EQ(zub::CheckDosName(c.Name, nullptr), c.Problem);
    // The text is empty for None and for no other problem in the table, so a caller may show it
    // without a test of its own.
    EXPECT_EQ(zub::NameProblemText(c.Problem).empty(), c.Problem == zub::NameProblem::None);
  }
  // The host's own rule has the last word.
  EXPECT_EQ(zub::CheckDosName("A.TXT", [](std::string_view) { return false; }), zub::NameProblem::HostRefuses);

  // A refused name writes nothing, and the writer goes on.
  zub::MemorySink sink;
  zub::Writer writer(sink);
  // This name has two problems, lowercase letters and a space, and a single one is reported.
  const zub::WriteResult bad = writer.Add(Entry("bad name", zub::Method::Auto), zubtest::ToBytes("x"));
  EXPECT_EQ(bad.Error, zub::WriteError::BadName);
  EXPECT_EQ(bad.Name, zub::NameProblem::Lowercase);
  EXPECT_TRUE(sink.Bytes().empty());
  // The name is checked before anything is written, so the refusal does not stop the writer as a
  // failed write does.
  EXPECT_TRUE(writer.Add(Entry("GOOD", zub::Method::Auto), zubtest::ToBytes("x")).Ok());
}

TEST(WriterTest, NamesFromUtf8) {
  struct Case {
    std::string Utf8;
    bool Ok;
    std::string Name;
  };
  const Case cases[] = {
      {"readme.txt", true, "README.TXT"},
      {"caf\xc3\xa9.txt", true, "CAF\x82.TXT"},  // é is 0x82; only a-z change case
      {"\xe2\x82\xac.txt", false, ""},           // the euro sign: not in code page 437
      {"\xff.txt", false, ""},                   // no UTF-8
      {"\xc0\x80", false, ""},                   // an overlong form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Utf8);
    // The name starts with other text to show that a refusal empties it: the failing rows expect
    // "" and not what was there before.
    std::string name = "left over";
    EXPECT_EQ(zub::DosNameFromUtf8(c.Utf8, name), c.Ok);
    EXPECT_EQ(name, c.Name);
  }
}

TEST(WriterTest, HeaderPacking) {
  zub::EntryHeader h;
  h.Method = 1;
  // Four different bytes, so that a swapped order cannot go unseen: the lowest, 0x04, must come
  // first, at offset 4, and 0x01 last, at offset 7.
  h.OriginalSize = 0x01020304;
  h.CompressedSize = 0x7FFFFFFF;
  h.Key = 0xA5;
  h.Attributes = 0x0121;
  h.DateTime = 0xDEADBEEF;
  h.Crc = 0xBEEF;
  h.Name = "ABCDEFGH.IJK";
  h.NameLength = 12;
  const auto bytes = zub::PackHeader(h);
  // Single bytes are checked before the round trip, because a packer and a parser with the same
  // wrong layout would still agree with each other.
  EXPECT_EQ(bytes[0], 'Z');
  EXPECT_EQ(bytes[3], 1);
  EXPECT_EQ(bytes[4], 0x04);
  EXPECT_EQ(bytes[7], 0x01);
  EXPECT_EQ(bytes[13], 0x21);
  EXPECT_EQ(bytes[14], 0x01);
  EXPECT_EQ(bytes[15], 0xEF);
  EXPECT_EQ(bytes[18], 0xDE);
  EXPECT_EQ(bytes[21], 12);
  const zub::EntryHeader back = zub::ParseHeader(bytes);
  EXPECT_EQ(back.Method, h.Method);
  EXPECT_EQ(back.OriginalSize, h.OriginalSize);
  EXPECT_EQ(back.CompressedSize, h.CompressedSize);
  EXPECT_EQ(back.Key, h.Key);
  EXPECT_EQ(back.Attributes, h.Attributes);
  EXPECT_EQ(back.DateTime, h.DateTime);
  EXPECT_EQ(back.Crc, h.Crc);
  EXPECT_EQ(back.Name, h.Name);
}

TEST(WriterTest, DosTimePacking) {
  struct Case {
    zub::DosDateTime Time;
    bool Ok;
    std::uint32_t Packed;
  };
  // The format has 7 bits for the year, counted from 1980, so 2107 is the last that fits. Seconds
  // are kept in units of two: 7 becomes 3 units, read back as 6, and 59 becomes 58. The refused
  // rows lie just outside the years, or name a day or an hour that does not exist, as 2001 is no
  // leap year.
  const Case cases[] = {
      {{2001, 2, 3, 4, 5, 6}, true, zubtest::DosDateTime(2001, 2, 3, 4, 5, 6)},
      {{2001, 2, 3, 4, 5, 7}, true, zubtest::DosDateTime(2001, 2, 3, 4, 5, 6)},  // odd seconds round down
      {{1980, 1, 1, 0, 0, 0}, true, zubtest::DosDateTime(1980, 1, 1)},
      {{2107, 12, 31, 23, 59, 59}, true, zubtest::DosDateTime(2107, 12, 31, 23, 59, 58)},
      {{1979, 12, 31, 23, 59, 58}, false, 0},
      {{2108, 1, 1, 0, 0, 0}, false, 0},
      {{2001, 2, 29, 0, 0, 0}, false, 0},
      {{2001, 1, 1, 24, 0, 0}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Time.IsoText());
    // The refused rows expect 0, so Pack must not leave a half-built value behind when it fails.
    std::uint32_t packed = 0;
    EXPECT_EQ(c.Time.Pack(packed), c.Ok);
    EXPECT_EQ(packed, c.Packed);
  }
}

// A source whose bytes change after its first full read.
class ChangingSource final : public zub::Source {
 public:
  // Takes its own copy, so the flips do not reach the caller's bytes. The data must not be empty,
  // since ReadAt changes its first byte.
  explicit ChangingSource(Bytes bytes) : bytes_(std::move(bytes)) {}
  [[nodiscard]] zub::Status ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) override {
    zub::MemorySource memory(bytes_);
    const zub::Status status = memory.ReadAt(offset, bytes, got);
    // The flip comes after the read, so the read that reaches the end still gives the old bytes
    // and the next pass sees a new first byte. Each further read that reaches the end flips it
    // again, so a third pass would see the original.
    if (offset + static_cast<std::int64_t>(got) >= static_cast<std::int64_t>(bytes_.size())) bytes_[0] ^= 1;
    return status;
  }

 private:
  Bytes bytes_;
};

// Accepts writes until its room runs out, then fails with a fixed code that a test can look for in
// the writer's result.
class FailingSink final : public zub::Sink {
 public:
  explicit FailingSink(std::size_t room) : room_(room) {}
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override {
    // A write that does not fit is refused whole and uses up no room: with 100 bytes of room, 34
    // are taken, 67 are then refused, and 66 would still fit.
    if (bytes.size() > room_) return zub::Status::Fail(zub::Operation::Write, 101);
    room_ -= bytes.size();
    return {};
  }

 private:
  std::size_t room_;
};

// The route must not show in the archive: whether the coded bytes are kept in memory or the source
// is coded twice, the result equals the entry made from memory. The limit of 1000 is far below
// what the inputs need, which brings about the second route.
TEST(WriterTest, FromSources) {
  const Bytes text = zubtest::SampleText(400000, 8);
  const Bytes noise = zubtest::SampleRandom(100000, 8);
  struct Case {
    std::string Name;
    const Bytes* Data;
    zub::Method How;
    std::int64_t Buffered;  // coded bytes kept in memory
    std::uint8_t Method;
  };
  const Case cases[] = {
      {"stored", &text, zub::Method::Stored, zub::Writer::kBufferedCoding, zub::kMethodStored},
      {"LZW13, kept in memory", &text, zub::Method::Lzw13, zub::Writer::kBufferedCoding, zub::kMethodLzw13},
      {"LZW13, coded twice", &text, zub::Method::Lzw13, 1000, zub::kMethodLzw13},
      {"auto, coded twice", &text, zub::Method::Auto, 1000, zub::kMethodLzw13},
      {"auto, incompressible", &noise, zub::Method::Auto, 1000, zub::kMethodStored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    zub::MemorySink sink;
    zub::Writer writer(sink);
    writer.SetBufferedCoding(c.Buffered);
    zub::MemorySource source(*c.Data);
    const zub::WriteResult w = writer.Add(Entry("A.DAT", c.How, 3), source, static_cast<std::int64_t>(c.Data->size()));
    ASSERT_TRUE(w.Ok()) << zub::WriteErrorText(w.Error);
    // The same bytes as the entry made from memory.
    zub::MemorySink direct;
    // This writer keeps its default limit, so the comparison is also one between two limits.
    zub::Writer fromMemory(direct);
    ASSERT_TRUE(fromMemory.Add(Entry("A.DAT", c.How, 3), *c.Data).Ok());
    EXPECT_TRUE(sink.Bytes() == direct.Bytes());
    const auto entries = ReadArchive(sink.Bytes());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Header.Method, c.Method);
    EXPECT_TRUE(entries[0].Data == *c.Data);
  }
}

TEST(WriterTest, Failures) {
  const Bytes text = zubtest::SampleText(100000, 2);
  {
    SCOPED_TRACE("a source shorter than its size writes nothing");
    zub::MemorySink sink;
    zub::Writer writer(sink);
    zub::MemorySource source(text);
    // The size claims one byte more than the 100000 the source holds. The shortage is found before
    // the first write, so the sink stays empty and the writer stays usable.
    const zub::WriteResult w = writer.Add(Entry("A", zub::Method::Auto), source, 100001);
    EXPECT_EQ(w.Error, zub::WriteError::SourceShort);
    EXPECT_TRUE(sink.Bytes().empty());
    EXPECT_FALSE(writer.Stopped());
  }
  {
    SCOPED_TRACE("a source that changes between its reads stops the writer");
    zub::MemorySink sink;
    zub::Writer writer(sink);
    ChangingSource source(text);
    // The header with the CRC-16 goes ahead of the data, so the source is read once to fill it in
    // and again to copy. The first byte differs the second time, and the copy no longer fits its
    // header.
    const zub::WriteResult w = writer.Add(Entry("A", zub::Method::Stored), source, 100000);
    EXPECT_EQ(w.Error, zub::WriteError::SourceChanged);
    EXPECT_TRUE(writer.Stopped());
    // This entry is sound and comes from memory, so the error can only be due to the earlier
    // failure.
    EXPECT_EQ(writer.Add(Entry("B", zub::Method::Stored), text).Error, zub::WriteError::Stopped);
  }
  {
    SCOPED_TRACE("a refused write");
    FailingSink sink(100);
    zub::Writer writer(sink);
    const zub::WriteResult w = writer.Add(Entry("A", zub::Method::Stored), text);
    EXPECT_EQ(w.Error, zub::WriteError::Failed);
    // The sink's own operation and code come through unchanged beside the writer's general error.
    EXPECT_EQ(w.Failure.Failed, zub::Operation::Write);
    EXPECT_EQ(w.Failure.Failure, 101);
    EXPECT_TRUE(writer.Stopped());
  }
  {
    SCOPED_TRACE("sizes past 2^31 - 1");
    zub::MemorySink sink;
    zub::Writer writer(sink);
    zub::MemorySource source(text);
    // The source holds only 100000 bytes, so TooLarge in place of SourceShort shows that the size
    // is judged first. The shift needs the 64-bit type, as 2^31 does not fit an int.
    EXPECT_EQ(writer.Add(Entry("A", zub::Method::Stored), source, std::int64_t{1} << 31).Error,
              zub::WriteError::TooLarge);
    // This writer starts 100 bytes below the limit. The text does not fit and is refused without
    // stopping the writer; then a header of 34 bytes and 66 of data fill the space exactly.
    zub::Writer late(sink, zub::kMaxEntrySize - 100);
    EXPECT_EQ(late.Add(Entry("A", zub::Method::Stored), text).Error, zub::WriteError::ArchiveFull);
    EXPECT_TRUE(late.Add(Entry("A", zub::Method::Stored), Bytes(66, 1)).Ok());
    // Both writers share the sink, so a size of exactly 100 also shows that the two refused
    // entries wrote nothing.
    EXPECT_TRUE(sink.Bytes().size() == 100u);
  }
}

// A raw copy keeps an entry's header and data byte for byte, damaged or not.
TEST(WriterTest, RawCopies) {
  zubtest::Entry odd = zubtest::StoredEntry("ODD.TXT", zubtest::ToBytes("hello"));
  odd.Lead[0] = 'Q';
  odd.Crc = 0x1234;  // a wrong CRC-16 stays as it is
  zubtest::Entry second = zubtest::StoredEntry("TWO", zubtest::ToBytes("world!"));
  const Bytes input = zubtest::BuildArchive({odd, second});
  zub::MemorySource source(input);
  zub::Archive walk;
  ASSERT_EQ(walk.Open(source), zub::Archive::OpenResult::Opened);
  zub::MemorySink sink;
  zub::Writer writer(sink);
  zub::EntryHeader header;
  while (walk.ReadEntry(header)) {
    // The header is read again as raw bytes, because the parsed one is not enough to give back the
    // altered lead byte. This has to happen before NextEntry, which moves Offset on.
    std::array<std::uint8_t, zub::kHeaderSize> raw{};
    std::size_t got = 0;
    ASSERT_TRUE(source.ReadAt(walk.Offset, raw, got).Ok());
    const zub::WriteResult w = writer.AddRaw(raw, source, walk.DataOffset());
    ASSERT_TRUE(w.Ok()) << zub::WriteErrorText(w.Error);
    EXPECT_EQ(w.Header.Name, header.Name);
    walk.NextEntry(header);
  }
  // The input is 79 bytes, 34 + 5 and 34 + 6, and all must match, the altered lead byte and the
  // wrong CRC-16 included.
  EXPECT_TRUE(sink.Bytes() == input);

  std::array<std::uint8_t, zub::kHeaderSize> raw{};
  std::size_t got = 0;
  ASSERT_TRUE(source.ReadAt(0, raw, got).Ok());
  // Offset 8 is the lowest byte of the compressed size, so 5 becomes 255, while only 45 bytes
  // follow the first header.
  raw[8] = 0xFF;  // more data than the source holds
  zub::Writer cut(sink);
  EXPECT_EQ(cut.AddRaw(raw, source, zub::kHeaderSize).Error, zub::WriteError::SourceShort);
  // Offset 11 is the highest byte of the same field, and 0xFF there sets the sign bit. The size is
  // then refused as a bad header, before the missing data can matter.
  raw[11] = 0xFF;  // a negative size
  // A new writer, so that the state the failed copy left in `cut` cannot decide this result.
  zub::Writer negative(sink);
  EXPECT_EQ(negative.AddRaw(raw, source, zub::kHeaderSize).Error, zub::WriteError::BadHeader);
}

// Several entries make one archive the walk reads in order.
TEST(WriterTest, SeveralEntries) {
  zub::MemorySink sink;
  zub::Writer writer(sink);
  const Bytes a = zubtest::SampleText(10000, 1);
  const Bytes b = zubtest::SampleRandom(1000, 1);
  ASSERT_TRUE(writer.Add(Entry("A.TXT", zub::Method::Auto, 1), a).Ok());
  ASSERT_TRUE(writer.Add(Entry("B.BIN", zub::Method::Auto, 2), b).Ok());
  // An empty entry still gets a header, so it has to appear in the walk and in the count of three
  // below.
  ASSERT_TRUE(writer.Add(Entry("C", zub::Method::Auto), Bytes{}).Ok());
  const auto entries = ReadArchive(sink.Bytes());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Header.Name, "A.TXT");
  EXPECT_EQ(entries[0].Header.Method, zub::kMethodLzw13);
  EXPECT_TRUE(entries[0].Data == a);
  EXPECT_EQ(entries[1].Header.Method, zub::kMethodStored);
  EXPECT_TRUE(entries[1].Data == b);
  EXPECT_EQ(entries[2].Header.OriginalSize, 0);
  // The lambda keeps the source alive just for the call and lets the result be const.
  const zub::RecognitionResult seen = [&] {
    zub::MemorySource source(sink.Bytes());
    return zub::Recognize(source);
  }();
  EXPECT_EQ(seen.Verdict, zub::Recognition::Archive);
  EXPECT_EQ(seen.Entries, 3);
}

}  // namespace
