// The extraction command: writes the selected entries into a destination,
// one table row per entry, asking before it replaces an existing file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zub/entry_header.h"
#include "extract/extraction.h"
#include "host/files.h"

namespace unzub {

// Extracts the entries of `archive` that `mask` selects (every entry when it
// is empty) into `destination` (the current directory when empty). Returns
// false when some entry or the archive itself was damaged, or a selected
// entry could not be extracted (its name is no file name, its output path is
// the archive); true when every selected entry was handled soundly
// (extracted or skipped on request).
[[nodiscard]] bool ExtractArchive(std::string_view archive, std::string_view mask,
                                  std::string_view destination);

// ---- Destination ----------------------------------------------------------

// The destination as the prefix of output paths: the host's directory
// separator is appended when it is not empty and does not end in one ("/" on
// POSIX; "\" on Windows, where "C:" stays as it is). The empty destination
// stays empty (the current directory).
[[nodiscard]] std::string NormaliseDestination(std::string_view destination);

// Normalises the destination, checks that it names a directory that can be
// entered and opens it: every output file of the run is created in the
// directory opened here, whatever later happens to its path. When it cannot
// be used, an empty line and "The <TODIR> must be blanc or a valid dir" are
// written and the program ends with status 1. The path is used whole.
[[nodiscard]] host::files::Directory CheckDestination(std::string_view destination);

// ---- Entry names ----------------------------------------------------------

// True when `name` can be written as a file inside the destination: not
// empty, not "." or "..", no "\", "/" or ":", no byte below 0x20, and a name
// the host can hold (on Windows no device name, no < > " | ? *, no dot or
// blank at the end).
[[nodiscard]] bool IsValidEntryName(std::string_view name);

// The host file name of an entry name: each code page 437 byte as UTF-8
// ("CAF\x90.TXT" gives "CAFÉ.TXT").
[[nodiscard]] std::string HostFileName(std::string_view name);

// ---- Overwrite prompt -----------------------------------------------------

inline constexpr std::string_view kPrompt = "Overwrite [Y/N/A] : ";
inline constexpr std::string_view kSkipped = "skipped             ";
inline constexpr int kStatusWidth = 20;

// The standing answer of one run, "Y" at its start. `InputEnded` is set when
// the keyboard input has ended, or a pipe or file ran on without an answer:
// every prompt from then on takes "N".
struct OverwriteState {
  char Answer = 'Y';
  bool InputEnded = false;
};

// Takes the overwrite decision for one entry whose row prefix is written,
// the cursor standing at the status position (`column`, `row`). Asks when
// anything exists at the output path (a file, readable or not, a link, a
// directory) and "A" does not stand. Returns true when
// the entry is to be written; after a refusal the row is ended with
// "skipped             ".
[[nodiscard]] bool DecideOverwrite(OverwriteState& state, bool fileExists, int column, int row);

// Bytes from a pipe or a file that one question reads without an answer
// before it takes "N", as at the end of the input: an endless input such as
// /dev/zero never keeps a question waiting.
inline constexpr std::size_t kMaxKeysWithoutAnswer = 64 * 1024;

// Reads keys until one answers the prompt: "Y", "N" or "A", letters in either
// case. A key without a character code (a zero byte and the byte after it)
// never answers. Returns 'N' when the input ends, or when keys from a pipe
// or a file reach kMaxKeysWithoutAnswer bytes without an answer, and sets
// InputEnded. Keys typed on a terminal have no such bound: a person answers.
[[nodiscard]] char ReadAnswer(OverwriteState& state);

// ---- Writing an entry -----------------------------------------------------

// Gives the open output file the entry's modification time and attributes,
// closes it and puts it at its name. Failures to set the time or attributes
// are ignored. Returns 0 once the file stands at its name, or the failure
// number of the rename the host refused: the new file is then gone and what
// stood at the name stays as it was. A failure to write out or close the
// file ends the program (at the write or the close).
[[nodiscard]] int FinishFile(extract::Extraction& run, host::files::File& output, const zub::EntryHeader& header);

// Status words that end an entry's row.
inline constexpr std::string_view kDone = "done";
inline constexpr std::string_view kCrcError = "CRC error";
inline constexpr std::string_view kIncomplete = "data incomplete     ";
inline constexpr std::string_view kDamagedData = "damaged data        ";
inline constexpr std::string_view kUnknownMethod = "unknown method      ";
// The output path names the archive being read (by any of its names): the
// entry is passed over, the archive is never written.
inline constexpr std::string_view kIsArchive = "is the archive      ";

// The status of an entry whose complete file the host would not put at its
// name (a sticky folder, an immutable file, a mount point, no room for the
// name): "rename refused (NNN)" with the failure number in three digits.
[[nodiscard]] std::string RenameRefusedWord(int failure);

// The line after the rows that counts the selected entries passed over
// because their names cannot be file names in the destination.
[[nodiscard]] std::string PassedOverLine(std::int64_t count);

}  // namespace unzub
