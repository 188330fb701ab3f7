// Name masks: 8.3 patterns with '*' and '?' that select entries by name.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

namespace zub {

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

// The host's current directory of a drive (a letter in either case), as
// code page 437 text without drive and without leading '\'; false when it
// cannot be had.
using DirectoryOf = std::function<bool(char drive, std::string& directory)>;

// A mask compiled once for a run: its text expanded with the host's current
// drive and directory, then Selects(name) for every entry. A name with a
// drive of its own ("D:NAME") is expanded with that drive's directory, asked
// of the host the first time such a drive comes up and kept.
class Mask {
 public:
  // `text` empty means "*.*". `currentDrive` is the host's current drive.
  [[nodiscard]] static Mask Compile(std::string_view text, char currentDrive, DirectoryOf directoryOf);
  // A host without drives and directories: drive C, every directory the root.
  [[nodiscard]] static Mask Compile(std::string_view text);

  // True when the entry name is selected.
  [[nodiscard]] bool Selects(std::string_view name) const;

 private:
  [[nodiscard]] std::string Expand(std::string_view text) const;

  char current_ = 'C';
  DirectoryOf directoryOf_;
  NameParts wanted_;
  // The directory of each drive asked for so far (nearly always one).
  mutable std::vector<std::pair<char, std::string>> directories_;
};

}  // namespace zub
