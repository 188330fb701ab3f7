// The 8.3 names convert --to zub gives the files of another archive.
#include "zubtool/short_names.h"

#include <array>
#include <cstdint>

#include "zub/cp437.h"
#include "host/paths.h"
#include "zub/dos_name.h"

namespace zubtool {

namespace {

constexpr std::size_t kMaxBase = 8;
constexpr std::size_t kMaxExtension = 3;
constexpr std::string_view kPunctuation = "!#$%&'()-@^_`{}~";

// The code point of the UTF-8 sequence at `at` and its length; length 0
// for a byte that starts no valid sequence.
char32_t NextCodePoint(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  length = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  std::size_t count = 0;
  char32_t cp = 0;
  if ((lead & 0xE0) == 0xC0) {
    count = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  if (at + count > text.size()) return 0;
  for (std::size_t i = 1; i < count; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (byte(at + i) & 0x3F);
  }
  const bool overlong = (count == 2 && cp < 0x80) || (count == 3 && cp < 0x800) || (count == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  length = count;
  return cp;
}

// A byte an entry name may hold besides the dot.
bool NameByte(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return kPunctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

bool DeviceBase(std::string_view base) {
  constexpr std::array<std::string_view, 5> kNames = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (const std::string_view device : kNames) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
         base[3] <= '9';
}

}  // namespace

std::string ShortName(std::string_view path) {
  // 1: the last part of the path.
  const std::size_t slash = path.find_last_of('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // 2, 3: code page 437 bytes, upper case.
  std::string bytes;
  for (std::size_t at = 0; at < last.size();) {
    std::size_t length = 0;
    const char32_t cp = NextCodePoint(last, at, length);
    if (length == 0) {
      bytes += '_';
      ++at;
      continue;
    }
    at += length;
    if (cp >= 'a' && cp <= 'z') {
      bytes += static_cast<char>(cp - 'a' + 'A');
      continue;
    }
    // An ASCII character is itself; control characters are caught below.
    const int b = cp < 0x80 ? static_cast<int>(cp) : zub::cp437::FromCodePoint(cp);
    bytes += b < 0 ? '_' : static_cast<char>(b);
  }
  // 4: leading dots dropped, the last dot parts the name.
  const std::size_t first = bytes.find_first_not_of('.');
  bytes = first == std::string::npos ? std::string() : bytes.substr(first);
  const std::size_t dot = bytes.find_last_of('.');
  std::string base = dot == std::string::npos ? bytes : bytes.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : bytes.substr(dot + 1);
  // 5: what a name may not hold.
  for (std::string* part : {&base, &extension}) {
    for (char& c : *part) {
      if (!NameByte(static_cast<unsigned char>(c))) c = '_';
    }
  }
  // 6: the lengths.
  if (base.size() > kMaxBase) base.resize(kMaxBase);
  if (base.empty()) base.push_back('_');
  if (extension.size() > kMaxExtension) extension.resize(kMaxExtension);
  // 7: no device's name.
  if (DeviceBase(base)) base += '_';
  if (!extension.empty()) {
    base.push_back('.');
    base.append(extension);
  }
  return base;
}

std::string ShortNames::Take(std::string_view path) {
  const std::string name = ShortName(path);
  if (zub::CheckDosName(name, host::paths::HostAcceptsName) != zub::NameProblem::None) return {};
  if (taken_.insert(name).second) return name;
  // 8: "~N" in the base.
  const std::size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  for (int n = 1; n < 10000000; ++n) {
    std::string suffix(1, '~');
    suffix.append(std::to_string(n));
    std::string candidate = base.substr(0, kMaxBase - suffix.size());
    candidate.append(suffix);
    candidate.append(extension);
    if (taken_.insert(candidate).second) return candidate;
  }
  return {};
}

}  // namespace zubtool
