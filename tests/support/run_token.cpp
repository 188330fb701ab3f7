/*
 * Takes the token from the environment or, when it is unset or empty there, draws one and exports
 * it, once per process.
 */
#include "support/run_token.h"

#include <cstdlib>
#include <random>

namespace zubtest {

namespace {

constexpr const char* kVariable = "UNZUB_TEST_RUN_TOKEN";

std::string MakeToken() {
  if (const char* inherited = std::getenv(kVariable); inherited != nullptr && *inherited != '\0') return inherited;
  std::random_device rd;
  std::string token = std::to_string(rd()) + std::to_string(rd());
#ifdef _WIN32
  _putenv_s(kVariable, token.c_str());
#else
  setenv(kVariable, token.c_str(), 1);
#endif
  return token;
}

}  // namespace

// A child process started before the first call here does not inherit the token.
const std::string& RunToken() {
  static const std::string token = MakeToken();
  return token;
}

}  // namespace zubtest
