/*
 * Fills buffers from a Mersenne Twister and uses its raw output, since the standard's
 * distributions may give other values in another library.
 */
#include "support/sample_data.h"

#include <iterator>
#include <random>
#include <string>

namespace zubtest {

Bytes SampleText(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"archive", "the", "entry", "of", "header", "code", "table",
                                       "width", "a", "decoder", "\r\n", "byte", "and", "window"};
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < size) {
    text += kWords[rng() % std::size(kWords)];
    text += ' ';
  }
  // The loop can overshoot `size`, so the last word may be cut.
  text.resize(size);
  return ToBytes(text);
}

Bytes SampleRandom(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data(size);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

}  // namespace zubtest
