#include "zub/entry_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "zub/crc16.h"
#include "zub/decoder.h"
#include "zub/verdict.h"

#include "output_sink.h"


namespace zub {

namespace {

enum class Phase : std::uint8_t {
  Idle,    // no entry started
  Stored,  // copying a stored entry
  Codes,   // LZW13: decoding
  Ended,   // the data has ended
  Failed,  // a read of the archive failed
};

// Where a pause of the decoder leaves what it wrote beyond the caller's
// buffer. A step pauses once the block writes have covered the buffer: by
// then they have gone at most a block and a string past it (the decoder
// holds up to a block unwritten and pauses within a string of its count),
// and the decode's last write adds at most a block more.
constexpr std::size_t kSpillSize = 32 * 1024;
static_assert(kSpillSize >= 2 * kOutputBufferSize + kLongestString);

}  // namespace

// The reader's state: the decoder's own decode, in steps that end once the
// caller's buffer is full, with its block writes going straight into that
// buffer (and what comes past it into the spill, handed out first next time).
struct EntryReader::State : Sink {
  Source* Archive = nullptr;
  EntryHeader Header;
  StoredCheck Check = StoredCheck::Crc;
  Phase Now = Phase::Idle;
  Status Failure;
  std::int64_t ReadAt = 0;     // a stored entry: where the next archive bytes come from
  std::int64_t Count = 0;      // bytes handed out
  std::uint16_t Crc = 0;       // their CRC-16
  bool Damaged = false;        // the stream went beyond its rules
  bool Complete = false;       // a stored entry: all OriginalSize bytes were there

  Lzw13Decoder Decoder;
  // The caller's buffer while a step runs, and how much of it the decoder's
  // writes have filled; all the bytes the decoder has written.
  std::span<std::uint8_t> Into;
  std::size_t Filled = 0;
  std::int64_t Written = 0;
  // Bytes written past the caller's buffer: [SpillAt, SpillEnd) wait.
  std::array<std::uint8_t, kSpillSize> Spill;
  std::size_t SpillAt = 0;
  std::size_t SpillEnd = 0;

  Status Write(std::span<const std::uint8_t> bytes) override {
    Written += static_cast<std::int64_t>(bytes.size());
    const std::size_t direct = std::min(bytes.size(), Into.size() - Filled);
    if (direct > 0) std::memcpy(Into.data() + Filled, bytes.data(), direct);
    Filled += direct;
    const std::size_t rest = bytes.size() - direct;
    if (rest > 0) {
      std::memcpy(Spill.data() + SpillEnd, bytes.data() + direct, rest);
      SpillEnd += rest;
    }
    return {};
  }

  void Begin(Source& archive, std::int64_t dataOffset, const EntryHeader& header, StoredCheck stored);
  [[nodiscard]] Status ReadCoded(std::span<std::uint8_t> out, std::size_t& got);
  [[nodiscard]] Status ReadStored(std::span<std::uint8_t> out, std::size_t& got);
};

void EntryReader::State::Begin(Source& archive, std::int64_t dataOffset, const EntryHeader& header,
                               StoredCheck stored) {
  Archive = &archive;
  Header = header;
  Check = stored;
  Failure = {};
  ReadAt = dataOffset;
  Count = 0;
  Crc = 0;
  Damaged = false;
  Complete = false;
  Into = {};
  Filled = 0;
  Written = 0;
  SpillAt = 0;
  SpillEnd = 0;
  if (header.Method == kMethodStored) {
    Now = Phase::Stored;
    return;
  }
  if (header.Method != kMethodLzw13) {
    Now = Phase::Ended;  // an unknown method gives no data
    return;
  }
  Now = Phase::Codes;
  // The CRC-16 is worked out here, over the bytes as they are handed out.
  Decoder.StartSteps(archive, dataOffset, *this, header.OriginalSize, header.Key, false);
}

Status EntryReader::State::ReadCoded(std::span<std::uint8_t> out, std::size_t& got) {
  if (SpillAt < SpillEnd) {
    got = std::min(out.size(), SpillEnd - SpillAt);
    std::memcpy(out.data(), Spill.data() + SpillAt, got);
    SpillAt += got;
    if (SpillAt == SpillEnd) SpillAt = SpillEnd = 0;
  }
  while (got < out.size() && Now == Phase::Codes) {
    // The spill is empty: the decoder writes into the rest of `out`, and
    // pauses once its writes have covered it (it holds at most a block
    // unwritten).
    Into = out.subspan(got);
    Filled = 0;
    // (Bounded, so that the count to pause at cannot overflow.)
    const auto want = static_cast<std::int64_t>(std::min<std::uint64_t>(Into.size(), std::uint64_t{1} << 40));
    if (Decoder.DecodeOn(Written + want + kOutputBufferSize)) {
      const DecodeResult r = Decoder.FinishSteps();
      Damaged = r.Damaged;
      if (r.Failure.Ok()) {
        Now = Phase::Ended;
      } else {
        // What the decode wrote before the failure is handed out; the rest
        // is lost with it.
        Failure = r.Failure;
        Now = Phase::Failed;
        SpillAt = SpillEnd = 0;
      }
    }
    got += Filled;
    Into = {};
    Filled = 0;
  }
  Count += static_cast<std::int64_t>(got);
  Crc = UpdateCrc(Crc, out.data(), got);
  // Bytes handed out before a failed read still count; the failure is
  // returned with the next Read.
  return got == 0 && Now == Phase::Failed ? Failure : Status{};
}

Status EntryReader::State::ReadStored(std::span<std::uint8_t> out, std::size_t& got) {
  const std::int64_t left = std::int64_t{Header.OriginalSize} - Count;
  if (left <= 0) {
    Complete = true;
    Now = Phase::Ended;
    return {};
  }
  const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(out.size())));
  const Status status = Archive->ReadAt(ReadAt, out.first(want), got);
  if (!status.Ok()) {
    got = 0;
    Failure = status;
    Now = Phase::Failed;
    return status;
  }
  ReadAt += static_cast<std::int64_t>(got);
  Count += static_cast<std::int64_t>(got);
  if (Check == StoredCheck::Crc) Crc = UpdateCrc(Crc, out.data(), got);
  if (got < want) {
    Now = Phase::Ended;  // the archive ends inside the entry
  } else if (Count == Header.OriginalSize) {
    Complete = true;
    Now = Phase::Ended;
  }
  return {};
}

EntryReader::EntryReader() : state_(std::make_unique<State>()) {}

EntryReader::EntryReader(Source& archive, std::int64_t dataOffset, const EntryHeader& header, StoredCheck stored)
    : EntryReader() {
  Start(archive, dataOffset, header, stored);
}

EntryReader::~EntryReader() = default;
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;

void EntryReader::Start(Source& archive, std::int64_t dataOffset, const EntryHeader& header, StoredCheck stored) {
  state_->Begin(archive, dataOffset, header, stored);
}

Status EntryReader::Read(std::span<std::uint8_t> out, std::size_t& got) {
  got = 0;
  State& s = *state_;
  if (s.Now == Phase::Failed) return s.Failure;
  if (s.Now == Phase::Stored) return s.ReadStored(out, got);
  return s.ReadCoded(out, got);
}

bool EntryReader::Finished() const {
  const State& s = *state_;
  return s.SpillAt == s.SpillEnd && (s.Now == Phase::Ended || s.Now == Phase::Failed || s.Now == Phase::Idle);
}

EntryResult EntryReader::Result() const {
  const State& s = *state_;
  EntryResult result;
  result.Count = s.Count;
  result.Failure = s.Failure;
  if (s.Header.Method == kMethodLzw13) {
    result.Crc = s.Crc;
    result.Judged = CodedVerdict(s.Header, s.Damaged, static_cast<std::int32_t>(s.Count), s.Crc);
  } else if (s.Header.Method == kMethodStored && s.Check == StoredCheck::Crc) {
    result.Crc = s.Crc;
    result.Judged = CheckedStoredVerdict(s.Header, s.Complete, s.Crc);
  } else if (s.Header.Method == kMethodStored) {
    result.Judged = StoredVerdict(s.Header, s.Complete);
  } else {
    result.Judged = Verdict::UnknownMethod;
  }
  return result;
}

}  // namespace zub
