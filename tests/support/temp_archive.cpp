/*
 * Names a new file from a random number and a counter, fills it on construction and deletes it on
 * destruction; WriteAt patches it in between.
 */
#include "support/temp_archive.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace zubtest {

namespace {
std::string UniquePath() {
  static std::atomic<unsigned> counter{0};
  static const unsigned long long seed = std::random_device{}();
  const auto name = "zubtest-" + std::to_string(seed) + "-" + std::to_string(counter++) + ".zub";
  return (std::filesystem::temp_directory_path() / name).string();
}
}  // namespace

TempArchive::TempArchive(const Bytes& contents) : path_(UniquePath()) { WriteFile(path_, contents); }

TempArchive::~TempArchive() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void TempArchive::WriteAt(std::int64_t offset, const Bytes& bytes) const {
  // Opening with `in` as well keeps the present contents; `out` alone would empty the file.
  std::fstream f(path_, std::ios::binary | std::ios::in | std::ios::out);
  if (!f) throw std::runtime_error("cannot open " + path_);
  f.seekp(offset);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path_);
}

}  // namespace zubtest
