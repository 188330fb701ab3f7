/*
 * Keeps decoded blocks within a byte bound shared with reservations. order_ owns the items and
 * index_ points into it, so both change together with blockBytes_. Only blocks can be evicted;
 * reserved bytes stay until Release.
 */
#include "zubmount/block_cache.h"

namespace zubmount {

Block BlockCache::Find(std::uint64_t entry, std::int64_t index) {
  const auto found = index_.find({entry, index});
  if (found == index_.end()) return nullptr;
  // Splicing moves the node without invalidating the iterator held in index_.
  order_.splice(order_.begin(), order_, found->second);
  return found->second->Bytes;
}

void BlockCache::PutOutUntil(std::size_t room) {
  while (!order_.empty() && blockBytes_ + reserved_ + room > bound_) {
    const Item& last = order_.back();
    blockBytes_ -= last.Bytes->size();
    // Must come before pop_back, because `last` refers into that node.
    index_.erase(last.Where);
    order_.pop_back();
  }
}

void BlockCache::Put(std::uint64_t entry, std::int64_t index, Block block) {
  const auto found = index_.find({entry, index});
  if (found != index_.end()) {
    blockBytes_ -= found->second->Bytes->size();
    order_.erase(found->second);
    index_.erase(found);
  }
  if (block->size() + reserved_ > bound_) return;  // a block larger than the bound is not kept
  PutOutUntil(block->size());
  blockBytes_ += block->size();
  order_.push_front({{entry, index}, std::move(block)});
  index_[{entry, index}] = order_.begin();
}

bool BlockCache::Reserve(std::size_t bytes) {
  if (reserved_ + bytes > bound_) return false;
  PutOutUntil(bytes);
  reserved_ += bytes;
  return true;
}

// Clamped at zero, since the unsigned count would otherwise wrap.
void BlockCache::Release(std::size_t bytes) { reserved_ -= bytes < reserved_ ? bytes : reserved_; }

}  // namespace zubmount
