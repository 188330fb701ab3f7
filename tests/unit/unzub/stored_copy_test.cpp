#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "host/file_io.h"
#include "unzub/progress_bar.h"
#include "zub/entry.h"
#include "zub/io.h"
#include "extract_harness.h"
#include "host/files.h"
#include "unzub/ending_io.h"

namespace {

using extracttest::FolderTest;
using extracttest::Pattern;
using zubtest::Bytes;

class StoredCopyTest : public FolderTest {};
using CopyBlock = std::array<std::uint8_t, zub::kCopyBufferSize>;
using StoredCopyDeathTest = StoredCopyTest;

// What the host does when the break key is pressed: the POSIX signal
// handler, or the Windows console's control handler, which also runs so for
// a closed console window and then gives the program a few seconds to end.
void BreakArrives() {
#ifdef _WIN32
  host::console::detail::SignalPending = 1;
  host::console::detail::Attention = 1;
#else
  std::raise(SIGINT);
#endif
}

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
    zub::NoProgress quiet;
    const zub::CopyResult result = zub::CopyStored(archive, 34, c.OriginalSize, output, block, quiet);

    EXPECT_EQ(result.Blocks, c.Blocks);
    EXPECT_EQ(result.Copied, c.Copied);
    EXPECT_EQ(result.Complete, c.Complete);
    EXPECT_TRUE(result.Failure.Ok());
    const Bytes& written = output.Bytes();
    ASSERT_EQ(written.size(), static_cast<std::size_t>(c.Copied));
    EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin() + 34));
  }
}

// A break (or a closed console) that comes during a long copy is acted on
// at the end of the block being written, not when the whole entry is
// copied: the bytes written so far stand at the output name and no
// temporary file is left. One that comes with the last block is left to the
// caller, which finishes the file first.
TEST_F(StoredCopyDeathTest, ABreakIsActedOnBetweenBlocks) {
  constexpr std::int32_t kBlock = zub::kCopyBufferSize;
  constexpr std::int32_t kSize = 200 * kBlock;  // about 9 MB
  const Bytes data = Pattern(kSize, 5);
  zubtest::WriteFile("archive.bin", data);
  EXPECT_EXIT(
      {
        host::files::File archive = unzub::OpenRead("archive.bin");
        host::files::File output = unzub::CreateOutputFile("out.bin");
        host::FileSource source(archive);
        host::FileSink sink(output);
        CopyBlock block{};
        unzub::ProgressBar bar;
        BreakArrives();
        static_cast<void>(zub::CopyStored(source, 0, kSize, sink, block, bar));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(255), "");
  const Bytes written = zubtest::ReadFile("out.bin");
  ASSERT_EQ(written.size(), static_cast<std::size_t>(kBlock));
  EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
  for (const auto& e : std::filesystem::directory_iterator(Folder())) {
    EXPECT_NE(e.path().filename().string().rfind(".unzub-", 0), 0u) << e.path();
  }

  // One block only: the copy ends as usual and the break waits.
  EXPECT_EXIT(
      {
        host::files::File archive = unzub::OpenRead("archive.bin");
        host::files::File output = unzub::CreateOutputFile("one.bin");
        host::FileSource source(archive);
        host::FileSink sink(output);
        CopyBlock block{};
        unzub::ProgressBar bar;
        BreakArrives();
        const zub::CopyResult result = zub::CopyStored(source, 0, kBlock, sink, block, bar);
        std::_Exit(result.Complete ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
