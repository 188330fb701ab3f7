/*
 * Checks the digests taken of an entry's bytes as they pass through a sink. A parsed list fixes
 * which digests are wanted and their order, tools are built from that list, and a sink placed
 * before another one feeds them while passing the bytes on. The values then come out in the list's
 * order, not in the order asked for. CRC-32 is also tested alone, as it needs no digest library.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/digest.h"
#include "zub/io.h"
#include "zubtool/hash_sink.h"

namespace {

// The span points into the string and copies nothing, so the string must outlive it. A temporary
// passed within a call lasts until the full expression ends, which is long enough for Write.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::string> Names(const zubtool::DigestList& list) {
  std::vector<std::string> out;
  for (zubtool::DigestKind kind : list.Kinds()) out.emplace_back(zubtool::DigestName(kind));
  return out;
}

TEST(DigestList, ParsesListsIntoTheOneOrder) {
  struct Case {
    std::string Text;
    std::vector<std::string> Want;
    bool Library;
  };
  const Case cases[] = {
      {"sha256", {"sha256"}, true},
      {"crc32", {"crc32"}, false},
      {"sha256,crc32", {"crc32", "sha256"}, true},
      {"sha1,md5", {"md5", "sha1"}, true},
      {"sha256,sha1,md5,crc32", {"crc32", "md5", "sha1", "sha256"}, true},
  };
  for (const Case& c : cases) {
    std::string bad;
    const std::optional<zubtool::DigestList> list = zubtool::DigestList::Parse(c.Text, bad);
    ASSERT_TRUE(list.has_value()) << c.Text;
    EXPECT_EQ(Names(*list), c.Want) << c.Text;
    EXPECT_EQ(list->NeedsLibrary(), c.Library) << c.Text;
  }
}

TEST(DigestList, RefusesOtherWordsNamingTheFirst) {
  struct Case {
    std::string Text;
    std::string Bad;
  };
  // Words must match exactly, so letter case and a trailing space count. A comma at either end
  // leaves an empty word, which is reported as "", and a repeated word is refused as well.
  const Case cases[] = {
      {"", ""},         {"sha512", "sha512"},   {"SHA256", "SHA256"},     {"sha256,", ""},
      {",sha256", ""},  {"md5,md5", "md5"},     {"crc32,sha256,crc32", "crc32"},
      {"crc32 ", "crc32 "}, {"crc16", "crc16"},
  };
  for (const Case& c : cases) {
    // The starting text tells a reported empty word from a string that Parse left untouched.
    std::string bad = "unset";
    EXPECT_FALSE(zubtool::DigestList::Parse(c.Text, bad).has_value()) << c.Text;
    EXPECT_EQ(bad, c.Bad) << c.Text;
  }
}

TEST(Crc32, KnownValuesWholeAndInPieces) {
  struct Case {
    std::string In;
    std::uint32_t Want;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) {
    // The caller supplies the starting state and the final inversion. With no input the state
    // stays 0xFFFFFFFF, and the XOR gives 0. In pieces, the inversion comes once, after the last
    // byte.
    EXPECT_EQ(zubtool::Crc32Update(0xFFFFFFFFu, Bytes(c.In)) ^ 0xFFFFFFFFu, c.Want) << c.In;
    std::uint32_t state = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < c.In.size(); ++i) state = zubtool::Crc32Update(state, Bytes(c.In).subspan(i, 1));
    EXPECT_EQ(state ^ 0xFFFFFFFFu, c.Want) << c.In;
  }
}

// Every byte reaches the next sink, and each digest is of them all, also
// for a second entry through the same tools.
TEST(HashSink, PassesBytesOnAndDigestsThem) {
  std::string bad;
  const auto list = zubtool::DigestList::Parse("crc32", bad);
  ASSERT_TRUE(list.has_value());
  zubtool::DigestTools tools(*list);
  // The tools outlive both sinks, so the digest of "a" would be wrong if state from "123456789"
  // remained. For "a" the second write is empty, which must change nothing.
  for (const std::string text : {"123456789", "a"}) {
    zub::DiscardSink next;
    zubtool::HashSink sink(next, tools);
    ASSERT_TRUE(sink.Write(Bytes(text.substr(0, 1))).Ok());
    ASSERT_TRUE(sink.Write(Bytes(text.substr(1))).Ok());
    EXPECT_EQ(next.Count(), static_cast<std::int64_t>(text.size()));
    const std::vector<zubtool::DigestValue> values = sink.Values();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].Hex, text == "a" ? "e8b7be43" : "cbf43926");
  }
}

TEST(HashSink, EveryDigestInOnePass) {
  if (!host::digest::Available()) GTEST_SKIP() << host::digest::Unavailable();
  std::string bad;
  const auto list = zubtool::DigestList::Parse("sha256,md5,crc32,sha1", bad);
  ASSERT_TRUE(list.has_value());
  zubtool::DigestTools tools(*list);
  zub::DiscardSink next;
  zubtool::HashSink sink(next, tools);
  ASSERT_TRUE(sink.Write(Bytes("ab")).Ok());
  ASSERT_TRUE(sink.Write(Bytes("c")).Ok());
  const std::vector<zubtool::DigestValue> values = sink.Values();
  ASSERT_EQ(values.size(), 4u);
  // Asked for as sha256, md5, crc32, sha1, the values come as crc32, md5, sha1, sha256, each of
  // the whole "abc" though it was written in two pieces.
  EXPECT_EQ(values[0].Hex, "352441c2");
  EXPECT_EQ(values[1].Hex, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(values[2].Hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(values[3].Hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
