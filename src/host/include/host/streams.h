// Standard streams for a program that writes data to standard output and
// its messages to standard error, with no console screen.
#pragma once

#include <string_view>

#include "host/files.h"

namespace host::streams {

// Standard output as a file for host::files::TryWriteBlock: every block is handed
// to the host at once, unbuffered, and byte for byte (a host with text-mode
// streams must put standard output into binary mode first). A failing write
// returns its failure (101 or the host's number).
[[nodiscard]] host::files::File StandardOutput();

// Standard input as a file for host::files::TryReadBlock, read as it comes (a
// host with text-mode streams puts it into binary mode first).
[[nodiscard]] host::files::File StandardInput();

// Whether standard output is a terminal.
[[nodiscard]] bool StandardOutputIsTerminal();

// Opens a file that takes every byte written to it and keeps none (the null
// device), for decoding data only to count it and check its CRC-16. Returns
// false, reporting nothing, when the host has none. Close it with
// host::files::TryClose.
[[nodiscard]] bool OpenDiscard(host::files::File& file);

// Writes `text` to standard output at once. Returns false, reporting
// nothing, when the host refuses it.
[[nodiscard]] bool WriteOutput(std::string_view text);
// The same, telling why it failed: 0 when written, else the failure number
// (109 when no one reads the output anymore, a broken pipe).
[[nodiscard]] int TryWriteOutput(std::string_view text);

// Writes `text` to standard error at once. A failure is ignored: there is no
// place left to report it.
void WriteError(std::string_view text);

}  // namespace host::streams
