// Runs the LZW13 decoder on archive bytes through real files in a temporary
// folder, on the in-memory console, and collects what a test looks at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "zub/decoder.h"
#include "zub/output_sink.h"
#include "zub/progress.h"
#include "host/console.h"
#include "host/files.h"
#include "support/lzw_encoder.h"
#include "support/zub_writer.h"

namespace lzw13test {

using zubtest::Bytes;

struct Decoded {
  lzw13::DecodeResult Result;
  Bytes Output;                // the output file's contents after the decode
  std::int64_t ProgressCalls;  // ShowProgress calls during the decode
  std::int64_t ArchiveAt;      // where the archive stood when the decode returned
};

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::UseMemoryScreen(80, 25);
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
    zubtest::WriteFile(Path("archive.zub"), archive);
    files::File in = files::OpenRead(Path("archive.zub"));
    files::File out = files::CreateOutputFile(Path("out.bin"));
    Decoded d{};
    const std::int64_t callsBefore = lzw13::ShowProgressCalls();
    lzw13::DecodeLzw13(in, out, offset, maxWidth, d.Result, expected, key);
    d.ProgressCalls = lzw13::ShowProgressCalls() - callsBefore;
    // The rest of the archive tells where the decoder left it.
    std::int64_t rest = 0;
    Bytes buffer(65536);
    for (std::int32_t got; (got = files::ReadBlock(in, buffer.data(), 65536)) > 0;) rest += got;
    d.ArchiveAt = static_cast<std::int64_t>(archive.size()) - rest;
    files::Close(out);
    files::Close(in);
    d.Output = zubtest::ReadFile(Path("out.bin"));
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
    // ShowProgress: once per code, a clear code and its literal being one,
    // and once after the end.
    EXPECT_EQ(d.ProgressCalls, stats.Codes + 1);
    EXPECT_TRUE(d.Output == data) << "decoded bytes differ (" << d.Output.size() << " vs " << data.size() << ")";
  }

  std::filesystem::path dir_;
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
