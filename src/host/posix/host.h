// What the POSIX parts of the platform layer share among themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/files.h"

namespace host {

// The old platform's failure number for a write into a pipe that no one
// reads anymore ("broken pipe").
inline constexpr int kBrokenPipe = 109;

// The old platform's failure number for a host errno value.
[[nodiscard]] int FailureFromErrno(int err);

// Writes all bytes, going on after interruptions and partial writes. Returns
// false with errno set when the descriptor refuses them.
[[nodiscard]] bool WriteAll(int fd, const char* data, std::size_t size);
// The same; with `stopOnEndSignal`, an ending signal (SIGTERM, SIGHUP, ...)
// that arrives before or while the write waits (a pipe that no one reads)
// makes it give up, returning false with errno EINTR.
[[nodiscard]] bool WriteAllUnlessEnding(int fd, const char* data, std::size_t size, bool stopOnEndSignal);

// ---- output files ----------------------------------------------------
// Notes that the output being written on `fd` was given the read-only
// attribute (its write permissions taken away), so that its final mode
// keeps them away; any other descriptor is passed over.
void NoteReadOnlyOutput(int fd);

// ---- the program file ---------------------------------------------------
// The full path of the running program file, with every symbolic link
// resolved: the host's own answer (/proc/self/exe on Linux,
// _NSGetExecutablePath on macOS, the KERN_PROC_PATHNAME sysctl on FreeBSD,
// DragonFly and NetBSD), else FindCommand(argument0, $PATH). Empty when it
// cannot be found. Called once, at start-up, before the current directory
// can change.
[[nodiscard]] std::string ProgramFilePath(const char* argument0);
// A command as a shell finds it: `name` as it is when it holds a "/", else
// the first executable regular file of that name in the absolute folders of
// the ":"-separated `searchPath`. Empty when there is none.
[[nodiscard]] std::string FindCommand(std::string_view name, std::string_view searchPath);

// ---- files ----------------------------------------------------------------
// Hands the bytes every created file still gathers to the host, ignoring
// failures, and gives up each output file being written (see
// host::files::TryCreateOutputFile): where something stood at its name that stays and
// the temporary file is removed, otherwise the file is put at its name as far
// as it was written. The way out of the program.
// Every way out calls it (the end, a runtime failure, the break key,
// SIGTERM, SIGHUP, SIGQUIT). Safe to call more than once, and from a signal
// handler.
void FlushWritesForExit();

// ---- process and signals --------------------------------------------------
// Opens /dev/null on whichever of descriptors 0 to 2 is closed, and ignores
// SIGPIPE and SIGXFSZ (those writes fail and are reported instead). Called
// first thing, before anything opens a file.
void PrepareProcess();
// Installs the SIGINT handler (once; an ignored SIGINT stays ignored).
void InstallBreakHandler();
// Also every signal whose default action ends the process (SIGTERM, SIGHUP,
// SIGUSR1, SIGALRM, SIGXCPU, the real-time signals, ...; SIGABRT, SIGTRAP
// and SIGSYS only when another process sends them), SIGQUIT, and on a
// terminal SIGCONT and SIGWINCH (once; signals that the program was started
// with ignored stay ignored). Faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) keep
// their default action.
void InstallSignalHandlers(bool onTerminal);
[[nodiscard]] bool BreakPressed();
// The ending signal (SIGTERM, SIGHUP, SIGUSR1, ...) that has arrived and is
// still to be acted on, else 0.
[[nodiscard]] int EndSignal();
// Whether the program was continued after a stop since the last call; one
// flag for the keyboard (raw mode back), one for the screen (a redraw).
[[nodiscard]] bool TakeContinuedForKeys();
[[nodiscard]] bool TakeContinuedForScreen();
// Whether the terminal's size changed since the last call.
[[nodiscard]] bool TakeResized();
// A descriptor that becomes readable when one of the signals above arrives,
// so that a wait for a key wakes up; DrainSignalWake empties it.
[[nodiscard]] int SignalWakeFd();
void DrainSignalWake();
// Ends the process by `sig` itself (the shell reports 128 + sig), with the
// terminal's modes restored. Everything else must be written out before.
[[noreturn]] void EndBySignal(int sig);
// Ends the process with the break key's status, 255, with the terminal's
// modes restored. Everything else must be written out before.
[[noreturn]] void EndByBreak();
// Ends the process by `sig` from a signal handler (or anywhere): created
// files get their gathered bytes and are given up as on every way out,
// then EndBySignal.
[[noreturn]] void EndNow(int sig);
// The same from a signal handler, unless an end is held: then the signal is
// noted and acted on when the hold is released.
void EndNowUnlessHeld(int sig);
// Holds every end from a signal handler (EndNowUnlessHeld) for the few
// system calls between an output file's creation and its record, instead of
// masking the signals twice per file. Not nested; only the program's own
// thread holds. The release acts on a signal that came meanwhile (it may
// end the process).
void HoldImmediateEnd();
void ReleaseImmediateEnd();

// ---- keyboard -----------------------------------------------------------
// Notes whether standard input is a terminal and keeps its modes.
void KeyboardInit(bool stdoutIsTerminal);
// Result of a wait for a key.
inline constexpr int kKeyEnd = -1;    // no key will ever come
inline constexpr int kKeyBreak = -2;  // the break key or an ending signal came meanwhile
inline constexpr int kKeyResumed = -3;  // continued after a stop: redraw, then wait again
inline constexpr int kExtendedKey = 0x100;  // | scan code: a key without a character code
// Waits for one key from standard input.
[[nodiscard]] int ReadHostKey();
// Whether standard input is a terminal (keys typed by a person).
[[nodiscard]] bool KeyboardIsTyped();
// Puts the terminal's modes back as they were at the start. Safe to call
// more than once, and from a signal handler.
void RestoreTerminal();

// ---- console ------------------------------------------------------------
// Writes out what the console holds and ends its row, ignoring any write
// failure: the way out of the program, when nothing can be reported anymore.
void ConsoleFinishForExit();
// Writes out the rows the console gathered for a regular file or the null
// device (never for a pipe), ignoring failures: an end from a signal
// handler. Safe there.
void WriteGatheredRowsForExit();

}  // namespace host
