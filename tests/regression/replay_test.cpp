// Replays every input under tests/regression/<target>/ through the body of
// that fuzz target (fuzz/harness/), the same code the libFuzzer entries run,
// and every end-to-end fixture through the listing and extraction bodies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Body = std::string (*)(fuzzharness::Input);

// The UNZUB_TEST_DATA environment variable wins over the path compiled in as UNZUB_TESTS_DIR, and
// is read again at each call.
fs::path TestData() {
  const char* dir = std::getenv("UNZUB_TEST_DATA");
  return dir != nullptr ? fs::path(dir) : fs::path(UNZUB_TESTS_DIR);
}

// Binary mode keeps line-end bytes as they are on Windows. A file that cannot be opened gives an
// empty vector, not an error.
Bytes Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory that cannot be opened gives an empty list, since its error goes to `ec` and is not
// thrown. `extension` includes the dot; empty takes every name.
std::vector<fs::path> FilesIn(const fs::path& dir, std::string_view extension = {}) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(dir, ec)) {
    if (!item.is_regular_file() || item.path().filename().string().front() == '.') continue;
    if (!extension.empty() && item.path().extension() != extension) continue;
    found.push_back(item.path());
  }
  // Directory order is unspecified; sorting makes failures come in the same order on each run.
  std::sort(found.begin(), found.end());
  return found;
}

struct Target {
  const char* Name;
  Body Run;
};
// Each name is both the directory under regression/ and the test's suffix, so it must be unique
// and hold only letters, digits and underscores.
constexpr Target kTargets[] = {{"listing", fuzzharness::RunListing},
                               {"lzw13", fuzzharness::RunLzw13},
                               {"extract", fuzzharness::RunExtract},
                               {"mask", fuzzharness::RunMask},
                               {"roundtrip", fuzzharness::RunRoundtrip}};

class Replay : public ::testing::TestWithParam<Target> {};

TEST_P(Replay, EveryRegressionInputHoldsItsProperties) {
  const fs::path dir = TestData() / "regression" / GetParam().Name;
  const std::vector<fs::path> inputs = FilesIn(dir);
  for (const fs::path& input : inputs) {
    const Bytes bytes = Read(input);
    // A body returns an empty string when its properties hold, otherwise text that the failure
    // prints.
    EXPECT_EQ(GetParam().Run(bytes), "") << input.filename();
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.Name); });

// The golden fixtures are well-formed or damaged on purpose: each holds the
// listing's and the extraction's properties too.
TEST(ReplayFixtures, ListingAndExtractionOfEveryFixture) {
  const std::vector<fs::path> fixtures = FilesIn(TestData() / "e2e" / "fixtures", ".zub");
  // Without this, a wrong data path would pass with no fixture run.
  ASSERT_FALSE(fixtures.empty());
  for (const fs::path& fixture : fixtures) {
    const Bytes archive = Read(fixture);
    EXPECT_EQ(fuzzharness::RunListing(archive), "") << fixture.filename();
    // The bits above the low three count the 'y' bytes put before the archive: 0x00 gives none,
    // 0x09 one, 0x13 two.
    for (const std::uint8_t control : {0x00, 0x08 | 1, 0x10 | 3}) {
      Bytes input = {control};
      for (int k = 0; k < (control >> 3); ++k) input.push_back('y');
      input.insert(input.end(), archive.begin(), archive.end());
      EXPECT_EQ(fuzzharness::RunExtract(input), "") << fixture.filename() << " control " << int{control};
    }
  }
}

}  // namespace
