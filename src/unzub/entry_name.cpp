#include "host/paths.h"
#include "unzub/extract.h"
#include "zub/names.h"

namespace extract {

bool IsValidEntryName(std::string_view name) { return zub::IsExtractableName(name, paths::HostAcceptsName); }

std::string HostFileName(std::string_view name) { return zub::NameToUtf8(name); }

}  // namespace extract
