#include "host/entry_file.h"
#include "unzub/extract.h"

namespace extract {

void FinishFile(files::File& output, const zub::EntryHeader& header) { entryfile::Finish(output, header); }

}  // namespace extract
