// The LZW13 decoder on an arbitrary stream, key and expected size: its result
// agrees with the file it wrote, with a second decode of the same stream, and
// with an independent model of the code stream.
#include <algorithm>

#include "common.h"
#include "harness.h"
#include "unzub/progress_bar.h"
#include "zub/decoder.h"
#include "zub/io.h"
#include "host/console.h"
#include "host/files.h"

namespace fuzzharness {

namespace {

constexpr std::size_t kModelOutputCap = std::size_t{64} << 20;

struct Decoded {
  zub::DecodeResult Result;
  Bytes Output;
  std::optional<int> Status;
  int Column = 0;
  int Row = 0;
};

// One decoder for every input of the run: what an earlier decode left in its
// tables must never show through.
zub::Lzw13Decoder& SharedDecoder() {
  static zub::Lzw13Decoder decoder;
  return decoder;
}

Decoded DecodeOnce(Input stream, std::int32_t expected, std::uint8_t key) {
  Decoded d;
  console::UseMemoryScreen(80, 25);
  console::GotoXY(48, 3);
  d.Status = RunGuarded([&] {
    zub::MemorySource in(stream);
    zub::MemorySink output;
    unzub::ProgressBar bar;
    d.Result = SharedDecoder().Decode(in, 0, output, expected, key, bar);
    d.Column = console::WhereX();
    d.Row = console::WhereY();
    d.Output = output.Bytes();
  });
  return d;
}

// The decoder against the independent model of the stream, where the model
// can tell (not at the decoder's own bounds). The model stops at the first
// code that breaks the rules or lies above the table; the decoder goes on
// from there, so up to that point both give the same bytes. Neither output
// may pass the expected size (none when negative) by more than 1 MiB: the
// decoder stops there.
std::string CompareWithModel(Input stream, std::uint8_t key, std::int32_t expected, const zub::DecodeResult& r,
                             const Bytes& output) {
  const ModelDecode model = DecodeModel(stream.data(), stream.size(), key, kModelOutputCap);
  if (model.End == StreamEnd::Limit) return {};
  const std::size_t bound = static_cast<std::size_t>(std::min<std::int64_t>(
      std::int64_t{std::max<std::int32_t>(expected, 0)} + (std::int64_t{1} << 20), 0x7FFFFFFF));
  if (output.size() > bound) return "the output grew past its bound of " + std::to_string(bound) + " bytes";
  const bool modelDamaged = model.End != StreamEnd::EndCode || model.Output.size() > bound;
  // A code above the next table code breaks no rule; whether the decode is
  // damaged is decided by what comes after it, where the model has stopped.
  const bool modelTells = model.End != StreamEnd::CodeAhead || model.Output.size() > bound;
  if (modelTells && r.Damaged != modelDamaged) {
    return std::string("the decoder calls the stream ") + (r.Damaged ? "damaged" : "sound") +
           ", the model (end kind " + std::to_string(static_cast<int>(model.End)) + ") does not";
  }
  const std::size_t same = std::min(model.Output.size(), bound);
  if (modelDamaged) {
    if (output.size() < same || !std::equal(model.Output.begin(), model.Output.begin() + static_cast<std::ptrdiff_t>(same),
                                            output.begin())) {
      return "the bytes decoded before the damage differ from the model's";
    }
  } else if (output != model.Output) {
    return "the decoded bytes differ from the model's";
  }
  return {};
}

}  // namespace

std::string RunLzw13(Input input) {
  if (input.size() < 5) return {};
  const std::uint8_t key = input[0];
  const auto expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(input[1]) | input[2] << 8 |
                                                  input[3] << 16 | static_cast<std::uint32_t>(input[4]) << 24);
  const Input stream = input.subspan(5);

  // The stream is read from memory and decoded into memory: the decoder
  // touches no file at all.
  const Decoded first = DecodeOnce(stream, expected, key);
  const std::string output = console::TakeOutput();
  if (first.Status) return "the decode ended the program with status " + std::to_string(*first.Status);
  if (!first.Result.Failure.Ok()) return "a decode from memory into memory reported a failed read or write";
  if (std::string fault = ControlByteFault(output); !fault.empty()) return fault;
  if (first.Column != 48 || first.Row != 3) return "the decode did not leave the cursor where it was";

  const zub::DecodeResult& r = first.Result;
  if (r.Count < 0 || static_cast<std::size_t>(r.Count) != first.Output.size()) {
    return "count " + std::to_string(r.Count) + " but the file holds " + std::to_string(first.Output.size());
  }
  if (r.Crc != Crc16(first.Output.data(), first.Output.size())) return "the CRC-16 is not that of the file";

  // The stream alone decides: the decoder's tables from the decode before
  // must not show through. (Checked on outputs of up to 1 MiB, which every
  // kind of stream reaches, to keep the runs quick.)
  if (first.Output.size() > (std::size_t{1} << 20)) return CompareWithModel(stream, key, expected, first.Result, first.Output);
  const Decoded second = DecodeOnce(stream, expected, key);
  static_cast<void>(console::TakeOutput());
  if (second.Status || second.Result.Count != r.Count || second.Result.Crc != r.Crc ||
      second.Result.Damaged != r.Damaged || second.Output != first.Output) {
    return "a second decode of the same stream gave another result";
  }

  return CompareWithModel(stream, key, expected, r, first.Output);
}

}  // namespace fuzzharness
