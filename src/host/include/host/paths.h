// Paths and names on the host: how a directory becomes the prefix of a path,
// the drives and their current directories that name masks are expanded
// with, and the file names the host cannot hold.
#pragma once

#include <string>
#include <string_view>

namespace host::paths {

// The destination as the prefix of output paths: the host's directory
// separator is appended when the destination is not empty and does not end
// in a separator already (on a host with drive letters, a drive's ':' ends
// it too: "C:" names the current directory of drive C). The empty
// destination stays empty: the current directory.
[[nodiscard]] std::string DirectoryPrefix(std::string_view destination);

// The letter of the current drive, upper case. A host without drive letters
// answers 'C'.
[[nodiscard]] char CurrentDrive();

// The current directory of `drive` (a letter in either case), as code page
// 437 text without drive and without leading '\', its components separated
// by '\' (empty for the root; a character code page 437 lacks becomes '?').
// False when it cannot be had, as for a drive that does not exist. A host
// without drive letters answers the root for every drive.
[[nodiscard]] bool CurrentDirectoryOf(char drive, std::string& directory);

// False when the host cannot hold `name`, a code page 437 entry name that
// holds no separator, ':' or control byte, as a file name of its own: on
// Windows a device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$,
// CONOUT$, with or without an extension, in any letter case), a name ending
// in a dot or a blank, a name with one of < > " | ? *.
[[nodiscard]] bool HostAcceptsName(std::string_view name);

// The last component of a path, the name of the file it names: what
// follows its last directory separator (on Windows also a drive's ':'),
// separators at its end left out ("dir/a.txt/" gives "a.txt"). Empty for
// a path that names only a root or a drive.
[[nodiscard]] std::string_view FinalComponent(std::string_view path);

// The directory part of a path, for opening the folder a file is made in:
// everything up to its last separator (the root itself for a file in the
// root), empty for a name alone (the current directory).
[[nodiscard]] std::string_view DirectoryPart(std::string_view path);

}  // namespace host::paths
