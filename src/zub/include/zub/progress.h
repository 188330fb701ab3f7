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

  // What a decoder asks before groups of codes: the highest count up to
  // which reports from `from` on need no call while the attention flag stays
  // clear (below `from` when a report of `from` itself needs one). The
  // caller checks the flag before each group, makes no call for the group's
  // codes and adds them with CountReports once it is done; otherwise it
  // reports each code. The window stays as it is until the next call of
  // Update.
  [[nodiscard]] std::int64_t QuietThrough(std::int32_t from) const {
    const auto first = static_cast<std::uint64_t>(std::int64_t{from} - windowFrom_);
    return first < windowSpan_ ? windowFrom_ + static_cast<std::int64_t>(windowSpan_ - 1) : std::int64_t{from} - 1;
  }
  // The attention flag (set: every report needs a call).
  [[nodiscard]] const std::atomic<int>& Attention() const { return *attention_; }
  // Counts `reports` reports that needed no call (QuietThrough).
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
