// Test data for the decoder's tests: text-like words and random bytes, the
// same for the same seed on every run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/zub_writer.h"

namespace zubtest {

// Words and line ends, `size` bytes.
[[nodiscard]] Bytes SampleText(std::size_t size, std::uint32_t seed = 42);
// Uniformly random bytes: codes that rarely repeat a string.
[[nodiscard]] Bytes SampleRandom(std::size_t size, std::uint32_t seed);

}  // namespace zubtest
