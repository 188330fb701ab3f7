// How a decode tells its caller how far it has come.
//
// The decoder reports its output count before every code. To keep that down
// to a comparison or two per code, the hook names a window of counts for
// which it needs no call, and an attention flag that another part of the
// program (a console, a signal handler) sets when the hook must be called
// whatever the count: a report whose count is inside the window, while the
// flag is clear, does nothing more.
#pragma once

#include <atomic>
#include <cstdint>

namespace zub {

class Progress {
 public:
  Progress() = default;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  virtual ~Progress() = default;

  // A decode starts that expects `expected` bytes (negative or 0: nothing
  // to measure against).
  virtual void Start(std::int32_t expected) = 0;
  // The count is outside the window, or the flag is set. The hook sets its
  // window anew (SetWindow) for the calls that follow.
  virtual void Update(std::int32_t count) = 0;

  // A pause between two blocks of a stored entry's copy: a point at which
  // the program may act on what came meanwhile (a break, a signal). Nothing
  // by default.
  virtual void Pause() {}

  // What the decoder calls: the fast path, inline.
  void Report(std::int32_t count) {
    ++calls_;
    const auto offset = static_cast<std::uint64_t>(std::int64_t{count} - windowFrom_);
    if (offset < windowSpan_ && attention_->load(std::memory_order_relaxed) == 0) [[likely]] return;
    Update(count);
  }

  // What a decoder calls before a group of codes: true when a report of any
  // count from `from` to `to` would need no call, the flag being clear now.
  // The caller then makes none for the group's codes and adds them with
  // CountReports once the group is done; otherwise it reports each code.
  [[nodiscard]] bool QuietFor(std::int32_t from, std::int64_t to) const {
    const auto first = static_cast<std::uint64_t>(std::int64_t{from} - windowFrom_);
    const auto last = static_cast<std::uint64_t>(to - windowFrom_);
    return first < windowSpan_ && last < windowSpan_ && attention_->load(std::memory_order_relaxed) == 0;
  }
  // Counts `reports` reports that QuietFor found needed no call.
  void CountReports(std::int64_t reports) { calls_ += reports; }

  // Reports since the hook was made.
  [[nodiscard]] std::int64_t Calls() const { return calls_; }

 protected:
  // Counts from `from` up to `from + span - 1` need no call (span 0: none).
  void SetWindow(std::int64_t from, std::uint64_t span) {
    windowFrom_ = from;
    windowSpan_ = span;
  }
  // The flag that asks for a call whatever the count (nullptr: none).
  void WatchFlag(const std::atomic<int>* flag) { attention_ = flag != nullptr ? flag : &kNeverSet; }

 private:
  static constexpr std::atomic<int> kNeverSet{0};

  std::int64_t windowFrom_ = 0;
  std::uint64_t windowSpan_ = 0;
  const std::atomic<int>* attention_ = &kNeverSet;
  std::int64_t calls_ = 0;
};

// A hook that wants no call at all: every count lies in its window.
class NoProgress final : public Progress {
 public:
  NoProgress() { SetWindow(std::int64_t{INT32_MIN}, std::uint64_t{1} << 32); }
  void Start(std::int32_t) override {}
  void Update(std::int32_t) override {}
};

}  // namespace zub
