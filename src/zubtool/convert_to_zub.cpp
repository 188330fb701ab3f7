// zubtool convert --to zub: every regular file of the inputs becomes an
// entry, coded with LZW13 where that makes it smaller, else stored; its
// date and time are its modification time in local time, its read-only
// attribute set where its owner may not write it. Files in folders are
// flattened (a folder itself gives no entry); a name that is not a valid
// entry name is made one, and every renamed or refused file has its
// record.
#include "zubtool/convert_to_zub.h"

#include <string>
#include <vector>

#include "host/console.h"
#include "host/files.h"
#include "host/paths.h"
#include "zub/cp437.h"
#include "zub/writer.h"
#include "zubtool/archive_access.h"
#include "zubtool/foreign_reader.h"
#include "zubtool/foreign_writer.h"
#include "zubtool/output.h"
#include "zubtool/output_file.h"
#include "zubtool/records.h"
#include "zubtool/short_names.h"
#include "zubtool/text_forms.h"

namespace zubtool {

namespace {

// Reads the members of each input through libarchive and writes the regular files among them as
// entries of one output. ConvertToZub opens the output once and hands a shared ToZubRun to
// AddInput for each input in turn; AddInput walks the members, has AddMember turn each into an
// Outcome, and counts and records it. The name store, the writer and the first write failure live
// in the run, so they carry over from one input to the next. The output is put at its name only at
// the end, and only when the run left no write problem and at least one entry.
constexpr std::string_view kPlainHeading = "archive\tmember\tname\taction\tnote\n";

// Added and Renamed both mean that an entry was written. Flattened is for folders: no entry, but
// no loss either, so it does not count against the exit status as Refused does.
enum class Action { Added, Renamed, Refused, Flattened };

std::string_view ActionWord(Action action) {
  switch (action) {
    case Action::Added: return "added";
    case Action::Renamed: return "renamed";
    case Action::Refused: return "refused";
    case Action::Flattened: return "flattened";
  }
  // Reached only for a value outside the enum. The switch has no default, so a compiler can warn
  // when a new action lacks its word.
  return {};
}

struct Outcome {
  // Starts as Refused, so that the early returns of AddMember need to set only the note.
  Action What = Action::Refused;
  std::string Name;  // the entry's name (code page 437), when it has one
  std::string Note;
  zub::WriteResult Written;
};

void MemberRecord(const std::string& input, const ForeignEntry& member, const Outcome& done, bool json) {
  // A member can be refused and still have a name: when the writer turned the entry down after the
  // name was made.
  const bool named = !done.Name.empty();
  if (!json) {
    Out(PlainText(input) + '\t' + PlainText(member.Path) + '\t' +
        (named ? NameUtf8(done.Name) : std::string("-")) + '\t' + std::string(ActionWord(done.What)) + '\t' +
        (done.Note.empty() ? std::string("-") : done.Note) + '\n');
    return;
  }
  std::string line = JsonRecordStart("member", input);
  line += ",\"member\":" + JsonString(member.Path);
  // The path's own bytes, for a path that is not valid UTF-8 and so cannot be given exactly as
  // JSON text.
  if (!IsUtf8(member.Path)) line += ",\"member_hex\":\"" + HexBytes(member.Path) + "\"";
  line += ",\"action\":\"" + std::string(ActionWord(done.What)) + "\"";
  line += ",\"name\":" + (named ? JsonString(NameUtf8(done.Name)) : std::string("null"));
  if (named) line += ",\"name_hex\":\"" + HexBytes(done.Name) + "\"";
  // Written.Offset and Written.Header are read only for an entry that went in; for the others the
  // offset is null and the method and sizes are absent.
  const bool written = done.What == Action::Added || done.What == Action::Renamed;
  line += ",\"offset\":" + (written ? std::to_string(done.Written.Offset) : std::string("null"));
  if (written) {
    line += ",\"method_name\":" + JsonString(MethodName(done.Written.Header.Method));
    line += ",\"original_size\":" + std::to_string(done.Written.Header.OriginalSize);
    line += ",\"compressed_size\":" + std::to_string(done.Written.Header.CompressedSize);
  }
  if (!done.Note.empty()) line += ",\"reason\":" + JsonString(done.Note);
  Out(line + "}\n");
}

// One output and what its inputs share.
struct ToZubRun {
  // Held by reference: the writer in ConvertToZub must outlive the run.
  zub::Writer& Writer;
  std::string Output;
  ShortNames Names;
  std::string WriteProblem;  // the output failed: nothing more is written
};

Outcome AddMember(ToZubRun& run, ForeignReader& reader, const ForeignEntry& member) {
  Outcome done;
  if (member.What == ForeignEntry::Kind::Folder) {
    done.What = Action::Flattened;
    done.Note = "a folder: the files in it are entries of their own";
    return done;
  }
  if (member.What != ForeignEntry::Kind::File) {
    done.Note = member.HardLink ? "a hard link: the format holds files only" : "not a regular file";
    return done;
  }
  // Size is tested only when the archive states one. ReadAll is given the same limit, for members
  // whose size is not known beforehand.
  if (member.Size && *member.Size > zub::kMaxEntrySize) {
    done.Note = "larger than 2147483647 bytes, more than an entry holds";
    return done;
  }
  // After a write failure the remaining files are still walked, so that each gets its record, but
  // their data is no longer read.
  if (!run.WriteProblem.empty()) {
    done.Note = "the output failed";
    return done;
  }
  std::vector<std::uint8_t> bytes;
  bool tooLarge = false;
  if (!reader.ReadAll(bytes, zub::kMaxEntrySize, tooLarge)) {
    done.Note = tooLarge ? "larger than 2147483647 bytes, more than an entry holds" : reader.Problem();
    return done;
  }
  zub::NewEntry entry;
  // The name is taken only once the data has been read, so a member refused above uses up none.
  entry.Name = run.Names.Take(member.Path);
  if (entry.Name.empty()) {
    done.Note = "no 8.3 name can be made of it";
    return done;
  }
  // A missing time, or one that cannot be packed, does not refuse the member.
  if (member.Seconds) static_cast<void>(host::files::PackedLocalTime(*member.Seconds, entry.DateTime));
  // 0200 is the owner's write permission; 0x20 is the DOS archive attribute and 0x01 read-only.
  // Mode 0644 gives 0x20, mode 0444 gives 0x21.
  entry.Attributes = (member.Mode & 0200U) == 0 ? 0x21 : 0x20;
  entry.How = zub::Method::Auto;
  done.Written = run.Writer.Add(entry, bytes);
  // Set before the result is tested, so that the record of a refused entry still shows the name it
  // would have had.
  done.Name = entry.Name;
  if (!done.Written.Ok()) {
    done.Note = std::string(zub::WriteErrorText(done.Written.Error));
    if (done.Written.Error == zub::WriteError::Failed) {
      done.Note += ": failure " + std::to_string(done.Written.Failure.Failure);
    }
    // A failure part way through the entry leaves the output of no use.
    if (run.Writer.Stopped()) run.WriteProblem = done.Note;
    return done;
  }
  std::string asName;
  zub::cp437::AppendUtf8(asName, entry.Name);
  // The whole path is compared, not its last part: DOCS/A.TXT stored as A.TXT counts as renamed.
  done.What = asName == member.Path ? Action::Added : Action::Renamed;
  return done;
}

// Adds the files of one input; the status for it.
ExitStatus AddInput(ToZubRun& run, const std::string& input, bool json) {
  ForeignReader reader;
  if (const std::string problem = reader.Open(input); !problem.empty()) {
    Message(About(input) + problem);
    if (json) {
      Out(JsonRecordStart("error", input) + ",\"offset\":null,\"reason\":\"unreadable\",\"failure\":0}\n");
    }
    return ExitStatus::Unreadable;
  }
  std::int64_t members = 0;
  std::int64_t written = 0;
  std::int64_t renamed = 0;
  std::int64_t refused = 0;
  ForeignEntry member;
  // Next ends the loop at the end of the input and at a read failure alike; reader.Problem() below
  // tells the two apart.
  while (reader.Next(member)) {
    const Outcome done = AddMember(run, reader, member);
    // Folders count here but neither as written nor as refused. A folder and two files, one of
    // them renamed, give entries 3, written 2, renamed 1, left_out 0.
    ++members;
    if (done.What == Action::Added || done.What == Action::Renamed) ++written;
    if (done.What == Action::Renamed) ++renamed;
    if (done.What == Action::Refused) {
      ++refused;
      Message(About(input) + PlainText(member.Path) + ": refused (" + done.Note + ")");
    }
    MemberRecord(input, member, done, json);
  }
  const bool clean = reader.Problem().empty();
  if (!clean) Message(About(input) + reader.Problem());
  if (json) {
    Out(JsonRecordStart("archive", input) + ",\"entries\":" + std::to_string(members) +
        ",\"written\":" + std::to_string(written) + ",\"renamed\":" + std::to_string(renamed) +
        ",\"left_out\":" + std::to_string(refused) + ",\"entries_with_problems\":0,\"walk_clean\":" +
        (clean ? "true" : "false") + ",\"output\":" + JsonString(run.Output) + "}\n");
  }
  // Renamed files and flattened folders leave the input sound; one refused file does not.
  return clean && refused == 0 ? ExitStatus::Sound : ExitStatus::Damaged;
}

}  // namespace

ExitStatus ConvertToZub(const std::vector<std::string>& inputs, const ToZubOptions& options) {
  if (!HaveLibarchive()) {
    Message(WithoutLibarchive());
    return ExitStatus::Usage;
  }
  // Must come before the output is opened, while the inputs are still untouched.
  if (const std::string input = SameFileAsInput(options.Output, inputs); !input.empty()) {
    Message(PlainText(options.Output) + " is the archive " + PlainText(input) + ": an input is never written over");
    return ExitStatus::Usage;
  }
  if (!options.Json) Out(kPlainHeading);
  host::files::CatchEndingSignals();
  host::files::ReadTimeZoneOnce();
  OutputFile out;
  if (const std::string problem = out.Open(options.Output); !problem.empty()) {
    Message(problem);
    return ExitStatus::Unreadable;
  }
  OutputFileSink sink(out);
  zub::Writer writer(sink, 0, host::paths::HostAcceptsName);
  ToZubRun run{writer, options.Output, {}, {}};
  ExitStatus status = ExitStatus::Sound;
  // An input that fails does not stop the run: the others are still added, and the worst status is
  // kept.
  for (const std::string& input : inputs) status = Worse(status, AddInput(run, input, options.Json));
  // Held until the function returns, so that an ending signal cannot fall between finishing the
  // output and putting it at its name.
  const host::console::SignalHold hold;
  std::string problem = run.WriteProblem;
  // An offset still at 0 means that no entry was written; an empty archive is not put in place.
  if (problem.empty() && writer.Offset() == 0) {
    problem = "no file to put in it";
    status = Worse(status, ExitStatus::Damaged);
  }
  if (problem.empty()) problem = out.Finish();
  if (!problem.empty()) {
    out.Abandon();
    Message(PlainText(options.Output) + ": " + problem + "; nothing was put at its name");
    FlushOut();
    // With nothing to put in, the status gathered from the inputs stands, at least Damaged by now.
    // A failed write or finish is Unreadable whatever the inputs gave.
    return run.WriteProblem.empty() && writer.Offset() == 0 ? status : ExitStatus::Unreadable;
  }
  FlushOut();
  return status;
}

}  // namespace zubtool
