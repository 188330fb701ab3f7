/*
 * Runs one entry's decode in a worker thread started by the constructor and passes the bytes to
 * the reader through a bounded buffer. The sink waits while the buffer is full, and Read waits
 * while it is empty and the decode runs; both share one mutex and one condition variable. When the
 * decode ends, Run publishes its outcome, which Read turns into an exception once the buffer is
 * drained. Close and the destructor cancel the decode and join the thread.
 */
#include "stream.h"

#include <algorithm>

#include "zub/decoder.h"
#include "zub/entry.h"
#include "zub/names.h"
#include "zub/progress.h"

namespace py = pybind11;

namespace zubpy {

// Waits while the hand-over buffer is full; a closed stream refuses the
// write, which ends the decode.
class EntryStream::HandOverSink final : public zub::Sink {
 public:
  explicit HandOverSink(EntryStream& stream) : stream_(stream) {}
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override {
    std::unique_lock<std::mutex> lock(stream_.mutex_);
    while (!bytes.empty()) {
      stream_.changed_.wait(lock, [this] { return stream_.cancelled_ || stream_.buffer_.size() < kHandOver; });
      if (stream_.cancelled_) return zub::Status::Fail(zub::Operation::Write, 0);
      // A write larger than the free room goes over in parts: with 1,000,000 bytes waiting, a
      // write of 100,000 appends 48,576 and waits for the reader before the other 51,424.
      const std::size_t n = std::min(bytes.size(), kHandOver - stream_.buffer_.size());
      stream_.buffer_.append(reinterpret_cast<const char*>(bytes.data()), n);
      bytes = bytes.subspan(n);
      stream_.changed_.notify_all();
    }
    return {};
  }

 private:
  EntryStream& stream_;
};

EntryStream::EntryStream(std::shared_ptr<Archive> archive, std::size_t index)
    : archive_(std::move(archive)), index_(index) {
  // A bad index throws here, before the thread exists, so Run can index unchecked.
  static_cast<void>(archive_->Entries().at(index_));
  buffer_.reserve(kHandOver);
  worker_ = std::thread([this] { Run(); });
}

EntryStream::~EntryStream() {
  if (worker_.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
    // The decode may be waiting for the GIL to read a file object.
    if (PyGILState_Check() != 0) {
      const py::gil_scoped_release release;
      worker_.join();
    } else {
      worker_.join();
    }
  }
}

void EntryStream::Run() {
  const Entry& entry = archive_->Entries()[index_];
  zub::Lzw13Decoder decoder;
  zub::NoProgress quiet;
  HandOverSink sink(*this);
  const zub::EntryResult result =
      zub::DecodeEntry(archive_->Source(), entry.DataOffset, entry.Header, sink, decoder, quiet,
                       zub::StoredCheck::Crc);  // as read() and test() judge
  // The outcome is set under one lock, so a reader that sees finished_ also sees the verdict.
  const std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  // A write refused by cancellation is not counted as a failure to read the archive.
  failed_ = result.Failure.Failed == zub::Operation::Read || result.Failure.Failed == zub::Operation::Seek;
  judged_ = result.Judged;
  changed_.notify_all();
}

py::bytes EntryStream::Read(std::int64_t size, bool keep) {
  if (closed_) throw py::value_error("I/O operation on closed stream");
  std::string out;
  bool atEnd = false;
  bool failed = false;
  zub::Verdict judged = zub::Verdict::Done;
  {
    // Declared before the lock, so the mutex is released before the GIL is taken again.
    const py::gil_scoped_release release;
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t want = size < 0 ? SIZE_MAX : static_cast<std::size_t>(size);
    while (out.size() < want) {
      changed_.wait(lock, [this] { return finished_ || !buffer_.empty(); });
      const std::size_t n = std::min(want - out.size(), buffer_.size());
      out.append(buffer_, 0, n);
      buffer_.erase(0, n);
      changed_.notify_all();
      // Tested after taking bytes, so the call that takes the last ones can already note the end.
      if (buffer_.empty() && finished_) {
        atEnd = true;
        break;
      }
      // A sized read returns what it has once something came.
      if (size >= 0 && !out.empty()) break;
    }
    failed = failed_;
    judged = judged_;
  }
  position_ += static_cast<std::int64_t>(out.size());
  if (atEnd && failed) {
    failed_ = false;
    archive_->RaiseReadFailure();
  }
  // Remaining data is returned first; the verdict is raised by a later call that gets nothing, and
  // only once.
  if (atEnd && out.empty() && judged != zub::Verdict::Done && !keep && !reported_) {
    reported_ = true;
    RaiseBadZubFile(zub::NameToUtf8(archive_->Entries()[index_].Header.Name) + ": " +
                    std::string(zub::VerdictWord(judged)));
  }
  return py::bytes(out);
}

void EntryStream::Close() {
  if (closed_) return;
  closed_ = true;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a sink about to wait cannot miss the wake-up.
    cancelled_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) {
    const py::gil_scoped_release release;
    worker_.join();
  }
}

}  // namespace zubpy
