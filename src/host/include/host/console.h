// Text console: a model of a screen of rows and columns with a cursor, as the
// program sees it, rendered onto the host.
//
// Every text byte is a code page 437 character. Columns and rows count from 1.
// Writing a character in the last column moves the cursor to column 1 of the
// next row; a line end (CR LF) on the bottom row scrolls the screen up.
// Cursor queries answer from the model, never from the terminal.
//
// On a terminal, characters are sent as UTF-8, control bytes as their code
// page 437 glyphs, cursor moves as ANSI sequences, and a write that would not
// change the screen sends nothing. Elsewhere (pipe, file) the screen is 80
// columns wide and each row is written as plain text when it ends.
//
// Every write and key read first acts on the signals that came meanwhile:
// the break key (Ctrl-C) shows "^C" and a line end and ends the program with
// status 255; SIGTERM, SIGHUP and the other ending signals write out what is
// pending and end the program by that signal; a continue after a stop draws
// the row again; a new terminal size takes effect at the start of the next
// row. These are the one way the host ends the process itself (the break
// key's status 255, the signal re-raised). A failing write never ends it:
// the failure goes to the handler the program installed
// (SetWriteFailureHandler; 109 for a pipe that no one reads anymore), and
// the console writes nothing more.
//
// A terminal narrower than 80 columns, or TERM=dumb, is drawn as a pipe is;
// a terminal whose locale is not UTF-8 gets ASCII stand-ins for every
// character above 0x7F. When standard output is no terminal but standard
// input is, a question (the row before a key is awaited) is also shown on
// the controlling terminal.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/failure.h"

namespace host::console {

namespace detail {
// Both are set from outside the program's flow: by signal handlers on
// POSIX hosts, by the console's control handler, on a thread of its own, on
// Windows. Lock-free atomics are safe in both places.
static_assert(std::atomic<int>::is_always_lock_free);
// Set by the signal handlers (break key, SIGTERM, SIGHUP, continue, resize);
// the console acts on them at its next write or key read.
extern std::atomic<int> SignalPending;
// Set by every console operation that may change the screen or move the
// cursor, and by the break key's signal handler: a redraw that finds it
// clear knows, at the cost of one test, that the screen is as it left it and
// no signal is pending. Only the progress bar clears it (TakeAttention).
extern std::atomic<int> Attention;
// Acts on the signals that came: shows "^C" and ends the program when the
// break key was pressed, and so on.
void ActOnSignals();
// How many SignalHolds stand. Only the program's own thread changes it.
extern int SignalHolds;
}  // namespace detail

// Makes the process fit to run, first thing in the program entry, before
// anything opens a file: descriptors 0 to 2 that are closed get the null
// device; writes past the file size limit or into a pipe that no one reads
// fail (and are reported) instead of ending the program by a signal.
void PrepareProcess();

// Sets the console up on the host's standard output and input. Called once,
// by the program entry, before anything is written.
void Init();

// What a console write that fails is handed to, once: the program decides
// what becomes of the run (unzub ends it with its failure report). The
// failure's number is 109 for a pipe that no one reads anymore, else the
// host's failure number for the system's error. Should the handler return,
// or where none is set, the console gives up its output: later writes show
// nothing, and WriteFailure() tells what failed. nullptr takes it away.
using WriteFailureHandler = void (*)(host::Failure failure);
void SetWriteFailureHandler(WriteFailureHandler handler);
// The console write that failed first; Ok() while none has.
[[nodiscard]] host::Failure WriteFailure();

// Writes code page 437 text at the cursor, moving it on.
void Write(std::string_view text);
void WriteChar(std::uint8_t ch);
// Writes a character that must stay in the cursor's row (a progress bar's
// cell): in the last column the cursor does not go on to the next row, so
// later characters replace that cell.
void WriteCharInRow(std::uint8_t ch);
// Ends the line: the cursor goes to column 1 of the next row.
void LineEnd();
// Text followed by a line end.
void WriteLine(std::string_view text = {});

[[nodiscard]] int WhereX();  // cursor column, from 1
[[nodiscard]] int WhereY();  // cursor row, from 1
[[nodiscard]] int ScreenWidth();
[[nodiscard]] int ScreenHeight();
// Moves the cursor; a position outside the screen is ignored.
void GotoXY(int column, int row);
// Puts the terminal's own cursor where the console's stands, at once (a
// move is otherwise sent only before the next output); elsewhere nothing.
void ShowCursor();

// A console write of nothing: acts on signals, shows nothing. Used by
// redraws that would not change the screen; it costs one flag test.
inline void PollBreak() {
  if (detail::SignalPending.load(std::memory_order_relaxed) != 0) detail::ActOnSignals();
}

// While one stands, the break key and the ending signals are noted but not
// acted on: console writes go on as usual (output that waits for a reader
// who does not read is given up), and the signal is acted on when the last
// hold ends. Used from the moment a file's bytes are all written until the
// file is finished and its row shows its status, so that no complete file
// is left without its time and attributes, nor its row without its word.
class SignalHold {
 public:
  SignalHold() { ++detail::SignalHolds; }
  // May end the program: the signals that came meanwhile are acted on here.
  ~SignalHold() {
    if (--detail::SignalHolds == 0) PollBreak();
  }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
};

// Whether the screen or the cursor may have changed, or a signal came, since
// the last TakeAttention.
[[nodiscard]] inline bool NeedsAttention() { return detail::Attention.load(std::memory_order_relaxed) != 0; }
// Clears that, unless a signal is pending.
inline void TakeAttention() {
  detail::Attention.store(0, std::memory_order_relaxed);
  if (detail::SignalPending.load(std::memory_order_seq_cst) != 0) detail::Attention.store(1, std::memory_order_relaxed);
}

// Waits for one key and returns its character without echo (0 to 255). A key
// without a character code arrives as two calls: 0, then its scan code.
// Returns -1 when no key will ever come (the input has ended).
[[nodiscard]] int ReadKey();

// Whether keys come from a terminal or a console, where a person types them;
// false for a pipe, a file, a device such as /dev/zero, and the memory
// screen, whose bytes may run on without end.
[[nodiscard]] bool KeysAreTyped();

// Writes out whatever is pending and ends a partly written row, so that what
// follows stands on a line of its own. Used before the failure report and at
// the end of the program.
void Finish();

// ---- Test support -------------------------------------------------------
// Runs the console on an in-memory screen of the given size, rendered like a
// non-terminal output into a string; keys come from `keys`, one byte each,
// and -1 after them. The cursor starts in column 1 of row 1 (as on a pipe;
// on a terminal it starts in column 1 of the bottom row).
void UseMemoryScreen(int width, int height, std::string_view keys = {});
// The cells of one row of the screen model, as code page 437 bytes
// (blanks where nothing was written).
[[nodiscard]] std::string ScreenRow(int row);
// Everything the memory screen has rendered so far, taken out.
[[nodiscard]] std::string TakeOutput();

}  // namespace host::console
