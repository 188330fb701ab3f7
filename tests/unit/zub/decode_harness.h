// Runs the LZW13 decoder on archive bytes in memory, with unzub's progress
// bar on the in-memory console, and collects what a test looks at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <string>

#include "host/console.h"
#include "host/files.h"
#include "unzub/progress_bar.h"
#include "zub/decoder.h"
#include "zub/io.h"
#include "output_sink.h"
#include "support/lzw_encoder.h"
#include "support/zub_writer.h"

namespace lzw13test {

using zubtest::Bytes;

struct Decoded {
  zub::DecodeResult Result;
  Bytes Output;                // the output file's contents after the decode
  std::int64_t ProgressCalls;  // progress reports during the decode
  std::int64_t ArchiveAt;      // where the decoder's last read of the archive ended
};

// The archive in memory; notes where the last read ended.
class NotingSource final : public zub::Source {
 public:
  explicit NotingSource(const Bytes& bytes) : memory_(bytes) {}
  [[nodiscard]] zub::Status ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) override {
    const zub::Status status = memory_.ReadAt(offset, bytes, got);
    LastEnd = offset + static_cast<std::int64_t>(got);
    return status;
  }
  std::int64_t LastEnd = 0;

 private:
  zub::MemorySource memory_;
};

// The output in memory; hands the size of every write to an observer.
class NotingSink final : public zub::Sink {
 public:
  using Observer = void (*)(std::int32_t size);
  explicit NotingSink(Observer observer) : observer_(observer) {}
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override {
    if (observer_ != nullptr) observer_(static_cast<std::int32_t>(bytes.size()));
    return memory_.Write(bytes);
  }
  [[nodiscard]] const Bytes& Written() const { return memory_.Bytes(); }

 private:
  Observer observer_;
  zub::MemorySink memory_;
};

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::console::UseMemoryScreen(80, 25);
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("unzub-lzw13-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  [[nodiscard]] std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Decodes the stream at `offset` of an archive holding `archive`.
  Decoded Decode(const Bytes& archive, std::int32_t offset = 0, std::int32_t expected = 0,
                 std::uint8_t key = 0, std::uint8_t maxWidth = 13) {
    NotingSource in(archive);
    in.LastEnd = offset;
    NotingSink out(writeObserver_);
    unzub::ProgressBar bar;
    bar.SetObserver(barObserver_);
    Decoded d{};
    d.Result = decoder_.Decode(in, offset, out, expected, key, bar, maxWidth);
    d.ProgressCalls = bar.Calls();
    d.ArchiveAt = in.LastEnd;
    d.Output = out.Written();
    return d;
  }

  // Round trip through the test encoder; checks count, CRC and bytes.
  void ExpectRoundTrip(const Bytes& data, std::uint8_t key, zubtest::EncodeOptions opts = {},
                       zubtest::EncodeStats* statsOut = nullptr) {
    zubtest::EncodeStats stats;
    const Bytes stream = zubtest::EncodeLzw13(data, key, opts, &stats);
    if (statsOut) *statsOut = stats;
    const Decoded d = Decode(stream, 0, static_cast<std::int32_t>(data.size()), key);
    EXPECT_FALSE(d.Result.Damaged);
    EXPECT_EQ(d.Result.Count, static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(d.Result.Crc, zubtest::Crc16(data));
    // Progress reports: once per code, a clear code and its literal being one,
    // and once after the end.
    EXPECT_EQ(d.ProgressCalls, stats.Codes + 1);
    EXPECT_TRUE(d.Output == data) << "decoded bytes differ (" << d.Output.size() << " vs " << data.size() << ")";
  }

  std::filesystem::path dir_;
  // Given every block write and every redraw that looks at the screen.
  NotingSink::Observer writeObserver_ = nullptr;
  unzub::ProgressBar::Observer barObserver_ = nullptr;
  zub::Lzw13Decoder decoder_;
};

// The width the decoder reads a code with while its next table code is
// `next` (after a clear code, with the largest width 13).
inline int WidthAt(int next) {
  if (next < 512) return 9;
  if (next < 1024) return 10;
  if (next < 2048) return 11;
  if (next < 4096) return 12;
  return 13;
}

}  // namespace lzw13test
