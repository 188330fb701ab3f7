// A source over memory whose every read that reaches offset `failFrom`
// fails with the failure number `failure`: for tests of what a failed read
// does to a walk or a decode.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zub/io.h"

namespace zubtest {

class FailingSource final : public zub::Source {
 public:
  FailingSource(const std::vector<std::uint8_t>& bytes, std::int64_t failFrom, int failure)
      : memory_(bytes), failFrom_(failFrom), failure_(failure) {}
  [[nodiscard]] zub::Status ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) override {
    got = 0;
    if (offset + static_cast<std::int64_t>(bytes.size()) > failFrom_) {
      return zub::Status::Fail(zub::Operation::Read, failure_);
    }
    return memory_.ReadAt(offset, bytes, got);
  }

 private:
  zub::MemorySource memory_;
  std::int64_t failFrom_;
  int failure_;
};

}  // namespace zubtest
