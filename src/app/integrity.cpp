#include "app/integrity.h"

#include <algorithm>
#include <array>

#include "platform/files.h"

namespace app {

namespace {

// The seal record of this program. `volatile` keeps the compiler from
// folding it away or copying its bytes anywhere else in the file.
volatile std::uint8_t gSealRecord[kSealRecordSize] = {
    0x7A, 0x75, 0x62, 0x2D, 0x73, 0x65, 0x61, 0x6C,  // marker
    0xC3, 0x19, 0x5E, 0x02, 0xA7, 0x4B, 0xF0, 0x6D,
};

std::array<std::uint8_t, kSealMarkerSize> MarkerCopy() {
  std::array<std::uint8_t, kSealMarkerSize> marker{};
  for (std::size_t i = 0; i < kSealMarkerSize; ++i) marker[i] = gSealRecord[i];
  return marker;
}

// The digest is FNV-1a over 64 bits: every step is a bijection of the state,
// so a change of any single byte always changes the digest.
constexpr std::uint64_t kFnvOffset = 0xCBF29CE484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x00000100000001B3ULL;
// The digest is never stored as it is.
constexpr std::uint64_t kMask = 0x5A3C96E1F00FD2B4ULL;

std::uint64_t Hide(std::uint64_t digest) {
  const std::uint64_t rotated = (digest << 23) | (digest >> 41);
  return rotated ^ kMask;
}

}  // namespace

std::span<const std::uint8_t> SealMarker() {
  static const std::array<std::uint8_t, kSealMarkerSize> marker = MarkerCopy();
  return marker;
}

std::optional<std::size_t> FindSealRecord(std::span<const std::uint8_t> image) {
  const auto marker = SealMarker();
  std::optional<std::size_t> found;
  auto from = image.begin();
  while (true) {
    auto at = std::search(from, image.end(), marker.begin(), marker.end());
    if (at == image.end()) break;
    if (found) return std::nullopt;  // more than one: ambiguous
    found = static_cast<std::size_t>(at - image.begin());
    from = at + 1;
  }
  if (found && *found + kSealRecordSize > image.size()) return std::nullopt;
  return found;
}

std::uint64_t SealValue(std::span<const std::uint8_t> image, std::size_t recordOffset) {
  const std::size_t skipFrom = recordOffset + kSealDigestOffset;
  const std::size_t skipTo = skipFrom + 8;
  std::uint64_t h = kFnvOffset;
  for (std::size_t i = 0; i < image.size(); ++i) {
    const std::uint8_t b = (i >= skipFrom && i < skipTo) ? 0 : image[i];
    h = (h ^ b) * kFnvPrime;
  }
  h = (h ^ image.size()) * kFnvPrime;
  return Hide(h);
}

bool SealImage(std::vector<std::uint8_t>& image) {
  const auto at = FindSealRecord(image);
  if (!at) return false;
  const std::uint64_t value = SealValue(image, *at);
  for (int i = 0; i < 8; ++i)
    image[*at + kSealDigestOffset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  return true;
}

bool ImageIsSealed(std::span<const std::uint8_t> image) {
  const auto at = FindSealRecord(image);
  if (!at) return false;
  std::uint64_t stored = 0;
  for (int i = 7; i >= 0; --i) stored = (stored << 8) | image[*at + kSealDigestOffset + static_cast<std::size_t>(i)];
  return stored != 0 && stored == SealValue(image, *at);
}

namespace {

constexpr std::size_t kChunkSize = 65536;
// Room in front of each chunk for the bytes a marker that begins in the
// chunk before can have there.
constexpr std::size_t kCarry = kSealMarkerSize - 1;
using ChunkBuffer = std::array<std::uint8_t, kCarry + kChunkSize>;

// Reads the program file in chunks from its start, each into `buffer` behind
// its first kCarry bytes, and calls `take` with the chunk's size and the
// offset of its first byte: a file of some hundred kilobytes is never held
// in memory at once. Returns the file's size.
template <typename Take>
std::size_t ForEachChunk(std::string_view path, ChunkBuffer& buffer, Take take) {
  files::File file = files::OpenRead(path);
  std::size_t offset = 0;
  while (true) {
    const std::int32_t n =
        files::ReadBlock(file, buffer.data() + kCarry, static_cast<std::int32_t>(kChunkSize));
    if (n <= 0) break;
    take(static_cast<std::size_t>(n), offset);
    offset += static_cast<std::size_t>(n);
  }
  files::Close(file);
  return offset;
}

}  // namespace

bool CheckIntegrity(std::string_view path) {
  ChunkBuffer buffer{};
  const auto marker = SealMarker();

  // First pass: where the marker stands, and that it stands there only once.
  // The last kCarry bytes seen go in front of the next chunk, so that a
  // marker across two chunks is found too; a marker never fits wholly into
  // them, so none is found twice.
  std::array<std::uint8_t, kCarry> carry{};
  std::size_t carried = 0;
  std::size_t found = 0;
  int matches = 0;
  const std::size_t size = ForEachChunk(path, buffer, [&](std::size_t n, std::size_t offset) {
    const auto first = buffer.begin() + static_cast<std::ptrdiff_t>(kCarry - carried);
    std::copy_n(carry.begin(), carried, first);
    const auto last = buffer.begin() + static_cast<std::ptrdiff_t>(kCarry + n);
    for (auto at = first;; ++at) {
      at = std::search(at, last, marker.begin(), marker.end());
      if (at == last) break;
      found = offset - carried + static_cast<std::size_t>(at - first);
      ++matches;
    }
    carried = std::min(kCarry, carried + n);
    std::copy(last - static_cast<std::ptrdiff_t>(carried), last, carry.begin());
  });
  if (matches != 1 || found + kSealRecordSize > size) return false;

  // Second pass: the digest, and the one the record holds.
  const std::size_t skipFrom = found + kSealDigestOffset;
  const std::size_t skipTo = skipFrom + 8;
  std::uint64_t h = kFnvOffset;
  std::uint64_t stored = 0;
  const std::size_t hashed = ForEachChunk(path, buffer, [&](std::size_t n, std::size_t offset) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = buffer[kCarry + i];
      const std::size_t at = offset + i;
      const bool digest = at >= skipFrom && at < skipTo;
      if (digest) stored |= std::uint64_t{b} << (8 * (at - skipFrom));
      h = (h ^ (digest ? 0 : b)) * kFnvPrime;
    }
  });
  // A file that changed between the passes is no sealed file.
  if (hashed != size) return false;
  h = (h ^ size) * kFnvPrime;
  return stored != 0 && stored == Hide(h);
}

}  // namespace app
