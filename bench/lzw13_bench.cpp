// Decoding speed of the LZW13 decoder on a few MiB of text, through real
// files, with the progress bar on the in-memory console.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "host/file_io.h"
#include "unzub/progress_bar.h"
#include "zub/decoder.h"
#include "host/console.h"
#include "host/files.h"
#include "support/lzw_encoder.h"
#include "support/zub_writer.h"
#include "unzub/ending_io.h"

namespace {

// Gives the same text for a given size on every run, since the seed is fixed and the generator's
// raw numbers are used, so figures can be compared. The loop may overshoot by part of a word; the
// resize cuts the text to exactly size bytes.
zubtest::Bytes Text(std::size_t size) {
  static const char* const kWords[] = {"archive", "the",   "entry",   "of",  "header", "code",  "table", "width",
                                       "a",       "decoder", "\r\n", "byte", "and",    "window", "bits",  "stream",
                                       "key",     "clear", "literal", "end", "string", "prefix", "suffix"};
  std::mt19937 rng(1);
  std::string text;
  while (text.size() < size) {
    text += kWords[rng() % std::size(kWords)];
    text += (rng() % 9 == 0) ? ", " : " ";
  }
  text.resize(size);
  return zubtest::ToBytes(text);
}

void BM_DecodeText(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const zubtest::Bytes data = Text(size);
  const std::uint8_t key = 0x5A;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "unzub-bench-lzw13";
  std::filesystem::create_directories(dir);
  const std::string archivePath = (dir / "text.zub").string();
  const std::string outputPath = (dir / "text.out").string();
  zubtest::WriteFile(archivePath, zubtest::EncodeLzw13(data, key));
  host::console::UseMemoryScreen(80, 25);

  // Result and decoder live outside the loop: the check after it needs the last result, and
  // building the decoder is not timed.
  zub::DecodeResult result;
  zub::Lzw13Decoder decoder;
  unzub::ProgressBar bar;
  for (auto _ : state) {
    // Opening, creating and closing both files fall inside the timed loop, so they count in the
    // figure.
    host::files::File archive = unzub::OpenRead(archivePath);
    host::files::File output = unzub::CreateOutputFile(outputPath);
    host::FileSource source(archive);
    host::FileSink sink(output);
    result = decoder.Decode(source, 0, sink, static_cast<std::int32_t>(size), key, bar);
    unzub::Close(output);
    unzub::Close(archive);
    benchmark::DoNotOptimize(result);
  }
  // Only the last iteration's result is checked, once timing has ended.
  if (result.Count != static_cast<std::int32_t>(size) || result.Crc != zubtest::Crc16(data) || result.Damaged)
    state.SkipWithError("decoded data differ");
  // Throughput counts decoded bytes, not the size of the coded archive.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
  std::filesystem::remove_all(dir);
}
// The sizes are 1 MiB and 4 MiB; a size must fit the signed 32-bit value handed to Decode.
BENCHMARK(BM_DecodeText)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
