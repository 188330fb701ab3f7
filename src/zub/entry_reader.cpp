#include "zub/entry_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "zub/crc16.h"
#include "zub/decoder.h"
#include "zub/verdict.h"

#include "lzw13_codes.h"

namespace zub {

namespace {

using namespace lzw13;
// Room for the longest string a walk collects: a chain that passes no code
// twice, from a code not yet in the table (one byte more).
constexpr std::size_t kStackSize = kDictionarySize + 2;

enum class Phase : std::uint8_t {
  Idle,       // no entry started
  Stored,     // copying a stored entry
  FirstCode,  // LZW13: before the stream's first code
  Codes,      // LZW13: within a table
  Ended,      // the data has ended
  Failed,     // a read of the archive failed
};

}  // namespace

// The reader's state: the one-code-at-a-time decode of the stream, kept
// between calls, with the string of the last code waiting to be handed out.
struct EntryReader::State {
  // Left as the heap gives them: Start clears what a decode reads first.
  State() {}  // NOLINT(modernize-use-equals-default): `= default` would zero them

  Source* Archive = nullptr;
  EntryHeader Header;
  StoredCheck Check = StoredCheck::Crc;
  Phase Now = Phase::Idle;
  Status Failure;
  std::int64_t ReadAt = 0;     // where the next archive bytes come from
  std::int64_t Count = 0;      // bytes handed out
  std::int64_t Produced = 0;   // bytes decoded: those handed out and those waiting
  std::uint16_t Crc = 0;       // their CRC-16
  bool Damaged = false;        // the stream went beyond its rules
  bool Complete = false;       // a stored entry: all OriginalSize bytes were there

  // The stream: its window, already XORed with the key.
  std::array<std::uint8_t, kWindowSize> Window;
  std::int32_t WindowFill = 0;
  std::uint32_t BitPos = 0;
  std::uint32_t Width = kMinWidth;
  std::uint32_t WidthLimit = 512;
  std::uint32_t MaxWidth = kTopWidth;
  std::uint32_t NextCode = kFirstEntry;
  std::uint32_t PrevCode = 0;
  std::uint8_t FirstChar = 0;
  std::int64_t OutputLimit = 0;  // the count the output may reach

  // The table. An entry this decode never stored stands for 00 00.
  std::array<std::uint16_t, kDictionarySize> Prefixes;
  std::array<std::uint8_t, kDictionarySize> Suffixes;
  std::array<std::uint32_t, kDictionarySize> SeenInWalk;
  std::uint32_t Walk = 0;
  // The last code's string, last byte first; bytes [0, Pending) are still
  // to be handed out, from the top down.
  std::array<std::uint8_t, kStackSize> Stack;
  std::size_t Pending = 0;

  void Begin(Source& archive, std::int64_t dataOffset, const EntryHeader& header, StoredCheck stored);
  [[nodiscard]] bool LoadWindow(int at, int count, std::int32_t& arrived);
  [[nodiscard]] bool ReadCode(std::uint32_t& code, bool& pastEnd);
  void StartTable();
  void DecodeCode(std::uint32_t code);
  void Step();
  void Fail(const Status& status) {
    Failure = status;
    Now = Phase::Failed;
    Pending = 0;
  }
  void Deliver(std::span<std::uint8_t> out, std::size_t& got);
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
  Produced = 0;
  Crc = 0;
  Damaged = false;
  Complete = false;
  Pending = 0;
  if (header.Method == kMethodStored) {
    Now = Phase::Stored;
    return;
  }
  if (header.Method != kMethodLzw13) {
    Now = Phase::Ended;  // an unknown method gives no data
    return;
  }
  Now = Phase::FirstCode;
  WindowFill = -1;  // the first window is read by the first Read
  BitPos = 0;
  Width = kMinWidth;
  WidthLimit = 512;
  MaxWidth = kTopWidth;
  NextCode = kFirstEntry;
  PrevCode = 0;
  FirstChar = 0;
  OutputLimit = std::min<std::int64_t>(std::int64_t{std::max<std::int32_t>(header.OriginalSize, 0)} + kOutputAllowance,
                                       std::numeric_limits<std::int32_t>::max());
  Prefixes.fill(0);
  Suffixes.fill(0);
  SeenInWalk.fill(0);
  Walk = 0;
}

// Reads up to `count` archive bytes into the window from `at` on, XORed
// with the key; false when the read failed.
bool EntryReader::State::LoadWindow(int at, int count, std::int32_t& arrived) {
  std::size_t got = 0;
  const Status status = Archive->ReadAt(ReadAt, {Window.data() + at, static_cast<std::size_t>(count)}, got);
  if (!status.Ok()) {
    Fail(status);
    return false;
  }
  ReadAt += static_cast<std::int64_t>(got);
  arrived = static_cast<std::int32_t>(got);
  for (std::int32_t i = 0; i < arrived; ++i) {
    Window[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(Window[static_cast<std::size_t>(at + i)] ^ Header.Key);
  }
  return true;
}

// The next code of the current width, least significant bit first. A code
// that would start at byte 8187 or later first moves the unread bytes to the
// window's front and reads as many behind them as were used up. `pastEnd`:
// its bits run past what the archive gave. False when a read failed.
bool EntryReader::State::ReadCode(std::uint32_t& code, bool& pastEnd) {
  pastEnd = false;
  int index = static_cast<int>(BitPos >> 3);
  const auto offset = static_cast<int>(BitPos & 7);
  if (index >= kRefillIndex) {
    const int tail = kWindowSize - index;
    std::memmove(Window.data(), Window.data() + index, static_cast<std::size_t>(tail));
    std::int32_t arrived = 0;
    if (!LoadWindow(tail, index, arrived)) return false;
    // Bytes count as the archive's only while they follow each other from
    // the window's start: behind a short tail, new ones would not be.
    const std::int32_t tailValid = std::clamp<std::int32_t>(WindowFill - index, 0, tail);
    WindowFill = tailValid == tail ? tail + arrived : tailValid;
    index = 0;
    BitPos = static_cast<std::uint32_t>(offset);
  }
  BitPos += Width;
  if (((index << 3) + offset + static_cast<int>(Width) + 7) >> 3 > WindowFill) {
    pastEnd = true;
    return true;
  }
  const auto at = static_cast<std::size_t>(index);
  const std::uint32_t bits = static_cast<std::uint32_t>(Window[at]) | static_cast<std::uint32_t>(Window[at + 1]) << 8 |
                             static_cast<std::uint32_t>(Window[at + 2]) << 16;
  code = (bits >> offset) & ((1u << Width) - 1);
  return true;
}

// The first code of a table, after its clear code: a literal. A code above
// 255 there gives its low 8 bits as the literal.
void EntryReader::State::StartTable() {
  Width = kMinWidth;
  WidthLimit = 512;
  NextCode = kFirstEntry;
  std::uint32_t code = 0;
  bool pastEnd = false;
  if (!ReadCode(code, pastEnd)) return;
  if (pastEnd || Produced >= OutputLimit) {
    Damaged = true;
    Now = Phase::Ended;
    return;
  }
  if (code > 255) Damaged = true;
  PrevCode = code & 0xFF;
  FirstChar = static_cast<std::uint8_t>(code & 0xFF);
  Stack[0] = FirstChar;
  Pending = 1;
  Produced += 1;
  Now = Phase::Codes;
}

// One code of a started table, neither the clear nor the end code: its
// string by its prefix chain, until a literal or until the chain comes back
// to a code it passed (then the string is what was collected). A code not
// yet in the table, the next one or any above, stands for the previous
// string and its first byte again, which is no damage by itself: the CRC-16
// judges what comes out.
void EntryReader::State::DecodeCode(std::uint32_t code) {
  const std::uint32_t read = code;
  std::size_t fill = 0;
  if (code >= NextCode) {
    Stack[fill++] = FirstChar;
    code = PrevCode;
  }
  if (++Walk == 0) {
    SeenInWalk.fill(0);
    Walk = 1;
  }
  bool literal = true;
  while (code > 255) {
    if (SeenInWalk[code] == Walk) {
      Damaged = true;
      literal = false;
      break;
    }
    SeenInWalk[code] = Walk;
    Stack[fill++] = Suffixes[code];
    code = Prefixes[code];
  }
  if (literal) Stack[fill++] = static_cast<std::uint8_t>(code);
  FirstChar = Stack[fill - 1];
  // The output stops at its limit: what fits of the string goes out, and
  // the decode ends after it.
  const std::int64_t room = OutputLimit - Produced;
  if (static_cast<std::int64_t>(fill) > room) {
    Damaged = true;
    const auto kept = static_cast<std::size_t>(room);
    // The string goes out from the top of the stack: keep its first bytes.
    std::memmove(Stack.data(), Stack.data() + (fill - kept), kept);
    Pending = kept;
    Produced += static_cast<std::int64_t>(kept);
    Now = Phase::Ended;
    return;
  }
  Pending = fill;
  Produced += static_cast<std::int64_t>(fill);
  // A full table takes no more entries and goes on as it is.
  if (NextCode < kDictionarySize) {
    Prefixes[NextCode] = static_cast<std::uint16_t>(PrevCode);
    Suffixes[NextCode] = FirstChar;
    ++NextCode;
  } else {
    Damaged = true;
  }
  PrevCode = read;
  if (NextCode >= WidthLimit && Width != MaxWidth) {
    ++Width;
    WidthLimit *= 2;
  }
}

// Decodes the stream's next code: a string to hand out, a new table, or the
// end.
void EntryReader::State::Step() {
  if (WindowFill < 0) {
    std::int32_t arrived = 0;
    if (!LoadWindow(0, kWindowSize, arrived)) return;
    WindowFill = arrived;
  }
  std::uint32_t code = 0;
  bool pastEnd = false;
  if (!ReadCode(code, pastEnd)) return;
  if (pastEnd) {
    Damaged = true;  // the archive ended before the end code
    Now = Phase::Ended;
    return;
  }
  if (code == kEndCode) {
    Now = Phase::Ended;
    return;
  }
  // Every stream starts with a clear code: any other first code (but the
  // end code) is taken as a damaged one.
  if (Now == Phase::FirstCode || code == kClearCode) {
    if (code != kClearCode) Damaged = true;
    StartTable();
    return;
  }
  DecodeCode(code);
}

void EntryReader::State::Deliver(std::span<std::uint8_t> out, std::size_t& got) {
  const std::size_t n = std::min(Pending, out.size() - got);
  std::uint8_t* to = out.data() + got;
  for (std::size_t i = 0; i < n; ++i) to[i] = Stack[Pending - 1 - i];
  Pending -= n;
  got += n;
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
    Fail(status);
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
  while (got < out.size()) {
    if (s.Pending > 0) {
      s.Deliver(out, got);
      continue;
    }
    if (s.Now != Phase::FirstCode && s.Now != Phase::Codes) break;
    s.Step();
    if (s.Now == Phase::Failed) break;
  }
  s.Count += static_cast<std::int64_t>(got);
  s.Crc = UpdateCrc(s.Crc, out.data(), got);
  // Bytes handed out before a failed read still count; the failure is
  // returned with the next Read.
  return got == 0 && s.Now == Phase::Failed ? s.Failure : Status{};
}

bool EntryReader::Finished() const {
  const State& s = *state_;
  return s.Pending == 0 && (s.Now == Phase::Ended || s.Now == Phase::Failed || s.Now == Phase::Idle);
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
