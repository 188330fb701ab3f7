// The folder an archive of a collection is extracted into, named the same
// way by zubtool extract --into-folders and by anything else that shows a
// collection as folders: the archive's path below the collection's root,
// its file name without its last extension.
//
// The answer is text alone: it never holds an empty, "." or ".." part and
// never begins with a separator, so put below a destination it names a
// place inside that destination. A part a host cannot make as a directory
// name of its own (on Windows a device name such as CON, a name ending in a
// dot or a blank, a ':' that would name a drive or a stream) is found by
// HostCanMakeFolder; a caller that makes the folder refuses the archive
// then, rather than making another name of it.
#pragma once

#include <string>
#include <string_view>

namespace extract {

// The folder, relative to the destination, that the archive at `relative`
// (its path relative to the collection's root, parts separated by '/' or
// the host's separator) is extracted into: its folders kept, its file name
// without its last extension ("disk00/A00700.ZUB" gives "disk00/A00700"),
// parts that are empty, "." or ".." left out, "archive" when nothing is
// left. The result uses '/' between parts.
[[nodiscard]] std::string ArchiveFolder(std::string_view relative);

// Whether the host can make every part of `folder` (an answer of
// ArchiveFolder) as a directory of that very name. A folder it cannot make
// is one no archive is extracted into.
[[nodiscard]] bool HostCanMakeFolder(std::string_view folder);

}  // namespace extract
