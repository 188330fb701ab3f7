/*
 * Passes the open output file and its header to entryfile::Finish.
 */
#include "host/entry_file.h"
#include "unzub/extract.h"

namespace extract {

int FinishFile(files::File& output, const zub::EntryHeader& header) { return entryfile::Finish(output, header); }

}  // namespace extract
