#include "zubtool/parallel_walk.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>

#include "extract/work_lanes.h"
#include "host/signals.h"

namespace zubtool {

ArchiveRun::~ArchiveRun() {
  if (File.File.Handle != host::files::File{}.Handle) CloseZub(File);
}

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// Entries a walk hands on in one job.
constexpr std::size_t kSegment = 256;
// Entries handed to the pool and not yet written out, at most (a segment
// more may be walked meanwhile).
constexpr std::size_t kAhead = 4096;
// How long the program's thread waits for a job before it looks at the
// signals again.
constexpr std::chrono::milliseconds kPatience{20};
// The most compressed bytes of an archive whose entries its walk's job
// decodes itself.
constexpr std::int64_t kInlineBytes = 1 << 20;

// A piece of an archive's walk: the records the walk wrote, with a mark
// where each entry's records go, and the entries.
struct Segment {
  Gathered Pieces;
  std::vector<EntryItem> Items;
  std::deque<EntryDone> Done;  // one per item, made when the jobs are handed in
  std::vector<std::size_t> Jobs;
  std::size_t WalkJob = kNone;
  bool Last = false;
  bool Inline = false;  // its entries were done by the walk's own job
  std::size_t ReplayAt = 0;
};

struct Archive {
  std::unique_ptr<ArchiveRun> Run;
  std::deque<Segment> Segments;
  std::vector<std::size_t> Jobs;  // every job of the archive
  std::size_t Registered = 0;     // segments whose entries were handed in
  std::size_t Written = 0;        // segments whose records were written out
  bool WalkOver = false;          // the last segment is handed in (or the archive ended)
  bool Stopped = false;           // a read failed: no more records
  EntryCommand::Counts Counts;
};

class Runner {
 public:
  Runner(const std::vector<std::string>& archives, unsigned workers, EntryCommand& command)
      : archives_(archives), command_(command), lanes_(workers), window_(std::max<std::size_t>(16, 8 * workers)) {}

  ExitStatus Run();

 private:
  void StartWalk(Archive& archive, bool first);
  bool HandIn();
  bool WriteOut();
  void WaitForJobs(const std::vector<std::size_t>& jobs);
  void Wait();

  const std::vector<std::string>& archives_;
  EntryCommand& command_;
  std::deque<Archive> open_;  // from archive base_ on
  std::size_t base_ = 0;
  std::size_t next_ = 0;       // the next archive to open
  std::size_t handing_ = 0;    // the archive whose segments are handed in next
  std::size_t ahead_ = 0;      // entries handed in, not written out
  std::size_t waitingOn_ = kNone;
  ExitStatus status_ = ExitStatus::Sound;
  extract::WorkLanes lanes_;  // after what its jobs use: it ends first
  std::size_t window_;
};

// The first piece of an archive's walk opens it and takes its place among
// the others; a later piece is urgent: the entries wait for it.
void Runner::StartWalk(Archive& archive, bool first) {
  Segment& segment = archive.Segments.emplace_back();
  ArchiveRun& run = *archive.Run;
  const std::size_t job = lanes_.Add({}, [this, &run, &segment, first](unsigned worker) {
    const Gathering gathering(segment.Pieces);
    if (first) {
      if (!OpenOrReport(run.Path, run.File, command_.Form(), run.Opened)) {
        run.Status = ExitStatus::Unreadable;
        segment.Last = true;
        return;
      }
      if (!command_.Prepare(run)) {
        segment.Last = true;
        return;
      }
      run.Usable = true;
      run.Walk = std::make_unique<SteppedWalk>(run.Path, run.File, run.Opened, command_.Scan(), command_.Form());
    }
    const zub::Archive& walk = run.File.Walk;
    const auto take = [&](const zub::EntryHeader& header, bool scanned) -> zub::Status {
      zub::Status failure;
      EntryItem item{header, scanned, EntryProblems(walk, header, failure), walk.Offset, walk.DataOffset()};
      if (!failure.Ok()) return failure;
      segment.Pieces.Mark(segment.Items.size());
      segment.Items.push_back(std::move(item));
      return {};
    };
    segment.Last = !run.Walk->Step(kSegment, take);
    // A whole archive of small entries, for a command whose entries wait
    // for none: its entries are decoded here, one job for the archive.
    if (first && segment.Last && !command_.Keyed()) {
      std::int64_t bytes = 0;
      for (const EntryItem& item : segment.Items) bytes += std::max<std::int64_t>(0, item.Header.CompressedSize);
      if (bytes <= kInlineBytes) {
        for (const EntryItem& item : segment.Items) {
          EntryDone& done = segment.Done.emplace_back();
          const Gathering records(done.Records);
          command_.Entry(run, item, worker, done);
        }
        segment.Inline = true;
      }
    }
  }, !first);
  segment.WalkJob = job;
  archive.Jobs.push_back(job);
}

// Hands in the entries of walked segments, in archive order, and starts the
// walks that follow. True when anything was handed in or started.
bool Runner::HandIn() {
  bool moved = false;
  while (next_ < archives_.size() && next_ < base_ + window_) {
    Archive& archive = open_.emplace_back();
    archive.Run = command_.MakeRun();
    archive.Run->Path = archives_[next_];
    StartWalk(archive, true);
    ++next_;
    moved = true;
  }
  while (handing_ < next_) {
    Archive& archive = open_[handing_ - base_];
    if (archive.WalkOver) {
      ++handing_;
      continue;
    }
    Segment& segment = archive.Segments[archive.Registered];
    if (!lanes_.Ended(segment.WalkJob)) {
      if (waitingOn_ == kNone) waitingOn_ = segment.WalkJob;
      return moved;
    }
    if (ahead_ >= kAhead) return moved;
    ArchiveRun& run = *archive.Run;
    if (!archive.Stopped && !segment.Inline) {
      for (const EntryItem& item : segment.Items) {
        EntryDone& done = segment.Done.emplace_back();
        const std::size_t job = lanes_.Add(command_.Key(run, item), [this, &run, &item, &done](unsigned worker) {
          const Gathering gathering(done.Records);
          command_.Entry(run, item, worker, done);
        });
        segment.Jobs.push_back(job);
        archive.Jobs.push_back(job);
      }
    }
    if (!archive.Stopped) ahead_ += segment.Items.size();
    ++archive.Registered;
    moved = true;
    if (segment.Last || archive.Stopped) {
      archive.WalkOver = true;
      ++handing_;
    } else {
      StartWalk(archive, false);
    }
  }
  return moved;
}

// Writes out the records of the first archives, as far as their jobs have
// ended. True when anything was written or an archive was done.
bool Runner::WriteOut() {
  bool moved = false;
  while (!open_.empty()) {
    Archive& archive = open_.front();
    ArchiveRun& run = *archive.Run;
    while (!archive.Stopped && archive.Written < archive.Registered) {
      Segment& segment = archive.Segments[archive.Written];
      bool waiting = false;
      const std::size_t at = segment.Pieces.Replay(segment.ReplayAt, [&](std::size_t k) {
        if (!segment.Inline) {
          if (k >= segment.Jobs.size()) return true;  // handed in after a stop: never run
          if (!lanes_.Ended(segment.Jobs[k])) {
            if (waitingOn_ == kNone) waitingOn_ = segment.Jobs[k];
            waiting = true;
            return false;
          }
        }
        EntryDone& done = segment.Done[k];
        const EntryItem& item = segment.Items[k];
        if (!item.Problems.empty()) ++archive.Counts.WithProblems;
        if (!done.Failure.Ok()) {
          // As the walk of -j 1 ends at a read that fails.
          zub::Archive where;
          where.Offset = item.Offset;
          ReportError(run.Path, ReadError(done.Failure.Failure, where), command_.Form().Json,
                      command_.Form().Fields, command_.Form().TextField);
          archive.Stopped = true;
          run.Status = ExitStatus::Unreadable;
          return false;
        }
        command_.BeforeRecords(run, item, done);
        static_cast<void>(done.Records.Replay(0, [](std::size_t) { return true; }));
        ++archive.Counts.Entries;
        if (done.Unsound) ++archive.Counts.Unsound;
        if (done.Written) ++archive.Counts.Written;
        if (done.WriteFailed) archive.Counts.WriteFailed = true;
        done.Records = Gathered();
        return true;
      });
      if (waiting) {
        segment.ReplayAt = at;
        return moved;
      }
      moved = true;
      if (archive.Stopped) break;
      ahead_ -= segment.Items.size();
      segment.ReplayAt = at;
      ++archive.Written;
    }
    if (!archive.Stopped && !(archive.WalkOver && archive.Written == archive.Registered)) return moved;
    // The archive is done with: every job of it ends before its file closes.
    if (archive.Stopped) {
      for (std::size_t s = archive.Written; s < archive.Registered; ++s) ahead_ -= archive.Segments[s].Items.size();
      // A walk still under way is let finish; its entries are not handed in.
      archive.WalkOver = true;
    }
    WaitForJobs(archive.Jobs);
    if (run.Usable && !archive.Stopped) {
      run.Status = command_.Finish(run, run.Walk->End(), archive.Counts);
    }
    if (run.Usable) command_.Close(run);
    status_ = Worse(status_, run.Status);
    if (!archive.Jobs.empty()) lanes_.Forget(archive.Jobs.back() + 1);
    open_.pop_front();
    ++base_;
    if (handing_ < base_) handing_ = base_;
    moved = true;
  }
  return moved;
}

void Runner::WaitForJobs(const std::vector<std::size_t>& jobs) {
  for (const std::size_t job : jobs) {
    while (!lanes_.WaitFor(job, kPatience)) host::signals::ActOnSignals();
  }
}

void Runner::Wait() {
  host::signals::ActOnSignals();
  if (waitingOn_ != kNone) {
    // Woken by a job a few places on, the program's thread finds the jobs
    // before it ended too and takes them at once, rather than waking for
    // each: the threads of the pool keep the processors meanwhile.
    std::size_t later = std::min(waitingOn_ + lanes_.Workers(), lanes_.Added() - 1);
    // One that ended already (the pieces of a walk start before the entries
    // handed in earlier): the job itself, else this would not wait at all.
    if (lanes_.Ended(later)) later = waitingOn_;
    static_cast<void>(lanes_.WaitFor(later, kPatience));
  }
  host::signals::ActOnSignals();
}

ExitStatus Runner::Run() {
  while (base_ < archives_.size()) {
    waitingOn_ = kNone;
    const bool handed = HandIn();
    const bool written = WriteOut();
    if (!handed && !written) Wait();
  }
  return status_;
}

}  // namespace

ExitStatus RunInParallel(const std::vector<std::string>& archives, unsigned workers, EntryCommand& command) {
  Runner runner(archives, workers, command);
  return runner.Run();
}

}  // namespace zubtool
