#include "unzub/extract.h"
#include "unzub/process.h"
#include "host/console.h"
#include "host/files.h"
#include "host/paths.h"

namespace unzub {

std::string NormaliseDestination(std::string_view destination) { return host::paths::DirectoryPrefix(destination); }

host::files::Directory CheckDestination(std::string_view destination) {
  const std::string normalised = NormaliseDestination(destination);
  // The empty destination is the current directory, which can always be
  // used; any other must name a directory that can be entered. The check
  // leaves the current directory as it was.
  host::files::Directory directory;
  if (!host::files::TryOpenDirectory(normalised, directory)) {
    host::console::WriteLine();
    host::console::WriteLine("The <TODIR> must be blanc or a valid dir");
    unzub::Halt(1);
  }
  return directory;
}

}  // namespace unzub
