/*
 * Turns a failed library operation into a runtime error carrying its failure number and the
 * location constant for that operation; None simply returns.
 */
#include "unzub/failures.h"

#include "host/cmdline.h"
#include "host/locations.h"

namespace failures {

void EndOnFailure(const zub::Status& status) {
  switch (status.Failed) {
    case zub::Operation::None: return;
    case zub::Operation::Read: cmdline::RunError(status.Failure, host::kAtRead);
    case zub::Operation::Seek: cmdline::RunError(status.Failure, host::kAtSeek);
    case zub::Operation::Write: cmdline::RunError(status.Failure, host::kAtWrite);
  }
}

}  // namespace failures
