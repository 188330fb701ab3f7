// File system: the few file operations the programs use, over host paths.
//
// No operation ends the program. One that can fail returns the failure: the
// old platform's failure number (2 file not found, 3 path not found, 4 too
// many open files, 5 access denied, 101 disk write error, 150+ device
// faults), as a host::Failure with the system's own error where it has one;
// each program turns it into its own report (unzub's ending forms of these
// operations are in unzub/ending_io.h).
//
// Every host implements this header. Paths and names are the host's own
// bytes (UTF-8 where the host has a choice); handles are opaque outside the
// platform layer.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/failure.h"

namespace host::files {

// An open file. Opaque outside the platform layer. A regular file opened for
// reading is read through a buffer of the platform layer, so that small reads
// and positioning inside what was read cost no system call; `Buffer` names
// it (-1: none). A created file's bytes are handed to the host in whole
// pieces of 64 KiB, gathered in a buffer that `Pending` names (-1: none);
// closing the file, setting its time or attributes, and every way out of the
// program write out what it holds.
struct File {
  std::intptr_t Handle = -1;
  int Buffer = -1;
  int Pending = -1;
};

// An open directory: the place where output files are created. It stays the
// same directory for as long as it is open, whatever later happens to the
// path it was opened by (renamed, replaced by a link).
struct Directory {
  std::intptr_t Handle = -1;
};

// What a name in a directory is, the name itself looked at: a symbolic link
// (or another reparse point) at the name is `Other`, never followed.
enum class PathKind {
  Nothing,    // no such name
  File,       // a regular file, readable or not
  Directory,  // a directory
  Other,      // a link, device, FIFO, socket, or something that cannot be told
};

// A file as it was seen: its device and number, and since a number freed
// (the file removed, by anyone) is soon given to the next new file, its size
// and modification time. {} is none.
struct FileMark {
  std::uint64_t Device = 0;
  std::uint64_t Number = 0;
  std::int64_t Size = 0;
  std::int64_t Seconds = 0;
  std::int64_t Nanoseconds = 0;
  [[nodiscard]] constexpr bool Known() const { return Device != 0 || Number != 0; }
  // The same file, whatever has been written to it since.
  [[nodiscard]] constexpr bool SameFile(const FileMark& m) const { return Known() && Device == m.Device && Number == m.Number; }
  [[nodiscard]] constexpr bool operator==(const FileMark&) const = default;
};

// One look at a name in a directory, the name itself looked at (a link at
// it is never followed).
struct Look {
  PathKind Kind = PathKind::Nothing;
  bool Link = false;         // Kind is Other: a symbolic link (or another reparse point)
  bool OwnerWrites = true;   // a regular file whose owner may write it (no read-only attribute)
  FileMark Mark;             // what stands there, when anything does
};

// Opens an existing file for reading. Returns false, and reports nothing, when
// it cannot be opened or is a directory.
[[nodiscard]] bool TryOpenRead(std::string_view path, File& file);
// Whether the open file is a regular file: one that can be positioned and
// has a length of its own (not a pipe, FIFO, device, socket or directory).
// Looks at the open handle, so the answer is about the file that was opened,
// whatever has happened to its path since.
[[nodiscard]] bool IsRegularFile(File file);
// Closes, returning false on failure, reporting nothing. A created file is
// placed at its name first (see TryCreateOutputFile); one whose gathered bytes
// could not be written out, or one of whose writes failed before, is not
// complete.
[[nodiscard]] bool TryClose(File& file);

// True exactly when the path is not empty and opens for reading and closes
// again; a directory is no file.
[[nodiscard]] bool FileExists(std::string_view path);

// Opens an existing file for reading. A path is used whole, however long.
// Returns Ok() with `file` open, or the failure (2 for the empty path, 3 for
// a path no host path can be; `file` is then left as it was).
[[nodiscard]] host::Failure OpenRead(std::string_view path, File& file);

// Opens the directory that `path` names, to create files in it. The empty
// path is the current directory. Returns false, and reports nothing, when the
// path names no directory that can be entered (a file, nothing, a directory
// without search permission). The current directory is left as it was. A
// link in the path is followed: it is resolved once, here.
[[nodiscard]] bool TryOpenDirectory(std::string_view path, Directory& directory);
// Creates the directory that `path` names (its parent must exist; mode 0777
// less the umask). Returns true when it was made or a directory stands
// there already; false, reporting nothing, otherwise.
[[nodiscard]] bool TryMakeDirectory(std::string_view path);
// Creates the directory that `path` names as TryMakeDirectory does; `made`
// says whether this call made it (false: a directory stood there). The
// failure when neither holds (a parent that is missing, a file at the
// name, no right to make it).
[[nodiscard]] host::Failure MakeDirectory(std::string_view path, bool& made);
// Removes the directory that `path` names when it holds nothing; false,
// reporting nothing, when it holds something or cannot be removed. A link
// at the path is never followed.
[[nodiscard]] bool TryRemoveEmptyDirectory(std::string_view path);
// Gives the directory handle back. Files created in it may stay open.
void CloseDirectory(Directory& directory);

// What `name` (one path component, no separator) is in the directory.
[[nodiscard]] PathKind KindAt(Directory directory, std::string_view name);

// True when `name` in the directory is the open file itself (the same file
// on the same device, by whichever of its names), the name looked at without
// following a link at it; false when the name cannot be looked at.
[[nodiscard]] bool IsSameFile(File file, Directory directory, std::string_view name);

// The plain form for callers with no extraction of their own (tests, the
// fuzz and bench harnesses, the self-check): creates a new file that is to
// stand at `name` (one path component) in the directory, looked at first.
// Where nothing stands at the name, a host may create the file
// right there, exclusively (POSIX does), as nothing can be lost there.
// Otherwise the bytes go to a new file under a temporary name in the same
// directory (a name that starts with ".unzub-"); closing the file puts it at
// `name` in one step, replacing whatever was there. So the old file at the
// name is never opened for writing: its bytes, its other hard links, its
// owner and mode stay as they were, and a link at the name is replaced, never
// followed. While it is written only its owner may open it; once complete it
// gets its mode, 0666 less the umask, less every write permission when the
// read-only attribute was given.
// Every way out of the program (host::FlushWritesForExit, which a failure
// report takes; the break key; a terminating signal the program catches)
// first writes out what the file gathers. An incomplete file never takes the place of something that stood
// at its name: when something stood there (or stands there by then), the
// temporary file is removed and that stays byte for byte; otherwise the file
// is put at its name as far as it was written. A temporary name is left
// behind only when the process is killed outright.
// Returns 0 with `file` open, or the failure number (`file` is then left as
// it was): 5 when at the name is a directory, a device, FIFO or socket, or a
// file without the owner's write permission (the read-only attribute), also
// when the program runs as root, or, for another user, a file the host says
// that user may not write; the host's failure number when the directory
// takes no new file.
[[nodiscard]] int TryCreateOutputFile(Directory directory, std::string_view name, File& file);
// The same for a path: its directory part is opened for this one file (2
// for the empty path, 3 for one no host path can be, 5 for a path that ends
// in a directory's name).
[[nodiscard]] int TryCreateOutputFile(std::string_view path, File& file);

// ---- the primitives of an extraction --------------------------------------
//
// An extraction (src/extract) decides what becomes of each output name; the
// host only carries it out. None of these changes anything process-wide
// (working directory, umask, signal dispositions), and all of them may be
// used by several threads at once, each with files of its own.

// Looks at `name` (one path component) in the directory. Never fails: a
// name that cannot be looked at is Other, as it may hide a file.
[[nodiscard]] Look LookAt(Directory directory, std::string_view name);
// The mark of an open file, or of the file a path names (links followed).
// False when the host cannot tell.
[[nodiscard]] bool MarkOf(File file, FileMark& mark);
[[nodiscard]] bool MarkOfPath(std::string_view path, FileMark& mark);

// Who creates files: the umask (on POSIX read without being set where the
// host can tell it otherwise: Linux's /proc/self/status) and whether the
// effective user is root. Read once per extraction.
struct Creator {
  unsigned Umask = 022;
  bool Root = false;
};
[[nodiscard]] Creator CurrentCreator();

// How a new output reaches its name.
enum class Placing {
  // Created right at its name, exclusively: something that stands there is
  // found at once (`Exists`), and an output that is not complete stays
  // there as far as it was written (unzub's rule for a new file).
  AtName,
  // Reaches its name only when complete, and only where nothing stands
  // then (`Exists` when something does; Linux: an unnamed file given its
  // name by linkat). An output not complete leaves nothing.
  Whole,
  // Written under a temporary name and renamed over what stands at the name
  // when complete; an output not complete leaves what stood there.
  Replace,
  // As Replace, where what stands at the name is `Own`, a file the same
  // extraction put there and still as it left it: the two are swapped in
  // one step and `Own` removed. Where the swap took anything else, it is
  // swapped back and the output renamed over it as by Replace (a directory
  // is never moved: that is refused).
  SwapOwn,
};

struct OutputRequest {
  Placing How = Placing::AtName;
  Creator By;
  // The caller's latest look at the name: for Replace and SwapOwn what
  // stands there must be a file the creator may replace, or a link.
  Look Seen;
  FileMark Own;  // SwapOwn
  // The caller keeps the directory open until the output is placed or
  // abandoned; otherwise the host keeps a handle of its own.
  bool KeepsDirectory = false;
  // Replace, SwapOwn: the output has no name at all until it is complete
  // (where the host can: Linux's unnamed files), so that a process killed
  // while it is written leaves nothing, not even a temporary name. Whole
  // outputs always are so.
  bool NameLate = false;
  // Whether the complete file's mark is wanted (OutputResult::Made of its
  // placing): a caller that will never look for this file again asks the
  // host for one call less per file.
  bool WantsMark = true;
};

// What became of a creation or a placing.
struct OutputResult {
  host::Failure Failure;  // Ok, or why nothing was created / placed
  // Something stands at the name: at an AtName creation (nothing was made)
  // or a Whole placing (the output is gone). Failure is then Ok.
  bool Exists = false;
  // The failure is the host's refusal to put the complete file at its name
  // (a rename refused): the file is gone and what stood there stays. Else
  // a failure is one of creating, writing out or closing the file.
  bool Refused = false;
  FileMark Made;  // the output as it stands at its name, once placed
};

// Creates a new output that is to stand at `name` in the directory. While
// it is written only its owner may open it; once complete it gets 0666 less
// the umask, less every write permission when the read-only attribute was
// given. Refuses with 5 a directory, device, FIFO or socket at the name
// (Replace, SwapOwn), a file without its owner's write permission, also for
// root, and for another user a file the host says that user may not write;
// with the host's own number and error where it cannot create the file.
// Every way out of the program (a failure report, the break key, an ending
// signal the program catches) gives up every unfinished output as
// AbandonOutput does, and no temporary name is left behind unless the
// process is killed outright.
[[nodiscard]] OutputResult TryCreateOutput(Directory directory, std::string_view name, const OutputRequest& request,
                                           File& file);
// Writes out what the output gathers, closes it and puts it at its name as
// its request said. A failure to write out or close makes it not complete:
// it is then abandoned and the failure returned. `file` is given up.
[[nodiscard]] OutputResult TryPlaceOutput(File& file);
// Closes an output that is not complete: one made at its name stays there
// as far as it was written (with its final mode); any other leaves nothing.
void AbandonOutput(File& file);

// Catches the ending signals nobody else handles (SIGTERM, SIGHUP, SIGQUIT
// on POSIX), so that they give up unfinished outputs before they end the
// process. For programs only: a library caller keeps the dispositions it
// has. Once per process.
void CatchEndingSignals();

// Has the C library read the local time zone once for the run rather than
// look at its file again at every conversion (glibc, where TZ is not set:
// TZ names the file it reads by default). For programs only: it sets an
// environment variable, which other threads may be reading.
void ReadTimeZoneOnce();

// ---- blocks -----------------------------------------------------------------

// Reads up to `count` bytes: the count that arrived in `arrived` (fewer at
// the end of the file, 0 past it). Returns the failure of a read that
// failed, Ok() when none did.
[[nodiscard]] host::Failure TryReadBlock(File file, std::uint8_t* buffer, std::int32_t count, std::int32_t& arrived);
// Writes all `count` bytes: returns 0, or the failure number when the host
// refuses them or stores fewer (101, a full disk), once the bytes reach the
// host (writes to a created file are gathered into larger pieces).
[[nodiscard]] int TryWriteBlock(File file, const std::uint8_t* buffer, std::int32_t count);
// Hands every byte written to the file so far to the host: returns 0 once
// they are stored, or the failure number (101 for a full disk), also that
// of an earlier write of the file's that failed.
[[nodiscard]] int TryFlushFile(File file);
// Reads up to `count` bytes at `offset` without moving the file's position
// and without its read buffer: several threads may read one open file this
// way at once. The count that arrived is in `arrived` (fewer at the end of
// the file, 0 past it). Returns the failure of a read that failed.
[[nodiscard]] host::Failure TryReadAt(File file, std::int64_t offset, std::uint8_t* buffer, std::int32_t count,
                                      std::int32_t& arrived);
// Positions the file, also past its end. Returns the failure, Ok() when
// there is none.
[[nodiscard]] host::Failure TrySeek(File file, std::int64_t position);

// What closing a created file and putting it at its name came to.
struct CloseResult {
  // The failure number of writing out its gathered bytes (or of an earlier
  // write of the file's), else 0. The file is then not complete and is left
  // open and noted: the way out of the program gives it up, or TryClose
  // does.
  int WriteFailure = 0;
  // The failure number of the close itself, else 0.
  int CloseFailure = 0;
  // The failure number of the rename the host refused, else 0: the
  // temporary file is then removed and what stood at the name stays as it
  // was.
  int Refused = 0;
};
// Closes a created file, complete, and puts it at its name.
[[nodiscard]] CloseResult TryClosePlaced(File& file);
// The failure `number` of a block operation (a read, write or seek above)
// that just failed in this thread, with the system's own error behind it.
[[nodiscard]] host::Failure LastBlockFailure(int number);


// The moment a packed MS-DOS date and time names, read as local time by the
// time zone's rules for that day, as seconds since 1970-01-01 UTC: the time
// SetFileTime gives a file. False for an impossible date or time (or one
// the host cannot convert).
[[nodiscard]] bool LocalSeconds(std::uint32_t dosDateTime, std::int64_t& seconds);
// The packed MS-DOS date and time of a moment (seconds since 1970-01-01
// UTC) in local time, its seconds rounded down to even ones. False for a
// moment before 1980 or after 2107, which the packed form cannot hold.
[[nodiscard]] bool PackedLocalTime(std::int64_t seconds, std::uint32_t& dosDateTime);
// Sets the modification and access time of an open file from a packed
// MS-DOS date and time (local time), after its bytes have reached the host.
// An impossible date or time is not applied, nor any where the file's bytes
// cannot be written out (TryFlushFile). Never reports a failure to set the
// time; returns whether the time was set.
bool SetFileTime(File file, std::uint32_t dosDateTime);
// What a file to be put into an archive brings along: its size, its
// modification time as a packed MS-DOS date and time in local time (the
// form SetFileTime takes back, so that the two make a round trip to 2
// seconds), and its MS-DOS attribute bits: read-only (0x01) when the
// owner may not write it (POSIX) or the file says so (Windows, where the
// hidden, system and archive bits come along too; POSIX gives archive,
// 0x20, as DOS sets it on every new file).
struct FileFacts {
  std::int64_t Size = 0;
  std::uint32_t DosDateTime = 0;
  bool TimeFits = false;  // false: the time lies before 1980 or after 2107 (DosDateTime is 0)
  std::uint16_t Attributes = 0x20;
};
// The facts of an open file; false when the host cannot tell them.
[[nodiscard]] bool TryFileFacts(File file, FileFacts& facts);
// Applies MS-DOS attribute bits to an open file: read-only (0x01) takes every
// write permission away; hidden (0x02), system (0x04) and archive (0x20) are
// set where the host has them. Never reports a failure.
bool SetFileAttributeBits(File file, std::uint16_t attributes);

}  // namespace host::files
