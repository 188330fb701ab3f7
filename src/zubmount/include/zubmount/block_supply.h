// Fresh blocks for a whole decode, made ready by a second thread ahead of
// the decoder: their pages are touched there, so that the decoding thread
// does not stop at the first touch of every page of the decoded data.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zubmount {

using FreshBlock = std::shared_ptr<std::vector<std::uint8_t>>;

class BlockSupply {
 public:
  // `count` blocks of `bytes` bytes each (their size() is `bytes`), at most
  // `ahead` of them made and not yet taken.
  BlockSupply(std::size_t bytes, std::size_t count, std::size_t ahead);
  ~BlockSupply();
  BlockSupply(const BlockSupply&) = delete;
  BlockSupply& operator=(const BlockSupply&) = delete;

  // The next block: a ready one, or, when none is ready, one made here
  // rather than waited for.
  [[nodiscard]] FreshBlock Next();
  // No more blocks are made ahead (those ready are dropped); Next still
  // gives one, made there.
  void Stop();

 private:
  void Make();

  std::size_t bytes_;
  std::size_t ahead_;
  std::mutex lock_;
  std::condition_variable taken_;
  std::deque<FreshBlock> ready_;
  std::size_t left_;  // blocks still to be made, by either thread
  bool stop_ = false;
  std::thread maker_;
};

}  // namespace zubmount
