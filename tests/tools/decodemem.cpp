// Measures the LZW13 decoder alone: the archive is read into memory and its
// first LZW13 entry decoded from there, into nothing, ROUNDS times, with no
// progress bar. Prints the best round's time per code and per output byte.
//
//   decodemem ARCHIVE [ROUNDS]      (5 rounds by default)
//
// Exits with 1 when the entry does not decode to its stored size and CRC-16.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zub/zub.h"

namespace {

// A hook that wants no call and counts the codes it is told of: one report
// per code and one at the end.
class CountingProgress final : public zub::Progress {
 public:
  CountingProgress() { SetWindow(std::int64_t{INT32_MIN}, std::uint64_t{1} << 32); }
  void Start(std::int32_t) override {}
  void Update(std::int32_t) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: decodemem ARCHIVE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  zub::MemorySource source(bytes);
  zub::Archive walk;
  if (walk.Open(source) != zub::Archive::OpenResult::Opened) {
    std::fprintf(stderr, "decodemem: %s is no archive\n", argv[1]);
    return 1;
  }
  zub::EntryHeader header;
  while (walk.ReadEntry(header) && header.Method != zub::kMethodLzw13) walk.NextEntry(header);
  if (header.Method != zub::kMethodLzw13) {
    std::fprintf(stderr, "decodemem: no LZW13 entry in %s\n", argv[1]);
    return 1;
  }

  zub::Lzw13Decoder decoder;
  double best = 0;
  std::int64_t codes = 0;
  for (int round = 0; round < rounds; ++round) {
    zub::DiscardSink sink;
    CountingProgress progress;
    const auto start = std::chrono::steady_clock::now();
    const zub::DecodeResult result =
        decoder.Decode(source, walk.DataOffset(), sink, header.OriginalSize, header.Key, progress);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (result.Count != header.OriginalSize || result.Crc != header.Crc || !result.Failure.Ok()) {
      std::fprintf(stderr, "decodemem: the entry did not decode to its size and CRC-16\n");
      return 1;
    }
    codes = progress.Calls() - 1;
    best = round == 0 ? took.count() : std::min(best, took.count());
  }
  std::printf("%lld codes, %d bytes: best of %d rounds %.1f ms, %.2f ns per code, %.2f ns per byte\n",
              static_cast<long long>(codes), header.OriginalSize, rounds, best * 1e3,
              codes > 0 ? best * 1e9 / static_cast<double>(codes) : 0.0,
              header.OriginalSize > 0 ? best * 1e9 / header.OriginalSize : 0.0);
  return 0;
}
