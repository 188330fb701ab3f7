// The walk past damage from memory: which entries it hands on, in which
// order, which damaged headers and skips it reports where, and what a
// header shows to be wrong; then the texts of the records built on it.
#include "zub/scan_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "failing_source.h"
#include "support/zub_writer.h"
#include "zub/io.h"
#include "zub/record_text.h"
#include "zub/walk.h"

namespace {

using zubtest::Bytes;
using zubtest::Entry;

Entry Stored(const std::string& name, const std::string& text) { return zubtest::StoredEntry(name, zubtest::ToBytes(text)); }

Bytes Join(std::vector<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// What one walk gave, as text: "E offset name" per entry ("S" for one found
// by a scan), "D offset reason" per damaged header, "K from to" per skip,
// in the order they came.
struct Walked {
  std::vector<std::string> Steps;
  bool EndedDamaged = false;
  bool DamageSeen = false;
  zub::Status Failure;
};

class Recorder final : public zub::ScanEvents {
 public:
  explicit Recorder(std::vector<std::string>& steps) : steps_(steps) {}
  void Damaged(std::int32_t offset, std::string_view reason) override {
    steps_.push_back("D " + std::to_string(offset) + " " + std::string(reason));
  }
  void Skipped(std::int64_t from, std::int64_t to) override {
    steps_.push_back("K " + std::to_string(from) + " " + std::to_string(to));
  }

 private:
  std::vector<std::string>& steps_;
};

Walked WalkOf(zub::Source& source, bool scan) {
  Walked result;
  zub::Archive walk;
  EXPECT_EQ(walk.Open(source), zub::Archive::OpenResult::Opened);
  Recorder recorder(result.Steps);
  zub::ScanWalk walker(walk, scan, &recorder);
  zub::EntryHeader header;
  // Bounded well above any case's count: a walk that loops fails here.
  for (int n = 0; n < 100 && walker.Next(header); ++n) {
    result.Steps.push_back(std::string(walker.Scanned() ? "S " : "E ") + std::to_string(walk.Offset) + " " +
                           header.Name);
  }
  result.EndedDamaged = walk.Damaged;
  result.DamageSeen = walker.DamageSeen();
  result.Failure = walker.Failure();
  return result;
}

Walked WalkOf(const Bytes& bytes, bool scan) {
  zub::MemorySource source(bytes);
  return WalkOf(source, scan);
}

using Steps = std::vector<std::string>;

TEST(ScanWalk, EntriesDamageAndSkipsInFileOrder) {
  // A.TXT: header at 0, data 34..43; B.TXT after it at 44 (data 78..82).
  const Bytes a = zubtest::BuildArchive({Stored("A.TXT", "aaaaaaaaaa")});
  const Bytes b = zubtest::BuildArchive({Stored("B.TXT", "bbbbb")});
  Entry unknown = Stored("X.BIN", "xyz");
  unknown.Method = 7;
  Entry swallowing = Stored("T.TXT", "");  // claims more data than is there
  swallowing.OriginalSize = swallowing.CompressedSize = 1000;
  struct Case {
    const char* What;
    Bytes Archive;
    bool Scan;
    Steps Want;
    bool EndedDamaged;
    bool DamageSeen;
  };
  const Bytes garbage(40, 0xFF);  // a name length of 255: a damaged header
  const Case cases[] = {
      {"clean, plain", Join({a, b}), false, {"E 0 A.TXT", "E 44 B.TXT"}, false, false},
      {"clean, scan", Join({a, b}), true, {"E 0 A.TXT", "E 44 B.TXT"}, false, false},
      {"garbage ends the plain walk", Join({a, garbage, b}), false, {"E 0 A.TXT"}, true, false},
      // The scan looks from the data of the entry before (34), whose size
      // may be what is wrong, and goes on at B.TXT past the garbage.
      {"garbage, scan",
       Join({a, garbage, b}),
       true,
       {"E 0 A.TXT", "D 44 name length 255 (at most 12).", "K 34 84",
        "S 84 B.TXT"},
       false,
       true},
      {"garbage first, scan",
       Join({garbage, b}),
       true,
       {"D 0 name length 255 (at most 12).", "K 1 40", "S 40 B.TXT"},
       false,
       true},
      // The plain walk takes an unknown method; a scan judges it damaged.
      {"unknown method, plain",
       zubtest::BuildArchive({Stored("A.TXT", "aaaaaaaaaa"), unknown, Stored("B.TXT", "bbbbb")}),
       false,
       {"E 0 A.TXT", "E 44 X.BIN", "E 81 B.TXT"},
       false,
       false},
      {"unknown method, scan",
       zubtest::BuildArchive({Stored("A.TXT", "aaaaaaaaaa"), unknown, Stored("B.TXT", "bbbbb")}),
       true,
       {"E 0 A.TXT", "D 44 implausible header (unknown method).", "K 34 81", "S 81 B.TXT"},
       false,
       true},
      // T.TXT at 44 claims 1000 bytes and so swallows B.TXT, two bytes into
      // its data (80): the scan looks inside what it claims.
      {"data past the end, plain",
       Join({a, zubtest::HeaderBytes(swallowing), zubtest::ToBytes("xx"), b}),
       false,
       {"E 0 A.TXT", "E 44 T.TXT"},
       false,
       false},
      {"data past the end, scan",
       Join({a, zubtest::HeaderBytes(swallowing), zubtest::ToBytes("xx"), b}),
       true,
       {"E 0 A.TXT", "E 44 T.TXT", "K 78 80", "S 80 B.TXT"},
       false,
       false},
      {"nothing to go on at",
       Join({a, garbage}),
       true,
       {"E 0 A.TXT", "D 44 name length 255 (at most 12)."},
       true,
       true},
  };
  for (const Case& c : cases) {
    const Walked got = WalkOf(c.Archive, c.Scan);
    EXPECT_EQ(got.Steps, c.Want) << c.What;
    EXPECT_EQ(got.EndedDamaged, c.EndedDamaged) << c.What;
    EXPECT_EQ(got.DamageSeen, c.DamageSeen) << c.What;
    EXPECT_TRUE(got.Failure.Ok()) << c.What;
  }
}

TEST(ScanWalk, AReadThatFailsEndsTheWalk) {
  const Bytes bytes = zubtest::BuildArchive({Stored("A.TXT", "aaaaaaaaaa"), Stored("B.TXT", "bbbbb")});
  for (const bool scan : {false, true}) {
    // Every read past A.TXT's data fails: the walk hands on A.TXT alone.
    zubtest::FailingSource source(bytes, 44, 5);
    const Walked got = WalkOf(source, scan);
    EXPECT_EQ(got.Steps, Steps{"E 0 A.TXT"}) << scan;
    EXPECT_FALSE(got.Failure.Ok()) << scan;
    EXPECT_EQ(got.Failure.Failure, 5) << scan;
  }
}

TEST(ScanWalk, NoEventsNeededWithoutAScan) {
  const Bytes bytes = Join({zubtest::BuildArchive({Stored("A.TXT", "a")}), Bytes(40, 0xFF)});
  zub::MemorySource source(bytes);
  zub::Archive walk;
  ASSERT_EQ(walk.Open(source), zub::Archive::OpenResult::Opened);
  zub::ScanWalk walker(walk, false, nullptr);
  zub::EntryHeader header;
  EXPECT_TRUE(walker.Next(header));
  EXPECT_FALSE(walker.Next(header));
  EXPECT_TRUE(walk.Damaged);
}

TEST(TakenByScan, KnownMethodAndSizesThatAgree) {
  struct Case {
    std::uint8_t Method;
    std::int32_t Original;
    std::int32_t Compressed;
    bool Want;
  };
  const Case cases[] = {{0, 5, 5, true},  {0, 5, 4, false}, {1, 100, 40, true}, {1, -1, 40, false},
                        {1, 5, -1, false}, {2, 5, 5, false}, {255, 0, 0, false}};
  for (const Case& c : cases) {
    zub::EntryHeader header;
    header.Method = c.Method;
    header.OriginalSize = c.Original;
    header.CompressedSize = c.Compressed;
    EXPECT_EQ(zub::TakenByScan(header), c.Want) << int{c.Method} << " " << c.Original << " " << c.Compressed;
  }
}

bool RefusesCon(std::string_view name) { return name != "CON.TXT"; }

// The problems of the first entry of `source`, with `rule` for names.
std::vector<std::string> FirstProblems(zub::Source& source, zub::HostNameRule rule, zub::Status& failure) {
  zub::Archive walk;
  EXPECT_EQ(walk.Open(source), zub::Archive::OpenResult::Opened);
  zub::EntryHeader header;
  EXPECT_TRUE(walk.ReadEntry(header));
  return zub::EntryProblems(walk, header, rule, failure);
}

TEST(EntryProblems, EachWordInOrderAndTheHostsRule) {
  using List = std::vector<std::string>;
  Entry directory = Stored("A/B", "data");
  Entry odd = Stored("ODD.BIN", "data");
  odd.Method = 9;
  Entry disagree = Stored("S.DAT", "data");
  disagree.OriginalSize = 10;
  Entry negative = Stored("../N.DAT", "");
  negative.Method = 1;
  negative.OriginalSize = -3;
  struct Case {
    const char* What;
    Bytes Archive;
    zub::HostNameRule Rule;
    List Want;
  };
  Bytes cut = zubtest::BuildArchive({Stored("CUT.TXT", "alpha")});
  cut.pop_back();
  const Case cases[] = {
      {"sound", zubtest::BuildArchive({Stored("CON.TXT", "x")}), nullptr, {}},
      {"the host refuses the name", zubtest::BuildArchive({Stored("CON.TXT", "x")}), RefusesCon,
       {"name not valid for extraction"}},
      {"a directory part", zubtest::BuildArchive({directory}), nullptr, {"name not valid for extraction"}},
      {"unknown method", zubtest::BuildArchive({odd}), nullptr, {"unknown method 9"}},
      {"stored sizes", zubtest::BuildArchive({disagree}), nullptr, {"stored sizes disagree"}},
      {"name and negative size, in that order", zubtest::BuildArchive({negative}), nullptr,
       {"name not valid for extraction", "negative original size"}},
      {"the last data byte missing", cut, nullptr, {"data past the end of the archive"}},
  };
  for (const Case& c : cases) {
    zub::MemorySource source(c.Archive);
    zub::Status failure;
    EXPECT_EQ(FirstProblems(source, c.Rule, failure), c.Want) << c.What;
    EXPECT_TRUE(failure.Ok()) << c.What;
  }
  // A read that fails while looking for the end is handed back, and no
  // word is made of it.
  const Bytes bytes = zubtest::BuildArchive({Stored("A.TXT", "alpha")});
  zubtest::FailingSource failing(bytes, 35, 5);
  zub::Status failure;
  EXPECT_EQ(FirstProblems(failing, nullptr, failure), List{});
  EXPECT_EQ(failure.Failure, 5);
}

TEST(RecordText, EntryFieldsAndRecords) {
  Entry e = zubtest::StoredEntry("CAF\x90 \"Q\".TXT", zubtest::ToBytes("hello"), zubtest::DosDateTime(1994, 7, 3, 13, 5, 42));
  e.Crc = 0x0abc;
  const Bytes bytes = zubtest::BuildArchive({e});
  zub::MemorySource source(bytes);
  zub::Archive walk;
  ASSERT_EQ(walk.Open(source), zub::Archive::OpenResult::Opened);
  zub::EntryHeader header;
  ASSERT_TRUE(walk.ReadEntry(header));
  EXPECT_EQ(zub::JsonRecordStart("entry", "a.zub") + zub::JsonEntryFields(0, header, {"x", "y\x1b"}),
            "{\"type\":\"entry\",\"format\":2,\"archive\":\"a.zub\",\"offset\":0,"
            "\"name\":\"CAF\xc3\x89 \\\"Q\\\".TXT\",\"name_hex\":\"43414690202251222e545854\",\"method\":0,"
            "\"method_name\":\"NONE\",\"original_size\":5,\"compressed_size\":5,\"ratio\":0.0,\"crc\":\"0ABC\","
            "\"key\":0,\"attributes\":32,\"dos_datetime\":" +
                std::to_string(header.DateTime) +
                ",\"datetime\":\"1994-07-03T13:05:42\",\"datetime_valid\":true,\"problems\":[\"x\",\"y\\u001b\"]");
  header.DateTime = 0;  // month 0: no moment
  EXPECT_NE(zub::JsonEntryFields(0, header, {}).find(",\"datetime\":null,\"datetime_valid\":false,\"problems\":[]"),
            std::string::npos);
  EXPECT_EQ(zub::JsonRecordStart("error", "b\xff.zub"),
            "{\"type\":\"error\",\"format\":2,\"archive\":\"b\\ufffd.zub\",\"path_hex\":\"62ff2e7a7562\"");
  EXPECT_EQ(zub::JsonDamagedHeaderRecord("a.zub", 44, "why."),
            "{\"type\":\"damaged_header\",\"format\":2,\"archive\":\"a.zub\",\"offset\":44,\"reason\":\"why.\"}");
  EXPECT_EQ(zub::JsonSkippedRecord("a.zub", 34, 84),
            "{\"type\":\"skipped\",\"format\":2,\"archive\":\"a.zub\",\"offset\":34,\"next_offset\":84,\"bytes\":50}");
}

TEST(RecordText, FieldTexts) {
  struct Json {
    std::string In;
    std::string Want;
  };
  const Json strings[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\t\x7f", "\"\\u0009\\u007f\""},
      {"\xc2\x9b", "\"\\u009b\""},           // C1 control
      {"\xc2\xa0\xe2\x94\x80", "\"\xc2\xa0\xe2\x94\x80\""},  // printable UTF-8 kept
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},    // overlong
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // surrogate
      {"\xe2\x94", "\"\\ufffd\\ufffd\""},    // cut
  };
  for (const Json& s : strings) EXPECT_EQ(zub::JsonString(s.In), s.Want) << s.Want;
  EXPECT_EQ(zub::SavedPercent(200, 90), "55.0");
  EXPECT_EQ(zub::SavedPercent(8, 9), "-12.5");
  EXPECT_EQ(zub::SavedPercent(2000, 1999), "0.1");   // 0.05 rounds away from zero
  EXPECT_EQ(zub::SavedPercent(2000, 2001), "-0.1");
  EXPECT_EQ(zub::SavedPercent(0, 5), "");
  EXPECT_EQ(zub::SavedPercent(1, 2), "-100.0");
  EXPECT_EQ(zub::MethodName(0), "NONE");
  EXPECT_EQ(zub::MethodName(1), "LZW13");
  EXPECT_EQ(zub::MethodName(200), "200");
  EXPECT_EQ(zub::HexBytes(std::string("\x00\xff\x1a", 3)), "00ff1a");
  EXPECT_TRUE(zub::IsUtf8("caf\xc3\xa9"));
  EXPECT_FALSE(zub::IsUtf8("caf\xe9"));
  char32_t cp = 0;
  EXPECT_EQ(zub::Utf8SequenceLength("\xf0\x9f\x98\x80", &cp), 4u);
  EXPECT_EQ(cp, U'\U0001F600');
  EXPECT_EQ(zub::Utf8SequenceLength("\xf4\x90\x80\x80"), 0u);  // past U+10FFFF
}

}  // namespace
