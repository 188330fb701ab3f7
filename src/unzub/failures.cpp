/*
 * Turns a failed archive operation's status into the run error for its location; a status without
 * failure just returns.
 */
#include "unzub/failures.h"

#include "unzub/process.h"
#include "unzub/locations.h"

namespace unzub {

void EndOnFailure(const zub::Status& status) {
  switch (status.Failed) {
    case zub::Operation::None: return;
    // The cases need no break, because RunError ends the run.
    case zub::Operation::Read: unzub::RunError(status.Failure, unzub::kAtRead);
    case zub::Operation::Seek: unzub::RunError(status.Failure, unzub::kAtSeek);
    case zub::Operation::Write: unzub::RunError(status.Failure, unzub::kAtWrite);
  }
}

}  // namespace unzub
