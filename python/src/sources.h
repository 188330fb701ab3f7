// Where a ZubFile reads its archive from: a file opened by path, or a
// Python binary file object with read and seek.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <span>
#include <string>

#include <pybind11/pybind11.h>

#include "zub/io.h"

namespace zubpy {

// A Source whose failures keep what a Python caller must be told.
class ArchiveSource : public zub::Source {
 public:
  // The errno of the last failed read or seek (0: none, or not an OS failure).
  [[nodiscard]] int LastErrno() const { return lastErrno_; }
  // Raises the Python exception a file object raised during the last failed
  // read, if any; the GIL must be held.
  virtual void RethrowPending() {}
  // Whether reading needs the GIL (a Python file object) or not (a path).
  [[nodiscard]] virtual bool NeedsGil() const = 0;

 protected:
  int lastErrno_ = 0;
};

// An archive file opened by its path. Reads need no GIL; a mutex keeps the
// position and the read of one call together when several threads or
// streams read the same archive.
class PathSource final : public ArchiveSource {
 public:
  // Opens `path` for reading; false with LastErrno set when it cannot.
  [[nodiscard]] bool Open(const std::string& path);
  ~PathSource() override;
  [[nodiscard]] zub::Status ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) override;
  [[nodiscard]] bool NeedsGil() const override { return false; }
  // The descriptor of the open file (-1: none), to know the file by.
  [[nodiscard]] int Descriptor() const { return file_ != nullptr ? ::fileno(file_) : -1; }

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

// A Python binary file object: every read takes the GIL, seeks and reads
// through the object's own methods. A mutex, taken before the GIL, keeps a
// seek and its reads together while the object's read lets other threads
// run. ReadAt is called without the GIL.
class PyObjectSource final : public ArchiveSource {
 public:
  explicit PyObjectSource(pybind11::object file) : file_(std::move(file)) {}
  ~PyObjectSource() override;
  [[nodiscard]] zub::Status ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) override;
  void RethrowPending() override;
  [[nodiscard]] bool NeedsGil() const override { return true; }
  // The file object (GIL held).
  [[nodiscard]] const pybind11::object& Object() const { return file_; }

 private:
  std::mutex mutex_;
  pybind11::object file_;
  std::exception_ptr pending_;
};

}  // namespace zubpy
