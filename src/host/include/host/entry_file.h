// Writing an archive entry as a file inside a destination directory: the
// rules that keep an extraction safe, shared by unzub -d and zubtool
// extract, so that both decide every case the same way.
//
// - An entry is written only under a name that can be a file inside the
//   destination (IsValidName): never a path part, a drive, "." or "..".
// - The archive being read is never written, by whichever of its names the
//   output path reaches it (LookAt gives IsArchive).
// - The file is created in the opened destination under a temporary name
//   and put at its name when it is closed (files::TryCreateOutputFile): an old
//   file at the name is replaced whole, never written into, and a link
//   there is never followed.
// - Time and attributes go to the open file, never through its path.
#pragma once

#include <string>
#include <string_view>

#include "host/file_io.h"
#include "host/files.h"
#include "zub/decoder.h"
#include "zub/entry.h"
#include "zub/entry_header.h"
#include "zub/progress.h"

namespace entryfile {

// True when `name` can be written as a file inside the destination: not
// empty, not "." or "..", no "\", "/" or ":", no byte below 0x20, and a name
// the host can hold (on Windows no device name, no < > " | ? *, no dot or
// blank at the end).
[[nodiscard]] bool IsValidName(std::string_view name);

// The host file name of an entry name: each code page 437 byte as UTF-8
// ("CAF\x90.TXT" gives "CAFÉ.TXT").
[[nodiscard]] std::string HostName(std::string_view name);

// What stands at an output name in the destination.
enum class Target {
  Free,       // nothing
  Exists,     // a file, link, directory or anything else, not the archive
  IsArchive,  // the archive being read
};
[[nodiscard]] Target LookAt(files::File archive, files::Directory destination, std::string_view hostName);

// Creates the output file for the entry at `hostName` in the destination
// (under a temporary name until it is closed; files::TryCreateOutputFile).
// Returns 0 with `output` open, or the failure number: nothing was made.
[[nodiscard]] int Create(files::File& output, files::Directory destination, std::string_view hostName);

// Decodes or copies the entry into the output file that Create made; the
// file stays open, its bytes perhaps not yet handed to the host
// (files::TryFlushFile), for Finish. A failed read or write is in the
// result. `observer`, when given, sees every byte after the file has taken
// it (a hash of the output).
[[nodiscard]] zub::EntryResult Write(files::File output, host::FileSource& archive, std::int64_t dataOffset,
                                     const zub::EntryHeader& header, zub::Lzw13Decoder& decoder,
                                     zub::Progress& progress, zub::StoredCheck stored,
                                     zub::Sink* observer = nullptr);

// Gives the open output file the entry's modification time and attributes,
// then closes it and puts it at its name (files::TryClosePlaced: what failed,
// if anything; a refused rename leaves what stood at the name as it was and
// the new file gone). Failures to set the time or attributes are ignored.
[[nodiscard]] files::Placing Finish(files::File& output, const zub::EntryHeader& header);

}  // namespace entryfile
