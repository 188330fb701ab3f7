// One entry's data, decoded or copied, and the verdict on it: the one place
// where the method, the decode or copy and the verdict meet.
#pragma once

#include <cstdint>
#include <span>

#include "zub/decoder.h"
#include "zub/entry_header.h"
#include "zub/io.h"
#include "zub/progress.h"
#include "zub/verdict.h"

namespace zub {

// The size of the block a stored entry is copied through.
inline constexpr std::int32_t kCopyBufferSize = 44960;

struct CopyResult {
  std::int64_t Copied = 0;  // bytes written to the output
  int Blocks = 0;           // blocks read and written, at most 44960 bytes each
  bool Complete = false;    // all OriginalSize bytes were there
  Status Failure;           // a read or write that failed and ended the copy
};

// Copies the `originalSize` bytes of a stored entry from `dataOffset` of the
// archive into `output`, through `buffer` (kCopyBufferSize bytes). Stops at
// the first read that comes back short (the archive ends inside the entry),
// after writing what arrived, and at the first failure. A size of 0 or less
// copies nothing. Between blocks (not after the last) `progress` is given a
// pause, so that a long copy can be stopped soon after a break.
[[nodiscard]] CopyResult CopyStored(Source& archive, std::int64_t dataOffset, std::int32_t originalSize, Sink& output,
                                    std::span<std::uint8_t, kCopyBufferSize> buffer, Progress& progress);

struct EntryResult {
  Verdict Judged = Verdict::Done;
  std::int64_t Count = 0;  // bytes given to the output
  std::uint16_t Crc = 0;   // their CRC-16 (LZW13 entries; stored ones under StoredCheck::Crc)
  Status Failure;          // a read or write that failed: no verdict
};

// How a stored entry is judged. The header's CRC-16 is the CRC-16 of the
// original file for both methods, and every caller checks it by default;
// only unzub's extraction keeps the original tool's rule, which checks it for
// LZW13 entries alone.
enum class StoredCheck {
  Crc,       // the copied bytes' CRC-16 against the header's: a mismatch is CrcError
  Faithful,  // no CRC-16 for a stored entry: the original extraction's rule
};

// A Sink that passes every byte on to another and keeps their CRC-16.
class CrcSink final : public Sink {
 public:
  explicit CrcSink(Sink& next) : next_(next) {}
  [[nodiscard]] Status Write(std::span<const std::uint8_t> bytes) override;
  [[nodiscard]] std::uint16_t Crc() const { return crc_; }

 private:
  Sink& next_;
  std::uint16_t crc_ = 0;
};

// Decodes (LZW13) or copies (stored) the entry whose header is `header` and
// whose data starts at `dataOffset` of `archive` into `output`, and judges
// it. An unknown method gives nothing to the output. The decoder lends its
// tables and, for a stored entry, its copy block. `stored` says whether a
// stored entry's CRC-16 is checked as well (see StoredCheck). A read or
// write that fails ends it with Failure set (no verdict then).
[[nodiscard]] EntryResult DecodeEntry(Source& archive, std::int64_t dataOffset, const EntryHeader& header,
                                      Sink& output, Lzw13Decoder& decoder, Progress& progress,
                                      StoredCheck stored = StoredCheck::Crc);

// The same without a progress hook.
[[nodiscard]] EntryResult DecodeEntry(Source& archive, std::int64_t dataOffset, const EntryHeader& header,
                                      Sink& output, Lzw13Decoder& decoder, StoredCheck stored = StoredCheck::Crc);

// The same with a decoder of its own, made for this call (about 330 KB):
// for a caller that decodes an entry now and then.
[[nodiscard]] EntryResult DecodeEntry(Source& archive, std::int64_t dataOffset, const EntryHeader& header,
                                      Sink& output, StoredCheck stored = StoredCheck::Crc);

}  // namespace zub
