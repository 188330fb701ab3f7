// File system: the few file operations the program uses, over host paths.
//
// Every operation that can fail ends the program with the runtime failure
// report and the old platform's failure number (2 file not found, 3 path not
// found, 4 too many open files, 5 access denied, 101 disk write error, 150+
// device faults), unless its comment says it returns the failure instead.
#pragma once

#include <cstdint>
#include <string_view>

namespace files {

// An open file. Opaque outside the platform layer. A regular file opened for
// reading is read through a buffer of the platform layer, so that small reads
// and positioning inside what was read cost no system call; `Buffer` names
// it (-1: none). A created file's bytes are handed to the host in whole
// pieces of 64 KiB, gathered in a buffer that `Pending` names (-1: none);
// closing the file, setting its time or attributes, and every way out of the
// program write out what it holds.
struct File {
  int Handle = -1;
  int Buffer = -1;
  int Pending = -1;
};

// Opens an existing file for reading. Returns false, and reports nothing, when
// it cannot be opened or is a directory.
[[nodiscard]] bool TryOpenRead(std::string_view path, File& file);
// Closes, returning false on failure, reporting nothing.
[[nodiscard]] bool TryClose(File& file);

// True exactly when the path is not empty and opens for reading and closes
// again; a directory is no file. Never ends the program.
[[nodiscard]] bool FileExists(std::string_view path);

// Opens an existing file for reading.
[[nodiscard]] File OpenRead(std::string_view path);
// Creates a file for writing, or truncates an existing one. A symbolic link
// at the path is replaced by the new file, never followed. Fails with 5 when
// the path is a directory or a file without write permission (also as root).
[[nodiscard]] File CreateFile(std::string_view path);

// Reads up to `count` bytes; returns how many arrived (fewer at the end of
// the file, 0 past it).
[[nodiscard]] std::int32_t ReadBlock(File file, std::uint8_t* buffer, std::int32_t count);
// Reads exactly `count` bytes; fewer ends the program with failure 100.
void ReadExact(File file, std::uint8_t* buffer, std::int32_t count);
// Writes all `count` bytes; storing fewer (a full disk) is failure 101, when
// the bytes reach the host.
void WriteBlock(File file, const std::uint8_t* buffer, std::int32_t count);
// Hands every byte written to the file so far to the host. Writes may be
// gathered into larger pieces; after this a full disk has been reported
// (failure 101) or the bytes are stored.
void FlushFile(File file);
// Positions the file, also past its end.
void Seek(File file, std::int64_t position);
void Close(File& file);

// Sets the modification and access time of an open file from a packed
// MS-DOS date and time (local time), after its bytes have reached the host.
// An impossible date or time is not applied. Never reports a failure to set
// the time; returns whether the time was set.
bool SetFileTime(File file, std::uint32_t dosDateTime);
// Applies MS-DOS attribute bits to an open file: read-only (0x01) takes every
// write permission away; the others change nothing. Never reports a failure.
bool SetFileAttributes(File file, std::uint16_t attributes);

// True when the path names a directory that can be entered. The empty path
// is the current directory. The current directory is left as it was.
[[nodiscard]] bool CanEnterDirectory(std::string_view path);

}  // namespace files
