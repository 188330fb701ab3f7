// Listing of a whole archive: ends by itself, shows nothing but text, shows
// one row per sound header and no more, and leaves no file open.
#include <algorithm>

#include "common.h"
#include "harness.h"
#include "host/console.h"
#include "unzub/listing.h"

namespace fuzzharness {

std::string RunListing(Input input) {
  Sandbox box;
  const auto archive = box.Path() / "archive.zub";
  WriteBytes(archive, input.data(), input.size());
  console::UseMemoryScreen(80, 25);  // the console's own descriptors are made once
  const std::set<int> fds = OpenDescriptors();

  console::UseMemoryScreen(80, 25);
  bool sound = false;
  const std::optional<int> status = RunGuarded([&] { sound = report::ListArchive(archive.string(), "*.*"); });
  const std::string output = console::TakeOutput();
  const int leaked = CloseNewDescriptors(fds);

  if (std::string fault = ControlByteFault(output); !fault.empty()) return fault;
  if (input.size() < 3) {
    if (status != 100) return "an archive under 3 bytes must end with runtime error 100";
    return {};
  }
  if (status) return "the listing ended the program with status " + std::to_string(*status);
  if (leaked != 0) return "the listing left " + std::to_string(leaked) + " file(s) open";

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
