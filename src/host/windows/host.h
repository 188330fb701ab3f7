// What the Windows parts of the platform layer share among themselves.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>


namespace host {

// The old platform's failure number for a Win32 error code (GetLastError),
// most of which are the old platform's own numbers.
[[nodiscard]] int FailureFromWin32(DWORD error);

// ---- text ---------------------------------------------------------------
// UTF-8 to UTF-16. A byte sequence that is no UTF-8 is taken byte by byte as
// code page 437, so that every text gives some name; a lone surrogate written
// the way WideToUtf8 writes it (three bytes) comes back as that surrogate.
[[nodiscard]] std::wstring Utf8ToWide(std::string_view text);
// UTF-16 to UTF-8; a lone surrogate, which no UTF-8 text can hold, is kept as
// its three-byte form, so that a host name survives the way there and back.
[[nodiscard]] std::string WideToUtf8(std::wstring_view text);
// Appends the UTF-16 form of code page 437 text (glyphs for control bytes).
void AppendCp437AsWide(std::wstring& out, std::string_view text);
// Code page 437 text of UTF-16 text; characters it lacks become '?'.
[[nodiscard]] std::string WideToCp437(std::wstring_view text);

// Writes all bytes to a handle, going on after partial writes. Returns false,
// with GetLastError set, when the handle refuses them; a write that stores
// nothing and reports nothing is a full device (ERROR_DISK_FULL).
[[nodiscard]] bool WriteAll(HANDLE handle, const void* data, std::size_t size);

// ---- files ----------------------------------------------------------------
// Writes out what created files still gather, ignoring failures, and gives
// up each output file being written: where something stood at its name that
// stays and the temporary file is deleted, otherwise the file is put at its
// name as far as it was written. The way out of the program. Safe to call
// more than once, and from the console's control handler.
void FlushWritesForExit();

// ---- break key (Ctrl-C, Ctrl-Break, closing the console window) -----------
// Installs the console control handler (once).
void InstallBreakHandler();
[[nodiscard]] bool BreakPressed();
// Ends the process with the break key's status, 255, the console's modes
// restored, at once, also while the control handler waits on its own thread
// for the program to end after the console window was closed. Everything
// else must be written out before.
[[noreturn]] void EndByBreak();
// A manual-reset event that is signalled when the break key is pressed, so
// that a wait for a key wakes up.
[[nodiscard]] HANDLE BreakEvent();

// ---- keyboard -----------------------------------------------------------
// Notes what standard input is (console, pipe, file) and keeps its modes.
void KeyboardInit();
inline constexpr int kKeyEnd = -1;    // no key will ever come
inline constexpr int kKeyBreak = -2;  // the break key was pressed meanwhile
inline constexpr int kExtendedKey = 0x100;  // | scan code: a key without a character code
// Waits for one key from standard input.
[[nodiscard]] int ReadHostKey();
// Whether standard input is a console (keys typed by a person).
[[nodiscard]] bool KeyboardIsTyped();
// Puts the console's input and output modes back as they were at the start.
// Safe to call more than once, and from the control handler.
void RestoreConsole();
// Notes the output mode to restore at the end (set by the console's set-up).
void KeepOutputMode(HANDLE output, DWORD mode);

// ---- console ------------------------------------------------------------
// Writes out what the console holds and ends its row, ignoring any write
// failure: the way out of the program, when nothing can be reported anymore.
void ConsoleFinishForExit();

// The scan code that the old platform delivered after a zero byte for a key
// that gives no character, from the console's key event; -1 for a key that
// the old platform delivered nothing for (Shift, Ctrl, Alt, the lock keys).
// `character` is the event's UTF-16 character (0 when none), `altDown`
// whether Alt (without Ctrl: that is AltGr) was held.
[[nodiscard]] int ExtendedScanCode(WORD virtualKey, WORD scanCode, wchar_t character, bool altDown);
// The key a console key event gives: its code page 437 byte, kExtendedKey |
// scan code for a key without a character, or -1 for no key (a key up,
// a lone modifier, a character code page 437 lacks).
[[nodiscard]] int KeyFromEvent(const KEY_EVENT_RECORD& event);

}  // namespace host
