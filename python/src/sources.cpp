#include "sources.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace py = pybind11;

namespace zubpy {

namespace {
// A failure number for the library's Status: the library only tells success
// from failure here; the errno travels beside it.
constexpr int kReadFailed = 5;
}  // namespace

bool PathSource::Open(const std::string& path) {
  errno = 0;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    lastErrno_ = errno != 0 ? errno : ENOENT;
    return false;
  }
  return true;
}

PathSource::~PathSource() {
  if (file_ != nullptr) std::fclose(file_);
}

zub::Status PathSource::ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) {
  got = 0;
  const std::lock_guard<std::mutex> lock(mutex_);
  // No archive offset lies beyond what a long holds on any host (the format
  // addresses at most 2^31 - 1 bytes); beyond that there is nothing to read.
  if (offset < 0 || offset > std::numeric_limits<std::int32_t>::max()) return {};
  errno = 0;
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
    lastErrno_ = errno != 0 ? errno : EIO;
    return zub::Status::Fail(zub::Operation::Seek, kReadFailed);
  }
  errno = 0;
  got = std::fread(bytes.data(), 1, bytes.size(), file_);
  if (got < bytes.size() && std::ferror(file_) != 0) {
    lastErrno_ = errno != 0 ? errno : EIO;
    std::clearerr(file_);
    return zub::Status::Fail(zub::Operation::Read, kReadFailed);
  }
  return {};
}

PyObjectSource::~PyObjectSource() {
  // The object may be dropped from a thread without the GIL.
  const py::gil_scoped_acquire gil;
  file_ = py::object();
  pending_ = nullptr;
}

zub::Status PyObjectSource::ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) {
  got = 0;
  const std::lock_guard<std::mutex> lock(mutex_);
  const py::gil_scoped_acquire gil;
  try {
    file_.attr("seek")(offset);
    while (got < bytes.size()) {
      const py::object chunk = file_.attr("read")(bytes.size() - got);
      if (chunk.is_none()) break;  // a non-blocking stream with nothing ready
      if (!PyBytes_Check(chunk.ptr()) && !PyByteArray_Check(chunk.ptr())) {
        throw py::type_error("the archive's file object must be opened in binary mode (read() gave no bytes)");
      }
      const std::string_view data = PyBytes_Check(chunk.ptr())
                                        ? std::string_view(PyBytes_AS_STRING(chunk.ptr()),
                                                           static_cast<std::size_t>(PyBytes_GET_SIZE(chunk.ptr())))
                                        : std::string_view(PyByteArray_AS_STRING(chunk.ptr()),
                                                           static_cast<std::size_t>(PyByteArray_GET_SIZE(chunk.ptr())));
      if (data.empty()) break;
      const std::size_t n = std::min(data.size(), bytes.size() - got);
      std::memcpy(bytes.data() + got, data.data(), n);
      got += n;
    }
  } catch (py::error_already_set&) {
    pending_ = std::current_exception();
    return zub::Status::Fail(zub::Operation::Read, kReadFailed);
  } catch (py::builtin_exception&) {
    pending_ = std::current_exception();
    return zub::Status::Fail(zub::Operation::Read, kReadFailed);
  }
  return {};
}

void PyObjectSource::RethrowPending() {
  std::exception_ptr p;
  {
    // The mutex is never waited for with the GIL held.
    const py::gil_scoped_release release;
    const std::lock_guard<std::mutex> lock(mutex_);
    std::swap(p, pending_);
  }
  if (p != nullptr) std::rethrow_exception(p);
}

}  // namespace zubpy
