// The parallel form (-j N, N > 1) of the commands that walk archives and
// work on each entry (test, extract): the archives of the list are opened
// and walked on a pool of threads (extract::WorkLanes), a few hundred
// entries at a time and a few archives ahead, and the work on each entry is
// a job of its own, decoded side by side with the others. The records each
// job writes are gathered (Gathered) and written by the program's own
// thread in the order one thread would have written them: the output is
// byte for byte that of -j 1.
//
// What keeps the results those of -j 1 is the job's key: the entries whose
// outputs may be one file (extract: the same folder and the same name, as
// a file system that folds case or gives short names may take them) have
// one key and run one after the other in archive order, each seeing what
// the one before left at the name; entries of different keys touch
// different names and may run in any order. Memory stays bounded: an
// entry's bytes stream to its file as with -j 1, and the walk stays a few
// thousand entries ahead of the records written.
//
// A read of an archive that fails ends its records where -j 1 ends them;
// entries after it that other threads already finished stay written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zub/entry_header.h"
#include "zub/io.h"
#include "zubtool/archive_access.h"
#include "zubtool/entry_walk.h"
#include "zubtool/exit_status.h"
#include "zubtool/output.h"
#include "zubtool/records.h"

namespace zubtool {

// One entry as the walk handed it on.
struct EntryItem {
  zub::EntryHeader Header;
  bool Scanned = false;
  std::vector<std::string> Problems;
  std::int32_t Offset = 0;
  std::int64_t DataOffset = 0;
};

// What the work on one entry came to: its records, and what the archive's
// summary counts of it.
struct EntryDone {
  Gathered Records;
  zub::Status Failure;  // a read of the archive that failed: the archive ends here
  bool Unsound = false;
  bool Written = false;
  bool WriteFailed = false;
};

// What a command keeps of one archive; a command derives its own.
struct ArchiveRun {
  virtual ~ArchiveRun();
  std::string Path;
  ZubFile File;
  OpenResult Opened = OpenResult::CannotOpen;
  bool Usable = false;     // opened and walked (else Status says how it ended)
  ExitStatus Status = ExitStatus::Sound;
  std::unique_ptr<SteppedWalk> Walk;
};

class EntryCommand {
 public:
  virtual ~EntryCommand() = default;
  [[nodiscard]] virtual RecordForm Form() const = 0;
  [[nodiscard]] virtual bool Scan() const = 0;
  [[nodiscard]] virtual std::unique_ptr<ArchiveRun> MakeRun() const = 0;
  // On a thread of the pool, its records gathered: opens what the archive
  // needs beyond the file itself (OpenOrReport done); false when the
  // archive ends here (run.Status).
  [[nodiscard]] virtual bool Prepare(ArchiveRun& run) = 0;
  // Whether entries have keys at all: without, the job that walks an
  // archive of small entries decodes them itself.
  [[nodiscard]] virtual bool Keyed() const = 0;
  // The key of an entry's job (empty: none).
  [[nodiscard]] virtual std::string Key(const ArchiveRun& run, const EntryItem& item) const = 0;
  // On a thread of the pool (worker: its number), its records gathered.
  virtual void Entry(ArchiveRun& run, const EntryItem& item, unsigned worker, EntryDone& done) = 0;
  // On the program's thread, in archive order, just before the entry's
  // records are written: what the command says there of what earlier
  // entries did (messages of -j 1 that depend on the whole run's order).
  virtual void BeforeRecords(ArchiveRun& run, const EntryItem& item, EntryDone& done) {
    static_cast<void>(run);
    static_cast<void>(item);
    static_cast<void>(done);
  }
  // On the program's thread, once the archive's entries are written: its
  // summary and status. Counts: entries, not sound, with problems, written.
  struct Counts {
    std::int64_t Entries = 0;
    std::int64_t Unsound = 0;
    std::int64_t WithProblems = 0;
    std::int64_t Written = 0;
    bool WriteFailed = false;
  };
  [[nodiscard]] virtual ExitStatus Finish(ArchiveRun& run, WalkEnd end, const Counts& counts) = 0;
  // On the program's thread, once no job of the archive runs: closes what
  // Prepare opened.
  virtual void Close(ArchiveRun& run) = 0;
};

// Runs `command` over the archives on `workers` threads; the status is the
// worst of the archives'.
[[nodiscard]] ExitStatus RunInParallel(const std::vector<std::string>& archives, unsigned workers,
                                       EntryCommand& command);

}  // namespace zubtool
