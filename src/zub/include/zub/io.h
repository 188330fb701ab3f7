// Where the library reads archives from and writes decoded bytes to: two
// small interfaces, with implementations over memory. The programs add their
// own over files. Nothing here ends the process or reports anything: a
// failure is a Status the caller turns into its own report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zub {

// The operation that failed, so that a caller can name it.
enum class Operation : std::uint8_t {
  None,   // nothing failed
  Read,   // reading from a Source
  Seek,   // positioning a Source
  Write,  // writing to a Sink
};

// The result of an operation on a Source or Sink: success, or what failed
// with the host's failure number (the old platform's numbers: 5 access
// denied, 101 disk write error, 150 and up device faults, ...).
struct Status {
  Operation Failed = Operation::None;
  int Failure = 0;

  [[nodiscard]] constexpr bool Ok() const { return Failed == Operation::None; }
  [[nodiscard]] static constexpr Status Fail(Operation operation, int failure) { return {operation, failure}; }
};

// Bytes to read at any offset: an archive.
class Source {
 public:
  virtual ~Source() = default;
  // Reads up to `bytes.size()` bytes from `offset` on into `bytes`; `got` is
  // how many arrived (fewer only at the end of the data, 0 past it).
  [[nodiscard]] virtual Status ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) = 0;
};

// Where decoded bytes go, in order.
class Sink {
 public:
  virtual ~Sink() = default;
  // Takes all of `bytes`, or fails.
  [[nodiscard]] virtual Status Write(std::span<const std::uint8_t> bytes) = 0;
};

// A Source over bytes in memory, which it does not own.
class MemorySource final : public Source {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  [[nodiscard]] Status ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// A Sink that keeps every byte in memory.
class MemorySink final : public Sink {
 public:
  [[nodiscard]] Status Write(std::span<const std::uint8_t> bytes) override;
  [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  void Clear() { bytes_.clear(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A Sink that counts bytes and drops them: for testing an archive.
class DiscardSink final : public Sink {
 public:
  [[nodiscard]] Status Write(std::span<const std::uint8_t> bytes) override {
    count_ += static_cast<std::int64_t>(bytes.size());
    return {};
  }
  [[nodiscard]] std::int64_t Count() const { return count_; }

 private:
  std::int64_t count_ = 0;
};

}  // namespace zub
