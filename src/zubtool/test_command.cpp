// zubtool test: decodes every entry without writing it anywhere, and says
// for each one what an extraction would say; stored entries are checked
// against their CRC-16 as well.
#include "zubtool/test_command.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/file_io.h"
#include "host/processors.h"

#include "zub/entry.h"
#include "zub/io.h"
#include "zub/verdict.h"
#include "zubtool/archive_access.h"
#include "zubtool/entry_records.h"
#include "zubtool/entry_walk.h"
#include "zubtool/hash_sink.h"
#include "zubtool/output.h"
#include "zubtool/parallel_walk.h"
#include "zubtool/records.h"
#include "zubtool/text_forms.h"

namespace zubtool {

namespace {

// The heading of the plain form; a line per archive has "-" for its offset,
// its counts for a name and "sound" or "damaged" for a status.
constexpr std::string_view kPlainHeading = "archive\toffset\tname\tstatus\n";

// Writes one entry's line, for both the serial and the parallel form, so the two print alike. The
// problems and the scanned flag appear only in JSON; the plain line has the verdict's word and the
// digests.
void EntryRecord(const std::string& path, std::int32_t offset, const zub::EntryHeader& header,
                 const std::vector<std::string>& problems, zub::Verdict verdict, bool json, bool scanned,
                 const std::vector<DigestValue>& digests) {
  const std::string word(zub::VerdictWord(verdict));
  if (!json) {
    Out(PlainEntryStart(path, offset, header) + '\t' + word + PlainEntryEnd(digests));
    return;
  }
  // The three parts make up one JSON object and must stay in this order: the start opens it and
  // the end closes it. The line goes out in a single Out call.
  std::string line = JsonEntryStart(path, offset, header, problems);
  line += JsonVerdict(word, verdict == zub::Verdict::Done);
  line += JsonEntryEnd(scanned, digests);
  Out(line);
}

// An archive is sound only with no unsound entry and no damage in the walk. Three entries with one
// unsound print "3 entries, 1 not sound" and "damaged"; three good entries before a damaged header
// also end in "damaged". Entries with problems are counted only in JSON and do not change the
// result.
void SummaryRecord(const std::string& path, const zub::Archive& walk, bool damaged, std::int64_t entries,
                   std::int64_t withProblems, std::int64_t unsound, bool json) {
  const bool sound = unsound == 0 && !damaged;
  if (!json) {
    Out(PlainText(path) + "\t-\t" + std::to_string(entries) + (entries == 1 ? " entry, " : " entries, ") +
        std::to_string(unsound) + " not sound" + (damaged ? ", damaged header" : "") + '\t' +
        (sound ? "sound" : "damaged") + '\n');
    return;
  }
  Out(JsonRecordStart("archive", path) + ",\"entries\":" + std::to_string(entries) +
      ",\"entries_with_problems\":" + std::to_string(withProblems) + ",\"not_sound\":" + std::to_string(unsound) +
      ",\"walk_clean\":" + (damaged ? "false" : "true") +
      (walk.Damaged ? ",\"damaged_offset\":" + std::to_string(walk.Offset) : std::string()) +
      ",\"sound\":" + (sound ? "true" : "false") + "}\n");
}

// Tests one archive in the calling thread. The decoder and digests belong to the caller and are
// reused from archive to archive. The returned status covers both the entries' verdicts and the
// end of the walk.
ExitStatus TestOne(const std::string& path, zub::Lzw13Decoder& decoder, DigestTools& digests,
                   const TestOptions& options) {
  const RecordForm form{options.Json, 4 + static_cast<int>(options.Hash.Kinds().size()), 3};
  ZubFile file;
  OpenResult opened{};
  if (!OpenOrReport(path, file, form, opened)) return ExitStatus::Unreadable;
  const zub::Archive& walk = file.Walk;
  std::int64_t entries = 0;
  std::int64_t unsound = 0;
  std::int64_t withProblems = 0;
  // Run for each entry by WalkEntries. A returned failure means that the entry could not be
  // judged, so it is neither counted nor printed; an unsound verdict is a normal result and
  // returns success.
  const auto testEntry = [&](const zub::EntryHeader& header, bool scanned) -> zub::Status {
    zub::Status problemFailure;
    const std::vector<std::string> problems = EntryProblems(walk, header, problemFailure);
    if (!problemFailure.Ok()) return problemFailure;
    // Decoded or copied into nothing, and judged.
    zub::DiscardSink discard;
    // The digest is started only when it is asked for.
    std::optional<HashSink> hashed;
    // HashSink wraps the discarding sink, so the entry is decoded only once for both the verdict
    // and the digests. discard is declared first and therefore outlives the wrapper.
    if (!options.Hash.Empty()) hashed.emplace(discard, digests);
    zub::NoProgress quiet;
    const zub::EntryResult result =
        zub::DecodeEntry(file.Source, walk.DataOffset(), header, hashed ? static_cast<zub::Sink&>(*hashed) : discard,
                         decoder, quiet, zub::StoredCheck::Crc);
    if (!result.Failure.Ok()) return result.Failure;
    const std::vector<DigestValue> values = EntryDigests(hashed ? &*hashed : nullptr, header);
    const zub::Verdict verdict = result.Judged;
    // Counted before the --quiet test, so entries that are not printed still count towards the
    // summary and the status.
    ++entries;
    if (verdict != zub::Verdict::Done) ++unsound;
    if (!problems.empty()) ++withProblems;
    if (verdict != zub::Verdict::Done || !options.Quiet) {
      EntryRecord(path, walk.Offset, header, problems, verdict, options.Json, scanned, values);
    }
    return {};
  };
  const WalkEnd end = WalkEntries(path, file, opened, options.Scan, form, testEntry);
  // Closed before end is examined, so a walk that could not be read closes the file as well. That
  // case returns without a summary, as its counts would be incomplete.
  CloseZub(file);
  if (!end.Read) return ExitStatus::Unreadable;
  if (!options.Quiet) SummaryRecord(path, walk, end.Damaged, entries, withProblems, unsound, options.Json);
  return unsound == 0 && !end.Damaged ? ExitStatus::Sound : ExitStatus::Damaged;
}

// The parallel form: every entry a job of its own, with no key (testing
// writes nothing), each thread with its decoder and digests.
class ParallelTest final : public EntryCommand {
 public:
  // Makes one decoder and one set of digests per worker, so the index given to Entry must be below
  // workers. TestArchives passes the same number here and to RunInParallel.
  ParallelTest(const TestOptions& options, unsigned workers) : options_(options) {
    for (unsigned i = 0; i < workers; ++i) {
      decoders_.push_back(std::make_unique<zub::Lzw13Decoder>());
      digests_.push_back(std::make_unique<DigestTools>(options.Hash));
    }
  }
  // Must match the form TestOne builds, or the same archive would be reported differently with one
  // thread and with several.
  [[nodiscard]] RecordForm Form() const override {
    return {options_.Json, 4 + static_cast<int>(options_.Hash.Kinds().size()), 3};
  }
  [[nodiscard]] bool Keyed() const override { return false; }
  [[nodiscard]] bool Scan() const override { return options_.Scan; }
  [[nodiscard]] std::unique_ptr<ArchiveRun> MakeRun() const override { return std::make_unique<ArchiveRun>(); }
  [[nodiscard]] bool Prepare(ArchiveRun&) override { return true; }
  [[nodiscard]] std::string Key(const ArchiveRun&, const EntryItem&) const override { return {}; }
  // Does for one job what testEntry does in the serial form, but keeps no totals: it reports
  // through done, and Finish receives the counts. Only the decoder and digests at this worker's
  // index may be used, since other threads are using theirs.
  void Entry(ArchiveRun& run, const EntryItem& item, unsigned worker, EntryDone& done) override {
    // Positional reads: the other threads read the same open file.
    host::SharedFileSource source(run.File.File);
    zub::DiscardSink discard;
    std::optional<HashSink> hashed;
    if (!options_.Hash.Empty()) hashed.emplace(discard, *digests_[worker]);
    zub::NoProgress quiet;
    const zub::EntryResult result =
        zub::DecodeEntry(source, item.DataOffset, item.Header, hashed ? static_cast<zub::Sink&>(*hashed) : discard,
                         *decoders_[worker], quiet, zub::StoredCheck::Crc);
    // A failure is handed back without a record and without setting Unsound, which is kept for
    // entries that were judged.
    if (!result.Failure.Ok()) {
      done.Failure = result.Failure;
      return;
    }
    const std::vector<DigestValue> values = EntryDigests(hashed ? &*hashed : nullptr, item.Header);
    done.Unsound = result.Judged != zub::Verdict::Done;
    if (done.Unsound || !options_.Quiet) {
      EntryRecord(run.Path, item.Offset, item.Header, item.Problems, result.Judged, options_.Json, item.Scanned,
                  values);
    }
  }
  // Applies the same rules as the end of TestOne: no summary for an unreadable walk, and Sound
  // only without unsound entries and damage. A change to one belongs in the other.
  [[nodiscard]] ExitStatus Finish(ArchiveRun& run, WalkEnd end, const Counts& counts) override {
    if (!end.Read) return ExitStatus::Unreadable;
    if (!options_.Quiet) {
      SummaryRecord(run.Path, run.File.Walk, end.Damaged, counts.Entries, counts.WithProblems, counts.Unsound,
                    options_.Json);
    }
    return counts.Unsound == 0 && !end.Damaged ? ExitStatus::Sound : ExitStatus::Damaged;
  }
  void Close(ArchiveRun& run) override { CloseZub(run.File); }

 private:
  // A reference, not a copy: the options must outlive this object, as they do in TestArchives.
  const TestOptions& options_;
  std::vector<std::unique_ptr<zub::Lzw13Decoder>> decoders_;
  std::vector<std::unique_ptr<DigestTools>> digests_;
};

}  // namespace

// Workers of 0 means as many as the host reports usable. With one worker the archives are tested
// in turn, without the parallel machinery, and Worse folds each result into the status.
ExitStatus TestArchives(const std::vector<std::string>& archives, const TestOptions& options) {
  const unsigned workers = options.Workers != 0 ? options.Workers : host::processors::Usable();
  // --quiet has no heading: a run that finds nothing wrong prints nothing.
  if (!options.Json && !options.Quiet) Out(PlainHeading(kPlainHeading, options.Hash));
  ExitStatus status = ExitStatus::Sound;
  if (workers > 1) {
    ParallelTest command(options, workers);
    status = RunInParallel(archives, workers, command);
  } else {
    zub::Lzw13Decoder decoder;
    DigestTools digests(options.Hash);
    for (const std::string& path : archives) status = Worse(status, TestOne(path, decoder, digests, options));
  }
  // Flushed before returning, so a failed write surfaces here as an exception, which Run turns
  // into the exit status.
  FlushOut();
  return status;
}

}  // namespace zubtool
