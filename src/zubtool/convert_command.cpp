// zubtool convert: each entry that decodes (and, with --include-damaged,
// each that does not, as far as its decode goes) becomes a regular file of
// an archive of another format, written through libarchive. Its time is the
// entry's date and time read as local time, as extraction sets it; its mode
// is the one extraction gives the file.
#include "zubtool/convert_command.h"

#include <set>
#include <string>

#include "extract/archive_folder.h"
#include "host/console.h"
#include "host/entry_file.h"
#include "host/files.h"
#include "host/paths.h"
#include "zub/cp437.h"
#include "zub/entry.h"
#include "zub/io.h"
#include "zub/verdict.h"
#include "zubtool/archive_access.h"
#include "zubtool/entry_records.h"
#include "zubtool/entry_walk.h"
#include "zubtool/output.h"
#include "zubtool/output_file.h"
#include "zubtool/records.h"
#include "zubtool/text_forms.h"

namespace zubtool {

namespace {

constexpr std::string_view kPlainHeading = "archive\toffset\tname\tmember\tstatus\n";

// One output and what its entries share.
struct ConvertRun {
  const ConvertOptions& Options;
  ForeignWriter Writer;
  zub::Lzw13Decoder Decoder;
  unsigned Umask = 022;
  std::set<std::string> Members;  // the member paths written so far
  std::set<std::string> Folders;  // the folders given to archives so far
  std::string WriteProblem;       // the output failed: nothing more is written
};

// What became of one entry.
struct Converted {
  std::string Status;   // the verdict word, or why it was not decoded
  bool Sound = false;
  std::string Member;   // empty: left out
  std::string LeftOut;  // why, when it was
};

void EntryRecord(const std::string& path, std::int32_t offset, const zub::EntryHeader& header,
                 const std::vector<std::string>& problems, const Converted& done, bool json, bool raw,
                 bool scanned) {
  if (!json) {
    Out(PlainEntryStart(path, offset, header) + '\t' +
        (done.Member.empty() ? std::string("-") : PlainText(done.Member)) + '\t' + done.Status +
        (done.Member.empty() ? ", left out: " + done.LeftOut : std::string()) + '\n');
    return;
  }
  std::string line = JsonEntryStart(path, offset, header, problems);
  line += JsonVerdict(done.Status, done.Sound);
  line += ",\"member\":" + (done.Member.empty() ? std::string("null") : JsonString(done.Member));
  if (!done.Member.empty() && (raw || !IsUtf8(done.Member))) line += ",\"member_hex\":\"" + HexBytes(done.Member) + "\"";
  if (done.Member.empty()) line += ",\"left_out\":" + JsonString(done.LeftOut);
  line += JsonEntryEnd(scanned, {});
  Out(line);
}

// The mode extraction gives the file: 0666 less the umask, less every write
// permission for the read-only attribute.
unsigned MemberMode(const ConvertRun& run, const zub::EntryHeader& header) {
  unsigned mode = 0666U & ~run.Umask;
  if ((header.Attributes & 0x01U) != 0) mode &= ~0222U;
  return mode;
}

// Converts one entry. A read of the archive that fails is in `failure`.
Converted ConvertEntry(ConvertRun& run, ZubFile& file, const std::string& folder, const zub::EntryHeader& header,
                       zub::Status& failure) {
  Converted done;
  if (!host::entryfile::IsValidName(header.Name)) {
    done.Status = "passed over";
    done.LeftOut = "name not valid for extraction";
    return done;
  }
  // Decoded once to judge it and count its bytes, which the member's header
  // gives before them.
  zub::DiscardSink count;
  const zub::EntryResult judged =
      zub::DecodeEntry(file.Source, file.Walk.DataOffset(), header, count, run.Decoder, zub::StoredCheck::Crc);
  if (!judged.Failure.Ok()) {
    failure = judged.Failure;
    return done;
  }
  done.Status = std::string(zub::VerdictWord(judged.Judged));
  done.Sound = judged.Judged == zub::Verdict::Done;
  if (judged.Judged == zub::Verdict::UnknownMethod) {
    done.LeftOut = "no data to convert";
    return done;
  }
  if (!done.Sound && !run.Options.IncludeDamaged) {
    done.LeftOut = "not sound";
    return done;
  }
  const std::string member = MemberPath(folder, header.Name, run.Options.RawNames);
  if (run.Members.contains(member)) {
    done.LeftOut = "an earlier entry has the same member path";
    return done;
  }
  if (!run.WriteProblem.empty()) {
    done.LeftOut = "the output failed";
    return done;
  }
  ForeignMember meta;
  meta.Path = member;
  meta.Size = judged.Count;
  std::int64_t seconds = 0;
  if (host::files::LocalSeconds(header.DateTime, seconds)) meta.Seconds = seconds;
  meta.Mode = MemberMode(run, header);
  if (std::string problem = run.Writer.Begin(meta); !problem.empty()) {
    run.WriteProblem = std::move(problem);
    done.LeftOut = "the output failed";
    return done;
  }
  const zub::EntryResult written = zub::DecodeEntry(file.Source, file.Walk.DataOffset(), header, run.Writer.Data(),
                                                    run.Decoder, zub::StoredCheck::Crc);
  if (!written.Failure.Ok()) {
    if (written.Failure.Failed == zub::Operation::Write) {
      run.WriteProblem = run.Writer.DataProblem();
      done.LeftOut = "the output failed";
    } else {
      failure = written.Failure;
    }
    return done;
  }
  run.Members.insert(member);
  done.Member = member;
  return done;
}

// The folder an archive's entries go under in an output of several: its
// path as given, without the last extension, as the folder of a collection's
// archive is named (extract::ArchiveFolder), with "~2", "~3", ... for one an
// earlier archive of the output took.
std::string MemberFolder(ConvertRun& run, const std::string& path) {
  const std::string base = FolderText(extract::ArchiveFolder(path), run.Options.RawNames);
  std::string folder = base;
  for (int n = 2; run.Folders.contains(folder); ++n) folder = base + "~" + std::to_string(n);
  run.Folders.insert(folder);
  return folder;
}

// Adds the entries of one archive to the run's output.
ExitStatus ConvertOne(ConvertRun& run, const std::string& path, bool intoFolder) {
  const bool json = run.Options.Json;
  const RecordForm form{json, 5, 4};
  ZubFile file;
  OpenResult opened{};
  if (!OpenOrReport(path, file, form, opened)) return ExitStatus::Unreadable;
  const std::string folder = intoFolder ? MemberFolder(run, path) : std::string();
  std::int64_t entries = 0;
  std::int64_t converted = 0;
  std::int64_t unsound = 0;
  std::int64_t leftOut = 0;
  std::int64_t withProblems = 0;
  const auto convertEntry = [&](const zub::EntryHeader& header, bool scanned) -> zub::Status {
    zub::Status failure;
    const std::vector<std::string> problems = EntryProblems(file.Walk, header, failure);
    if (!failure.Ok()) return failure;
    const Converted done = ConvertEntry(run, file, folder, header, failure);
    if (!failure.Ok()) return failure;
    ++entries;
    if (!problems.empty()) ++withProblems;
    if (!done.Sound) ++unsound;
    if (done.Member.empty()) {
      ++leftOut;
    } else {
      ++converted;
    }
    if (!done.Sound || done.Member.empty()) {
      Message(About(path) + NameUtf8(header.Name) + " at offset " + std::to_string(file.Walk.Offset) + ": " +
              done.Status + (done.Member.empty() ? ", left out (" + done.LeftOut + ")" : ", included"));
    }
    EntryRecord(path, file.Walk.Offset, header, problems, done, json, run.Options.RawNames, scanned);
    return {};
  };
  const WalkEnd end = WalkEntries(path, file, opened, run.Options.Scan, form, convertEntry);
  CloseZub(file);
  if (!end.Read) return ExitStatus::Unreadable;
  const bool sound = unsound == 0 && !end.Damaged;
  if (json) {
    Out(JsonRecordStart("archive", path) + ",\"entries\":" + std::to_string(entries) +
        ",\"written\":" + std::to_string(converted) + ",\"left_out\":" + std::to_string(leftOut) +
        ",\"entries_with_problems\":" + std::to_string(withProblems) + ",\"not_sound\":" + std::to_string(unsound) +
        ",\"walk_clean\":" + (end.Damaged ? "false" : "true") +
        (file.Walk.Damaged ? ",\"damaged_offset\":" + std::to_string(file.Walk.Offset) : std::string()) +
        ",\"sound\":" + (sound ? "true" : "false") + ",\"output\":" + JsonString(run.Options.Output) + "}\n");
  }
  return sound && leftOut == 0 ? ExitStatus::Sound : ExitStatus::Damaged;
}

// Writes one output of the archives given.
// Every archive of the run is looked at, so that no output of it takes the
// place of any input.
ExitStatus ConvertInto(const std::vector<std::string>& archives, const std::vector<std::string>& inputs,
                       const std::string& output, bool intoFolders, const ConvertOptions& options) {
  if (const std::string input = SameFileAsInput(output, inputs); !input.empty()) {
    Message(PlainText(output) + " is the archive " + PlainText(input) + ": an input is never written over");
    return ExitStatus::Usage;
  }
  OutputFile out;
  if (const std::string problem = out.Open(output); !problem.empty()) {
    Message(problem);
    return ExitStatus::Unreadable;
  }
  ConvertOptions named = options;
  named.Output = output;
  ConvertRun run{named, {}, {}, host::files::CurrentCreator().Umask, {}, {}, {}};
  if (const std::string problem = run.Writer.Open(options.To, options.RawNames, out); !problem.empty()) {
    Message(PlainText(output) + ": " + problem);
    return ExitStatus::Unreadable;
  }
  ExitStatus status = ExitStatus::Sound;
  for (const std::string& path : archives) status = Worse(status, ConvertOne(run, path, intoFolders));
  // A signal from here on waits until the output is in place.
  const host::console::SignalHold hold;
  std::string problem = run.WriteProblem;
  if (const std::string closing = run.Writer.Close(); problem.empty()) problem = closing;
  if (problem.empty()) problem = out.Finish();
  if (!problem.empty()) {
    out.Abandon();
    Message(PlainText(output) + ": " + problem + "; nothing was put at its name");
    return ExitStatus::Unreadable;
  }
  return status;
}

}  // namespace

std::string MemberPath(const std::string& folder, std::string_view name, bool raw) {
  std::string path = folder.empty() ? std::string() : folder + "/";
  if (raw) return path + std::string(name);
  zub::cp437::AppendUtf8(path, name);
  return path;
}

std::string FolderText(std::string_view folder, bool raw) {
  if (raw || IsUtf8(folder)) return std::string(folder);
  std::string text;
  std::size_t at = 0;
  while (at < folder.size()) {
    // The longest valid UTF-8 piece from here on, else one byte as "_".
    std::size_t length = 1;
    for (std::size_t n = 4; n >= 1; --n) {
      if (at + n <= folder.size() && IsUtf8(folder.substr(at, n))) {
        length = n;
        break;
      }
    }
    if (length == 1 && static_cast<unsigned char>(folder[at]) >= 0x80) {
      text += '_';
    } else {
      text += folder.substr(at, length);
    }
    at += length;
  }
  return text;
}

ExitStatus ConvertArchives(const std::vector<std::string>& archives, const ConvertOptions& options) {
  if (!HaveLibarchive()) {
    Message(WithoutLibarchive());
    return ExitStatus::Usage;
  }
  // With the archive on standard output, the records go to standard error.
  if (!options.Each && options.Output == "-") RecordsToStandardError();
  if (!options.Json) Out(kPlainHeading);
  // An ending signal gives up the output being written before it ends the run.
  host::files::CatchEndingSignals();
  host::files::ReadTimeZoneOnce();
  if (!options.Each) {
    const ExitStatus status =
        ConvertInto(archives, archives, options.Output, options.IntoFolders || archives.size() > 1, options);
    FlushOut();
    return status;
  }
  // The folder of the outputs is made first when it is missing.
  if (!options.Folder.empty()) static_cast<void>(host::files::TryMakeDirectory(options.Folder));
  ExitStatus status = ExitStatus::Sound;
  std::set<std::string> outputs;
  for (const std::string& path : archives) {
    // Named after the archive's file name without its last extension.
    const std::string folder = extract::ArchiveFolder(path);
    const std::string output = host::paths::DirectoryPrefix(options.Folder) +
                               folder.substr(folder.find_last_of('/') + 1) +
                               std::string(ForeignExtension(options.To));
    if (!outputs.insert(output).second) {
      Message(About(path) + "its output " + PlainText(output) + " is that of an earlier archive of this run: not written");
      status = Worse(status, ExitStatus::Unreadable);
      continue;
    }
    status = Worse(status, ConvertInto({path}, archives, output, options.IntoFolders, options));
  }
  FlushOut();
  return status;
}

}  // namespace zubtool
