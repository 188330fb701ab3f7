#include "unzub/extract.h"
#include "unzub/locations.h"
#include "unzub/process.h"

namespace unzub {

int FinishFile(extract::Extraction& run, host::files::File& output, const zub::EntryHeader& header) {
  const extract::Finished finished = run.Finish(output, header);
  if (finished.Ok()) return 0;
  // Faithful: nothing stood at a name made right there, so a placing has
  // nothing to find taken; a name written aside is renamed over.
  if (finished.Exists) return 5;
  if (finished.Refused) return finished.Failure.Number;
  // The gathered bytes could not be written out (the file is left as the
  // way out leaves it), or the close failed.
  unzub::RunError(finished.Failure.Number, finished.WriteFailed ? unzub::kAtWrite : unzub::kAtClose);
}

}  // namespace unzub
