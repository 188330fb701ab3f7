// zubmount's layer without FUSE: the block cache's bound and order, the
// names an archive's entries are shown under, and an entry's reads at any
// offset (from the cache and from checkpoints, with a cache far smaller
// than the entry) against its data, damaged entries refused or recovered;
// an entry larger than the cache leaves its start there; the supply of
// fresh blocks for a whole decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/lzw_encoder.h"
#include "support/sample_data.h"
#include "support/zub_writer.h"
#include "zub/zub.h"
#include "zubmount/archive_view.h"
#include "zubmount/block_cache.h"
#include "zubmount/block_supply.h"
#include "zubmount/entry_data.h"

namespace {

using zubtest::Bytes;

zubmount::Block BlockOf(std::size_t size, std::uint8_t fill) {
  return std::make_shared<const std::vector<std::uint8_t>>(size, fill);
}

TEST(BlockCacheTest, KeepsWithinItsBoundLeastRecentlyUsedFirstOut) {
  zubmount::BlockCache cache(300);
  cache.Put(1, 0, BlockOf(100, 0));
  cache.Put(1, 1, BlockOf(100, 1));
  cache.Put(1, 2, BlockOf(100, 2));
  ASSERT_NE(cache.Find(1, 0), nullptr);  // now the most recently used
  cache.Put(2, 0, BlockOf(100, 3));      // puts out (1, 1)
  EXPECT_EQ(cache.Find(1, 1), nullptr);
  EXPECT_NE(cache.Find(1, 0), nullptr);
  EXPECT_NE(cache.Find(1, 2), nullptr);
  EXPECT_LE(cache.Held(), cache.Bound());
  // Bytes held elsewhere count too: blocks go out to make room for them.
  EXPECT_TRUE(cache.Reserve(150));
  EXPECT_LE(cache.Held(), cache.Bound());
  EXPECT_FALSE(cache.Reserve(200));
  cache.Release(150);
  // A block larger than the bound is not kept.
  cache.Put(3, 0, BlockOf(400, 4));
  EXPECT_EQ(cache.Find(3, 0), nullptr);
}

TEST(ShownNameTest, UnsafeNamesGetSafeOnes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"README.TXT", "README.TXT"}, {"CAF\x90.TXT", "CAF\xC3\x89.TXT"}, {"..", "_.."}, {".", "_."}, {"", "_"},
      {"A/B", "A_B"},              {"A\\B", "A_B"},                    {"C:X", "C_X"}, {"X\x01Y", "X_Y"},
  };
  for (const auto& [stored, shown] : cases) EXPECT_EQ(zubmount::ShownName(stored), shown) << stored;
}

Bytes Archive(const std::vector<zubtest::Entry>& entries) { return zubtest::BuildArchive(entries); }

zubtest::Entry LzwEntry(const std::string& name, const Bytes& data, std::uint8_t key) {
  zubtest::Entry e;
  e.Name = name;
  e.Method = 1;
  e.Key = key;
  e.Data = zubtest::EncodeLzw13(data, key);
  e.OriginalSize = static_cast<std::int32_t>(data.size());
  e.CompressedSize = static_cast<std::int32_t>(e.Data.size());
  e.Crc = zubtest::Crc16(data);
  return e;
}

TEST(ArchiveViewTest, RepeatsShowTheLastUnderTheNameAndNumberTheOthersBackwards) {
  const Bytes archive = Archive({zubtest::StoredEntry("A.TXT", {'1'}), zubtest::StoredEntry("A.TXT;2", {'r'}),
                                 zubtest::StoredEntry("A.TXT", {'2'}), zubtest::StoredEntry("A.TXT", {'3'}),
                                 zubtest::StoredEntry("..", {'d'})});
  zub::MemorySource source(archive);
  zubmount::ArchiveView view;
  ASSERT_TRUE(view.Walk(source, false, 1));
  std::vector<std::string> names;
  for (const zubmount::ShownEntry& e : view.Entries()) names.push_back(e.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT;4", "A.TXT;2", "A.TXT;3", "A.TXT", "_.."}));
  EXPECT_EQ(view.DamagedHeaders(), 0);
  EXPECT_EQ(view.Find("A.TXT"), view.Entries()[3].Data.get());
  EXPECT_EQ(view.Find("B.TXT"), nullptr);
}

// The walk is zubtool's: with --scan it goes on past a damaged header and
// looks inside the data of an entry that claims more than is there.
TEST(ArchiveViewTest, TheWalkOfZubtoolScan) {
  const Bytes a = Archive({zubtest::StoredEntry("A.TXT", {'a', 'a'})});
  const Bytes b = Archive({zubtest::StoredEntry("B.TXT", {'b'})});
  zubtest::Entry swallowing = zubtest::StoredEntry("T.TXT", {});
  swallowing.OriginalSize = swallowing.CompressedSize = 1000;
  Bytes past = a;
  for (const Bytes& part : {zubtest::HeaderBytes(swallowing), Bytes{'x', 'x'}, b}) {
    past.insert(past.end(), part.begin(), part.end());
  }
  Bytes damaged = a;
  damaged.insert(damaged.end(), 40, 0xFF);
  damaged.insert(damaged.end(), b.begin(), b.end());
  struct Case {
    const char* What;
    const Bytes& Archive;
    bool Scan;
    std::vector<std::string> Names;
    int Damaged;
  };
  const Case cases[] = {
      {"data past the end", past, false, {"A.TXT", "T.TXT"}, 0},
      {"data past the end, scan", past, true, {"A.TXT", "T.TXT", "B.TXT"}, 0},
      {"damaged header", damaged, false, {"A.TXT"}, 1},
      {"damaged header, scan", damaged, true, {"A.TXT", "B.TXT"}, 1},
  };
  for (const Case& c : cases) {
    zub::MemorySource source(c.Archive);
    zubmount::ArchiveView view;
    ASSERT_TRUE(view.Walk(source, c.Scan, 1)) << c.What;
    std::vector<std::string> names;
    for (const zubmount::ShownEntry& e : view.Entries()) names.push_back(e.Name);
    EXPECT_EQ(names, c.Names) << c.What;
    EXPECT_EQ(view.DamagedHeaders(), c.Damaged) << c.What;
  }
}

TEST(EntryDataTest, ReadsAtAnyOffsetFromTheCacheAndFromCheckpoints) {
  Bytes data = zubtest::SampleText(6 << 20, 3);
  const Bytes noise = zubtest::SampleRandom(1 << 20, 4);
  data.insert(data.begin() + (2 << 20), noise.begin(), noise.end());
  const Bytes archive = Archive({LzwEntry("BIG.BIN", data, 0x33)});
  zub::MemorySource source(archive);
  // A cache of 2 MiB for 7 MiB of data, a checkpoint every 256 KiB; made
  // before the entries, which give it back what they counted against it.
  zubmount::Reading reading(2 << 20);
  reading.CheckpointEvery = 256 << 10;
  zubmount::ArchiveView view;
  ASSERT_TRUE(view.Walk(source, false, 1));
  zubmount::EntryData& entry = *view.Entries().at(0).Data;
  std::mt19937 rng(5);
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 200; ++i) {
    const auto at = static_cast<std::int64_t>(rng() % data.size());
    out.assign(1 + rng() % 300000, 0);
    const std::int64_t got = entry.Read(source, reading, at, out);
    const auto want = std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), static_cast<std::int64_t>(data.size()) - at);
    ASSERT_EQ(got, want) << "at " << at;
    ASSERT_TRUE(std::equal(out.begin(), out.begin() + got, data.begin() + at)) << "at " << at;
    ASSERT_LE(reading.Cache.Held(), reading.Cache.Bound());
  }
  EXPECT_TRUE(entry.Judged());
  EXPECT_EQ(entry.Verdict(), zub::Verdict::Done);
  EXPECT_EQ(entry.Read(source, reading, static_cast<std::int64_t>(data.size()), out), 0);
}

TEST(EntryDataTest, AnEntryLargerThanTheCacheLeavesItsStartThere) {
  const Bytes data = zubtest::SampleText(7 << 20, 6);
  const Bytes archive = Archive({LzwEntry("BIG.BIN", data, 0x5A)});
  zub::MemorySource source(archive);
  zubmount::Reading reading(4 << 20);
  reading.CheckpointEvery = 1 << 20;
  zubmount::ArchiveView view;
  ASSERT_TRUE(view.Walk(source, false, 1));
  zubmount::EntryData& entry = *view.Entries().at(0).Data;
  zub::Status failure;
  ASSERT_TRUE(entry.Judge(source, reading, failure));
  EXPECT_LE(reading.Cache.Held(), reading.Cache.Bound());
  // The blocks kept are the first ones, in a row; none of the end.
  const std::int64_t blocks = (static_cast<std::int64_t>(data.size()) + zubmount::kBlockSize - 1) / zubmount::kBlockSize;
  std::int64_t kept = 0;
  while (kept < blocks && reading.Cache.Find(entry.Id(), kept)) ++kept;
  EXPECT_GE(kept, 4);
  for (std::int64_t i = kept; i < blocks; ++i) EXPECT_FALSE(reading.Cache.Find(entry.Id(), i)) << "block " << i;
  // Read through from the start, then its end again: the bytes, within the bound.
  std::vector<std::uint8_t> out(128 << 10);
  for (std::size_t at = 0; at < data.size(); at += out.size()) {
    const std::int64_t got = entry.Read(source, reading, static_cast<std::int64_t>(at), out);
    const auto want = std::min(out.size(), data.size() - at);
    ASSERT_EQ(got, static_cast<std::int64_t>(want)) << "at " << at;
    ASSERT_TRUE(std::equal(out.begin(), out.begin() + got, data.begin() + static_cast<std::ptrdiff_t>(at))) << "at " << at;
    ASSERT_LE(reading.Cache.Held(), reading.Cache.Bound());
  }
  EXPECT_TRUE(reading.Cache.Find(entry.Id(), blocks - 1));
}

TEST(BlockSupplyTest, GivesBlocksOfItsSizeBeforeAndAfterItsCountAndOnceStopped) {
  zubmount::BlockSupply supply(1000, 5, 2);
  for (int i = 0; i < 8; ++i) {
    const zubmount::FreshBlock block = supply.Next();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 1000u);
  }
  zubmount::BlockSupply stopped(64, 100, 4);
  stopped.Stop();
  EXPECT_EQ(stopped.Next()->size(), 64u);
  zubmount::BlockSupply none(64, 0, 4);
  EXPECT_EQ(none.Next()->size(), 64u);
}

TEST(EntryDataTest, AnEntryThatIsNotSoundIsRefusedUnlessRecovered) {
  const Bytes data = zubtest::SampleText(100000, 8);
  zubtest::Entry lzw = LzwEntry("BAD.BIN", data, 0x21);
  lzw.Crc ^= 1;  // a CRC error
  const Bytes archive = Archive({lzw});
  zub::MemorySource source(archive);
  zubmount::Reading reading(16 << 20);
  zubmount::ArchiveView view;
  ASSERT_TRUE(view.Walk(source, false, 1));
  zubmount::EntryData& entry = *view.Entries().at(0).Data;
  std::vector<std::uint8_t> out(1000);
  EXPECT_EQ(entry.Read(source, reading, 0, out), -EIO);
  EXPECT_EQ(entry.Verdict(), zub::Verdict::CrcError);
  reading.Recover = true;
  ASSERT_EQ(entry.Read(source, reading, 500, out), 1000);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 500));
}

}  // namespace
