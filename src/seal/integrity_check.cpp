// The start-up check: the program file's seal, read from the file in pieces.
#include <algorithm>
#include <array>
#include <limits>

#include "seal/integrity.h"
#include "seal/integrity_check.h"
#include "host/files.h"

namespace seal {

namespace {

constexpr std::size_t kChunkSize = 65536;
static_assert(kChunkSize >= kSealHeadSize, "the first chunk holds the head");
// Room in front of each chunk for the bytes a marker that begins in the
// chunk before can have there.
constexpr std::size_t kCarry = kSealMarkerSize - 1;

// The check's buffer: a chunk behind the carried bytes.
std::array<std::uint8_t, kCarry + kChunkSize> gChunk;

// Reads the program file in chunks from its start, each into gChunk behind
// its first kCarry bytes, and calls `take` with the chunk's size and the
// offset of its first byte: a file of some megabytes is never held in
// memory at once. Every chunk but the last is whole (a read gives fewer
// bytes only at the end of the file), so the first holds the file's head.
// Sets `size` to the file's size; returns what failed, if anything (the
// check's step, and its failure).
template <typename Take>
IntegrityCheck ForEachChunk(std::string_view path, std::uint64_t& size, Take take) {
  IntegrityCheck failed;
  size = 0;
  host::files::File file;
  if (failed.Failure = host::files::OpenRead(path, file); !failed.Failure.Ok()) {
    failed.Failed = IntegrityCheck::Step::Open;
    return failed;
  }
  while (true) {
    std::int32_t n = 0;
    if (const host::Failure failure =
            host::files::TryReadBlock(file, gChunk.data() + kCarry, static_cast<std::int32_t>(kChunkSize), n);
        !failure.Ok()) {
      static_cast<void>(host::files::TryClose(file));
      return {false, IntegrityCheck::Step::Read, failure};
    }
    if (n <= 0) break;
    take(static_cast<std::size_t>(n), size);
    size += static_cast<std::size_t>(n);
  }
  const host::files::CloseResult closed = host::files::TryClosePlaced(file);
  if (const int failure = closed.CloseFailure != 0 ? closed.CloseFailure : closed.Refused; failure != 0) {
    return {false, IntegrityCheck::Step::Close, {failure, 0}};
  }
  return {};
}

}  // namespace

IntegrityCheck CheckIntegrity(std::string_view path) {
  const auto marker = SealMarker();

  // First pass: where the marker stands, and that it stands there only once.
  // The last kCarry bytes seen go in front of the next chunk, so that a
  // marker across two chunks is found too; a marker never fits wholly into
  // them, so none is found twice.
  // Only a marker among the bytes the digest takes counts; which those are
  // the file's head (the first chunk) says. Its size is not known yet, so
  // the head's stretches are taken as they are and measured against the
  // size at the end.
  std::array<std::uint8_t, kCarry> carry{};
  std::size_t carried = 0;
  std::uint64_t found = 0;
  int matches = 0;
  SealLayout headLayout;
  std::uint64_t size = 0;
  if (IntegrityCheck failed = ForEachChunk(path, size, [&](std::size_t n, std::uint64_t offset) {
    const auto chunk = gChunk.begin() + static_cast<std::ptrdiff_t>(kCarry);
    if (offset == 0) {
      headLayout = ReadSealLayout(std::span<const std::uint8_t>(&*chunk, std::min(n, kSealHeadSize)),
                                  std::numeric_limits<std::uint64_t>::max());
    }
    const auto first = chunk - static_cast<std::ptrdiff_t>(carried);
    std::copy_n(carry.begin(), carried, first);
    const auto last = chunk + static_cast<std::ptrdiff_t>(n);
    for (auto at = first;; ++at) {
      at = std::search(at, last, marker.begin(), marker.end());
      if (at == last) break;
      const std::uint64_t match = offset - carried + static_cast<std::uint64_t>(at - first);
      if (IsCovered(headLayout, match, match + kSealMarkerSize, std::numeric_limits<std::uint64_t>::max())) {
        found = match;
        ++matches;
      }
    }
    carried = std::min(kCarry, carried + n);
    std::copy(last - static_cast<std::ptrdiff_t>(carried), last, carry.begin());
  });
      failed.Failed != IntegrityCheck::Step::None) {
    return failed;
  }
  if (matches != 1) return {};

  // Second pass: the file's layout from its head (the first chunk), the
  // digest, and the one the record holds.
  const std::uint64_t field = found + kSealDigestOffset;
  SealDigest digest;
  bool fits = false;
  std::uint64_t stored = 0;
  std::uint64_t hashed = 0;
  if (IntegrityCheck failed = ForEachChunk(path, hashed, [&](std::size_t n, std::uint64_t offset) {
    const std::span<const std::uint8_t> chunk(gChunk.data() + kCarry, n);
    if (offset == 0) {
      const SealLayout layout = ReadSealLayout(chunk.first(std::min(n, kSealHeadSize)), size);
      fits = RecordFits(layout, found, size);
      digest = StartDigest(layout, found);
    }
    for (std::uint64_t at = std::max(offset, field); at < std::min(offset + n, field + 8); ++at)
      stored |= std::uint64_t{chunk[static_cast<std::size_t>(at - offset)]} << (8 * (at - field));
    TakeBytes(digest, offset, chunk);
  });
      failed.Failed != IntegrityCheck::Step::None) {
    return failed;
  }
  // A file that changed between the passes is no sealed file.
  if (!fits || hashed != size) return {};
  IntegrityCheck checked;
  checked.Sealed = stored != 0 && stored == FinishDigest(digest);
  return checked;
}

}  // namespace seal
