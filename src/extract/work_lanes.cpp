/*
 * Runs jobs on a fixed set of threads and derives the key that keeps jobs for one output name in
 * order. Add numbers a job and either makes it ready or links it behind the latest unfinished job
 * of its key; Run releases the linked job when the one before it ends. Callers follow a job by its
 * number, then let finished slots go with Forget. One mutex guards the queues and slots, and is
 * released while a job runs.
 */
#include "extract/work_lanes.h"

#include <utility>

#include "host/signals.h"

namespace extract {

std::string NameKey(std::string_view name) {
  // The split is at the first dot, so "A.B.C" has the extension "B.C" and fails the test for a
  // second dot.
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  bool plain = !base.empty() && base.size() <= 8 && ext.size() <= 3 && ext.find('.') == std::string_view::npos &&
               (dot == std::string_view::npos || !ext.empty());
  std::string folded;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool shortChar = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '.' ||
                           std::string_view("!#$%&'()-@^_`{}").find(c) != std::string_view::npos;
    if (!shortChar) plain = false;
    folded += static_cast<char>(u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u);
  }
  // "Read.me" gives "READ.ME"; "longfilename.txt" and the empty name give "*". The result is never
  // empty, which Add would take as no key.
  return plain ? folded : std::string("*");
}

WorkLanes::WorkLanes(unsigned workers) {
  if (workers == 0) workers = 1;
  // The threads take the mask of this one, with every signal blocked.
  const host::signals::SignalsBlockedHere quiet;
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this, i] { Run(i); });
}

WorkLanes::~WorkLanes() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    free_.clear();
    urgent_.clear();
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::size_t WorkLanes::Add(const std::string& key, Job job, bool urgent) {
  std::size_t number = 0;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    number = base_ + slots_.size();
    Slot slot;
    slot.Work = std::move(job);
    slot.Key = urgent ? std::string() : key;
    slot.Free = true;
    slot.Urgent = urgent;
    if (urgent) {
      slots_.push_back(std::move(slot));
      urgent_.push_back(number);
      work_.notify_one();
      return number;
    }
    if (!key.empty()) {
      // With jobs 0, 1 and 2 of one key, 0 is free, 1 becomes Next of 0, 2 becomes Next of 1, and
      // last_ holds 2.
      const auto [at, fresh] = last_.try_emplace(key, number);
      if (!fresh) {
        // After the latest job of its key, which has not ended yet.
        At(at->second).Next = number;
        slot.Free = false;
        at->second = number;
      }
    }
    slots_.push_back(std::move(slot));
    if (slots_.back().Free) free_.insert(number);
  }
  work_.notify_one();
  return number;
}

std::size_t WorkLanes::Added() {
  const std::lock_guard<std::mutex> hold(lock_);
  return base_ + slots_.size();
}

bool WorkLanes::Ended(std::size_t job) {
  const std::lock_guard<std::mutex> hold(lock_);
  return job < base_ || At(job).Ended;
}

bool WorkLanes::WaitFor(std::size_t job, std::chrono::milliseconds patience) {
  std::unique_lock<std::mutex> hold(lock_);
  // Only the end of this job wakes the caller: it sleeps through the others.
  awaited_ = job;
  const bool ended = ended_.wait_for(hold, patience, [&] { return job < base_ || At(job).Ended; });
  awaited_ = kNobody;
  return ended;
}

void WorkLanes::Forget(std::size_t job) {
  const std::lock_guard<std::mutex> hold(lock_);
  if (job > forgetBelow_) forgetBelow_ = job;
  // Only the front can go, because a slot is found by its distance from base_. After Forget(5)
  // with job 2 still running, 0 and 1 can go; Run resumes the popping once 2 has ended.
  while (!slots_.empty() && base_ < forgetBelow_ && slots_.front().Ended) {
    slots_.pop_front();
    ++base_;
  }
}

void WorkLanes::Run(unsigned worker) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    work_.wait(hold, [this] { return stopping_ || !free_.empty() || !urgent_.empty(); });
    if (stopping_) return;
    std::size_t number = 0;
    if (!urgent_.empty()) {
      number = urgent_.front();
      urgent_.pop_front();
    } else {
      number = *free_.begin();
      free_.erase(free_.begin());
    }
    ++running_;
    Job job = std::move(At(number).Work);
    hold.unlock();
    job(worker);
    job = nullptr;  // what it holds goes before the lock is taken again
    hold.lock();
    --running_;
    // Looked up only now, since base_ may have moved while the lock was released; the slot itself
    // stays until Ended is set.
    Slot& slot = At(number);
    slot.Ended = true;
    // Copied because the loop below may pop this slot.
    const bool urgent = slot.Urgent;
    if (!slot.Key.empty()) {
      if (slot.Next != static_cast<std::size_t>(-1)) {
        At(slot.Next).Free = true;
        if (!stopping_) free_.insert(slot.Next);
        work_.notify_one();
      } else {
        last_.erase(slot.Key);
      }
      slot.Key.clear();
    }
    while (!slots_.empty() && base_ < forgetBelow_ && slots_.front().Ended) {
      slots_.pop_front();
      ++base_;
    }
    if (number == awaited_ || urgent) ended_.notify_all();
  }
}

}  // namespace extract
