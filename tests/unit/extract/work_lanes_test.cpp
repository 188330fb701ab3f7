// The pool of the parallel forms: jobs of one key one after the other in
// the order handed in, jobs of different keys side by side, the keys of
// output names that may be one file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extract/work_lanes.h"

namespace {

constexpr std::chrono::milliseconds kPatience{50};

void WaitForAll(extract::WorkLanes& lanes, std::size_t count) {
  for (std::size_t job = 0; job < count; ++job) {
    while (!lanes.WaitFor(job, kPatience)) {
    }
  }
}

TEST(WorkLanes, JobsOfOneKeyRunOneAfterTheOtherInTheOrderHandedIn) {
  // Keys as extraction hands them in: names repeating, and jobs of no key
  // between them.
  const std::vector<std::string> keys = {"A", "B", "A", "", "A", "C", "B", "", "A", "A", "C", "", "B", "A"};
  for (const unsigned workers : {1u, 2u, 3u, 8u}) {
    extract::WorkLanes lanes(workers);
    std::mutex lock;
    std::vector<std::string> order;     // the keys as their jobs started
    std::vector<std::size_t> started;   // the job numbers as they started
    std::atomic<int> inA{0};
    std::atomic<bool> overlapped{false};
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string key = keys[i];
      lanes.Add(key, [&, key, i](unsigned worker) {
        EXPECT_LT(worker, workers);
        if (key == "A" && inA.fetch_add(1) != 0) overlapped = true;
        {
          const std::lock_guard<std::mutex> hold(lock);
          order.push_back(key);
          started.push_back(i);
        }
        std::this_thread::yield();
        if (key == "A") inA.fetch_sub(1);
      });
    }
    WaitForAll(lanes, keys.size());
    EXPECT_FALSE(overlapped) << workers;
    // Each key's jobs started in the order they were handed in.
    for (const std::string key : {"A", "B", "C"}) {
      std::size_t last = 0;
      bool first = true;
      for (const std::size_t i : started) {
        if (keys[i] != key) continue;
        if (!first) {
          EXPECT_GT(i, last) << key << " " << workers;
        }
        last = i;
        first = false;
      }
    }
    EXPECT_EQ(started.size(), keys.size());
  }
}

TEST(WorkLanes, JobsOfDifferentKeysRunSideBySide) {
  // The first job waits until the second has started: they must run at
  // once (a pool that ran them one after the other would never let it go).
  extract::WorkLanes lanes(2);
  std::mutex lock;
  std::condition_variable changed;
  bool secondStarted = false;
  bool sawSecond = false;
  lanes.Add("A", [&](unsigned) {
    std::unique_lock<std::mutex> hold(lock);
    sawSecond = changed.wait_for(hold, std::chrono::seconds(60), [&] { return secondStarted; });
  });
  lanes.Add("B", [&](unsigned) {
    const std::lock_guard<std::mutex> hold(lock);
    secondStarted = true;
    changed.notify_all();
  });
  WaitForAll(lanes, 2);
  EXPECT_TRUE(sawSecond);
}

TEST(WorkLanes, EndedForgetAndTheEndDropJobsNotStarted) {
  std::atomic<int> ran{0};
  {
    extract::WorkLanes lanes(1);
    std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);
    lanes.Add("", [&](unsigned) {
      const std::lock_guard<std::mutex> wait(gate);
      ++ran;
    });
    for (int i = 0; i < 5; ++i) lanes.Add("K", [&](unsigned) { ++ran; });
    EXPECT_EQ(lanes.Added(), 6u);
    EXPECT_FALSE(lanes.Ended(0));
    closed.unlock();
    while (!lanes.WaitFor(2, kPatience)) {
    }
    EXPECT_TRUE(lanes.Ended(0));
    EXPECT_TRUE(lanes.Ended(1));
    lanes.Forget(2);
    EXPECT_TRUE(lanes.Ended(0));  // forgotten: ended
    EXPECT_EQ(lanes.Added(), 6u);
  }
  // Ended or dropped at the end; never run twice.
  EXPECT_GE(ran.load(), 3);
  EXPECT_LE(ran.load(), 6);
}

TEST(NameKey, NamesThatMayBeOneFileShareAKey) {
  const struct {
    const char* A;
    const char* B;
    bool Same;
  } cases[] = {
      {"README.TXT", "readme.txt", true},     // a file system may fold case
      {"README.TXT", "ReadMe.Txt", true},
      {"README.TXT", "README.DOC", false},
      {"A", "B", false},
      {"A.B", "A.B", true},
      {"LONGNAMES.TXT", "LONGNA~1.TXT", true},  // a long name's short name
      {"NAME.TEXT", "NAME~1.TEX", true},
      {"A B.TXT", "A_B~1.TXT", true},            // a character no short name holds
      {"A.B.C", "AB~1.C", true},
      {"CAF\xc3\x89.TXT", "CAF\xc3\xa9.TXT", true},  // beyond ASCII
      {"NAME.", "NAME", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract::NameKey(c.A) == extract::NameKey(c.B), c.Same) << c.A << " " << c.B;
  }
  EXPECT_NE(extract::NameKey("A.TXT"), extract::NameKey("B.TXT"));
}

}  // namespace
