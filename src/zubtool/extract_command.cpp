// zubtool extract: writes the entries of archives into a destination by the
// rules of one extraction (extract/extraction.h) that unzub -d shares,
// without a screen and without a question: an existing file is kept, or
// replaced with --overwrite always, and a file reaches its name only whole.
// One record per entry says what became of it.
#include "zubtool/extract_command.h"

#include <optional>
#include <string>

#include "host/console.h"
#include "extract/archive_folder.h"
#include "extract/extraction.h"
#include "host/entry_file.h"
#include "host/files.h"
#include "host/paths.h"
#include "zub/entry.h"
#include "zubtool/archive_access.h"
#include "zubtool/collection_folders.h"
#include "zubtool/entry_records.h"
#include "zubtool/entry_walk.h"
#include "zubtool/hash_sink.h"
#include "zubtool/output.h"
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

// Writes one entry by the extraction's rules. A read of the archive that
// fails is in `failure` (nothing of the file is then left at its name), and
// ends the archive's walk.
Outcome ExtractEntry(ExtractRun& run, ZubFile& file, extract::Extraction& outputs, ArchiveOutputs& folder,
                     const zub::EntryHeader& header, const std::string& hostName, zub::Status& failure) {
  if (!host::entryfile::IsValidName(header.Name)) return {"passed over", -1, false, false, {}};
  if (header.Method != zub::kMethodStored && header.Method != zub::kMethodLzw13) {
    return {"unknown method", -1, false, false, {}};
  }
  // The folder is made for the first file that is written into it.
  const bool opened = folder.Folder.Opened();
  if (const host::Failure made = folder.Folder.Ready(outputs); !made.Ok()) {
    if (!folder.Shown) {
      Message(About(folder.Path) + "the destination " + PlainText(folder.Folder.Prefix()) +
              " cannot be made or entered");
      folder.Shown = true;
    }
    return NotWritten(made.Number);
  }
  if (!opened && run.Options.IntoFolders) {
    if (const RunOutputs::Taker* earlier = run.Taken.TakeFolder(folder.Folder.Prefix(), folder.Path, run.Ordinal)) {
      Message(About(folder.Path) + "warning: shares the folder " + PlainText(folder.Folder.Prefix()) + " with " +
              PlainText(earlier->Archive));
    }
  }
  const extract::Target target = outputs.LookAt(hostName);
  if (target == extract::Target::IsArchive) return {"is the archive", -1, false, false, {}};
  const Outcome kept{"kept", -1, true, false, {}};
  if (target == extract::Target::Exists && !run.Options.Overwrite) return kept;

  host::files::File output;
  const extract::Created created = outputs.Create(hostName, run.Options.Overwrite, output);
  // Something came to the name after the look: kept, as if seen.
  if (created.Exists) return kept;
  // The file could not be made (a directory or a read-only file at the
  // name, a directory that takes no file): nothing was written.
  if (!created.Failure.Ok()) return NotWritten(created.Failure.Number);
  zub::NoProgress quiet;
  zub::DiscardSink discard;
  // The digest is started only when it is asked for.
  std::optional<HashSink> hashed;
  if (!run.Options.Hash.Empty()) hashed.emplace(discard, run.Digests);
  const zub::EntryResult result =
      extract::Extraction::Write(output, file.Source, file.Walk.DataOffset(), header, run.Decoder, quiet,
                                    zub::StoredCheck::Crc, hashed ? &*hashed : nullptr);
  if (!result.Failure.Ok()) {
    // Not complete: what stood at the name stays, and a new file leaves
    // nothing.
    outputs.Abandon(output);
    if (result.Failure.Failed == zub::Operation::Write) return NotWritten(result.Failure.Failure);
    failure = result.Failure;
    return {};
  }
  // A signal from here on waits until the file is finished.
  const host::console::SignalHold hold;
  const extract::Finished finished = outputs.Finish(output, header);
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
    const Outcome outcome = ExtractEntry(run, file, outputs, place, header, hostName, failure);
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
  for (const std::string& path : archives) {
    status = Worse(status, ExtractOne(run, path));
    ++run.Ordinal;
  }
  FlushOut();
  return status;
}

}  // namespace zubtool
