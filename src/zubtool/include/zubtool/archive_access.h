// Opening an archive without ending the program, and what its headers say.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zub/entry_header.h"
#include "zub/io.h"
#include "zub/walk.h"
#include "host/file_io.h"
#include "host/files.h"
#include "zubtool/records.h"

namespace zubtool {

enum class OpenResult { Opened, CannotOpen, NotRegular, ReadFailed, TooShort };

// An archive file and its walk (which reads from Source: it stays where it
// was opened).
struct ZubFile {
  host::files::File File;
  host::FileSource Source{host::files::File{}};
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

// zub::EntryProblems with the host's rule for names: what can be told about
// an entry from its header and the archive's length alone, as short phrases.
// A read that fails to find the end is in `failure`.
[[nodiscard]] std::vector<std::string> EntryProblems(const zub::Archive& walk, const zub::EntryHeader& header,
                                                     zub::Status& failure);

// The error of a read (or seek) that failed with `failure` while `walk` read
// at its offset.
[[nodiscard]] ArchiveError ReadError(int failure, const zub::Archive& walk);

// "PATH: " for a message about an archive.
[[nodiscard]] std::string About(std::string_view path);

}  // namespace zubtool
