// Standard output in pieces of whole records, messages on standard error.
#include "zubtool/output.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <string>

#include "host/signals.h"
#include "host/streams.h"

namespace zubtool {

namespace {

// The most a write to a pipe may hold and still reach the reader whole,
// never mixed with another writer's bytes (PIPE_BUF on Linux, and the least
// POSIX allows is 512: Linux's 4096 is the size that matters in practice).
constexpr std::size_t kOutPiece = kAtomicWrite;

// What Out holds, not yet written: whole records, gUsed bytes of them. A
// signal handler may write them out at any moment (WriteOutForExit), so a
// record is copied in before the count takes it, and the count is taken
// back before the bytes are written.
std::array<char, kOutPiece> gPending{};
volatile std::sig_atomic_t gUsed = 0;
// Standard output refused some data: whatever follows, the run failed.
bool gLost = false;
// No one reads standard output anymore: nothing more is written there.
bool gReaderGone = false;

// The records go to standard error (RecordsToStandardError).
bool gToError = false;

void Send(std::string_view text) {
  if (gToError) {
    host::streams::WriteError(text);
    return;
  }
  const int failure = host::streams::TryWriteOutput(text);
  if (failure == 0) return;
  if (host::signals::IsReaderGone(failure)) {
    gReaderGone = true;
  } else {
    gLost = true;
  }
}

void ThrowOnLoss() {
  if (gReaderGone) throw OutputClosed{};
  if (gLost) throw OutputFailed{};
}

// Where this thread's Out and Message go instead, while a Gathering stands.
thread_local Gathered* gGathered = nullptr;

}  // namespace

void Gathered::Add(bool message, std::string_view text) {
  pieces_.push_back({message ? Kind::Message : Kind::Out, 0, std::string(text)});
}

void Gathered::Mark(std::size_t mark) { pieces_.push_back({Kind::Mark, mark, {}}); }

std::size_t Gathered::Replay(std::size_t from, const std::function<bool(std::size_t mark)>& atMark) const {
  for (std::size_t i = from; i < pieces_.size(); ++i) {
    const Piece& piece = pieces_[i];
    switch (piece.What) {
      case Kind::Out:
        Out(piece.Text);
        break;
      case Kind::Message:
        Message(piece.Text);
        break;
      case Kind::Mark:
        if (!atMark(piece.Mark)) return i;
        break;
    }
  }
  return pieces_.size();
}

Gathering::Gathering(Gathered& into) : before_(gGathered) { gGathered = &into; }

Gathering::~Gathering() { gGathered = before_; }

void FlushOut() {
  host::signals::ActOnSignals();
  const auto used = static_cast<std::size_t>(gUsed);
  if (used > 0 && !gReaderGone) {
    gUsed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // An end by a signal while this write waits for a reader gives these
    // records up; one that came before it already wrote them.
    Send(std::string_view(gPending.data(), used));
  }
  ThrowOnLoss();
}

void Out(std::string_view text) {
  if (gGathered != nullptr) {
    gGathered->Add(false, text);
    return;
  }
  // Each write holds whole records and at most kOutPiece bytes, so that the
  // lines of several runs into one pipe never interleave; only a record
  // longer than that is written alone and may be split by the pipe.
  if (gUsed > 0 && static_cast<std::size_t>(gUsed) + text.size() > kOutPiece) FlushOut();
  ThrowOnLoss();
  if (text.size() > kOutPiece) {
    // Such a record goes out in several pieces: an ending signal waits
    // until it is whole (a second one ends the program at once).
    const host::signals::EndHold hold;
    Send(text);
    ThrowOnLoss();
    return;
  }
  const auto used = static_cast<std::size_t>(gUsed);
  std::memcpy(gPending.data() + used, text.data(), text.size());
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gUsed = static_cast<std::sig_atomic_t>(used + text.size());
  // A signal that waited for a file to be finished ends the run after its
  // record.
  host::signals::ActOnSignals();
  if (static_cast<std::size_t>(gUsed) >= kOutPiece) FlushOut();
}

void RecordsToStandardError() {
  FlushOut();
  gToError = true;
}

void WriteOutForExit() {
  const auto used = static_cast<std::size_t>(gUsed);
  if (used == 0 || gReaderGone) return;
  gUsed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (gToError) {
    host::streams::WriteError(std::string_view(gPending.data(), used));
    return;
  }
  host::signals::WriteForExit(gPending.data(), used);
}

void Message(std::string_view text) {
  if (gGathered != nullptr) {
    gGathered->Add(true, text);
    return;
  }
  // What was said about the archives before stands before the message, on
  // a terminal that shows both streams. A failure to write it is kept, and
  // the end of the run reports it.
  try {
    FlushOut();
  } catch (const OutputFailed&) {
  } catch (const OutputClosed&) {
  }
  std::string line = "zubtool: ";
  line += text;
  line += '\n';
  host::streams::WriteError(line);
}

}  // namespace zubtool
