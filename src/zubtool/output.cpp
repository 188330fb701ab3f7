// Standard output in pieces of whole records, messages on standard error.
#include <string>

#include "host/streams.h"
#include "zubtool/zubtool.h"

namespace zubtool {

namespace {

// The most a write to a pipe may hold and still reach the reader whole,
// never mixed with another writer's bytes (PIPE_BUF on Linux, and the least
// POSIX allows is 512: Linux's 4096 is the size that matters in practice).
constexpr std::size_t kOutPiece = kAtomicWrite;

// What Out holds, not yet written.
std::string gPending;
// Standard output refused some data: whatever follows, the run failed.
bool gLost = false;

}  // namespace

ExitStatus Worse(ExitStatus a, ExitStatus b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

void FlushOut() {
  if (!gPending.empty()) {
    if (!streams::WriteOutput(gPending)) gLost = true;
    gPending.clear();
  }
  if (gLost) throw OutputFailed{};
}

void Out(std::string_view text) {
  // Each write holds whole records and at most kOutPiece bytes, so that the
  // lines of several runs into one pipe never interleave; only a record
  // longer than that is written alone and may be split by the pipe.
  if (!gPending.empty() && gPending.size() + text.size() > kOutPiece) FlushOut();
  gPending += text;
  if (gPending.size() >= kOutPiece) FlushOut();
}

void Message(std::string_view text) {
  // What was said about the archives before stands before the message, on
  // a terminal that shows both streams. A failure to write it is kept, and
  // the end of the run reports it.
  try {
    FlushOut();
  } catch (const OutputFailed&) {
  }
  std::string line = "zubtool: ";
  line += text;
  line += '\n';
  streams::WriteError(line);
}

}  // namespace zubtool
