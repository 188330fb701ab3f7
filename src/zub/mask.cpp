#include "zub/mask.h"

#include <algorithm>


namespace zub {

namespace {

constexpr std::size_t kMaxText = 255;       // longest text; longer joins are cut
constexpr std::size_t kMaxExpanded = 79;    // longest expanded path
constexpr std::size_t kMaxNamePart = 8;
constexpr std::size_t kMaxExtensionPart = 4;  // the '.' and 3 characters

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// On this host '/' separates directories as well as '\'.
bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && std::string_view(s).substr(s.size() - tail.size()) == tail;
}

// Resolves a "." or ".." component that ends the kept text, as the pass
// reaches a '\' or the end. Position 0 is the drive letter, 1 its ':' and 2
// always a '\', so a ".." at the root stays at the root.
void ResolveDots(std::string& kept) {
  if (EndsWith(kept, "\\.")) {
    kept.resize(kept.size() - 2);
  } else if (EndsWith(kept, "\\..")) {
    kept.resize(kept.size() - 3);
    if (kept.size() > 2) {
      const std::size_t slash = kept.rfind('\\');
      kept.resize(slash >= 2 ? slash : 2);
    }
  }
}

}  // namespace

std::string ExpandPath(std::string_view text, char drive, std::string_view currentDir) {
  std::string joined;
  std::string_view rest = text;
  if (text.size() >= 2 && text[1] == ':') {
    joined += Upper(text[0]);
    rest = text.substr(2);
  } else {
    joined += Upper(drive);
  }
  joined += ':';
  if (rest.empty() || !IsSlash(rest.front())) {
    joined += '\\';
    if (!currentDir.empty()) {
      joined += currentDir;
      joined += '\\';
    }
  }
  joined += rest;
  if (joined.size() > kMaxText) joined.resize(kMaxText);

  // Clean-up pass: upper-case letters, one '\' for every directory
  // separator, "." and ".." components resolved as each one ends.
  std::string kept;
  kept.reserve(joined.size() + 1);
  kept += joined[0];
  kept += ':';
  for (std::size_t i = 2; i < joined.size(); ++i) {
    const char c = joined[i];
    if (IsSlash(c)) {
      ResolveDots(kept);
      kept += '\\';
    } else {
      kept += Upper(c);
    }
  }
  ResolveDots(kept);
  if (kept.back() == ':') kept += '\\';
  return kept;
}

NameParts SplitPath(std::string_view expanded) {
  expanded = expanded.substr(0, std::min(expanded.size(), kMaxExpanded));
  const std::size_t dirEnd = expanded.find_last_of("\\/:");
  const std::string_view file = dirEnd == std::string_view::npos ? expanded : expanded.substr(dirEnd + 1);
  const std::size_t dot = file.find('.');
  NameParts parts;
  if (dot == std::string_view::npos) {
    parts.Name = std::string(file.substr(0, kMaxNamePart));
  } else {
    parts.Name = std::string(file.substr(0, std::min(dot, kMaxNamePart)));
    parts.Extension = std::string(file.substr(dot, kMaxExtensionPart));
  }
  return parts;
}

bool MatchPart(std::string_view part, std::string_view pattern) {
  // An empty part, such as the extension of a name without one, matches a
  // pattern that asks for no particular character: nothing at all, or an
  // optional '.' followed only by wildcards ("", ".", ".*", ".???", "*").
  if (part.empty()) {
    std::string_view rest = pattern;
    if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
    return rest.find_first_not_of("*?") == std::string_view::npos;
  }
  // An empty pattern matches only an empty part.
  if (pattern.empty()) return false;

  // Left-to-right comparison. '*' takes the rest of the part; '?' takes one
  // character, or none past the end of the part; any other character must be
  // equal. The part left over when the pattern is used up, or a character
  // other than '?' left in the pattern when the part is used up, is no match.
  const bool partShorter = part.size() < pattern.size();
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    if (j >= pattern.size()) return false;  // part has characters left over
    const char p = pattern[j];
    if (p == '*') {
      ++i;
    } else if (p == '?' || (i < part.size() && part[i] == p)) {
      ++i;
      ++j;
    } else {
      return false;
    }
    const bool starNext = j < pattern.size() && pattern[j] == '*';
    if (!partShorter || starNext) {
      if (i >= part.size()) return true;
    } else if (j >= pattern.size()) {
      return true;
    }
  }
}

namespace {

// The longest current directory the old platform had (without drive and
// leading '\'): with it and an 8.3 name an expanded path just fits into its
// 79 characters.
constexpr std::size_t kMaxCurrentDirectory = 63;

}  // namespace

// The full path of a name or mask with the current drive and the current
// directory of the drive it names. The drive and directory only add a prefix
// that the split removes, but that prefix counts towards the cut at 79
// characters. A directory deeper than the old platform's counts with its
// first 63 characters: a deep folder of today must not cut the name itself
// away, so that nothing would be selected. A drive whose current directory
// cannot be had adds nothing but its root.
std::string Mask::Expand(std::string_view text) const {
  const char drive = text.size() >= 2 && text[1] == ':' ? Upper(text[0]) : current_;
  for (const auto& [known, directory] : directories_) {
    if (known == drive) return ExpandPath(text, current_, directory);
  }
  std::string directory;
  if (!directoryOf_ || !directoryOf_(drive, directory)) directory.clear();
  if (directory.size() > kMaxCurrentDirectory) directory.resize(kMaxCurrentDirectory);
  while (!directory.empty() && directory.back() == '\\') directory.pop_back();
  directories_.emplace_back(drive, std::move(directory));
  return ExpandPath(text, current_, directories_.back().second);
}

Mask Mask::Compile(std::string_view text, char currentDrive, DirectoryOf directoryOf) {
  Mask mask;
  mask.current_ = currentDrive;
  mask.directoryOf_ = std::move(directoryOf);
  // The current drive's directory is asked for now, once: nearly every name
  // is expanded with it.
  static_cast<void>(mask.Expand("X"));
  mask.wanted_ = SplitPath(mask.Expand(text.empty() ? std::string_view("*.*") : text));
  return mask;
}

Mask Mask::Compile(std::string_view text) {
  return Compile(text, 'C', [](char, std::string& directory) {
    directory.clear();
    return true;
  });
}

bool Mask::Selects(std::string_view name) const {
  const NameParts entry = SplitPath(Expand(name));
  const bool nameMatches = MatchPart(entry.Name, wanted_.Name);
  const bool extensionMatches = MatchPart(entry.Extension, wanted_.Extension);
  return nameMatches && extensionMatches;
}

}  // namespace zub
