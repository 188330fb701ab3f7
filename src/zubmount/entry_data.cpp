#include "zubmount/entry_data.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "zub/entry.h"
#include "zub/progress.h"
#include "zubmount/block_supply.h"

namespace zubmount {

namespace {

// A decode's output only counted: what a stored entry's judging copies.
class NoSink final : public zub::Sink {
 public:
  zub::Status Write(std::span<const std::uint8_t>) override { return {}; }
};

// The status a sink ends a decode with once it has what it wanted; never a
// failure of the archive.
constexpr int kEnough = -1;

// What a checkpoint is taken to hold before any is seen: a full table of
// 8992 entries of a few bytes each, and more.
constexpr std::size_t kCheckpointGuess = std::size_t{64} << 10;

}  // namespace

// Where checkpoints go: one every CheckpointEvery bytes, counted against the
// cache's bound (none once the bound is reached).
class Checkpoints final : public zub::CheckpointTaker {
 public:
  Checkpoints(EntryData& entry, Reading& reading) : entry_(entry), reading_(reading) {}
  std::int64_t NextWanted() override {
    if (entry_.checkpoints_.empty()) return 0;
    return entry_.checkpoints_.rbegin()->first + reading_.CheckpointEvery;
  }
  void Take(zub::DecoderCheckpoint&& checkpoint) override {
    if (!entry_.checkpoints_.empty() && checkpoint.Offset() <= entry_.checkpoints_.rbegin()->first) return;
    const std::size_t bytes = checkpoint.HeldBytes();
    if (!reading_.Cache.Reserve(bytes)) return;
    entry_.counted_ = &reading_.Cache;
    entry_.checkpointBytes_ += bytes;
    entry_.checkpoints_.emplace(checkpoint.Offset(), std::move(checkpoint));
  }

 private:
  EntryData& entry_;
  Reading& reading_;
};

// Takes a decode's output from offset `start` on and keeps it in the cache
// as whole blocks (and the data's last, short block); a block that began
// before `start` is not kept. With a stop block, it ends the decode once the
// block `wanted` is kept and the block that holds the next checkpoint after
// `start` is complete, so that reading on from there needs no decode from
// an earlier checkpoint.
// A whole decode (the judging one, with a supply of blocks) keeps the data's
// start rather than its end when the entry is larger than the cache: a
// reader goes from the start and finds it there, and what did not fit is
// decoded again from checkpoints as it is read, each stretch once. It stops
// keeping blocks while it would still push out blocks of its own, and leaves
// room for the checkpoints still to come.
class SegmentSink final : public zub::Sink {
 public:
  SegmentSink(EntryData& entry, Reading& reading, std::int64_t start, std::int64_t wanted, bool stops,
              BlockSupply* supply = nullptr)
      : entry_(entry), reading_(reading), at_(start), start_(start), wanted_(wanted), stops_(stops), supply_(supply) {}

  zub::Status Write(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const std::int64_t inBlock = at_ % kBlockSize;
      const auto take = static_cast<std::size_t>(std::min<std::int64_t>(kBlockSize - inBlock, static_cast<std::int64_t>(bytes.size())));
      if (!block_ && !full_ && at_ - inBlock >= start_ && supply_ != nullptr && !Room()) {
        full_ = true;
        supply_->Stop();
      }
      const bool kept = at_ - inBlock >= start_ && !full_;
      if (kept) {
        if (!block_) {
          block_ = supply_ != nullptr ? supply_->Next()
                                      : std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(kBlockSize));
          filled_ = 0;
        }
        std::memcpy(block_->data() + filled_, bytes.data(), take);
        filled_ += take;
      }
      at_ += static_cast<std::int64_t>(take);
      bytes = bytes.subspan(take);
      if (at_ % kBlockSize == 0) {
        if (kept) Keep();
        if (stops_ && Enough()) return zub::Status::Fail(zub::Operation::Write, kEnough);
      }
    }
    return {};
  }
  // The decode ended by itself: the data's last block is kept, short.
  void End() {
    if (block_ && filled_ > 0) Keep();
  }
  [[nodiscard]] Block Wanted() const { return wantedBlock_; }

 private:
  void Keep() {
    const std::int64_t index = (at_ - 1) / kBlockSize;
    block_->resize(filled_);
    Block done = std::move(block_);
    block_.reset();
    if (index == wanted_) wantedBlock_ = done;
    keptBytes_ += done->size();
    reading_.Cache.Put(entry_.id_, index, std::move(done));
  }
  // Whether one more block of a whole decode fits beside the blocks it kept
  // and the checkpoints taken and to come (each counted at the largest of
  // kCheckpointGuess and the largest one taken).
  [[nodiscard]] bool Room() const {
    std::size_t guess = kCheckpointGuess;
    for (const auto& [at, checkpoint] : entry_.checkpoints_) guess = std::max(guess, checkpoint.HeldBytes());
    const std::int64_t left = std::max<std::int64_t>(entry_.Size(false) - at_, 0);
    const auto coming = static_cast<std::size_t>(left / reading_.CheckpointEvery + 1) * guess;
    const BlockCache& cache = reading_.Cache;
    return keptBytes_ + static_cast<std::size_t>(kBlockSize) + cache.Reserved() + coming <= cache.Bound();
  }
  [[nodiscard]] bool Enough() const {
    if (at_ <= wanted_ * kBlockSize) return false;
    const auto next = entry_.checkpoints_.upper_bound(start_);
    return next != entry_.checkpoints_.end() && at_ >= next->first;
  }

  EntryData& entry_;
  Reading& reading_;
  std::int64_t at_;
  std::int64_t start_;
  std::int64_t wanted_;
  bool stops_;
  BlockSupply* supply_;
  std::shared_ptr<std::vector<std::uint8_t>> block_;
  std::size_t filled_ = 0;     // bytes of block_ written
  std::size_t keptBytes_ = 0;  // bytes of the blocks kept by this decode
  bool full_ = false;          // a whole decode keeps no more blocks
  Block wantedBlock_;
};

EntryData::~EntryData() {
  if (counted_ != nullptr) counted_->Release(checkpointBytes_);
}

std::int64_t EntryData::Size(bool recovered) const {
  if (judged_ && recovered) return count_;
  if (header_.Method != zub::kMethodStored && header_.Method != zub::kMethodLzw13) return 0;
  return std::max<std::int32_t>(header_.OriginalSize, 0);
}

bool EntryData::Judge(zub::Source& archive, Reading& reading, zub::Status& failure) {
  if (judged_) return true;
  zub::NoProgress quiet;
  if (header_.Method == zub::kMethodLzw13) {
    Checkpoints taker(*this, reading);
    // The whole data goes through fresh blocks: a second thread makes them
    // ready a few ahead, for an entry of more than a few blocks (a small
    // one's are made as they are needed, with no thread).
    constexpr std::size_t kAhead = 8;
    const auto blocks = static_cast<std::size_t>((Size(false) + kBlockSize - 1) / kBlockSize);
    BlockSupply supply(static_cast<std::size_t>(kBlockSize), blocks > kAhead ? blocks : 0, kAhead);
    SegmentSink sink(*this, reading, 0, -1, false, &supply);
    const zub::DecodeResult r =
        reading.Decoder.Decode(archive, dataOffset_, sink, header_.OriginalSize, header_.Key, quiet, taker);
    if (!r.Failure.Ok()) {
      failure = r.Failure;
      return false;
    }
    sink.End();
    verdict_ = zub::CodedVerdict(header_, r.Damaged, r.Count, r.Crc);
    count_ = r.Count;
  } else {
    NoSink none;
    const zub::EntryResult r = zub::DecodeEntry(archive, dataOffset_, header_, none, reading.Decoder, quiet);
    if (!r.Failure.Ok()) {
      failure = r.Failure;
      return false;
    }
    verdict_ = r.Judged;
    count_ = r.Count;
  }
  judged_ = true;
  return true;
}

Block EntryData::DecodeSegment(zub::Source& archive, Reading& reading, std::int64_t block) {
  zub::NoProgress quiet;
  Checkpoints taker(*this, reading);
  const std::int64_t from = block * kBlockSize;
  auto at = checkpoints_.upper_bound(from);
  zub::DecodeResult r;
  std::int64_t start = 0;
  std::unique_ptr<SegmentSink> sink;
  if (at == checkpoints_.begin()) {
    sink = std::make_unique<SegmentSink>(*this, reading, 0, block, true);
    r = reading.Decoder.Decode(archive, dataOffset_, *sink, header_.OriginalSize, header_.Key, quiet, taker);
  } else {
    --at;
    start = at->first;
    sink = std::make_unique<SegmentSink>(*this, reading, start, block, true);
    r = reading.Decoder.Resume(archive, at->second, *sink, quiet, &taker);
  }
  const bool stopped = r.Failure.Failed == zub::Operation::Write && r.Failure.Failure == kEnough;
  if (!r.Failure.Ok() && !stopped) return nullptr;
  if (!stopped) sink->End();
  return sink->Wanted();
}

std::int64_t EntryData::Read(zub::Source& archive, Reading& reading, std::int64_t offset, std::span<std::uint8_t> out) {
  zub::Status failure;
  if (!Judge(archive, reading, failure)) return -EIO;
  if (verdict_ != zub::Verdict::Done && !reading.Recover) return -EIO;
  if (offset < 0) return -EINVAL;
  if (offset >= count_ || out.empty()) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), count_ - offset));
  if (header_.Method == zub::kMethodStored) {
    std::size_t done = 0;
    while (done < n) {
      std::size_t got = 0;
      const zub::Status s = archive.ReadAt(dataOffset_ + offset + static_cast<std::int64_t>(done), out.subspan(done, n - done), got);
      if (!s.Ok()) return -EIO;
      if (got == 0) break;
      done += got;
    }
    return static_cast<std::int64_t>(done);
  }
  std::size_t done = 0;
  while (done < n) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    const std::int64_t index = at / kBlockSize;
    Block block = reading.Cache.Find(id_, index);
    if (!block) {
      block = DecodeSegment(archive, reading, index);
      if (!block) return done > 0 ? static_cast<std::int64_t>(done) : -EIO;
    }
    const std::int64_t inBlock = at - index * kBlockSize;
    if (inBlock >= static_cast<std::int64_t>(block->size())) break;
    const auto take = std::min<std::size_t>(n - done, block->size() - static_cast<std::size_t>(inBlock));
    std::memcpy(out.data() + done, block->data() + inBlock, take);
    done += take;
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace zubmount
