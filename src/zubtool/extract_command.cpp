// zubtool extract: writes the entries of archives into a destination by the
// rules of one extraction (extract/extraction.h) that unzub -d shares,
// without a screen and without a question: an existing file is kept, or
// replaced with --overwrite always, and a file reaches its name only whole.
// One record per entry says what became of it.
#include "zubtool/extract_command.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/console.h"
#include "extract/archive_folder.h"
#include "extract/extraction.h"
#include "extract/work_lanes.h"
#include "host/entry_file.h"
#include "host/file_io.h"
#include "host/files.h"
#include "host/paths.h"
#include "host/processors.h"
#include "host/signals.h"
#include "zub/entry.h"
#include "zubtool/archive_access.h"
#include "zubtool/collection_folders.h"
#include "zubtool/entry_records.h"
#include "zubtool/entry_walk.h"
#include "zubtool/hash_sink.h"
#include "zubtool/output.h"
#include "zubtool/parallel_walk.h"
#include "zubtool/records.h"
#include "zubtool/text_forms.h"

namespace zubtool {

namespace {

constexpr std::string_view kPlainHeading = "archive\toffset\tname\toutput\tstatus\tbytes\n";

// What became of one entry: its status word and the bytes its file got
// (-1: no file was written).
struct Outcome {
  std::string Status;
  std::int64_t Bytes = -1;
  bool Sound = true;
  bool WriteFailed = false;  // the output file could not be made or written
  std::vector<DigestValue> Digests;  // with --hash, of the bytes the file got
};

Outcome NotWritten(int failure) { return {"not written: failure " + std::to_string(failure), -1, false, true, {}}; }

void EntryRecord(const std::string& path, std::int32_t offset, const zub::EntryHeader& header,
                 const std::vector<std::string>& problems, const std::string& output, const Outcome& outcome,
                 bool json, bool scanned, const DigestList& hash) {
  // An entry that was not decoded has none of the digests asked for.
  std::vector<DigestValue> digests = outcome.Digests;
  if (digests.empty()) {
    for (DigestKind kind : hash.Kinds()) digests.push_back({kind, {}});
  }
  if (!json) {
    Out(PlainEntryStart(path, offset, header) + '\t' + (output.empty() ? std::string("-") : PlainText(output)) +
        '\t' + outcome.Status + '\t' + (outcome.Bytes < 0 ? std::string("-") : std::to_string(outcome.Bytes)) +
        PlainEntryEnd(digests));
    return;
  }
  std::string line = JsonEntryStart(path, offset, header, problems);
  line += ",\"output\":" + (output.empty() ? std::string("null") : JsonString(output));
  if (!output.empty() && !IsUtf8(output)) line += ",\"output_hex\":\"" + HexBytes(output) + "\"";
  line += JsonVerdict(outcome.Status, outcome.Sound);
  line += ",\"bytes\":" + (outcome.Bytes < 0 ? std::string("null") : std::to_string(outcome.Bytes));
  line += JsonEntryEnd(scanned, digests);
  Out(line);
}

// One run's destination and what every entry shares.
struct ExtractRun {
  const ExtractOptions& Options;
  zub::Lzw13Decoder Decoder;
  DigestTools Digests;
  RunOutputs Taken;          // the folders and files of the run's archives
  std::size_t Ordinal = 0;   // the place of the archive being extracted in the run
};

// The folder of one archive's outputs, and what it is told when it is
// first opened.
struct ArchiveOutputs {
  OutputFolder Folder;
  const std::string& Path;
  bool Shown = false;  // the message that it could not be made was given
};

// What one entry's writing uses: the options, the thread's decoder and
// digests, and whether other threads write entries of the same archive
// at once (the look is then kept by the caller, and a hold of the kind the
// work of other threads takes stands around each step that makes, names or
// places the file).
struct EntryTools {
  const ExtractOptions& Options;
  zub::Lzw13Decoder& Decoder;
  DigestTools& Digests;
  bool Shared = false;
};

// Readies the folder for a file: the failure when it cannot be made or
// entered.
using FolderReady = std::function<host::Failure()>;

// Writes one entry by the extraction's rules. A read of the archive that
// fails is in `failure` (nothing of the file is then left at its name), and
// ends the archive's walk.
Outcome ExtractEntry(const EntryTools& tools, zub::Source& source, std::int64_t dataOffset,
                     extract::Extraction& outputs, const FolderReady& ready, const zub::EntryHeader& header,
                     const std::string& hostName, zub::Status& failure) {
  if (!host::entryfile::IsValidName(header.Name)) return {"passed over", -1, false, false, {}};
  if (header.Method != zub::kMethodStored && header.Method != zub::kMethodLzw13) {
    return {"unknown method", -1, false, false, {}};
  }
  // The folder is made for the first file that is written into it.
  if (const host::Failure made = ready(); !made.Ok()) return NotWritten(made.Number);
  host::files::Look look;
  const extract::Target target = tools.Shared ? outputs.LookAt(hostName, look) : outputs.LookAt(hostName);
  if (target == extract::Target::IsArchive) return {"is the archive", -1, false, false, {}};
  const Outcome kept{"kept", -1, true, false, {}};
  if (target == extract::Target::Exists && !tools.Options.Overwrite) return kept;

  host::files::File output;
  std::optional<host::signals::WorkerHold> making;
  if (tools.Shared) making.emplace();
  const extract::Created created = tools.Shared ? outputs.Create(hostName, tools.Options.Overwrite, output, look)
                                                : outputs.Create(hostName, tools.Options.Overwrite, output);
  making.reset();
  // Something came to the name after the look: kept, as if seen.
  if (created.Exists) return kept;
  // The file could not be made (a directory or a read-only file at the
  // name, a directory that takes no file): nothing was written.
  if (!created.Failure.Ok()) return NotWritten(created.Failure.Number);
  zub::NoProgress quiet;
  zub::DiscardSink discard;
  // The digest is started only when it is asked for.
  std::optional<HashSink> hashed;
  if (!tools.Options.Hash.Empty()) hashed.emplace(discard, tools.Digests);
  const zub::EntryResult result = extract::Extraction::Write(output, source, dataOffset, header, tools.Decoder,
                                                             quiet, zub::StoredCheck::Crc, hashed ? &*hashed : nullptr);
  if (!result.Failure.Ok()) {
    // Not complete: what stood at the name stays, and a new file leaves
    // nothing.
    if (tools.Shared) making.emplace();
    outputs.Abandon(output);
    making.reset();
    if (result.Failure.Failed == zub::Operation::Write) return NotWritten(result.Failure.Failure);
    failure = result.Failure;
    return {};
  }
  // A signal from here on waits until the file is finished.
  std::optional<host::console::SignalHold> hold;
  if (tools.Shared) {
    making.emplace();
  } else {
    hold.emplace();
  }
  const extract::Finished finished = outputs.Finish(output, header);
  making.reset();
  if (finished.Exists) return kept;
  if (!finished.Ok()) return NotWritten(finished.Failure.Number);
  return {std::string(zub::VerdictWord(result.Judged)), result.Count, result.Judged == zub::Verdict::Done, false,
          EntryDigests(hashed ? &*hashed : nullptr, header)};
}

// Says when an entry meets the output of an earlier archive of the run: kept
// because that archive wrote the name (not a file that stood there before
// the run), or written over it with --overwrite always; notes what it wrote.
void NoteCollision(ExtractRun& run, const std::string& path, const zub::EntryHeader& header,
                   const std::string& output, const Outcome& outcome) {
  const bool kept = outcome.Status == "kept";
  if (!kept && outcome.Bytes < 0) return;
  const RunOutputs::Taker* earlier = run.Taken.WriterOf(output);
  if (earlier != nullptr && earlier->Ordinal != run.Ordinal) {
    const std::string name = PlainText(host::entryfile::HostName(header.Name));
    Message(About(path) + "warning: " + name + (kept ? " kept: " : " written over ") + PlainText(output) +
            (kept ? " was written by " : ", which was written by ") + PlainText(earlier->Archive) +
            " in this run");
  }
  if (!kept) run.Taken.Wrote(output, path, run.Ordinal);
}

// The first file of an archive goes into its folder: says when an earlier
// archive of the run took that folder.
void NoteFolder(ExtractRun& run, const ArchiveOutputs& folder) {
  if (!run.Options.IntoFolders) return;
  if (const RunOutputs::Taker* earlier = run.Taken.TakeFolder(folder.Folder.Prefix(), folder.Path, run.Ordinal)) {
    Message(About(folder.Path) + "warning: shares the folder " + PlainText(folder.Folder.Prefix()) + " with " +
            PlainText(earlier->Archive));
  }
}

// Opens (making it when missing) the directory that `path` names.
bool OpenDestination(const std::string& path, host::files::Directory& directory) {
  if (host::files::TryOpenDirectory(path, directory)) return true;
  return !path.empty() && host::files::TryMakeDirectory(path) && host::files::TryOpenDirectory(path, directory);
}

// The folder --into-folders extracts the archive at `path` into, below the
// destination: by its path below --root, or by its file name. False, after
// a message, when there is none for it.
bool IntoFolder(const ExtractOptions& options, const std::string& path, std::string& folder) {
  std::string relative;
  if (!options.Root) {
    relative = BaseName(path);
  } else if (!PathBelowRoot(path, *options.Root, relative)) {
    Message(About(path) + "not extracted: it is not below the root " + PlainText(*options.Root) + " of --root");
    return false;
  }
  folder = extract::ArchiveFolder(relative);
  if (!extract::HostCanMakeFolder(folder)) {
    Message(About(path) + "not extracted: this host cannot make the folder " + PlainText(folder));
    return false;
  }
  return true;
}

ExitStatus ExtractOne(ExtractRun& run, const std::string& path) {
  const bool json = run.Options.Json;
  const RecordForm form{json, 6 + static_cast<int>(run.Options.Hash.Kinds().size()), 4};
  ZubFile file;
  OpenResult opened{};
  if (!OpenOrReport(path, file, form, opened)) return ExitStatus::Unreadable;
  std::string below;
  if (run.Options.IntoFolders && !IntoFolder(run.Options, path, below)) {
    CloseZub(file);
    return ExitStatus::Unreadable;
  }
  // The folder of the output paths shown, as given.
  ArchiveOutputs place{OutputFolder(host::paths::DirectoryPrefix(run.Options.Destination), below), path};
  const std::string& folder = place.Folder.Prefix();
  extract::Extraction outputs(extract::Rule::Whole);
  if (!run.Options.IntoFolders) {
    // The destination itself is made and entered before the walk.
    host::files::Directory destination;
    if (!OpenDestination(folder.empty() ? std::string() : folder, destination)) {
      CloseZub(file);
      Message(About(path) + "the destination " + PlainText(folder) + " cannot be made or entered");
      return ExitStatus::Unreadable;
    }
    outputs.Adopt(destination);
    place.Folder.Adopted();
  }
  outputs.KnowArchive(file.File);
  std::int64_t entries = 0;
  std::int64_t written = 0;
  std::int64_t unsound = 0;
  std::int64_t withProblems = 0;
  bool writeFailed = false;
  const auto extractEntry = [&](const zub::EntryHeader& header, bool scanned) -> zub::Status {
    const std::string hostName = host::entryfile::HostName(header.Name);
    const bool valid = host::entryfile::IsValidName(header.Name);
    zub::Status failure;
    const std::vector<std::string> problems = EntryProblems(file.Walk, header, failure);
    if (!failure.Ok()) return failure;
    if (!problems.empty()) ++withProblems;
    const FolderReady ready = [&]() -> host::Failure {
      const bool opened = place.Folder.Opened();
      if (const host::Failure made = place.Folder.Ready(outputs); !made.Ok()) {
        if (!place.Shown) {
          Message(About(place.Path) + "the destination " + PlainText(place.Folder.Prefix()) +
                  " cannot be made or entered");
          place.Shown = true;
        }
        return made;
      }
      if (!opened) NoteFolder(run, place);
      return {};
    };
    const EntryTools tools{run.Options, run.Decoder, run.Digests, false};
    const Outcome outcome =
        ExtractEntry(tools, file.Source, file.Walk.DataOffset(), outputs, ready, header, hostName, failure);
    if (!failure.Ok()) return failure;
    if (valid) NoteCollision(run, path, header, folder + hostName, outcome);
    ++entries;
    if (outcome.Bytes >= 0) ++written;
    if (!outcome.Sound) ++unsound;
    if (outcome.WriteFailed) writeFailed = true;
    EntryRecord(path, file.Walk.Offset, header, problems, valid ? folder + hostName : std::string(), outcome, json,
                scanned, run.Options.Hash);
    return {};
  };
  const WalkEnd end = WalkEntries(path, file, opened, run.Options.Scan, form, extractEntry);
  CloseZub(file);
  outputs.Close();
  place.Folder.RemoveEmptyMade();
  if (!end.Read) return ExitStatus::Unreadable;
  const bool sound = unsound == 0 && !end.Damaged;
  if (json) {
    Out(JsonRecordStart("archive", path) + ",\"entries\":" + std::to_string(entries) +
        ",\"written\":" + std::to_string(written) +
        ",\"entries_with_problems\":" + std::to_string(withProblems) + ",\"not_sound\":" + std::to_string(unsound) +
        ",\"walk_clean\":" + (end.Damaged ? "false" : "true") +
        (file.Walk.Damaged ? ",\"damaged_offset\":" + std::to_string(file.Walk.Offset) : std::string()) +
        ",\"sound\":" + (sound ? "true" : "false") + "}\n");
  }
  if (writeFailed) return ExitStatus::Unreadable;
  return sound ? ExitStatus::Sound : ExitStatus::Damaged;
}

// The key of an entry's job in the parallel form: the folder, folded as
// extract::NameKey folds a name (several spellings of one folder may share
// it; a file system may fold case), and the name's key.
std::string NameKey(std::string_view folder, std::string_view hostName) {
  std::string key;
  for (const char c : folder) {
    const auto u = static_cast<unsigned char>(c);
    key += static_cast<char>(u >= 'a' && u <= 'z' ? u - 'a' + 'A' : (u >= 0x80 ? '?' : u));
  }
  key += '\0';
  key += extract::NameKey(hostName);
  return key;
}

// One archive of the parallel form.
struct ParallelArchive final : ArchiveRun {
  std::optional<ArchiveOutputs> Place;
  extract::Extraction Outputs{extract::Rule::Whole};
  std::mutex FolderLock;  // Place->Folder, made by the first entry to reach it
  std::size_t Ordinal = 0;
  bool FolderNoted = false;  // the program's thread said what there is to say of the folder
};

// What the parallel form keeps of each entry beyond its records, for the
// program's thread.
struct ParallelEntry {
  bool ReachedFolder = false;
  host::Failure FolderFailure;
  Outcome Result;
  bool Valid = false;
};

class ParallelExtract final : public EntryCommand {
 public:
  ParallelExtract(ExtractRun& run, unsigned workers) : run_(run) {
    for (unsigned i = 0; i < workers; ++i) {
      decoders_.push_back(std::make_unique<zub::Lzw13Decoder>());
      digests_.push_back(std::make_unique<DigestTools>(run.Options.Hash));
    }
  }
  [[nodiscard]] RecordForm Form() const override {
    return {run_.Options.Json, 6 + static_cast<int>(run_.Options.Hash.Kinds().size()), 4};
  }
  [[nodiscard]] bool Keyed() const override { return true; }
  [[nodiscard]] bool Scan() const override { return run_.Options.Scan; }
  [[nodiscard]] std::unique_ptr<ArchiveRun> MakeRun() const override {
    auto made = std::make_unique<ParallelArchive>();
    made->Ordinal = ordinals_++;
    return made;
  }
  [[nodiscard]] bool Prepare(ArchiveRun& base) override {
    auto& run = static_cast<ParallelArchive&>(base);
    std::string below;
    if (run_.Options.IntoFolders && !IntoFolder(run_.Options, run.Path, below)) {
      CloseZub(run.File);
      run.Status = ExitStatus::Unreadable;
      return false;
    }
    run.Place.emplace(ArchiveOutputs{OutputFolder(host::paths::DirectoryPrefix(run_.Options.Destination), below),
                                     run.Path});
    if (!run_.Options.IntoFolders) {
      const std::string& folder = run.Place->Folder.Prefix();
      host::files::Directory destination;
      if (!OpenDestination(folder.empty() ? std::string() : folder, destination)) {
        CloseZub(run.File);
        Message(About(run.Path) + "the destination " + PlainText(folder) + " cannot be made or entered");
        run.Status = ExitStatus::Unreadable;
        return false;
      }
      run.Outputs.Adopt(destination);
      run.Place->Folder.Adopted();
    }
    run.Outputs.KnowArchive(run.File.File);
    return true;
  }
  [[nodiscard]] std::string Key(const ArchiveRun& base, const EntryItem& item) const override {
    const auto& run = static_cast<const ParallelArchive&>(base);
    // An entry that writes nothing waits for none.
    if (!host::entryfile::IsValidName(item.Header.Name)) return {};
    if (item.Header.Method != zub::kMethodStored && item.Header.Method != zub::kMethodLzw13) return {};
    return NameKey(run.Place->Folder.Prefix(), host::entryfile::HostName(item.Header.Name));
  }
  void Entry(ArchiveRun& base, const EntryItem& item, unsigned worker, EntryDone& done) override {
    auto& run = static_cast<ParallelArchive&>(base);
    ParallelEntry entry;
    const std::string hostName = host::entryfile::HostName(item.Header.Name);
    entry.Valid = host::entryfile::IsValidName(item.Header.Name);
    const FolderReady ready = [&]() -> host::Failure {
      const std::lock_guard<std::mutex> lock(run.FolderLock);
      entry.ReachedFolder = true;
      const host::signals::WorkerHold making;
      entry.FolderFailure = run.Place->Folder.Ready(run.Outputs);
      return entry.FolderFailure;
    };
    const EntryTools tools{run_.Options, *decoders_[worker], *digests_[worker], true};
    // Positional reads: the other threads read the same open file.
    host::SharedFileSource source(run.File.File);
    zub::Status failure;
    entry.Result = ExtractEntry(tools, source, item.DataOffset, run.Outputs, ready, item.Header, hostName, failure);
    if (!failure.Ok()) {
      done.Failure = failure;
      return;
    }
    done.Written = entry.Result.Bytes >= 0;
    done.Unsound = !entry.Result.Sound;
    done.WriteFailed = entry.Result.WriteFailed;
    EntryRecord(run.Path, item.Offset, item.Header, item.Problems,
                entry.Valid ? run.Place->Folder.Prefix() + hostName : std::string(), entry.Result, run_.Options.Json,
                item.Scanned, run_.Options.Hash);
    const std::lock_guard<std::mutex> lock(entriesLock_);
    entries_[&done] = std::move(entry);
  }
  void BeforeRecords(ArchiveRun& base, const EntryItem& item, EntryDone& done) override {
    auto& run = static_cast<ParallelArchive&>(base);
    ParallelEntry entry;
    {
      const std::lock_guard<std::mutex> lock(entriesLock_);
      const auto at = entries_.find(&done);
      if (at == entries_.end()) return;
      entry = std::move(at->second);
      entries_.erase(at);
    }
    run_.Ordinal = run.Ordinal;
    // What one thread says at the first entry that reaches the folder.
    if (entry.ReachedFolder && !run.FolderNoted) {
      run.FolderNoted = true;
      if (!entry.FolderFailure.Ok()) {
        Message(About(run.Path) + "the destination " + PlainText(run.Place->Folder.Prefix()) +
                " cannot be made or entered");
      } else {
        NoteFolder(run_, *run.Place);
      }
    }
    if (entry.Valid) {
      NoteCollision(run_, run.Path, item.Header,
                    run.Place->Folder.Prefix() + host::entryfile::HostName(item.Header.Name), entry.Result);
    }
  }
  [[nodiscard]] ExitStatus Finish(ArchiveRun& base, WalkEnd end, const Counts& counts) override {
    auto& run = static_cast<ParallelArchive&>(base);
    if (!end.Read) return ExitStatus::Unreadable;
    const bool sound = counts.Unsound == 0 && !end.Damaged;
    if (run_.Options.Json) {
      Out(JsonRecordStart("archive", run.Path) + ",\"entries\":" + std::to_string(counts.Entries) +
          ",\"written\":" + std::to_string(counts.Written) +
          ",\"entries_with_problems\":" + std::to_string(counts.WithProblems) +
          ",\"not_sound\":" + std::to_string(counts.Unsound) + ",\"walk_clean\":" + (end.Damaged ? "false" : "true") +
          (run.File.Walk.Damaged ? ",\"damaged_offset\":" + std::to_string(run.File.Walk.Offset) : std::string()) +
          ",\"sound\":" + (sound ? "true" : "false") + "}\n");
    }
    if (counts.WriteFailed) return ExitStatus::Unreadable;
    return sound ? ExitStatus::Sound : ExitStatus::Damaged;
  }
  void Close(ArchiveRun& base) override {
    auto& run = static_cast<ParallelArchive&>(base);
    CloseZub(run.File);
    run.Outputs.Close();
    // The folders made and left empty are removed once the run is over:
    // another archive's entries may still go into them meanwhile, and a
    // folder that got a file keeps it, so the end is the same.
    if (run.Place) made_.push_back(std::move(run.Place->Folder));
  }
  void RemoveEmptyMade() {
    for (auto at = made_.rbegin(); at != made_.rend(); ++at) at->RemoveEmptyMade();
    made_.clear();
  }

 private:
  ExtractRun& run_;
  mutable std::size_t ordinals_ = 0;
  std::vector<std::unique_ptr<zub::Lzw13Decoder>> decoders_;
  std::vector<std::unique_ptr<DigestTools>> digests_;
  std::mutex entriesLock_;
  std::unordered_map<const EntryDone*, ParallelEntry> entries_;
  std::vector<OutputFolder> made_;
};

}  // namespace

std::string BaseName(std::string_view archivePath) {
  // The host's separator is the one DirectoryPrefix appends; "/" is one on
  // every host.
  const char separator = host::paths::DirectoryPrefix("a").back();
  const std::size_t cut = archivePath.find_last_of(std::string{'/', separator});
  return std::string(cut == std::string_view::npos ? archivePath : archivePath.substr(cut + 1));
}

std::string FolderName(std::string_view archivePath) { return extract::ArchiveFolder(BaseName(archivePath)); }

ExitStatus ExtractArchives(const std::vector<std::string>& archives, const ExtractOptions& options) {
  if (!options.Json) Out(PlainHeading(kPlainHeading, options.Hash));
  // --into-folders makes its folders inside the destination, which is made
  // first when it is missing.
  if (options.IntoFolders && !options.Destination.empty()) {
    static_cast<void>(host::files::TryMakeDirectory(options.Destination));
  }
  // An ending signal gives up the file being written before it ends the run.
  host::files::CatchEndingSignals();
  host::files::ReadTimeZoneOnce();
  ExtractRun run{options, {}, DigestTools(options.Hash), {}, 0};
  ExitStatus status = ExitStatus::Sound;
  // The host keeps so many outputs under way at once.
  constexpr unsigned kMostWorkers = 16;
  const unsigned workers =
      std::min(options.Workers != 0 ? options.Workers : host::processors::Usable(), kMostWorkers);
  if (workers > 1) {
    ParallelExtract command(run, workers);
    status = RunInParallel(archives, workers, command);
    command.RemoveEmptyMade();
  } else {
    for (const std::string& path : archives) {
      status = Worse(status, ExtractOne(run, path));
      ++run.Ordinal;
    }
  }
  FlushOut();
  return status;
}

}  // namespace zubtool
