// Test-only: an archive (or any bytes) written to a file of its own in the
// temporary directory, removed again when the object goes out of scope.
#pragma once

#include <cstdint>
#include <string>

#include "support/zub_writer.h"

namespace zubtest {

class TempArchive {
 public:
  explicit TempArchive(const Bytes& contents);
  ~TempArchive();
  TempArchive(const TempArchive&) = delete;
  TempArchive& operator=(const TempArchive&) = delete;

  [[nodiscard]] const std::string& Path() const { return path_; }
  // Writes `bytes` at `offset`, growing the file (sparsely where the file
  // system allows) so that offsets near 2 GiB can be tested cheaply.
  void WriteAt(std::int64_t offset, const Bytes& bytes) const;

 private:
  std::string path_;
};

}  // namespace zubtest
