// The program's arguments, and the host's steps of the way out.
//
// The arguments the program was started with come from the UTF-16 command
// line (GetCommandLineW), split by the rules every Windows program follows
// (CommandLineToArgvW: blanks separate, double quotes group), and are kept
// as UTF-8 like every host text inside the program. Argument 0 is the full
// path of the program file (GetModuleFileNameW).
#include "host/cmdline.h"
#include "host/way_out.h"

// windows.h (through host.h) first: shellapi.h builds on it.
#include "windows/host.h"

#include <shellapi.h>

#include <algorithm>
#include <vector>

namespace host::cmdline {

namespace {

std::vector<std::string> gArgs;

// The full path of the running program file, however long.
std::string ProgramPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) break;
    if (n < buffer.size()) {
      buffer.resize(n);
      return host::WideToUtf8(buffer);
    }
    if (buffer.size() >= 32768 * 2) break;
    buffer.resize(buffer.size() * 2);
  }
  return gArgs.empty() ? std::string() : gArgs.front();
}

// The program's command line, split the way every Windows program splits it.
std::vector<std::wstring> WideArguments() {
  std::vector<std::wstring> wide;
  int count = 0;
  LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (args == nullptr) return wide;
  for (int i = 0; i < count; ++i) wide.emplace_back(args[i]);
  ::LocalFree(args);
  return wide;
}

// The code page form of a wide text, as the C runtime made main's arguments.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0) {
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  }
  return out;
}

// Whether main's arguments are this process's own (the C runtime's lossy
// code page form of its command line), not arguments a test hands over.
bool AreTheProcessArguments(int argc, char** argv, const std::vector<std::wstring>& wide) {
  if (argv == nullptr || argc < 0 || static_cast<std::size_t>(argc) != wide.size()) return false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr || Narrow(wide[static_cast<std::size_t>(i)]) != argv[i]) return false;
  }
  return true;
}

}  // namespace

void Init(int argc, char** argv) {
  gArgs.clear();
  const std::vector<std::wstring> wide = WideArguments();
  if (AreTheProcessArguments(argc, argv, wide)) {
    // The program's own arguments, in full: every character, whatever the
    // code page.
    for (const std::wstring& w : wide) gArgs.push_back(host::WideToUtf8(w));
    return;
  }
  // Arguments handed over by a test, already UTF-8.
  for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) gArgs.emplace_back(argv[i]);
}

int ParamCount() { return gArgs.size() > 1 ? static_cast<int>(gArgs.size()) - 1 : 0; }

std::string ParamStr(int index) {
  if (index == 0) return ProgramPath();
  if (index < 0 || static_cast<std::size_t>(index) >= gArgs.size()) return {};
  return gArgs[static_cast<std::size_t>(index)];
}

}  // namespace host::cmdline

namespace host {

void RestoreForExit() { RestoreConsole(); }

// The console takes the line as console text; a file or pipe its bytes.
void WriteReportLine(std::string_view line) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetFileType(out) == FILE_TYPE_CHAR && ::GetConsoleMode(out, &mode)) {
    DWORD written = 0;
    static_cast<void>(::WriteConsoleA(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr));
  } else {
    static_cast<void>(WriteAll(out, line.data(), line.size()));
  }
}

}  // namespace host
