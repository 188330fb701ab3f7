// unzub's answer to a failed read, seek or write of the format library: the
// runtime failure report for the operation that failed, at the place where
// the program would have stopped had it made the call itself.
#pragma once

#include "zub/io.h"

namespace unzub {

// Ends the program with the failure report when `status` is a failure.
void EndOnFailure(const zub::Status& status);

}  // namespace unzub
