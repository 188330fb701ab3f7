// libFuzzer entry: see RunRoundtrip in fuzz/harness/harness.h.
#include <cstdio>
#include <cstdlib>

#include "harness.h"

// Passes libFuzzer's input to RunRoundtrip, whose empty result means no fault was found.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = fuzzharness::RunRoundtrip({data, size});
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz_roundtrip: %s\n", fault.c_str());
    // Aborting makes libFuzzer report a crash and save this input.
    std::abort();
  }
  return 0;
}
