// The seal: its record, its digest, and sealing a program file held in memory.
#include "seal/integrity.h"

#include <algorithm>
#include <array>

namespace seal {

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

// FNV-1a over 64 bits: every step is a bijection of the state, so a change
// of any single byte always changes the digest.
constexpr std::uint64_t kFnvOffset = 0xCBF29CE484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x00000100000001B3ULL;
// The digest is never stored as it is.
constexpr std::uint64_t kMask = 0x5A3C96E1F00FD2B4ULL;

std::uint64_t Hide(std::uint64_t digest) {
  const std::uint64_t rotated = (digest << 23) | (digest >> 41);
  return rotated ^ kMask;
}

// How the bytes of a stretch of the file count.
enum class Count { AsTheyAre, AsZero, NotAtAll };

}  // namespace

std::span<const std::uint8_t> SealMarker() {
  static const std::array<std::uint8_t, kSealMarkerSize> marker = MarkerCopy();
  return marker;
}

SealDigest StartDigest(const SealLayout& layout, std::uint64_t recordOffset) {
  SealDigest d;
  d.Layout = layout;
  d.Field = {recordOffset + kSealDigestOffset, recordOffset + kSealDigestOffset + 8};
  d.Hash = kFnvOffset;
  return d;
}

void TakeBytes(SealDigest& d, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint64_t at = offset + i;
    // How the byte at `at` counts, and how far on the next ones count alike.
    std::uint64_t until = offset + bytes.size();
    Count count = Count::AsTheyAre;
    if (d.Layout.CoveredCount != 0) {
      // Outside the covered stretches nothing counts, up to the next one.
      count = Count::NotAtAll;
      for (std::size_t k = 0; k < d.Layout.CoveredCount; ++k) {
        const ByteRange& r = d.Layout.Covered[k];
        if (at < r.From) {
          until = std::min(until, r.From);
          break;
        }
        if (at < r.To) {
          count = Count::AsTheyAre;
          until = std::min(until, r.To);
          break;
        }
      }
    }
    const auto consider = [&](const ByteRange& r, Count inside) {
      if (at >= r.From && at < r.To) {
        if (count != Count::NotAtAll) count = inside;
        until = std::min(until, r.To);
      } else if (r.From > at) {
        until = std::min(until, r.From);
      }
    };
    consider(d.Field, Count::AsZero);
    for (std::size_t k = 0; k < d.Layout.ZeroedCount; ++k) consider(d.Layout.Zeroed[k], Count::AsZero);
    consider(d.Layout.Signature, Count::NotAtAll);
    // A byte of which only some bits count is taken on its own.
    std::uint8_t keep = 0xFF;
    for (std::size_t k = 0; k < d.Layout.MaskedCount; ++k) {
      const MaskedByte& m = d.Layout.Masked[k];
      if (m.At == at) {
        if (count == Count::AsTheyAre) keep = m.Keep;
        until = std::min(until, at + 1);
      } else if (m.At > at) {
        until = std::min(until, m.At);
      }
    }
    const std::size_t n = static_cast<std::size_t>(until - at);

    if (count == Count::AsZero) {
      if (d.Layout.TrimZeros) {
        d.Pending += n;
      } else {
        for (std::size_t k = 0; k < n; ++k) d.Hash *= kFnvPrime;  // (h ^ 0) * prime
        d.Taken += n;
      }
    } else if (count == Count::AsTheyAre) {
      std::uint64_t h = d.Hash;
      if (d.Layout.TrimZeros) {
        for (std::size_t k = i; k < i + n; ++k) {
          const auto b = static_cast<std::uint8_t>(bytes[k] & keep);
          if (b == 0) {
            ++d.Pending;
            continue;
          }
          // Zeros followed by another byte are no padding: they count.
          d.Taken += d.Pending + 1;
          for (; d.Pending != 0; --d.Pending) h *= kFnvPrime;
          h = (h ^ b) * kFnvPrime;
        }
      } else {
        for (std::size_t k = i; k < i + n; ++k) h = (h ^ (bytes[k] & keep)) * kFnvPrime;
        d.Taken += n;
      }
      d.Hash = h;
    }
    i += n;
  }
}

std::uint64_t FinishDigest(const SealDigest& d) { return Hide((d.Hash ^ d.Taken) * kFnvPrime); }

namespace {

SealLayout LayoutOf(std::span<const std::uint8_t> image) {
  return ReadSealLayout(image.first(std::min(image.size(), kSealHeadSize)), image.size());
}

}  // namespace

std::optional<std::size_t> FindSealRecord(std::span<const std::uint8_t> image) {
  const auto marker = SealMarker();
  const SealLayout layout = LayoutOf(image);
  std::optional<std::size_t> found;
  auto from = image.begin();
  while (true) {
    auto at = std::search(from, image.end(), marker.begin(), marker.end());
    if (at == image.end()) break;
    const auto offset = static_cast<std::uint64_t>(at - image.begin());
    from = at + 1;
    // A marker where the digest does not look (a copy among the symbols or
    // the debug information) is not the record.
    if (!IsCovered(layout, offset, offset + kSealMarkerSize, image.size())) continue;
    if (found) return std::nullopt;  // more than one: ambiguous
    found = static_cast<std::size_t>(offset);
  }
  if (found && *found + kSealRecordSize > image.size()) return std::nullopt;
  return found;
}

namespace {

std::uint64_t ValueOf(std::span<const std::uint8_t> image, const SealLayout& layout, std::size_t recordOffset) {
  SealDigest d = StartDigest(layout, recordOffset);
  TakeBytes(d, 0, image);
  return FinishDigest(d);
}

}  // namespace

std::uint64_t SealValue(std::span<const std::uint8_t> image, std::size_t recordOffset) {
  return ValueOf(image, LayoutOf(image), recordOffset);
}

bool SealImage(std::vector<std::uint8_t>& image) {
  const auto at = FindSealRecord(image);
  if (!at) return false;
  const SealLayout layout = LayoutOf(image);
  if (!RecordFits(layout, *at, image.size())) return false;
  const std::uint64_t value = ValueOf(image, layout, *at);
  for (int i = 0; i < 8; ++i)
    image[*at + kSealDigestOffset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  return true;
}

bool ImageIsSealed(std::span<const std::uint8_t> image) {
  const auto at = FindSealRecord(image);
  if (!at) return false;
  const SealLayout layout = LayoutOf(image);
  if (!RecordFits(layout, *at, image.size())) return false;
  std::uint64_t stored = 0;
  for (int i = 7; i >= 0; --i) stored = (stored << 8) | image[*at + kSealDigestOffset + static_cast<std::size_t>(i)];
  return stored != 0 && stored == ValueOf(image, layout, *at);
}

}  // namespace seal
