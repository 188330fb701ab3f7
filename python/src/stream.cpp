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

zub::Status EntryStream::Pull(std::size_t want, std::string& out) {
  if (ahead_ && out.size() < want) {
    out.push_back(static_cast<char>(*ahead_));
    ahead_.reset();
  }
  std::array<std::uint8_t, 64 * 1024> block{};
  while (out.size() < want) {
    const std::size_t n = std::min(block.size(), want - out.size());
    std::size_t got = 0;
    const zub::Status status = reader_->Read(std::span<std::uint8_t>(block.data(), n), got);
    out.append(reinterpret_cast<const char*>(block.data()), got);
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

py::bytes EntryStream::Read(std::int64_t size, bool keep) {
  if (closed_) throw py::value_error("I/O operation on closed stream");
  std::string out;
  zub::Status status;
  bool atEnd = false;
  zub::Verdict judged = zub::Verdict::Done;
  {
    const py::gil_scoped_release release;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!closed_) {
      status = Pull(size < 0 ? SIZE_MAX : static_cast<std::size_t>(size), out);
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
  position_ += static_cast<std::int64_t>(out.size());
  return py::bytes(out);
}

void EntryStream::Close() {
  if (closed_) return;
  const py::gil_scoped_release release;
  const std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  reader_.reset();
}

}  // namespace zubpy
