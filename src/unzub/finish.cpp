#include "host/entry_file.h"
#include "unzub/extract.h"
#include "unzub/locations.h"
#include "unzub/process.h"

namespace extract {

int FinishFile(files::File& output, const zub::EntryHeader& header) {
  const files::Placing placing = entryfile::Finish(output, header);
  // A failure to write out the bytes or to close the file ends the run; the
  // way out gives up the file that was not completed.
  if (placing.WriteFailure != 0) unzub::RunError(placing.WriteFailure, unzub::kAtWrite);
  if (placing.CloseFailure != 0) unzub::RunError(placing.CloseFailure, unzub::kAtClose);
  return placing.Refused;
}

}  // namespace extract
