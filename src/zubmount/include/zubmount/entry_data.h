// One entry's data as the mount serves it: judged once by a whole decode,
// which leaves decoder checkpoints every few MiB behind it; read at any
// offset afterwards from the block cache, or by a decode resumed at the
// nearest checkpoint at or before the offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "zub/decoder.h"
#include "zub/entry_header.h"
#include "zub/io.h"
#include "zub/verdict.h"
#include "zubmount/block_cache.h"

namespace zubmount {

// The size of a cached block of decoded data.
inline constexpr std::int64_t kBlockSize = 256 * 1024;

// What every entry's reads share: one decoder, the cache, the settings.
struct Reading {
  explicit Reading(std::size_t cacheBytes) : Cache(cacheBytes) {}
  zub::Lzw13Decoder Decoder;
  BlockCache Cache;
  std::int64_t CheckpointEvery = std::int64_t{4} << 20;
  bool Recover = false;  // serve a damaged entry's bytes instead of EIO
};

class EntryData {
 public:
  EntryData(std::uint64_t id, const zub::EntryHeader& header, std::int64_t dataOffset)
      : id_(id), header_(header), dataOffset_(dataOffset) {}
  ~EntryData();
  EntryData(const EntryData&) = delete;
  EntryData& operator=(const EntryData&) = delete;

  [[nodiscard]] const zub::EntryHeader& Header() const { return header_; }
  // What the cache knows the entry's blocks by.
  [[nodiscard]] std::uint64_t Id() const { return id_; }
  // Whether the verdict is known (a whole decode has been made).
  [[nodiscard]] bool Judged() const { return judged_; }
  // The verdict; judges the entry first if it is not yet judged. A read of
  // the archive that fails leaves it unjudged: false, `failure` set.
  [[nodiscard]] bool Judge(zub::Source& archive, Reading& reading, zub::Status& failure);
  [[nodiscard]] zub::Verdict Verdict() const { return verdict_; }
  // The size shown: the header's; with `recovered`, once judged, what the
  // decode gave (a sound entry's are the same).
  [[nodiscard]] std::int64_t Size(bool recovered) const;

  // Reads up to `out.size()` bytes from `offset` on (judging the entry
  // first): the count, or a negative failure number (-EIO for an entry
  // that is not sound, unless reading.Recover, or for a failed read).
  [[nodiscard]] std::int64_t Read(zub::Source& archive, Reading& reading, std::int64_t offset,
                                  std::span<std::uint8_t> out);

 private:
  friend class SegmentSink;
  friend class Checkpoints;
  // Decodes the stretch that holds block `block` from the nearest checkpoint
  // at or before it; the block, or nullptr when the decode failed.
  [[nodiscard]] Block DecodeSegment(zub::Source& archive, Reading& reading, std::int64_t block);

  std::uint64_t id_;
  zub::EntryHeader header_;
  std::int64_t dataOffset_;
  bool judged_ = false;
  zub::Verdict verdict_ = zub::Verdict::Done;
  std::int64_t count_ = 0;
  // The checkpoints by their output offset, and the bytes they hold, which
  // the cache counts against its bound.
  std::map<std::int64_t, zub::DecoderCheckpoint> checkpoints_;
  std::size_t checkpointBytes_ = 0;
  BlockCache* counted_ = nullptr;
};

}  // namespace zubmount
