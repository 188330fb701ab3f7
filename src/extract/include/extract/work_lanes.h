// A pool of threads for the parallel forms of extracting and testing
// (zubtool -j, the Python module's workers): jobs are handed in one after
// the other, and each has a key. A job starts only once every job handed
// in before it with the same key has ended, so that jobs of one key (the
// entries that write one output name) run one after the other in the order
// handed in, exactly as one thread would run them; jobs of different keys,
// and jobs with no key, run side by side. Of the jobs free to start, the one
// handed in first starts first, so that the caller, which takes the results
// in the order it handed the jobs in, waits as little as it can.
//
// The threads are started with no signal to take (host::signals::
// SignalsBlockedHere): a program's handlers run on its own thread. A job
// gets the number of the thread it runs on (0 to Workers() - 1), for what
// each thread keeps of its own (a decoder, digest contexts).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace extract {

// The key of the jobs that write the output `name` (host bytes) in one
// folder: every name that may be the same file shares it. A file system may
// fold case, and may give a name beyond 8.3 (or with a character no short
// name holds) a short name with a "~" in it that another entry may name:
// such names, and names with bytes beyond ASCII, all share one key ("*"),
// the others are folded to upper case.
[[nodiscard]] std::string NameKey(std::string_view name);

class WorkLanes {
 public:
  using Job = std::function<void(unsigned worker)>;

  // `workers` threads, at least 1.
  explicit WorkLanes(unsigned workers);
  // Waits for the jobs that run, drops those not started, and ends the
  // threads.
  ~WorkLanes();
  WorkLanes(const WorkLanes&) = delete;
  WorkLanes& operator=(const WorkLanes&) = delete;

  [[nodiscard]] unsigned Workers() const { return static_cast<unsigned>(threads_.size()); }

  // Hands in the next job; returns its number (0, 1, ... in the order
  // handed in). An empty key waits for no other job. An urgent job (no
  // key) starts before every job not urgent, and its end wakes a caller
  // that waits for another: it finds more work (the next piece of a walk).
  std::size_t Add(const std::string& key, Job job, bool urgent = false);
  // The number of jobs handed in so far.
  [[nodiscard]] std::size_t Added();
  // Whether the job has ended (the caller then reads what it left).
  [[nodiscard]] bool Ended(std::size_t job);
  // Waits until the job has ended, at most `patience`; returns Ended(job).
  // One thread waits at a time.
  bool WaitFor(std::size_t job, std::chrono::milliseconds patience);
  // The caller asks nothing more about the jobs before `job`: what is kept
  // of them is let go.
  void Forget(std::size_t job);

 private:
  struct Slot {
    Job Work;
    std::string Key;
    bool Ended = false;
    bool Free = false;                      // nothing before it of its key is left to end
    bool Urgent = false;
    std::size_t Next = static_cast<std::size_t>(-1);  // the next job of its key
  };
  Slot& At(std::size_t job) { return slots_[job - base_]; }
  void Run(unsigned worker);

  std::mutex lock_;
  std::condition_variable work_;   // a job became free to start, or the end
  std::condition_variable ended_;  // a job ended
  std::deque<Slot> slots_;
  std::size_t base_ = 0;           // the number of slots_.front()
  std::size_t forgetBelow_ = 0;
  std::set<std::size_t> free_;     // jobs free to start, not started
  std::deque<std::size_t> urgent_; // urgent jobs not started
  std::unordered_map<std::string, std::size_t> last_;  // the latest job of each key not ended
  static constexpr std::size_t kNobody = static_cast<std::size_t>(-1);
  std::size_t awaited_ = kNobody;  // the job a caller waits for
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace extract
