// Listing of a whole archive read from memory: ends by itself, shows nothing
// but text, and shows one row per sound header and no more.
#include <algorithm>

#include "common.h"
#include "harness.h"
#include "host/console.h"
#include "unzub/listing.h"
#include "zub/io.h"

namespace fuzzharness {

std::string RunListing(Input input) {
  // The archive is read from memory: the listing touches no file (opening
  // and closing the archive file are the few lines around it).
  host::console::UseMemoryScreen(80, 25);
  bool sound = false;
  zub::MemorySource source(input);
  const std::optional<int> status = RunGuarded([&] { sound = unzub::ListSource(source, "*.*"); });
  const std::string output = host::console::TakeOutput();

  if (std::string fault = ControlByteFault(output); !fault.empty()) return fault;
  if (input.size() < 3) {
    if (status != 100) return "an archive under 3 bytes must end with runtime error 100";
    return {};
  }
  if (status) return "the listing ended the program with status " + std::to_string(*status);

  const ModelWalk walk = WalkModel(input.data(), input.size());
  if (sound == walk.Damaged) return sound ? "a damaged header was not reported" : "a sound archive was reported damaged";
  // Heading, rule, one row per entry (the mask *.* selects all of them),
  // totals rule, totals, and the damage line.
  const auto lines = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
  const std::size_t expected = 4 + walk.Entries.size() + (walk.Damaged ? 1 : 0);
  if (lines != expected) {
    return "the listing wrote " + std::to_string(lines) + " lines where " + std::to_string(expected) +
           " were expected";
  }
  return {};
}

}  // namespace fuzzharness
