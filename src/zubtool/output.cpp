// Standard output in large pieces, messages on standard error.
#include <string>

#include "host/streams.h"
#include "zubtool/zubtool.h"

namespace zubtool {

namespace {

constexpr std::size_t kOutPiece = 64 * 1024;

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
