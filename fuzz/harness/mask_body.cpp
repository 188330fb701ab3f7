// Name masks on arbitrary names and masks: no access out of bounds (the
// sanitizers watch), results of the documented shape, and letter case never
// changes what a mask selects.
#include <algorithm>

#include "zub/mask.h"
#include "common.h"
#include "harness.h"

namespace fuzzharness {

namespace {

// The entry name selected by the mask, on a host without drives.
bool Selects(std::string_view name, std::string_view mask) { return zub::Mask::Compile(mask).Selects(name); }

}  // namespace

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A plain 8.3 name: 1 to 8 name characters, optionally a '.' and 1 to 3
// more, letters, digits and '_' only.
bool IsPlainName(std::string_view s) {
  const std::size_t dot = s.find('.');
  const std::string_view base = s.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || (dot != std::string_view::npos && ext.empty())) return false;
  for (const char c : s.substr(0, dot == std::string_view::npos ? s.size() : dot)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  for (const char c : ext) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

std::string CheckExpand(std::string_view text, char drive, std::string_view dir) {
  const std::string expanded = zub::ExpandPath(text, drive, dir);
  if (expanded.size() < 3 || expanded[1] != ':') return "ExpandPath gave \"" + expanded + "\", no drive and ':'";
  if (expanded.find('/', 2) != std::string::npos) return "ExpandPath left a '/' in \"" + expanded + "\"";
  if (Upper(expanded.substr(2)) != expanded.substr(2)) return "ExpandPath left a lower-case letter";
  const zub::NameParts parts = zub::SplitPath(expanded);
  if (parts.Name.size() > 8) return "SplitPath gave a name of more than 8 characters";
  if (parts.Extension.size() > 4) return "SplitPath gave an extension of more than 4 characters";
  if (!parts.Extension.empty() && parts.Extension[0] != '.') return "SplitPath gave an extension without its '.'";
  return {};
}

}  // namespace

std::string RunMask(Input input) {
  if (input.empty()) return {};
  const std::size_t nameSize = std::min<std::size_t>(input[0], input.size() - 1);
  const std::string name(reinterpret_cast<const char*>(input.data() + 1), nameSize);
  const std::string mask(reinterpret_cast<const char*>(input.data() + 1 + nameSize), input.size() - 1 - nameSize);

  for (const std::string* text : {&name, &mask}) {
    const char drive = text->empty() ? 'c' : (*text)[0];
    if (std::string fault = CheckExpand(*text, drive, mask); !fault.empty()) return fault;
    if (std::string fault = CheckExpand(*text, 'C', {}); !fault.empty()) return fault;
  }
  static_cast<void>(zub::MatchPart(name, mask));
  static_cast<void>(zub::MatchPart(mask, name));

  if (mask.empty()) return {};
  const bool match = Selects(name, mask);
  if (Selects(Upper(name), Lower(mask)) != match || Selects(Lower(name), Upper(mask)) != match) {
    return "letter case changed what the mask selects";
  }
  // Entry names hold at most 12 characters; "*.*" selects every one.
  if (name.size() <= 12 && !Selects(name, "*.*")) return "\"*.*\" does not select \"" + name + "\"";
  if (IsPlainName(name)) {
    if (!Selects(name, name)) return "the plain name \"" + name + "\" does not select itself";
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] == '.') continue;
      std::string wild = name;
      wild[i] = '?';
      if (!Selects(name, wild)) return "\"" + wild + "\" does not select \"" + name + "\"";
    }
    // A directory part in front of a short mask plays no part.
    // (A mask of its own "." or ".." is a directory reference, which the
    // expansion resolves against the directory in front of it.)
    const bool plainMask = mask.size() <= 12 && mask.find_first_of(":\\/") == std::string::npos &&
                           mask != "." && mask != "..";
    if (plainMask &&
        (Selects(name, "..\\" + mask) != match || Selects(name, "x/" + mask) != match)) {
      return "a directory part in front of the mask changed what it selects";
    }
  }
  return {};
}

}  // namespace fuzzharness
