// The start-up self-integrity check of the program file.
//
// The program file carries a seal record: a 16-byte marker followed by the
// file's digest in a hidden (masked) form. The build writes the record after
// linking (tools/seal.cpp); at start-up the program computes the digest of
// its own file again and compares. Any change to the file (a patched byte,
// strip) breaks the seal until the file is sealed again.
//
//   offset size contents
//   ------ ---- -------------------------------------------------------
//        0   16 marker, found exactly once in the sealed file
//       16    8 masked digest, little-endian (all zero: not sealed)
//       24    8 reserved, zero
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace app {

inline constexpr std::size_t kSealRecordSize = 32;
inline constexpr std::size_t kSealMarkerSize = 16;
inline constexpr std::size_t kSealDigestOffset = 16;

// The marker of this build's seal record, as it stands in the program file.
[[nodiscard]] std::span<const std::uint8_t> SealMarker();

// Where the seal record starts in `image`, when its marker occurs exactly once.
[[nodiscard]] std::optional<std::size_t> FindSealRecord(std::span<const std::uint8_t> image);

// The masked digest of `image` with the 8 digest bytes at `recordOffset`
// counted as zero.
[[nodiscard]] std::uint64_t SealValue(std::span<const std::uint8_t> image, std::size_t recordOffset);

// Writes the seal value into `image`. False when no single record is found.
[[nodiscard]] bool SealImage(std::vector<std::uint8_t>& image);

// True when `image` carries a seal that matches its contents.
[[nodiscard]] bool ImageIsSealed(std::span<const std::uint8_t> image);

// Reads the program file at `path` and checks its seal.
[[nodiscard]] bool CheckIntegrity(std::string_view path);

}  // namespace app
