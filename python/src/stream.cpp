#include "stream.h"

#include <algorithm>
#include <array>

#include "zub/names.h"
#include "zub/verdict.h"

namespace py = pybind11;

namespace zubpy {

EntryStream::EntryStream(std::shared_ptr<Archive> archive, std::size_t index)
    : archive_(std::move(archive)), index_(index) {
  const Entry& entry = archive_->Entries().at(index_);
  // A stored entry's CRC-16 is checked, as read() and test() check it.
  reader_.emplace(archive_->Source(), entry.DataOffset, entry.Header, zub::StoredCheck::Crc);
}

zub::Status EntryStream::PullInto(std::span<std::uint8_t> out, std::size_t& filled) {
  filled = 0;
  if (ahead_ && !out.empty()) {
    out[filled++] = *ahead_;
    ahead_.reset();
  }
  while (filled < out.size()) {
    std::size_t got = 0;
    const zub::Status status = reader_->Read(out.subspan(filled), got);
    filled += got;
    if (!status.Ok()) return status;
    if (got == 0) return {};
  }
  if (!ahead_ && !reader_->Finished()) {
    std::uint8_t next = 0;
    std::size_t got = 0;
    const zub::Status status = reader_->Read(std::span<std::uint8_t>(&next, 1), got);
    if (got == 1) ahead_ = next;
    return status;
  }
  return {};
}

// The most bytes the entry's data can still come to, and one more: its
// stated size, and for a damaged LZW13 entry the 1 MiB the decoder may go
// past it, less what was handed out.
std::size_t EntryStream::MostLeft() const {
  const zub::EntryHeader& header = archive_->Entries()[index_].Header;
  const std::int64_t most = std::int64_t{std::max<std::int32_t>(header.OriginalSize, 0)} + (std::int64_t{1} << 20) + 1;
  return static_cast<std::size_t>(std::max<std::int64_t>(most - position_, 0));
}

py::bytes EntryStream::Read(std::int64_t size, bool keep) {
  if (closed_) throw py::value_error("I/O operation on closed stream");
  zub::Status status;
  bool atEnd = false;
  zub::Verdict judged = zub::Verdict::Done;
  // The read decodes straight into the bytes object it returns, made at the
  // size asked for but no larger than the data can still come to (all of
  // that and a byte more for a read to the end, which therefore ends with
  // the data) and cut to what arrived.
  const std::size_t most = MostLeft();
  const std::size_t want = size < 0 ? most : std::min(static_cast<std::size_t>(size), most);
  PyObject* made = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(want));
  if (made == nullptr) throw py::error_already_set();
  py::object block = py::reinterpret_steal<py::object>(made);
  std::size_t filled = 0;
  {
    const py::gil_scoped_release release;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!closed_) {
      auto* into = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(block.ptr()));
      status = PullInto(std::span<std::uint8_t>(into, want), filled);
      atEnd = !ahead_ && reader_->Finished();
      judged = reader_->Result().Judged;
    }
  }
  if (!status.Ok()) archive_->RaiseReadFailure();
  if (atEnd && judged != zub::Verdict::Done && !keep && !reported_) {
    reported_ = true;
    RaiseBadZubFile(zub::NameToUtf8(archive_->Entries()[index_].Header.Name) + ": " +
                    std::string(zub::VerdictWord(judged)));
  }
  if (filled != want) {
    PyObject* resized = block.release().ptr();
    if (_PyBytes_Resize(&resized, static_cast<Py_ssize_t>(filled)) != 0) throw py::error_already_set();
    block = py::reinterpret_steal<py::object>(resized);
  }
  position_ += static_cast<std::int64_t>(filled);
  return py::reinterpret_steal<py::bytes>(block.release());
}

void EntryStream::Close() {
  if (closed_) return;
  const py::gil_scoped_release release;
  const std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  reader_.reset();
}

}  // namespace zubpy
