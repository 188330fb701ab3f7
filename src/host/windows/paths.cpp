// Paths on Windows: "\" (and "/") separate directories, drives have current
// directories of their own, and some names are devices or are changed on the
// way into the file system.
#include "host/paths.h"

#include <array>

#include "windows/host.h"

namespace host::paths {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDeviceName(std::string_view base) {
  constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  for (const std::string_view d : kDevices) {
    if (base == d) return true;
  }
  // COM1-COM9 and LPT1-LPT9, and with the superscript two that code page
  // 437 has (0xFD), which Windows takes for a digit there.
  if (base.size() == 4 && (base.substr(0, 3) == "COM" || base.substr(0, 3) == "LPT")) {
    const char d = base[3];
    return (d >= '1' && d <= '9') || static_cast<unsigned char>(d) == 0xFD;
  }
  return false;
}

}  // namespace

std::string DirectoryPrefix(std::string_view destination) {
  std::string prefix(destination);
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' && prefix.back() != ':') prefix += '\\';
  return prefix;
}

char CurrentDrive() {
  std::array<wchar_t, 4> start{};
  // The first characters of the current directory; a longer one does not
  // fit and is asked for whole.
  DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(start.size()), start.data());
  std::wstring path;
  if (n >= start.size()) {
    path.resize(n);
    n = ::GetCurrentDirectoryW(n, path.data());
    path.resize(n < path.size() ? n : 0);
  } else {
    path.assign(start.data(), n);
  }
  if (path.size() >= 2 && path[1] == L':' && path[0] < 0x80) return Upper(static_cast<char>(path[0]));
  // A network path (\\server\share) has no drive letter: drive C at its
  // root stands for it, as on a host without drives.
  return 'C';
}

bool CurrentDirectoryOf(char drive, std::string& directory) {
  directory.clear();
  const char letter = Upper(drive);
  if (letter < 'A' || letter > 'Z') return false;
  const std::array<wchar_t, 4> root = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  if (::GetDriveTypeW(root.data()) == DRIVE_NO_ROOT_DIR) return false;
  // "X:" alone is the current directory of drive X.
  const std::array<wchar_t, 3> bare = {static_cast<wchar_t>(letter), L':', L'\0'};
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = ::GetFullPathNameW(bare.data(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = ::GetFullPathNameW(bare.data(), n, full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return false;
  full.resize(n);
  if (full.size() < 3 || full[1] != L':' || full[2] != L'\\') return false;
  std::wstring_view rest = std::wstring_view(full).substr(3);
  while (!rest.empty() && rest.back() == L'\\') rest.remove_suffix(1);
  directory = host::WideToCp437(rest);
  return true;
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string_view FinalComponent(std::string_view path) {
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  const std::size_t cut = path.find_last_of("/\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view DirectoryPart(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\:");
  if (cut == std::string_view::npos) return {};
  // "C:NAME", "\NAME", "C:\NAME": the drive or the root itself.
  if (path[cut] == ':' || cut == 0 || (cut == 2 && path[1] == ':')) return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

bool HostAcceptsName(std::string_view name) {
  if (name.empty()) return false;
  // Windows drops dots and blanks at the end of a name: the file would get
  // another name than the entry's.
  if (name.back() == '.' || name.back() == ' ') return false;
  for (const char c : name) {
    if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') return false;
  }
  // A device name stays one with any extension and blanks before it.
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = Upper(c);
  if (IsDeviceName(base)) return false;
  // The console's own names, which open the console itself.
  if (name.find('.') == std::string_view::npos && (base == "CONIN$" || base == "CONOUT$")) return false;
  return true;
}

}  // namespace host::paths
