// unzub's file operations: the host's (host/files.h, host/memory.h), where a
// failure ends the run with the runtime failure report at the location of
// the failing operation (unzub/locations.h), as the old platform's run-time
// library did. Used by the program itself and by its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "host/files.h"

namespace unzub {

// Opens an existing file for reading (failure at kAtOpen).
[[nodiscard]] host::files::File OpenRead(std::string_view path);
// Reads up to `count` bytes; returns how many arrived (fewer at the end of
// the file, 0 past it). A read that fails is reported at kAtRead.
[[nodiscard]] std::int32_t ReadBlock(host::files::File file, std::uint8_t* buffer, std::int32_t count);
// Reads exactly `count` bytes; fewer is failure 100 at kAtShortRead.
void ReadExact(host::files::File file, std::uint8_t* buffer, std::int32_t count);
// Writes all `count` bytes; storing fewer (a full disk) is failure 101 at
// kAtWrite, when the bytes reach the host.
void WriteBlock(host::files::File file, const std::uint8_t* buffer, std::int32_t count);
// Hands every byte written so far to the host (failure at kAtWrite).
void FlushFile(host::files::File file);
// Positions the file, also past its end (failure at kAtSeek).
void Seek(host::files::File file, std::int64_t position);
// Creates the output file that is to stand at `name` in the directory
// (host::files::TryCreateOutputFile; failure at kAtCreate).
[[nodiscard]] host::files::File CreateOutputFile(host::files::Directory directory, std::string_view name);
// The same for a path: its directory part is opened for this one file.
[[nodiscard]] host::files::File CreateOutputFile(std::string_view path);
// Closes a created file, complete, and puts it at its name. Returns 0 once
// it stands there; when the host refuses the rename, its failure number:
// the temporary file is then removed and what stood at the name stays as it
// was. A failure to write out the bytes (kAtWrite) or to close the file
// (kAtClose) ends the run.
[[nodiscard]] int ClosePlaced(host::files::File& file);
// Closes the file; a created file is put at its name first. A rename the
// host refuses ends the run like any failing close (kAtClose).
void Close(host::files::File& file);
// One block of `size` bytes from the heap; when none can be had the run
// ends with failure 203 (heap overflow) at kAtHeap.
[[nodiscard]] std::unique_ptr<std::uint8_t[]> GetBlock(std::size_t size);

}  // namespace unzub
