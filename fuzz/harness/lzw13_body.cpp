// The LZW13 decoder on an arbitrary stream, key and expected size: its result
// agrees with the file it wrote, with a second decode of the same stream, and
// with an independent model of the code stream.
#include <algorithm>

#include "common.h"
#include "harness.h"
#include "support/reference_lzw13.h"
#include "unzub/progress_bar.h"
#include "zub/decoder.h"
#include "zub/io.h"
#include "host/console.h"
#include "host/files.h"

namespace fuzzharness {

namespace {

constexpr std::size_t kReferenceOutputCap = std::size_t{8} << 20;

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
  host::console::UseMemoryScreen(80, 25);
  host::console::GotoXY(48, 3);
  d.Status = RunGuarded([&] {
    zub::MemorySource in(stream);
    zub::MemorySink output;
    unzub::ProgressBar bar;
    d.Result = SharedDecoder().Decode(in, 0, output, expected, key, bar);
    d.Column = host::console::WhereX();
    d.Row = host::console::WhereY();
    d.Output = output.Bytes();
  });
  return d;
}

// The decoder against the reference decoder of the tests, the plain
// one-byte-at-a-time form: the same bytes, count, CRC-16 and verdict on
// every stream, damaged ones included. Neither output may pass the expected
// size (none when negative) by more than 1 MiB: the decoder stops there.
std::string CompareWithReference(Input stream, std::uint8_t key, std::int32_t expected, const zub::DecodeResult& r,
                                 const Bytes& output) {
  const std::size_t bound = static_cast<std::size_t>(std::min<std::int64_t>(
      std::int64_t{std::max<std::int32_t>(expected, 0)} + (std::int64_t{1} << 20), 0x7FFFFFFF));
  if (output.size() > bound) return "the output grew past its bound of " + std::to_string(bound) + " bytes";
  // The reference takes its time over each byte: long outputs are left to
  // the tests.
  if (output.size() > kReferenceOutputCap) return {};
  const zubtest::ReferenceDecode want =
      zubtest::ReferenceDecodeLzw13(Bytes(stream.begin(), stream.end()), 0, 13, expected, key);
  if (r.Damaged != want.Damaged) {
    return std::string("the decoder calls the stream ") + (r.Damaged ? "damaged" : "sound") +
           ", the reference decoder does not";
  }
  if (r.Count != want.Count || r.Crc != want.Crc) return "count or CRC-16 differ from the reference decoder's";
  if (output != want.Output) return "the decoded bytes differ from the reference decoder's";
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
  const std::string output = host::console::TakeOutput();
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
  if (first.Output.size() > (std::size_t{1} << 20)) return CompareWithReference(stream, key, expected, first.Result, first.Output);
  const Decoded second = DecodeOnce(stream, expected, key);
  static_cast<void>(host::console::TakeOutput());
  if (second.Status || second.Result.Count != r.Count || second.Result.Crc != r.Crc ||
      second.Result.Damaged != r.Damaged || second.Output != first.Output) {
    return "a second decode of the same stream gave another result";
  }

  return CompareWithReference(stream, key, expected, r, first.Output);
}

}  // namespace fuzzharness
