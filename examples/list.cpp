// Lists a ZUB archive through libzub's public API alone:
//
//   list ARCHIVE [MASK]
//
// One line per selected entry (name as UTF-8, size, method, date, and the
// verdict on its data), then the line that ended a damaged walk.
#include <cstdio>
#include <memory>

#include <zub/zub.h>

namespace {

// A Source over a C stream: the library asks for bytes at an offset.
class StdioSource final : public zub::Source {
 public:
  explicit StdioSource(std::FILE* file) : file_(file) {}
  zub::Status ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) override {
    got = 0;
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return zub::Status::Fail(zub::Operation::Seek, 0);
    got = std::fread(bytes.data(), 1, bytes.size(), file_);
    return std::ferror(file_) ? zub::Status::Fail(zub::Operation::Read, 0) : zub::Status{};
  }

 private:
  std::FILE* file_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: list ARCHIVE [MASK]\n");
    return 2;
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(argv[1], "rb"), std::fclose);
  if (!file) return 3;
  StdioSource source(file.get());
  zub::Archive archive;
  if (archive.Open(source) != zub::Archive::OpenResult::Opened) return 3;

  const zub::Mask mask = zub::Mask::Compile(argc == 3 ? argv[2] : "*.*");
  zub::Lzw13Decoder decoder;
  zub::EntryHeader header;
  while (archive.Next(header)) {
    if (mask.Selects(header.Name)) {
      // Decoded into nothing, and judged: a stored entry by its CRC-16 too.
      zub::DiscardSink nowhere;
      const zub::EntryResult result = zub::DecodeEntry(source, archive.DataOffset(), header, nowhere, decoder);
      std::printf("%-14s %10d %-5s %s %s\n", zub::NameToUtf8(header.Name).c_str(), header.OriginalSize,
                  header.Method == zub::kMethodLzw13 ? "LZW13" : header.Method == zub::kMethodStored ? "NONE" : "?",
                  zub::DosDateTime::Unpack(header.DateTime).IsoText().c_str(),
                  result.Failure.Ok() ? zub::VerdictWord(result.Judged).data() : "unreadable");
    }
  }
  if (archive.Damaged) std::printf("%s\n", archive.DamageMessage.c_str());
  return archive.Damaged || !archive.Failure.Ok() ? 1 : 0;
}
