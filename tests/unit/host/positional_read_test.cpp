// Positional reads (TryReadAt, host::SharedFileSource): several threads
// read one open file at their own offsets, and the file's own position and
// read buffer are left as they were; the processors the process may use.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/file_io.h"
#include "host/files.h"
#include "host/processors.h"

namespace {

namespace fs = std::filesystem;

// Writes a temporary file of 200000 patterned bytes for each fixture test and keeps the same bytes
// in memory, so that what a read returns can be compared with what stands at its offset. One test
// mixes positional reads with buffered ones on a single open file; the other lets four threads
// read it through sources of their own. The processor count is checked apart from the fixture.
class PositionalRead : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() / ("unzub-positional-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    bytes_.resize(200000);
    // Neighbouring bytes differ (0, 221, 187 at the start), so a read that is off by one shows up.
    for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test opens it.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()),
                                                 static_cast<std::streamsize>(bytes_.size()));
  }
  void TearDown() override { fs::remove(path_); }
  fs::path path_;
  std::vector<std::uint8_t> bytes_;
};

TEST_F(PositionalRead, ReadsAtItsOffsetAndLeavesThePositionAsItWas) {
  host::files::File file;
  ASSERT_TRUE(host::files::TryOpenRead(path_.string(), file));
  std::array<std::uint8_t, 10> first{};
  std::int32_t got = 0;
  // Moves the reader to offset 10, so the last read of the test must give bytes 10 to 19.
  ASSERT_TRUE(host::files::TryReadBlock(file, first.data(), 10, got).Ok());
  ASSERT_EQ(got, 10);
  const struct {
    std::int64_t Offset;
    std::int32_t Count;
    // Reading at or past the end succeeds with fewer bytes or none: at 199990 only 200000 - 199990
    // = 10 of the 100 arrive.
    std::int32_t Want;
  } cases[] = {{0, 100, 100}, {150000, 40000, 40000}, {199990, 100, 10}, {200000, 5, 0}, {300000, 5, 0}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.Count));
    std::int32_t arrived = -1;
    ASSERT_TRUE(host::files::TryReadAt(file, c.Offset, out.data(), c.Count, arrived).Ok()) << c.Offset;
    ASSERT_EQ(arrived, c.Want) << c.Offset;
    for (std::int32_t i = 0; i < arrived; ++i) {
      ASSERT_EQ(out[static_cast<std::size_t>(i)], bytes_[static_cast<std::size_t>(c.Offset + i)]) << c.Offset;
    }
  }
  // The buffered reader goes on where it stood.
  std::array<std::uint8_t, 10> next{};
  ASSERT_TRUE(host::files::TryReadBlock(file, next.data(), 10, got).Ok());
  ASSERT_EQ(got, 10);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(next[i], bytes_[10 + i]);
  EXPECT_TRUE(host::files::TryClose(file));
}

TEST_F(PositionalRead, ThreadsReadOneFileAtOnce) {
  host::files::File file;
  ASSERT_TRUE(host::files::TryOpenRead(path_.string(), file));
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      host::SharedFileSource source(file);
      std::vector<std::uint8_t> out(1000);
      for (int round = 0; round < 200; ++round) {
        // Stays below 199000, so all 1000 bytes lie inside the file and a short read counts as
        // wrong. Thread 3 in round 199 reads at 344486 % 199000 = 145486.
        const std::int64_t at = (static_cast<std::int64_t>(round) * 977 + t * 50021) % 199000;
        std::size_t got = 0;
        if (!source.ReadAt(at, out, got).Ok() || got != out.size()) {
          // Each thread counts in its own element, so no lock is needed; the counts are read after
          // the joins.
          ++wrong[static_cast<std::size_t>(t)];
          continue;
        }
        for (std::size_t i = 0; i < got; ++i) {
          if (out[i] != bytes_[static_cast<std::size_t>(at) + i]) {
            ++wrong[static_cast<std::size_t>(t)];
            break;
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << t;
  EXPECT_TRUE(host::files::TryClose(file));
}

TEST(Processors, AtLeastOneAndNoMoreThanTheSystemHas) {
  const unsigned usable = host::processors::Usable();
  EXPECT_GE(usable, 1u);
  const unsigned all = std::thread::hardware_concurrency();
  // The standard library returns 0 when it cannot tell the number, which leaves no upper bound to
  // check.
  if (all > 0) {
    EXPECT_LE(usable, all);
  }
}

}  // namespace
