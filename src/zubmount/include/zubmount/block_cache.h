// The decoded bytes zubmount keeps: blocks of entries' data, least recently
// used first out, within a bound on the bytes held. The entries' decoder
// checkpoints are counted against the same bound (Reserve), so that the
// memory for data stays within it whatever is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zubmount {

using Block = std::shared_ptr<const std::vector<std::uint8_t>>;

class BlockCache {
 public:
  explicit BlockCache(std::size_t bound) : bound_(bound) {}

  // The block `index` of entry `entry`, or nullptr; a block found becomes
  // the most recently used.
  [[nodiscard]] Block Find(std::uint64_t entry, std::int64_t index);
  // Keeps a block, putting out the least recently used ones while the bytes
  // held would pass the bound.
  void Put(std::uint64_t entry, std::int64_t index, Block block);
  // Counts `bytes` held elsewhere (checkpoints) against the bound, putting
  // out blocks to make room; false, with nothing counted, when even an
  // empty cache would pass the bound with them.
  [[nodiscard]] bool Reserve(std::size_t bytes);
  void Release(std::size_t bytes);

  [[nodiscard]] std::size_t Held() const { return blockBytes_ + reserved_; }
  [[nodiscard]] std::size_t Bound() const { return bound_; }
  // The bytes counted by Reserve.
  [[nodiscard]] std::size_t Reserved() const { return reserved_; }

 private:
  struct Key {
    std::uint64_t Entry;
    std::int64_t Index;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::uint64_t>()(k.Entry * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(k.Index));
    }
  };
  struct Item {
    Key Where;
    Block Bytes;
  };
  void PutOutUntil(std::size_t room);

  std::size_t bound_;
  std::size_t blockBytes_ = 0;
  std::size_t reserved_ = 0;
  std::list<Item> order_;  // most recently used first
  std::unordered_map<Key, std::list<Item>::iterator, KeyHash> index_;
};

}  // namespace zubmount
