/*
 * Hands out zeroed blocks, prepared by a maker thread where possible. Make and Next share ready_
 * and left_ under lock_, and taken_ wakes the maker when a block is taken or Stop is called.
 */
#include "zubmount/block_supply.h"

#include <system_error>

namespace zubmount {

BlockSupply::BlockSupply(std::size_t bytes, std::size_t count, std::size_t ahead)
    : bytes_(bytes), ahead_(ahead == 0 ? 1 : ahead), left_(count) {
  if (count == 0) return;
  try {
    maker_ = std::thread([this] { Make(); });
  } catch (const std::system_error&) {
    // No thread to be had: every block is made as it is taken.
  }
}

BlockSupply::~BlockSupply() { Stop(); }

void BlockSupply::Stop() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  taken_.notify_all();
  // Joined without holding lock_, which Make needs to see stop_ and return. A second Stop finds
  // nothing to join.
  if (maker_.joinable()) maker_.join();
  ready_.clear();
}

void BlockSupply::Make() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    taken_.wait(hold, [this] { return stop_ || left_ == 0 || ready_.size() < ahead_; });
    if (stop_ || left_ == 0) return;
    // Claimed before unlocking, so a block Next makes meanwhile is not counted twice; allocation
    // then runs without blocking Next.
    --left_;
    hold.unlock();
    // Filled with zeros: every page is written once, here.
    auto block = std::make_shared<std::vector<std::uint8_t>>(bytes_);
    hold.lock();
    ready_.push_back(std::move(block));
  }
}

FreshBlock BlockSupply::Next() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!ready_.empty()) {
      FreshBlock block = std::move(ready_.front());
      ready_.pop_front();
      taken_.notify_all();
      return block;
    }
    if (left_ > 0) --left_;
  }
  return std::make_shared<std::vector<std::uint8_t>>(bytes_);
}

}  // namespace zubmount
