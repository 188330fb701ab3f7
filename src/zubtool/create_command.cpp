// zubtool create: every file checked first (its name, that it opens and is
// a regular file under 2^31 bytes), then the archive written under a
// temporary name in its folder and put at its name when whole.
#include "zubtool/create_command.h"

#include <set>
#include <string_view>

#include "host/file_io.h"
#include "host/files.h"
#include "host/paths.h"
#include "zub/crc16.h"
#include "zub/dos_name.h"
#include "zub/verdict.h"
#include "zubtool/output.h"
#include "zubtool/records.h"
#include "zubtool/text_forms.h"

namespace zubtool {

namespace {

// A file to put in, as checked before anything is written.
struct Input {
  std::string Path;
  // Filled in by OpenInputs: name, method, key, time and attributes are all settled before the
  // archive is begun.
  zub::NewEntry Entry;
  // Stays open from the check until CloseAll, so that the data archived comes from the very file
  // that was checked, even if its path is given to another meanwhile.
  host::files::File File;
  host::files::FileFacts Facts;
};

// Closes the files that passed every check; OpenInputs closes the ones it refuses itself, as they
// never reach the list. They were opened for reading only, so a failed close loses no data and is
// ignored.
void CloseAll(std::vector<Input>& inputs) {
  for (Input& input : inputs) static_cast<void>(host::files::TryClose(input.File));
}

// `path: why` on standard error, and with --json a record of type "refused".
void Refuse(const CreateOptions& options, const std::string& archive, std::string_view path, std::string_view why) {
  Message(PlainText(path) + ": " + std::string(why));
  if (options.Json) {
    Out(JsonRecordStart("refused", archive) + ",\"file\":" + JsonString(path) + ",\"reason\":" + JsonString(why) +
        "}\n");
  }
}

// The entry name of a file: its base name in code page 437, a-z upper
// case; empty after a message when it cannot be an entry's name.
bool EntryName(std::string_view path, std::string& name, std::string& why) {
  const std::string_view base = host::paths::FinalComponent(path);
  if (!zub::DosNameFromUtf8(base, name)) {
    why = "the name " + PlainText(base) + " has a character code page 437 lacks";
    return false;
  }
  // The same host test is given to the writer in CreateArchive, so a name is held to one rule in
  // both places.
  const zub::NameProblem problem = zub::CheckDosName(name, host::paths::HostAcceptsName);
  if (problem != zub::NameProblem::None) {
    why = "the name " + PlainText(base) + " is no 8.3 entry name: " + std::string(zub::NameProblemText(problem));
    return false;
  }
  return true;
}

// Opens and checks every file; false after the messages (every file is
// looked at, so that one run names every problem).
bool OpenInputs(const std::vector<std::string>& files, const CreateOptions& options, const std::string& archive,
                std::vector<Input>& inputs, ExitStatus& status) {
  // Holds entry names, not paths: a.txt and old/A.TXT both become A.TXT, and the second is
  // refused.
  std::set<std::string> names;
  bool ok = true;
  for (const std::string& path : files) {
    Input input;
    input.Path = path;
    input.Entry.How = options.How;
    input.Entry.Key = options.Key;
    std::string why;
    if (!EntryName(path, input.Entry.Name, why)) {
      Refuse(options, archive, path, why);
      status = Worse(status, ExitStatus::Usage);
      ok = false;
      continue;
    }
    // The name is claimed before the file is opened, so a file that then fails to open still holds
    // it, and a later one of that name is reported as a second.
    if (!names.insert(input.Entry.Name).second) {
      Refuse(options, archive, path, "a second file of the entry name " + NameUtf8(input.Entry.Name));
      status = Worse(status, ExitStatus::Usage);
      ok = false;
      continue;
    }
    if (!host::files::TryOpenRead(path, input.File)) {
      Refuse(options, archive, path, "cannot be opened");
      status = Worse(status, ExitStatus::Unreadable);
      ok = false;
      continue;
    }
    if (!host::files::IsRegularFile(input.File) || !host::files::TryFileFacts(input.File, input.Facts)) {
      // This input is not in the list yet, so CloseAll would miss it.
      static_cast<void>(host::files::TryClose(input.File));
      Refuse(options, archive, path, "is not a regular file");
      status = Worse(status, ExitStatus::Unreadable);
      ok = false;
      continue;
    }
    if (input.Facts.Size > zub::kMaxEntrySize) {
      static_cast<void>(host::files::TryClose(input.File));
      Refuse(options, archive, path,
             "is " + std::to_string(input.Facts.Size) + " bytes long; an entry holds at most 2147483647");
      status = Worse(status, ExitStatus::Unreadable);
      ok = false;
      continue;
    }
    // A time the packed form cannot hold (before 1980, after 2107) is
    // stored as none, 0, which the listings show as 1980-00-00.
    input.Entry.DateTime = input.Facts.TimeFits ? input.Facts.DosDateTime : 0;
    input.Entry.Attributes = input.Facts.Attributes;
    // Only a file that passed every check gets here; from now on closing it is the caller's task,
    // through CloseAll.
    inputs.push_back(input);
  }
  return ok;
}

std::string_view MethodWord(std::uint8_t method) { return method == zub::kMethodLzw13 ? "LZW13" : "NONE"; }

// Takes its values from the header the writer returned, not from the request, so the method shown
// is the one really used. The plain line leaves out the offset, key and attributes, which only the
// JSON record gives.
void EntryRecord(const CreateOptions& options, const std::string& archive, const Input& input,
                 const zub::WriteResult& w) {
  const zub::EntryHeader& h = w.Header;
  if (options.Json) {
    Out(JsonRecordStart("created", archive) + ",\"file\":" + JsonString(input.Path) +
        ",\"name\":" + JsonString(NameUtf8(h.Name)) + ",\"offset\":" + std::to_string(w.Offset) +
        ",\"method\":" + JsonString(MethodWord(h.Method)) + ",\"size\":" + std::to_string(h.OriginalSize) +
        ",\"compressed\":" + std::to_string(h.CompressedSize) + ",\"crc\":" + JsonString(zub::HexWord(h.Crc)) +
        ",\"key\":" + std::to_string(h.Key) + ",\"attributes\":" + std::to_string(h.Attributes) +
        ",\"datetime\":" + JsonString(IsoDateTime(h.DateTime)) + "}\n");
  } else {
    Out(PlainText(input.Path) + '\t' + NameUtf8(h.Name) + '\t' + std::string(MethodWord(h.Method)) + '\t' +
        std::to_string(h.OriginalSize) + '\t' + std::to_string(h.CompressedSize) + '\t' + zub::HexWord(h.Crc) +
        '\t' + IsoDateTime(h.DateTime) + '\n');
  }
}

}  // namespace

// Works in three stages: look at the target, open and check every input, then write and place the
// archive. A refusal in the first two returns before any output is created. Each return after the
// folder is opened has to close it, and each one after OpenInputs has to close the inputs as well.
ExitStatus CreateArchive(const std::string& archive, const std::vector<std::string>& files,
                         const CreateOptions& options) {
  ExitStatus status = ExitStatus::Sound;
  const std::string_view archiveName = host::paths::FinalComponent(archive);
  if (archiveName.empty() || archiveName == "." || archiveName == "..") {
    Message(PlainText(archive) + ": names no file");
    return ExitStatus::Usage;
  }
  host::files::Directory folder;
  // The folder is opened once, and the look at the name and the creation of the output both go
  // through it, not through the path again.
  if (!host::files::TryOpenDirectory(host::paths::DirectoryPart(archive), folder)) {
    Message(PlainText(archive) + ": its folder cannot be opened");
    return ExitStatus::Unreadable;
  }
  // Looked at before the inputs are opened, so that an existing archive without --force is refused
  // at once. What was seen also goes into the output request.
  const host::files::Look seen = host::files::LookAt(folder, archiveName);
  if (seen.Kind != host::files::PathKind::Nothing && !options.Force) {
    host::files::CloseDirectory(folder);
    Message(PlainText(archive) + ": exists (give --force to replace it)");
    return ExitStatus::Usage;
  }

  std::vector<Input> inputs;
  // One refused file is enough to stop here: an archive with some of its files left out is never
  // begun.
  if (!OpenInputs(files, options, archive, inputs, status)) {
    CloseAll(inputs);
    host::files::CloseDirectory(folder);
    return status;
  }
  // An input that is the archive being replaced is read whole before the
  // new one takes its name, so that needs no care here.

  host::files::OutputRequest request;
  request.How = options.Force ? host::files::Placing::Replace : host::files::Placing::Whole;
  request.By = host::files::CurrentCreator();
  request.Seen = seen;
  // The folder is still this function's to close, as it does on every path below.
  request.KeepsDirectory = true;
  request.NameLate = true;
  host::files::File out;
  const host::files::OutputResult made = host::files::TryCreateOutput(folder, archiveName, request, out);
  // The name can have been taken since LookAt, so Exists is tested again here. It is a matter of
  // usage, unlike a failure to create.
  if (made.Exists || !made.Failure.Ok()) {
    CloseAll(inputs);
    host::files::CloseDirectory(folder);
    Message(PlainText(archive) + (made.Exists ? ": exists (give --force to replace it)"
                                              : ": cannot be created: failure " + std::to_string(made.Failure.Number)));
    return made.Exists ? ExitStatus::Usage : ExitStatus::Unreadable;
  }

  host::FileSink sink(out);
  zub::Writer writer(sink, 0, host::paths::HostAcceptsName);
  bool written = true;
  for (Input& input : inputs) {
    host::FileSource source(input.File);
    // The size passed is the one found during the checks, already known to be within the limit.
    const zub::WriteResult w = writer.Add(input.Entry, source, input.Facts.Size);
    if (!w.Ok()) {
      std::string why(zub::WriteErrorText(w.Error));
      // Failed stands for a read or write that went wrong, and Failure.Failed tells which side.
      // Other errors have a text of their own.
      if (w.Error == zub::WriteError::Failed) {
        why = w.Failure.Failed == zub::Operation::Write
                  ? "the archive cannot be written: failure " + std::to_string(w.Failure.Failure)
                  : "cannot be read: failure " + std::to_string(w.Failure.Failure);
      }
      Refuse(options, archive, w.Failure.Failed == zub::Operation::Write ? std::string_view(archive) : input.Path,
             why);
      written = false;
      // The first failure ends the run, as the archive can no longer be whole. Records of the
      // entries before it have been given out already, so a created record alone does not prove
      // that the archive exists.
      break;
    }
    EntryRecord(options, archive, input, w);
  }
  // Before the archive is placed: with --force an input may be the very file being replaced, and
  // Windows can refuse to replace a file that is open.
  CloseAll(inputs);
  if (!written) {
    host::files::AbandonOutput(out);
    host::files::CloseDirectory(folder);
    return ExitStatus::Unreadable;
  }
  const host::files::OutputResult placed = host::files::TryPlaceOutput(out);
  host::files::CloseDirectory(folder);
  // Without --force, a file that took the name during the writing is kept and the run ends as a
  // usage error.
  if (placed.Exists) {
    Message(PlainText(archive) + ": exists (made while the archive was written; give --force to replace it)");
    return ExitStatus::Usage;
  }
  if (!placed.Failure.Ok()) {
    Message(PlainText(archive) + ": cannot be written: failure " + std::to_string(placed.Failure.Number));
    return ExitStatus::Unreadable;
  }
  FlushOut();
  // Still Sound here, since only OpenInputs worsens the status, and it then returns false.
  return status;
}

}  // namespace zubtool
