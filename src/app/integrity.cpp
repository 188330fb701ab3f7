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

bool CheckIntegrity(std::string_view path) {
  files::File file = files::OpenRead(path);
  std::vector<std::uint8_t> image;
  std::array<std::uint8_t, 65536> chunk{};
  while (true) {
    const std::int32_t n = files::ReadBlock(file, chunk.data(), static_cast<std::int32_t>(chunk.size()));
    if (n <= 0) break;
    image.insert(image.end(), chunk.begin(), chunk.begin() + n);
  }
  files::Close(file);
  return ImageIsSealed(image);
}

}  // namespace app
