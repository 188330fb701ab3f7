/*
 * Passes entry name checks and conversion to host file names on to the host layer.
 */
#include "host/entry_file.h"
#include "unzub/extract.h"

namespace unzub {

bool IsValidEntryName(std::string_view name) { return host::entryfile::IsValidName(name); }

std::string HostFileName(std::string_view name) { return host::entryfile::HostName(name); }

}  // namespace unzub
