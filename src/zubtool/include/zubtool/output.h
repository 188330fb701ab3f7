// Standard output in pieces of whole records, messages on standard error.
#pragma once

#include <cstddef>
#include <string_view>

namespace zubtool {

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
// (host::signals::EndOnSignals); output that waits for its reader is given up.
void WriteOutForExit();
// "zubtool: " + text + line end on standard error, after what Out holds
// (a failure to write that is kept for the next FlushOut).
void Message(std::string_view text);

// From now on the records go to standard error, as whole records too: for a
// command whose standard output carries data (convert -o -). A failure to
// write them there is not reported.
void RecordsToStandardError();

struct OutputFailed {};
// Standard output has no reader anymore (a broken pipe): the run stops.
struct OutputClosed {};

}  // namespace zubtool
