// The bodies of the fuzz targets, as plain functions: the libFuzzer entries
// in fuzz/targets/ call them, and so does the regression replayer of the
// ordinary test suite (tests/regression/), so that an input that once failed
// is run through exactly the same code paths in every build.
//
// Each body runs one input through a part of the program on the in-memory
// console, with unzub's exit hook set so that a Halt or a runtime
// failure ends the input instead of the process. It returns the empty text
// when every property held, otherwise a description of the first one that
// did not. Sanitizer faults end the process as usual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace fuzzharness {

using Input = std::span<const std::uint8_t>;

// The whole input is an archive: listed with the mask "*.*".
[[nodiscard]] std::string RunListing(Input input);

// Byte 0 is the key, bytes 1-4 the expected size (little-endian), the rest
// the code stream; decoded from a temporary archive into a temporary file.
[[nodiscard]] std::string RunLzw13(Input input);

// Byte 0: bits 0-2 choose the mask, bits 3-7 the number of keys that follow
// for the overwrite prompt; the rest is the archive, extracted into a fresh
// directory of a sandbox.
[[nodiscard]] std::string RunExtract(Input input);

// Byte 0 is the length of the name that follows, the rest the mask; the name
// and mask also serve as text, drive and directory of ExpandPath.
[[nodiscard]] std::string RunMask(Input input);

// Byte 0 is the key, byte 1 the method (bits 1-2: 0 stored, 1 LZW13, 2 or
// 3 auto) and the clear-code policy (bit 0: at once), the rest the data:
// written by the library's writer, then read back.
[[nodiscard]] std::string RunRoundtrip(Input input);

}  // namespace fuzzharness
