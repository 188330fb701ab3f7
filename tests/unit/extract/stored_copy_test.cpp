#include <gtest/gtest.h>

#include <array>

#include "zub/entry.h"
#include "zub/io.h"
#include "extract_harness.h"
#include "host/files.h"

namespace {

using extracttest::FolderTest;
using extracttest::Pattern;
using zubtest::Bytes;

class StoredCopyTest : public FolderTest {};

TEST_F(StoredCopyTest, CopiesOriginalSizeBytesInBlocksOf44960) {
  constexpr std::int32_t kBlock = zub::kCopyBufferSize;
  static_assert(kBlock == 44960);
  const struct {
    std::int32_t OriginalSize;
    std::size_t Available;  // data bytes in the archive from the data offset on
    int Blocks;
    std::int64_t Copied;
    bool Complete;
  } cases[] = {
      {0, 10, 0, 0, true},
      {-5, 10, 0, 0, true},  // a negative size copies nothing
      {1, 1, 1, 1, true},
      {kBlock - 1, kBlock, 1, kBlock - 1, true},
      {kBlock, kBlock, 1, kBlock, true},
      {kBlock + 1, kBlock + 1, 2, kBlock + 1, true},
      {2 * kBlock + 7, 2 * kBlock + 100, 3, 2 * kBlock + 7, true},  // more data than the size: not taken
      // The archive ends inside the entry: what arrived is written and the
      // copy stops at the first short read.
      {kBlock + 1, 100, 1, 100, false},
      {kBlock + 1, kBlock, 2, kBlock, false},
      {3 * kBlock, kBlock + 5, 2, kBlock + 5, false},
      {10, 0, 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.OriginalSize);
    SCOPED_TRACE(c.Available);
    // Some bytes in front stand for the header; the copy starts behind them.
    const Bytes data = Pattern(c.Available + 34, static_cast<std::uint32_t>(c.Available));
    zub::MemorySource archive(data);
    zub::MemorySink output;
    std::array<std::uint8_t, zub::kCopyBufferSize> block{};
    const zub::CopyResult result = zub::CopyStored(archive, 34, c.OriginalSize, output, block);

    EXPECT_EQ(result.Blocks, c.Blocks);
    EXPECT_EQ(result.Copied, c.Copied);
    EXPECT_EQ(result.Complete, c.Complete);
    EXPECT_TRUE(result.Failure.Ok());
    const Bytes& written = output.Bytes();
    ASSERT_EQ(written.size(), static_cast<std::size_t>(c.Copied));
    EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin() + 34));
  }
}

}  // namespace
