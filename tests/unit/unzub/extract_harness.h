// Test harness of the extraction tests: a fresh working folder per test and
// a memory screen with the keys a test presses.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "host/console.h"
#include "zub/cp437.h"
#include "support/run_token.h"
#include "support/zub_writer.h"

namespace extracttest {

namespace fs = std::filesystem;

// Each test runs in a folder of its own, made current for its duration and
// removed after it (write permission given back first, so that read-only
// files written by a test go too).
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    // The run's token makes the folder new: where death tests run in a new
    // process (Windows), the test is set up there again and finds the same
    // folder as it stands, never an empty one. One test, one folder.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() / ("unzub-extract-" + std::string(info->test_suite_name()) + "-" +
                                           std::string(info->name()) + "-" + zubtest::RunToken());
    fs::create_directories(folder_);
    fs::current_path(folder_);
    host::console::UseMemoryScreen(80, 25);
  }
  void TearDown() override {
    fs::current_path(previous_);
#ifdef _WIN32
    // The long form, so that folders past 260 characters go too.
    const fs::path whole(L"\\\\?\\" + folder_.wstring());
#else
    const fs::path& whole = folder_;
#endif
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(whole, ignored);
         !ignored && it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      std::error_code ec;
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(whole, ignored);
  }

  [[nodiscard]] const fs::path& Folder() const { return folder_; }

  // Writes `entries` as an archive in the test's folder and returns its path.
  std::string PutArchive(const std::vector<zubtest::Entry>& entries, const std::string& name = "test.zub") {
    const std::string path = (folder_ / name).string();
    zubtest::WriteFile(path, zubtest::BuildArchive(entries));
    return path;
  }

  // Everything the console showed, as lines without their "\n".
  static std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    const std::string out = host::console::TakeOutput();
    std::size_t start = 0;
    while (start < out.size()) {
      const std::size_t end = out.find('\n', start);
      if (end == std::string::npos) {
        lines.push_back(out.substr(start));
        break;
      }
      lines.push_back(out.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

 private:
  fs::path previous_;
  fs::path folder_;
};

// Console text (code page 437) the way the memory screen renders it.
inline std::string Utf8(std::string_view text) {
  std::string out;
  zub::cp437::AppendUtf8(out, text);
  return out;
}

inline zubtest::Bytes Pattern(std::size_t size, std::uint32_t seed = 1) {
  zubtest::Bytes b(size);
  std::uint32_t x = seed * 2654435761u + 7;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

}  // namespace extracttest
