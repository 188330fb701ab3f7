/*
 * Applies the zub name rules to entry names, adding the host's own test for validity.
 */
#include "host/entry_file.h"

#include "host/paths.h"
#include "zub/names.h"

namespace host::entryfile {

bool IsValidName(std::string_view name) { return zub::IsExtractableName(name, host::paths::HostAcceptsName); }

std::string HostName(std::string_view name) { return zub::NameToUtf8(name); }

}  // namespace host::entryfile
