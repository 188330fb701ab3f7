// unzub-seal: writes the seal of a unzub program file into it, so that the
// program's start-up self-check accepts it. Run it after every change to the
// file (for instance after strip): unzub-seal path/to/unzub
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "seal/integrity.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: unzub-seal PROGRAM-FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "unzub-seal: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  if (!seal::SealImage(image)) {
    std::fprintf(stderr, "unzub-seal: %s holds no single seal record, or it lies among the bytes a signature rewrites\n", argv[1]);
    return 1;
  }
  std::fstream out(argv[1], std::ios::binary | std::ios::in | std::ios::out);
  if (!out) {
    std::fprintf(stderr, "unzub-seal: cannot write %s\n", argv[1]);
    return 1;
  }
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  if (!out) {
    std::fprintf(stderr, "unzub-seal: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
