// The self-check over a program file that cannot be read: the failure comes
// back as a value with the step that failed, for unzub to report; the check
// never ends the program itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "seal/integrity_check.h"

namespace {

TEST(IntegrityCheck, MissingFileIsTheOpensFailure) {
  const std::filesystem::path missing = std::filesystem::temp_directory_path() / "unzub-check-no-such-program";
  std::filesystem::remove(missing);
  const seal::IntegrityCheck check = seal::CheckIntegrity(missing.string());
  EXPECT_FALSE(check.Sealed);
  EXPECT_EQ(check.Failed, seal::IntegrityCheck::Step::Open);
  EXPECT_EQ(check.Failure.Number, 2);  // file not found
}

TEST(IntegrityCheck, EmptyPathIsFileNotFound) {
  const seal::IntegrityCheck check = seal::CheckIntegrity("");
  EXPECT_FALSE(check.Sealed);
  EXPECT_EQ(check.Failed, seal::IntegrityCheck::Step::Open);
  EXPECT_EQ(check.Failure.Number, 2);
}

}  // namespace
