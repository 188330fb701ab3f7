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

// What one input may make the decoder produce. A 16 KiB stream can stand
// for some 100 MiB of output, and every input that made that much cost as
// much as thousands of others. So the lzw13 target's decode writes to a
// sink that takes kTaken bytes and refuses the write that would pass them,
// as a full disk does: the decode ends there with that failure. Past
// kTaken the history has slid twice. The decoder's own limit, 1 MiB past
// the expected size, is thus the lzw13_limit target's: there the expected
// size is taken modulo kLimitFold + 1 (a negative one as it is), so that a
// stream reaches that limit within about 1 MiB of output, and nothing else
// bounds the decode.
constexpr std::size_t kTaken = std::size_t{256} << 10;
constexpr std::int32_t kLimitFold = std::int32_t{64} << 10;
// Outputs up to this size are decoded a second time, to see that the
// decoder's tables from the decode before do not show through.
constexpr std::size_t kSecondDecodeCap = std::size_t{256} << 10;

// Keeps the first `bound` bytes it is given; refuses a write that would
// pass them, and every one after it.
class BoundedSink final : public zub::Sink {
 public:
  explicit BoundedSink(std::size_t bound) : bound_(bound) {}
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override {
    if (refused_ || bytes.size() > bound_ - kept_.size()) {
      refused_ = true;
      return zub::Status::Fail(zub::Operation::Write, 28);  // no room left
    }
    kept_.insert(kept_.end(), bytes.begin(), bytes.end());
    return {};
  }
  [[nodiscard]] const Bytes& Kept() const { return kept_; }
  [[nodiscard]] bool Refused() const { return refused_; }

 private:
  std::size_t bound_;
  Bytes kept_;
  bool refused_ = false;
};

struct Decoded {
  zub::DecodeResult Result;
  Bytes Output;
  bool Refused = false;  // the sink refused a write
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

Decoded DecodeOnce(Input stream, std::int32_t expected, std::uint8_t key, std::size_t bound) {
  Decoded d;
  host::console::UseMemoryScreen(80, 25);
  host::console::GotoXY(48, 3);
  d.Status = RunGuarded([&] {
    zub::MemorySource in(stream);
    BoundedSink output(bound);
    unzub::ProgressBar bar;
    d.Result = SharedDecoder().Decode(in, 0, output, expected, key, bar);
    d.Column = host::console::WhereX();
    d.Row = host::console::WhereY();
    d.Output = output.Kept();
    d.Refused = output.Refused();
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

// The expected size an input gives in bytes 1 to 4.
std::int32_t DeclaredSize(Input input) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(input[1]) | input[2] << 8 | input[3] << 16 |
                                   static_cast<std::uint32_t>(input[4]) << 24);
}

// Decodes the stream (bytes 5 on) with the key (byte 0) and `expected`,
// into a sink that takes `bound` bytes, and checks every property.
std::string CheckDecode(Input input, std::int32_t expected, std::size_t bound) {
  const std::uint8_t key = input[0];
  const Input stream = input.subspan(5);

  // The stream is read from memory and decoded into memory: the decoder
  // touches no file at all.
  const Decoded first = DecodeOnce(stream, expected, key, bound);
  const std::string output = host::console::TakeOutput();
  if (first.Status) return "the decode ended the program with status " + std::to_string(*first.Status);
  const zub::Status& failure = first.Result.Failure;
  if (first.Refused != (failure.Failed == zub::Operation::Write && failure.Failure == 28) ||
      (!first.Refused && !failure.Ok())) {
    return "a decode from memory into memory reported a failed read or write other than the refused one";
  }
  if (std::string fault = ControlByteFault(output); !fault.empty()) return fault;
  if (first.Column != 48 || first.Row != 3) return "the decode did not leave the cursor where it was";

  const zub::DecodeResult& r = first.Result;
  if (first.Refused) {
    // The refused block and what was held behind it are lost: the count
    // covers them too, and the sink took whole blocks only.
    if (r.Count < 0 || static_cast<std::size_t>(r.Count) < first.Output.size() ||
        first.Output.size() % 8192 != 0) {
      return "count " + std::to_string(r.Count) + " after a refused write, but the sink took " +
             std::to_string(first.Output.size());
    }
  } else {
    if (r.Count < 0 || static_cast<std::size_t>(r.Count) != first.Output.size()) {
      return "count " + std::to_string(r.Count) + " but the file holds " + std::to_string(first.Output.size());
    }
    if (r.Crc != Crc16(first.Output.data(), first.Output.size())) return "the CRC-16 is not that of the file";
  }

  // The stream alone decides: the decoder's tables from the decode before
  // must not show through. (Checked on outputs of up to kSecondDecodeCap,
  // which every kind of stream reaches, to keep the runs quick.)
  if (first.Output.size() > kSecondDecodeCap && !first.Refused) {
    return CompareWithReference(stream, key, expected, first.Result, first.Output);
  }
  const Decoded second = DecodeOnce(stream, expected, key, bound);
  static_cast<void>(host::console::TakeOutput());
  if (second.Status || second.Result.Count != r.Count || second.Result.Crc != r.Crc ||
      second.Result.Damaged != r.Damaged || second.Output != first.Output || second.Refused != first.Refused) {
    return "a second decode of the same stream gave another result";
  }
  // A refused write ended the decode: the reference, which has no such
  // sink, would go on to the end.
  if (first.Refused) return {};

  return CompareWithReference(stream, key, expected, r, first.Output);
}

}  // namespace

std::string RunLzw13(Input input) {
  if (input.size() < 5) return {};
  return CheckDecode(input, DeclaredSize(input), kTaken);
}

std::string RunLzw13Limit(Input input) {
  if (input.size() < 5) return {};
  const std::int32_t declared = DeclaredSize(input);
  return CheckDecode(input, declared < 0 ? declared : declared % (kLimitFold + 1), SIZE_MAX);
}

}  // namespace fuzzharness
