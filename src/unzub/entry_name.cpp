/*
 * Forwards the extraction command's name check and host-name conversion to entryfile unchanged.
 */
#include "host/entry_file.h"
#include "unzub/extract.h"

namespace extract {

bool IsValidEntryName(std::string_view name) { return entryfile::IsValidName(name); }

std::string HostFileName(std::string_view name) { return entryfile::HostName(name); }

}  // namespace extract
