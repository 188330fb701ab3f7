// Writes an archive of many small stored entries, for measuring the listing
// of large archives.
//
//   mkmany OUT.zub COUNT [SIZE]
//
// The entries are named F0000001.TXT, F0000002.TXT, ...; each holds SIZE
// bytes (0 when not given) and carries the same date.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "support/zub_writer.h"

namespace {

[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr, "mkmany: %s\nusage: mkmany OUT.zub COUNT [SIZE]\n", why.c_str());
  std::exit(2);
}

long Number(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0) Usage(std::string("not a count: ") + text);
  return value;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 3 || argc > 4) Usage("wrong number of arguments");
  const long count = Number(argv[2]);
  const long size = argc == 4 ? Number(argv[3]) : 0;
  if (count > 9999999) Usage("at most 9999999 entries have a name");

  zubtest::Bytes data(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>('a' + i % 26);
  const std::uint32_t date = zubtest::DosDateTime(1996, 6, 30, 12, 0, 0);

  zubtest::Bytes out;
  out.reserve(static_cast<std::size_t>(count) * (34 + data.size()));
  char name[16];
  for (long i = 1; i <= count; ++i) {
    std::snprintf(name, sizeof name, "F%07ld.TXT", i);
    const zubtest::Bytes entry = zubtest::BuildArchive({zubtest::StoredEntry(name, data, date)});
    out.insert(out.end(), entry.begin(), entry.end());
  }
  zubtest::WriteFile(argv[1], out);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "mkmany: %s\n", e.what());
  return 2;
}
