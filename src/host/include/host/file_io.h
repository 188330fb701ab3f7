// The format library's Source and Sink over open files: a failing read,
// seek or write comes back as a status with the host's failure number; the
// program decides what to make of it.
#pragma once

#include "host/files.h"
#include "zub/io.h"

namespace host {

// Reads an open file at any offset. The file is positioned only where a
// read does not start where the last one ended, so that reading on costs
// no seek; a file just opened stands at 0.
class FileSource final : public zub::Source {
 public:
  explicit FileSource(host::files::File file) : file_(file) {}
  [[nodiscard]] zub::Status ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) override;
  [[nodiscard]] host::files::File File() const { return file_; }

 private:
  host::files::File file_;
  std::int64_t position_ = 0;  // -1: not known
};

// Reads an open file at any offset by positional reads (TryReadAt), which
// move no file position and use no read buffer: several sources over one
// open file may read it from different threads at once.
class SharedFileSource final : public zub::Source {
 public:
  explicit SharedFileSource(host::files::File file) : file_(file) {}
  [[nodiscard]] zub::Status ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) override;

 private:
  host::files::File file_;
};

// Writes to an open file at its position.
class FileSink final : public zub::Sink {
 public:
  explicit FileSink(host::files::File file) : file_(file) {}
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override;

 private:
  host::files::File file_;
};

}  // namespace host
