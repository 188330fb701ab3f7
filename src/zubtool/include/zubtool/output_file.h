// The one file a command writes (convert, repair): made under a temporary
// name beside its final one and put there only when complete, so that an
// output cut short leaves what stood at the name as it was; or standard
// output for "-".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/files.h"
#include "zub/io.h"

namespace zubtool {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // An output neither finished nor abandoned is abandoned.
  ~OutputFile();

  // Starts the output at `path` ("-": standard output, which must not be a
  // terminal). Returns what is wrong, as a message, or an empty string.
  [[nodiscard]] std::string Open(const std::string& path);
  // Writes all of `bytes`: 0, or the failure number.
  [[nodiscard]] int Write(std::span<const std::uint8_t> bytes);
  // Puts the complete output at its name. Returns what is wrong, as a
  // message, or an empty string.
  [[nodiscard]] std::string Finish();
  // Gives up the output: what stood at its name stays.
  void Abandon();
  [[nodiscard]] const std::string& Path() const { return path_; }

 private:
  std::string path_;
  host::files::Directory directory_;
  host::files::File file_;
  bool standardOutput_ = false;
  bool open_ = false;
};

// The output as a Sink for the library's writer: a refused write is its
// failure number.
class OutputFileSink final : public zub::Sink {
 public:
  explicit OutputFileSink(OutputFile& out) : out_(out) {}
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override {
    const int failure = out_.Write(bytes);
    return failure == 0 ? zub::Status{} : zub::Status::Fail(zub::Operation::Write, failure);
  }

 private:
  OutputFile& out_;
};

// Whether `output` is the same file as one of `inputs` (the same device and
// number, whatever path reaches it, hard links and symbolic links alike):
// the input it is, or an empty string. "-" is none.
[[nodiscard]] std::string SameFileAsInput(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace zubtool
