// How much of a damaged LZW13 entry comes back. A text of about 1 MB (made
// up of words, or the first 1 MB of a file given) is coded with a clear code
// every 4,000 codes; then, again and again, one random bit of the stream is
// flipped and the stream decoded. Each output is compared with the original
// from the start up to the first wrong byte and from the end back to the
// last wrong one; those bytes count as recovered.
//
//   recovery_figures [FLIPS [TEXT-FILE]]      (300 flips by default)
//
// Not part of CI: a measurement, built with the micro-benchmarks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "zub/decoder.h"
#include "zub/io.h"
#include "host/console.h"
#include "host/files.h"
#include "support/lzw_encoder.h"
#include "support/zub_writer.h"

namespace {

constexpr std::size_t kSize = 1000000;
constexpr std::uint8_t kKey = 0x5A;

// Words of 2 to 9 letters from a vocabulary of 2,000, drawn unevenly (a few
// are common, most rare), with line ends now and then.
zubtest::Bytes MadeUpText() {
  std::mt19937 rng(12);
  std::vector<std::string> words(2000);
  for (auto& w : words) {
    const int length = 2 + static_cast<int>(rng() % 8);
    for (int i = 0; i < length; ++i) w += static_cast<char>('a' + rng() % 26);
  }
  std::string text;
  while (text.size() < kSize) {
    const auto pick = static_cast<std::size_t>(std::pow(static_cast<double>(rng() % 1000000) / 1e6, 3.0) * 2000);
    text += words[std::min<std::size_t>(pick, words.size() - 1)];
    text += rng() % 12 == 0 ? "\r\n" : " ";
  }
  text.resize(kSize);
  return zubtest::ToBytes(text);
}

struct Outcome {
  std::size_t Recovered = 0;  // bytes right from the start and from the end
  bool Damaged = false;
  bool Whole = false;         // the output is the original
};

Outcome DecodeAndCompare(const std::string& dir, const zubtest::Bytes& stream, const zubtest::Bytes& original) {
  static_cast<void>(dir);
  static zub::Lzw13Decoder decoder;
  zub::MemorySource archive(stream);
  zub::MemorySink output;
  zub::NoProgress quiet;
  const zub::DecodeResult result =
      decoder.Decode(archive, 0, output, static_cast<std::int32_t>(original.size()), kKey, quiet);
  const zubtest::Bytes& got = output.Bytes();

  const std::size_t common = std::min(got.size(), original.size());
  std::size_t front = 0;
  while (front < common && got[front] == original[front]) ++front;
  std::size_t back = 0;
  while (back < common - front && got[got.size() - 1 - back] == original[original.size() - 1 - back]) ++back;
  return {std::min(original.size(), front + back), result.Damaged, got == original};
}

}  // namespace

int main(int argc, char** argv) {
  const int flips = argc > 1 ? std::atoi(argv[1]) : 300;
  zubtest::Bytes text;
  if (argc > 2) {
    text = zubtest::ReadFile(argv[2]);
    if (text.size() > kSize) text.resize(kSize);
  } else {
    text = MadeUpText();
  }
  const zubtest::Bytes stream = zubtest::EncodeLzw13(text, kKey, {4000, true});

  const std::string dir =
      (std::filesystem::temp_directory_path() / ("unzub-recovery-" + std::to_string(std::random_device{}()))).string();
  std::filesystem::create_directories(dir);
  host::console::UseMemoryScreen(80, 25);

  std::mt19937 rng(2024);
  double shareSum = 0;
  std::vector<double> shares;
  int damaged = 0;
  int whole = 0;
  double damagedShareSum = 0;
  for (int i = 0; i < flips; ++i) {
    zubtest::Bytes bad = stream;
    const std::size_t bit = rng() % (bad.size() * 8);
    bad[bit / 8] = static_cast<std::uint8_t>(bad[bit / 8] ^ (1u << (bit % 8)));
    const Outcome o = DecodeAndCompare(dir, bad, text);
    const double share = static_cast<double>(o.Recovered) / static_cast<double>(text.size());
    shareSum += share;
    shares.push_back(share);
    damaged += o.Damaged ? 1 : 0;
    if (o.Damaged) damagedShareSum += share;
    whole += o.Whole ? 1 : 0;
  }
  std::filesystem::remove_all(dir);
  std::sort(shares.begin(), shares.end());
  const auto at = [&](double q) { return shares.empty() ? 0.0 : shares[static_cast<std::size_t>(q * (shares.size() - 1))]; };
  std::printf("text %zu bytes, stream %zu bytes, %d single-bit flips\n", text.size(), stream.size(), flips);
  std::printf("recovered: mean %.2f %%, median %.2f %%, lowest %.2f %%, 10th percentile %.2f %%\n",
              100.0 * shareSum / flips, 100.0 * at(0.5), 100.0 * at(0.0), 100.0 * at(0.1));
  std::printf("decodes marked damaged: %d (recovered of those: mean %.2f %%), outputs equal to the original: %d\n",
              damaged, damaged > 0 ? 100.0 * damagedShareSum / damaged : 0.0, whole);
  return 0;
}
