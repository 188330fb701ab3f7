// An entry's data as a stream that decodes as it is read: the decode runs in
// a thread of its own and hands its output over through a small bounded
// buffer, so that memory stays the same whatever the entry's size.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "archive.h"

namespace zubpy {

class EntryStream {
 public:
  // The bytes that may wait between the decode and the reader.
  static constexpr std::size_t kHandOver = 1 << 20;

  EntryStream(std::shared_ptr<Archive> archive, std::size_t index);
  ~EntryStream();
  EntryStream(const EntryStream&) = delete;
  EntryStream& operator=(const EntryStream&) = delete;

  // Up to `size` bytes (all that remain when negative); empty at the end.
  // At the end of a damaged entry's data raises BadZubFile unless `keep`;
  // a failed read of the archive raises OSError (or the file object's own
  // exception). The GIL is released while waiting.
  [[nodiscard]] pybind11::bytes Read(std::int64_t size, bool keep);
  // Stops the decode and waits for its thread.
  void Close();
  [[nodiscard]] bool Closed() const { return closed_; }
  // Bytes handed to the reader so far.
  [[nodiscard]] std::int64_t Position() const { return position_; }

 private:
  class HandOverSink;
  void Run();

  std::shared_ptr<Archive> archive_;
  std::size_t index_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string buffer_;        // decoded, not yet read
  bool finished_ = false;     // the decode has ended
  bool cancelled_ = false;    // the reader closed the stream
  bool failed_ = false;       // a read of the archive failed
  zub::Verdict judged_ = zub::Verdict::Done;
  bool reported_ = false;     // the verdict was raised once
  bool closed_ = false;
  std::int64_t position_ = 0;
  std::thread worker_;
};

}  // namespace zubpy
