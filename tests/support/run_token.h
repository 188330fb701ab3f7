// Test-only: a token of one test run, shared with the processes it starts.
#pragma once

#include <string>

namespace zubtest {

// A random token made once per test run and handed down, through the
// environment, to every process the run starts. Death tests on Windows run
// the test again in a new process: with this token in its folder's name that
// process finds the folder of the process that started it, and no other run
// ever has the same folder.
[[nodiscard]] const std::string& RunToken();

}  // namespace zubtest
