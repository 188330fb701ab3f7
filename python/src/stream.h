// An entry's data as a stream that decodes as it is read: each read pulls
// the bytes it returns from the library's EntryReader, in the calling
// thread, so that memory stays the same whatever the entry's size and no
// thread stands behind the stream (it can be used in a child after
// os.fork(), and dropping it half read costs nothing).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "archive.h"
#include "zub/entry_reader.h"

namespace zubpy {

class EntryStream {
 public:
  EntryStream(std::shared_ptr<Archive> archive, std::size_t index);
  EntryStream(const EntryStream&) = delete;
  EntryStream& operator=(const EntryStream&) = delete;

  // Up to `size` bytes (all that remain when negative); empty at the end.
  // The read that reaches the end of a damaged entry's data, the one that
  // delivers its last bytes, raises BadZubFile naming the entry's status
  // instead of returning them, unless `keep`; a failed read of the archive
  // raises OSError (or the file object's own exception). The GIL is
  // released while decoding.
  [[nodiscard]] pybind11::bytes Read(std::int64_t size, bool keep);
  // Ends the stream; its tables are given back.
  void Close();
  [[nodiscard]] bool Closed() const { return closed_; }
  // Bytes handed to the reader so far.
  [[nodiscard]] std::int64_t Position() const { return position_; }

 private:
  // Pulls up to `out.size()` bytes into `out` (`filled`: how many arrived),
  // and looks one byte ahead once it is full, so that the read delivering
  // the last bytes knows that it does.
  [[nodiscard]] zub::Status PullInto(std::span<std::uint8_t> out, std::size_t& filled);
  // The most bytes the entry can still give, and one more.
  [[nodiscard]] std::size_t MostLeft() const;

  std::shared_ptr<Archive> archive_;
  std::size_t index_;
  // One read at a time: taken without the GIL.
  std::mutex mutex_;
  std::optional<zub::EntryReader> reader_;
  std::optional<std::uint8_t> ahead_;  // a byte pulled to look ahead, not yet returned
  bool reported_ = false;              // the verdict was raised once
  std::atomic<bool> closed_ = false;
  std::int64_t position_ = 0;
};

}  // namespace zubpy
