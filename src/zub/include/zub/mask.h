// Name masks: 8.3 patterns with '*' and '?' that select entries by name.
#pragma once

#include <string>
#include <string_view>

namespace archive {

// The full-path form of a name or mask, as a drive letter, ':', a directory
// and the name, upper-cased, with "." and ".." components resolved. `drive`
// and `currentDir` (without drive and without leading '\'; empty for the
// root) stand for the current drive and its current directory.
[[nodiscard]] std::string ExpandPath(std::string_view text, char drive, std::string_view currentDir);

struct NameParts {
  std::string Name;       // at most 8 characters
  std::string Extension;  // from the first '.', at most 4 characters
};
// Splits an expanded path (cut to 79 characters) into name and extension.
[[nodiscard]] NameParts SplitPath(std::string_view expanded);

// Wildcard comparison of one part of a name with the same part of a mask.
[[nodiscard]] bool MatchPart(std::string_view part, std::string_view pattern);

// True when the entry name is selected by the (non-empty) mask.
[[nodiscard]] bool MatchMask(std::string_view name, std::string_view mask);

}  // namespace archive
