// zubtool's exit statuses, which every command returns and the run ends with.
#pragma once

namespace zubtool {

// Exit statuses; a run over several archives ends with the highest that
// applies to any of them.
enum class ExitStatus : int {
  Sound = 0,       // everything that was looked at is sound
  Damaged = 1,     // some entry or header is damaged
  Usage = 2,       // the command line is wrong
  Unreadable = 3,  // an archive could not be opened or read, or the output not written
  NoMatch = 4,     // cat: no entry has that name (or header at that offset)
  NotArchive = 5,  // identify: some file is no ZUB archive (or possibly a damaged one)
};

// The worse of two statuses for a run (NoMatch only comes from cat, which
// has one archive).
[[nodiscard]] constexpr ExitStatus Worse(ExitStatus a, ExitStatus b) {
  return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

}  // namespace zubtool
