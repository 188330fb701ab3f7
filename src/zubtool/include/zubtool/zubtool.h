// zubtool: lists, tests and pipes out ZUB archives for scripts.
//
//   zubtool list [--json] ARCHIVE...
//   zubtool test [--quiet] ARCHIVE...
//   zubtool cat [--force] ARCHIVE NAME
//   zubtool --help | --version
//
// Data goes to standard output, messages to standard error, and the exit
// status tells the cases apart (ExitStatus). Nothing is ever written to a
// file: an entry under test is decoded into memory and dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zub/entry_header.h"
#include "zub/io.h"
#include "zub/walk.h"
#include "host/file_io.h"
#include "host/files.h"
#include "host/sha256.h"

namespace zubtool {

// Exit statuses; a run over several archives ends with the highest that
// applies to any of them.
enum class ExitStatus : int {
  Sound = 0,       // everything that was looked at is sound
  Damaged = 1,     // some entry or header is damaged
  Usage = 2,       // the command line is wrong
  Unreadable = 3,  // an archive could not be opened or read, or the output not written
  NoMatch = 4,     // cat: no entry has that name (or header at that offset)
  NotArchive = 5,  // identify: some file is no ZUB archive (or possibly a damaged one)
};

// The worse of two statuses for a run (NoMatch only comes from cat, which
// has one archive).
[[nodiscard]] ExitStatus Worse(ExitStatus a, ExitStatus b);

// ---- Text forms (text_forms.cpp) ------------------------------------------

// `text` as a JSON string with its quotes. `text` is taken as UTF-8; a byte
// that is not part of a valid UTF-8 sequence becomes U+FFFD. Control
// characters (below 0x20, DEL and U+0080-U+009F), '"' and '\' are escaped,
// so the result is plain ASCII except for valid UTF-8 sequences of printable
// characters.
[[nodiscard]] std::string JsonString(std::string_view text);
// The stored bytes as lower-case hexadecimal, two digits each.
[[nodiscard]] std::string HexBytes(std::string_view bytes);
// An entry name as UTF-8, each code page 437 byte as its glyph (control
// bytes included, 0x00 as a blank): never a tab, a line end or a terminal
// command.
[[nodiscard]] std::string NameUtf8(std::string_view name);
// A host text (an archive path) for one field of a tab-separated line or a
// message, safe to show on a terminal: control characters (0x00-0x1F, DEL,
// and U+0080-U+009F, whose UTF-8 form is C2 80 to C2 9F) and every byte that
// is not part of a valid UTF-8 sequence as \xHH, one per byte; all else (valid
// UTF-8) as it is.
[[nodiscard]] std::string PlainText(std::string_view text);
// The packed MS-DOS date and time in ISO 8601 form, YYYY-MM-DDTHH:MM:SS,
// its fields shown as stored (not checked against the calendar).
[[nodiscard]] std::string IsoDateTime(std::uint32_t dosDateTime);
// Whether the packed date and time names a real moment.
[[nodiscard]] bool DateTimeValid(std::uint32_t dosDateTime);
// The space saved by coding, in per cent of the original size with one
// decimal ("55.0", "-12.5"); empty when the original size is 0 or less.
[[nodiscard]] std::string SavedPercent(std::int32_t originalSize, std::int32_t compressedSize);
// A name typed on the command line as the entry names are stored: valid
// UTF-8 whose characters are all code page 437 glyphs becomes those bytes;
// anything else stays as it is.
[[nodiscard]] std::string NameFromHost(std::string_view typed);
// "NONE", "LZW13", or the method byte in decimal.
[[nodiscard]] std::string MethodName(std::uint8_t method);
// Whether `text` is valid UTF-8 throughout.
[[nodiscard]] bool IsUtf8(std::string_view text);

// ---- Hashes (hash_sink.cpp) -----------------------------------------------

// Passes every byte on to `next` and takes their SHA-256 (host/sha256.h).
class HashSink final : public zub::Sink {
 public:
  HashSink(zub::Sink& next, sha256::Hasher& hasher);
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override;
  // The digest in lower-case hexadecimal; empty when it could not be had.
  [[nodiscard]] std::string Hex();

 private:
  zub::Sink& next_;
  sha256::Hasher& hasher_;
  bool ok_ = false;
};

// ---- Records (records.cpp) ------------------------------------------------

// The version of the JSON records' fields, in every record as "format". It
// grows when a field changes its meaning or goes away, not when one is added.
inline constexpr int kFormatVersion = 1;

// `{"type":TYPE,"format":1,"archive":PATH`, and `,"path_hex":HEX` (the
// path's bytes) when PATH is not UTF-8, so that the archive can be opened
// again by its exact name: the start of every JSON record about an archive.
[[nodiscard]] std::string JsonRecordStart(std::string_view type, std::string_view path);

// Why an archive could not be opened or read, as a stable word.
enum class Trouble {
  Missing,          // "missing": no such file, or a path part is missing
  Permission,       // "permission": access denied
  NotAFile,         // "not-a-file": a directory
  Unreadable,       // "unreadable": any other failure to open or read
  NotPositionable,  // "not-positionable": a pipe or device that cannot be positioned
};
[[nodiscard]] std::string_view TroubleWord(Trouble trouble);

// An archive that could not be opened (Offset -1) or read at Offset.
struct ArchiveError {
  Trouble Reason = Trouble::Unreadable;
  int Failure = 0;
  std::int32_t Offset = -1;
};

// The error's line on standard error: "PATH: cannot be opened: WORD (failure
// N)", "PATH: cannot be read: failure N at offset M", or for a file that is
// not regular "PATH: cannot be read: not a regular file, so it cannot be
// positioned".
void ErrorMessage(std::string_view path, const ArchiveError& error);
// The error's line on standard error, and its record on standard output:
// a JSON record of type "error" with `json`, else a tab-separated line of
// `fields` fields (the path, the offset or "-", dashes, and
// "error: WORD (failure N)" in field `reasonField`, counted from 0).
void ReportError(std::string_view path, const ArchiveError& error, bool json, int fields, int reasonField);

// The records a scan gives: a damaged header, and the bytes skipped after
// it ("type":"damaged_header" and "type":"skipped"; tab-separated lines of
// `fields` fields with the text in field `textField`).
void DamagedHeaderRecord(std::string_view path, std::int32_t offset, std::string_view reason, bool json, int fields,
                         int textField);
void SkippedRecord(std::string_view path, std::int64_t from, std::int64_t to, bool json, int fields, int textField);

// How a command writes its records about an archive: as JSON, or as
// tab-separated lines of `Fields` fields with the text of an error, a
// damaged header or a scan in field `TextField` (the `fields` and
// `reasonField` or `textField` of the records above).
struct RecordForm {
  bool Json = false;
  int Fields = 0;
  int TextField = 0;
};

// ---- Entry records (entry_records.cpp) ------------------------------------

// What the entry records of list, test and extract share. `sha256` is the
// digest that --hash asks for (nullptr without it; empty when the entry has
// none): a last field "-" or the digest, and "sha256" null or the digest.

// A command's heading line, with a last field "sha256" when `hash`.
[[nodiscard]] std::string PlainHeading(std::string_view heading, bool hash);
// The path, the offset and the name, tab-separated.
[[nodiscard]] std::string PlainEntryStart(std::string_view path, std::int32_t offset, const zub::EntryHeader& header);
// The digest's field and the line end.
[[nodiscard]] std::string PlainEntryEnd(const std::string* sha256);
// The start of a JSON record of type "entry", with its offset, name and
// name_hex.
[[nodiscard]] std::string JsonEntryStart(std::string_view path, std::int32_t offset, const zub::EntryHeader& header);
// found_by_scan when `scanned`, the digest, and the end of the record.
[[nodiscard]] std::string JsonEntryEnd(bool scanned, const std::string* sha256);

// ---- Output (output.cpp) --------------------------------------------------

// The largest write that a pipe passes on whole, never interleaved with the
// writes of other processes into the same pipe.
inline constexpr std::size_t kAtomicWrite = 4096;

// Appends one or more whole records (lines) to standard output. Standard
// output is written in pieces of whole records of at most kAtomicWrite
// bytes, each with a single write, so that runs in parallel into one pipe
// never tear each other's lines; a record longer than that goes out alone.
// A failure to write it throws OutputFailed, and OutputClosed when no one
// reads standard output anymore.
void Out(std::string_view text);
// Writes out what Out holds; throws OutputFailed or OutputClosed when that
// fails, or when an earlier write failed.
void FlushOut();
// Writes out what Out holds on the way out, from a signal handler
// (signals::EndOnSignals); output that waits for its reader is given up.
void WriteOutForExit();
// "zubtool: " + text + line end on standard error, after what Out holds
// (a failure to write that is kept for the next FlushOut).
void Message(std::string_view text);

struct OutputFailed {};
// Standard output has no reader anymore (a broken pipe): the run stops.
struct OutputClosed {};

// ---- Archives (archive_access.cpp) ----------------------------------------

enum class OpenResult { Opened, CannotOpen, NotRegular, ReadFailed, TooShort };

// An archive file and its walk (which reads from Source: it stays where it
// was opened).
struct ZubFile {
  files::File File;
  host::FileSource Source{files::File{}};
  zub::Archive Walk;
  ArchiveError Error;  // why it could not be opened (CannotOpen)
};

// Opens an archive and reads its first 3 bytes; the walk starts at offset 0.
// Never ends the program: CannotOpen when the path is empty, missing,
// unreadable or a directory; NotRegular when it is no regular file (a pipe,
// FIFO, device or socket cannot be positioned, as the walk must), looked at
// on the opened handle and before any read, so a FIFO without a writer is
// never waited on; ReadFailed, with the failure number in `failure`, when
// reading the first bytes fails; TooShort (the file stays open) when it has
// fewer than 3 bytes. The file is closed for every result but Opened and
// TooShort. For the results that Unopened takes, zub.Error says why, with
// the failure number (156, the seek error, for a file that is not regular).
[[nodiscard]] OpenResult OpenZub(std::string_view path, ZubFile& zub, int& failure);
// Whether OpenZub's result means the archive cannot be looked at (status
// Unreadable); ReportError then says why.
[[nodiscard]] bool Unopened(OpenResult result);
// Closes it, quietly.
void CloseZub(ZubFile& zub);
// OpenZub for a command that writes records in `form`: false, after the
// error is reported (ReportError), when the archive cannot be looked at.
[[nodiscard]] bool OpenOrReport(const std::string& path, ZubFile& zub, RecordForm form, OpenResult& opened);

// What can be told about an entry from its header and the archive's length
// alone, as short phrases: "name not valid for extraction", "unknown method
// N", "stored sizes disagree", "negative original size", "data past the end
// of the archive". A read that fails to find the end is in `failure`.
[[nodiscard]] std::vector<std::string> EntryProblems(const zub::Archive& walk, const zub::EntryHeader& header,
                                                     zub::Status& failure);

// The error of a read (or seek) that failed with `failure` while `walk` read
// at its offset.
[[nodiscard]] ArchiveError ReadError(int failure, const zub::Archive& walk);

// "PATH: " for a message about an archive.
[[nodiscard]] std::string About(std::string_view path);

// ---- The walk as the commands take it (entry_walk.cpp) --------------------

// The entries of an opened archive, one at a time. Without scan it is the
// plain walk. With scan, a header that ends the walk or that cannot be a
// real entry's (an unknown method, sizes that are negative or disagree) is
// handed to Events::Damaged, the walk looks for the next plausible header
// (zub::FindPlausibleHeader) from the data of the entry before it (whose
// size may be what is wrong) or past the damaged header, hands the bytes it
// skips to Events::Skipped and goes on there; an entry whose data runs past
// the end is searched the same way. The walk only moves forward. A read
// that fails ends it (Next is false) and Failure() says how. After the
// walk, file.Walk.Damaged tells whether it ended at a damaged header that no
// scan went past.
class EntryWalk {
 public:
  struct Events {
    std::function<void(std::int32_t offset, const std::string& reason)> Damaged;
    std::function<void(std::int64_t from, std::int64_t to)> Skipped;
  };
  EntryWalk(ZubFile& file, bool scan, Events events);
  [[nodiscard]] bool Next(zub::EntryHeader& header);
  // Whether the current entry comes after a scan.
  [[nodiscard]] bool Scanned() const { return scanned_; }
  // Whether a scan met damage on the way (reported through Events::Damaged).
  [[nodiscard]] bool DamageSeen() const { return damageSeen_; }
  // The read that failed and ended the walk, if one did.
  [[nodiscard]] const zub::Status& Failure() const { return failure_; }

 private:
  ZubFile& file_;
  bool scan_;
  Events events_;
  bool started_ = false;
  bool scanned_ = false;
  bool damageSeen_ = false;
  bool pastEnd_ = false;
  std::int32_t previous_ = -1;  // offset of the last entry handed on
  zub::Status failure_;
  // Notes a failed read: false, for Next to return.
  bool Failed(const zub::Status& status);
};

// How WalkEntries ended.
struct WalkEnd {
  bool Read = false;     // false: a read failed, and was reported
  bool Damaged = false;  // a damaged header was met, or the file is too short to hold one
};

// Walks the entries of an archive that OpenOrReport opened, with --scan when
// `scan` (EntryWalk), and hands each to `entry` with whether it came after a
// scan. Writes in `form` the records of the walk: with `scan` each damaged
// header and skip where the scan meets it, without it the damaged header that
// ended the walk, if any; either way a file too short to hold a header gets
// its damaged-header record. A read that fails in the walk, or the failure
// `entry` returns, ends it: its error is reported (ReportError) and Read is
// false. The file stays open.
[[nodiscard]] WalkEnd WalkEntries(
    const std::string& path, ZubFile& file, OpenResult opened, bool scan, RecordForm form,
    const std::function<zub::Status(const zub::EntryHeader& header, bool scanned)>& entry);

// ---- Commands -------------------------------------------------------------

struct ListOptions {
  bool Json = false;
  bool Scan = false;
  bool Hash = false;  // decode every entry for its SHA-256
};
[[nodiscard]] ExitStatus ListArchives(const std::vector<std::string>& archives, ListOptions options);

struct TestOptions {
  bool Quiet = false;
  bool Json = false;
  bool Scan = false;
  bool Hash = false;
};
[[nodiscard]] ExitStatus TestArchives(const std::vector<std::string>& archives, TestOptions options);

[[nodiscard]] ExitStatus CatEntry(std::string_view archive, std::string_view name);
// The entry whose header stands at `offset` (as list shows it).
[[nodiscard]] ExitStatus CatEntryAt(std::string_view archive, std::int32_t offset);

struct ExtractOptions {
  std::string Destination;   // empty: the current directory
  bool IntoFolders = false;  // one folder per archive, named after it
  bool Overwrite = false;    // replace existing files (else keep them)
  bool Json = false;
  bool Scan = false;
  bool Hash = false;
};
[[nodiscard]] ExitStatus ExtractArchives(const std::vector<std::string>& archives, const ExtractOptions& options);

// The folder --into-folders makes for an archive: its file name without the
// last extension ("a/DOCS.ZUB" gives "DOCS"); "archive" when that leaves
// nothing, ".", or "..".
[[nodiscard]] std::string FolderName(std::string_view archivePath);

// For each file whether it is a ZUB archive; NotArchive when one is not.
[[nodiscard]] ExitStatus IdentifyFiles(const std::vector<std::string>& files, bool json);

// Reads a list of paths from the file `from` ("-": standard input), split
// at `separator` ('\n' or '\0'); empty paths are passed over. False after a
// message when the list cannot be read.
[[nodiscard]] bool ReadPathList(std::string_view from, char separator, std::vector<std::string>& paths);

// The whole program: arguments after argument 0.
[[nodiscard]] ExitStatus Run(const std::vector<std::string>& args);

}  // namespace zubtool
