// The keyboard: one key at a time from standard input. From a console, key
// events come through ReadConsoleInputW: a key with a character gives its
// code page 437 byte, a key without one a zero byte and the PC scan code the
// event carries. From a pipe or a file each byte is a key, and the end of
// the input means no key will come. A wait for a key wakes up for the break
// key.
#include <array>

#include "zub/cp437.h"
#include "windows/host.h"

namespace host {

namespace {

enum class Input { None, Console, Pipe, Other };

bool gInitialised = false;
Input gInput = Input::None;
HANDLE gInputHandle = INVALID_HANDLE_VALUE;
bool gHaveInputMode = false;
DWORD gInputMode = 0;
HANDLE gOutputHandle = INVALID_HANDLE_VALUE;
bool gHaveOutputMode = false;
DWORD gOutputMode = 0;
bool gEnded = false;
int gRepeatKey = -1;  // a key event's repeated key still to deliver
WORD gRepeats = 0;

// How often a wait on a pipe looks for a byte; the break key wakes it at once.
constexpr DWORD kPipePollMs = 10;

// PC scan codes that differ from what the keyboard itself sends.
constexpr int kF11 = 0x85;
constexpr int kF12 = 0x86;

// The next key from the console, kKeyBreak, or kKeyEnd when the console
// input fails.
int NextConsoleKey() {
  if (gRepeats > 0) {
    --gRepeats;
    return gRepeatKey;
  }
  const std::array<HANDLE, 2> waits = {gInputHandle, BreakEvent()};
  const DWORD count = waits[1] != nullptr ? 2 : 1;
  for (;;) {
    if (BreakPressed()) return kKeyBreak;
    const DWORD r = ::WaitForMultipleObjects(count, waits.data(), FALSE, INFINITE);
    if (r == WAIT_OBJECT_0 + 1 || BreakPressed()) return kKeyBreak;
    if (r != WAIT_OBJECT_0) return kKeyEnd;
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!::ReadConsoleInputW(gInputHandle, &record, 1, &read)) return kKeyEnd;
    if (read != 1 || record.EventType != KEY_EVENT) continue;  // mouse, focus, size: no key
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    const int k = KeyFromEvent(key);
    if (k < 0) continue;
    if (key.wRepeatCount > 1) {
      gRepeatKey = k;
      gRepeats = static_cast<WORD>(key.wRepeatCount - 1);
    }
    return k;
  }
}

// The next byte of a pipe, kKeyBreak, or kKeyEnd at its end. An anonymous
// pipe cannot be waited on, so the wait looks for a byte at short intervals
// and sleeps on the break event in between.
int NextPipeByte() {
  for (;;) {
    if (BreakPressed()) return kKeyBreak;
    DWORD available = 0;
    if (!::PeekNamedPipe(gInputHandle, nullptr, 0, nullptr, &available, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) return kKeyEnd;  // the writer is gone
      break;  // a handle that says it is a pipe but cannot be peeked: read it
    }
    if (available > 0) break;
    if (BreakEvent() != nullptr) {
      static_cast<void>(::WaitForSingleObject(BreakEvent(), kPipePollMs));
    } else {
      ::Sleep(kPipePollMs);
    }
  }
  std::uint8_t b = 0;
  DWORD read = 0;
  if (!::ReadFile(gInputHandle, &b, 1, &read, nullptr) || read != 1) return kKeyEnd;
  return b;
}

// The next byte of a file or device.
int NextByte() {
  if (BreakPressed()) return kKeyBreak;
  std::uint8_t b = 0;
  DWORD read = 0;
  if (!::ReadFile(gInputHandle, &b, 1, &read, nullptr) || read != 1) return kKeyEnd;
  return b;
}

}  // namespace

int ExtendedScanCode(WORD virtualKey, WORD scanCode, wchar_t, bool) {
  switch (virtualKey) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU:
    case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU: case VK_RMENU:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
    case VK_LWIN: case VK_RWIN: case VK_APPS:
      return -1;  // no key of the old platform's keyboard, or no key at all
    case VK_F11:
      return kF11;
    case VK_F12:
      return kF12;
    default:
      break;
  }
  const int scan = scanCode & 0xFF;
  return scan == 0 ? -1 : scan;
}

int KeyFromEvent(const KEY_EVENT_RECORD& event) {
  if (!event.bKeyDown) return -1;
  const wchar_t ch = event.uChar.UnicodeChar;
  if (ch != 0) {
    // A character that code page 437 lacks can answer nothing.
    return zub::cp437::FromCodePoint(static_cast<char16_t>(ch));
  }
  const bool altDown = (event.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  const int scan = ExtendedScanCode(event.wVirtualKeyCode, event.wVirtualScanCode, ch, altDown);
  return scan < 0 ? -1 : kExtendedKey | scan;
}

void KeepOutputMode(HANDLE output, DWORD mode) {
  gOutputHandle = output;
  gOutputMode = mode;
  gHaveOutputMode = true;
}

void KeyboardInit() {
  if (gInitialised) return;
  gInitialised = true;
  gInputHandle = ::GetStdHandle(STD_INPUT_HANDLE);
  if (gInputHandle == nullptr || gInputHandle == INVALID_HANDLE_VALUE) {
    gInput = Input::None;
    return;
  }
  DWORD mode = 0;
  switch (::GetFileType(gInputHandle)) {
    case FILE_TYPE_CHAR:
      if (::GetConsoleMode(gInputHandle, &mode)) {
        gInput = Input::Console;
        gInputMode = mode;
        gHaveInputMode = true;
      } else {
        gInput = Input::Other;  // NUL and other devices
      }
      break;
    case FILE_TYPE_PIPE:
      gInput = Input::Pipe;
      break;
    default:
      gInput = Input::Other;
      break;
  }
}

int ReadHostKey() {
  if (gEnded) return kKeyEnd;
  int key = kKeyEnd;
  switch (gInput) {
    case Input::None: break;
    case Input::Console:
      // While a key is awaited: keys as key events, not as escape sequences;
      // Ctrl-C to the control handler; no line editing, echo or mouse
      // events. The console's own modes are back right after the key.
      static_cast<void>(::SetConsoleMode(
          gInputHandle,
          ENABLE_PROCESSED_INPUT | (gInputMode & (ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE))));
      key = NextConsoleKey();
      static_cast<void>(::SetConsoleMode(gInputHandle, gInputMode));
      break;
    case Input::Pipe: key = NextPipeByte(); break;
    case Input::Other: key = NextByte(); break;
  }
  if (key == kKeyEnd) gEnded = true;
  return key;
}

bool KeyboardIsTyped() { return gInput == Input::Console; }

void RestoreConsole() {
  if (gHaveInputMode) static_cast<void>(::SetConsoleMode(gInputHandle, gInputMode));
  if (gHaveOutputMode) static_cast<void>(::SetConsoleMode(gOutputHandle, gOutputMode));
}

}  // namespace host
