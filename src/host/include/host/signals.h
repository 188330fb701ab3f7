// The signals of a program that has no console screen and writes its
// records to standard output (zubtool); unzub's console acts on signals of
// its own (host/console.h).
//
// Every signal whose default action ends the process ends such a program at
// once, by that same signal (a shell reports 128 + its number): the break
// key (SIGINT, 130), SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
// SIGXCPU, the real-time signals and the others of host/console.h's list;
// SIGABRT, SIGTRAP and SIGSYS when another process sends them. On the way
// out the output files being written are given up (what stood at their
// names stays, their temporary files are removed) and the program's
// pending output is written out. Signals ignored at the start stay ignored.
// Faults of the program's own instructions keep their default action.
//
// SIGPIPE and SIGXFSZ are ignored: a write into a pipe that no one reads
// fails (EPIPE) and a write past the file size limit fails (EFBIG, failure
// 101), and the program decides what follows.
#pragma once

#include <cstddef>

namespace host::signals {

// First thing in the program entry, before anything opens a file: a
// descriptor 0 to 2 that is closed gets a stand-in that fails every use as
// the closed one would (so that no file opened later takes its place), and
// writes into a pipe without a reader or past the file size limit fail
// instead of ending the program.
void PrepareProcess();

// Writes the program's pending output on the way out: called from a signal
// handler, so it may only write what it holds with WriteForExit.
using ExitWriter = void (*)();

// Installs the handlers described above (once), with `writer` for the
// program's pending output.
void EndOnSignals(ExitWriter writer);

// While one stands, an end by a signal waits and comes when the last hold
// ends (in its destructor); a second signal meanwhile ends the program at
// once. Held around a write that must reach its reader whole. A
// host::console::SignalHold (a finished file being put in place) holds an end
// the same way, until the next ActOnSignals.
class EndHold {
 public:
  EndHold();
  ~EndHold();
  EndHold(const EndHold&) = delete;
  EndHold& operator=(const EndHold&) = delete;
};

// Work on threads other than the program's own (zubtool's -j, the Python
// module's workers). Threads started while a SignalsBlockedHere stands in
// the thread that starts them take no signal: the handlers run on the
// program's own thread only (a no-op where the host's handler has a thread
// of its own). A WorkerHold stands in a worker around each step that makes,
// names or places an output file: an end by a signal waits while any is
// held (on the program's thread, at its next ActOnSignals), and a worker
// that would take a hold once an end has come waits for that end instead,
// never returning, so that no output is named after the way out gave the
// unfinished ones up.
class SignalsBlockedHere {
 public:
  SignalsBlockedHere();
  ~SignalsBlockedHere();
  SignalsBlockedHere(const SignalsBlockedHere&) = delete;
  SignalsBlockedHere& operator=(const SignalsBlockedHere&) = delete;

 private:
  unsigned char saved_[256]{};  // the thread's mask before
  bool blocked_ = false;
};

class WorkerHold {
 public:
  WorkerHold();
  ~WorkerHold();
  WorkerHold(const WorkerHold&) = delete;
  WorkerHold& operator=(const WorkerHold&) = delete;
};

// Acts on a signal that has come and waits for the program's own thread
// (one that came during a hold; and every one on Windows, whose console
// runs its control handler on a thread of its own): the program ends
// there, after the way out. Called after each record.
void ActOnSignals();

// Writes bytes to standard output on the way out, safe in a signal handler.
// A file or device takes them; a pipe or terminal only when it takes them
// at once: output that waits for a reader who does not read is given up.
void WriteForExit(const char* data, std::size_t size);

// Whether a failure number says that no one reads the output anymore (a
// broken pipe).
[[nodiscard]] bool IsReaderGone(int failure);

// Standard output has no reader anymore: the output files being written are
// given up as on every way out, and the program ends quietly as a program
// that does not catch SIGPIPE would (status 141 on every host).
[[noreturn]] void EndForReaderGone();

}  // namespace host::signals
