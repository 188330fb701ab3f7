// The start-up self-check: the program file read from its path and its seal
// checked. Kept apart from integrity.h, which the sealing tool builds alone
// on the build machine, without the host layer.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/failure.h"

namespace seal {

// What the self-check came to: whether the file's seal holds, or which
// operation on the program file failed, and how.
struct IntegrityCheck {
  enum class Step : std::uint8_t { None, Open, Read, Close };
  bool Sealed = false;
  Step Failed = Step::None;
  host::Failure Failure;
};

// Reads the program file at `path` and checks its seal. Never ends the
// program: a failed open, read or close is in the result (Sealed is then
// false).
[[nodiscard]] IntegrityCheck CheckIntegrity(std::string_view path);

}  // namespace seal
