/*
 * Judges bytes by parsing a header, testing its fields and probing for its last data byte.
 * Recognize chains that test from entry to entry, while FindPlausibleHeader tries it at successive
 * offsets and wants a second sound header or the exact end as confirmation. A false from the test
 * may also be a failed read, so both look at the Status before going on.
 */
#include "zub/recognize.h"

#include <array>

#include "zub/names.h"
#include "zub/verdict.h"
#include "zub/walk.h"

namespace zub {

bool PlausibleHeader(const EntryHeader& header, bool dataPresent) {
  if (header.Method != kMethodStored && header.Method != kMethodLzw13) return false;
  // A null host rule leaves out the names a host refuses, so the answer does not depend on the
  // platform.
  if (header.NameLength > kMaxNameLength || !IsExtractableName(header.Name, nullptr)) return false;
  if (header.OriginalSize < 0 || header.CompressedSize < 0) return false;
  if (header.Method == kMethodStored && header.CompressedSize != header.OriginalSize) return false;
  return dataPresent;
}

bool PlausibleAt(Source& source, std::int64_t offset, EntryHeader& header, Status& status) {
  std::array<std::uint8_t, kHeaderSize> bytes{};
  if (offset < 0 || !ReadWhole(source, offset, bytes, status)) return false;
  header = ParseHeader(bytes);
  bool present = true;
  // One byte stands for all the data: a header at 0 with 10 data bytes probes offset 43. A
  // negative size skips the probe and is rejected by PlausibleHeader.
  if (header.CompressedSize > 0) {
    std::array<std::uint8_t, 1> last{};
    std::size_t got = 0;
    status = source.ReadAt(offset + kHeaderSize + header.CompressedSize - 1, last, got);
    if (!status.Ok()) return false;
    present = got == 1;
  }
  return PlausibleHeader(header, present);
}

std::int64_t FindPlausibleHeader(Source& source, std::int64_t from, Status& status) {
  status = {};
  std::array<std::uint8_t, kHeaderSize> bytes{};
  for (std::int64_t offset = from < 0 ? 0 : from;; ++offset) {
    // Fewer than 34 bytes left: no header can start here or later.
    if (!ReadWhole(source, offset, bytes, status)) return -1;
    // The cheap tests first: most offsets fail on the method byte or the
    // name length.
    if (bytes[3] > kMethodLzw13 || bytes[21] > kMaxNameLength) continue;
    EntryHeader header;
    if (!PlausibleAt(source, offset, header, status)) {
      if (!status.Ok()) return -1;
      continue;
    }
    const std::int64_t next = offset + kHeaderSize + header.CompressedSize;
    EntryHeader after;
    if (PlausibleAt(source, next, after, status)) return offset;
    if (!status.Ok()) return -1;
    std::array<std::uint8_t, 1> byte{};
    std::size_t got = 0;
    status = source.ReadAt(next, byte, got);
    if (!status.Ok()) return -1;
    // The entry's last byte is known to be there, so nothing at `next` means the source ends
    // exactly here.
    if (got == 0) return offset;
  }
}

RecognitionResult Recognize(Source& source) {
  RecognitionResult result;
  std::int64_t offset = 0;
  for (;;) {
    EntryHeader header;
    Status status;
    if (PlausibleAt(source, offset, header, status)) {
      ++result.Entries;
      // Plausible sizes are never negative, so each step is at least 34 bytes and the loop must
      // end.
      offset += kHeaderSize + std::int64_t{header.CompressedSize};
      continue;
    }
    result.StopOffset = offset;
    if (!status.Ok()) {
      result.Failure = status;
      return result;
    }
    // The end exactly, or something else there.
    std::array<std::uint8_t, 1> next{};
    std::size_t got = 0;
    result.Failure = source.ReadAt(offset, next, got);
    // An empty source also ends exactly at its stop offset, so the entry count is tested first.
    if (result.Entries == 0) {
      result.Verdict = Recognition::NotArchive;
    } else {
      result.Verdict = got == 0 ? Recognition::Archive : Recognition::PossiblyDamaged;
    }
    return result;
  }
}

}  // namespace zub
