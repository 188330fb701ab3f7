// Writes seed inputs for the fuzz targets: LZW13 streams of the test encoder
// (plain, scrambled, with clear codes, long strings, without end code) in
// the lzw13 target's input form, small archives of stored and LZW13 entries
// in the listing and extraction targets' forms, and name/mask pairs. The
// archive fixtures of the end-to-end tests are added by fuzz/run.
//
//   fuzz_seeds OUT-FOLDER   (writes OUT/listing, OUT/lzw13, OUT/extract, OUT/mask, OUT/roundtrip)
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/lzw_encoder.h"
#include "support/zub_writer.h"

namespace fs = std::filesystem;
using zubtest::Bytes;

namespace {

fs::path gOut;
int gCount = 0;

void Put(const std::string& target, const Bytes& bytes) {
  zubtest::WriteFile((gOut / target / ("seed" + std::to_string(gCount++))).string(), bytes);
}

Bytes Text(std::size_t size, std::uint32_t seed, int alphabet) {
  Bytes b(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<std::uint8_t>('A' + (x >> 16) % static_cast<std::uint32_t>(alphabet));
  }
  return b;
}

Bytes LzwInput(const Bytes& data, std::uint8_t key, zubtest::EncodeOptions opts) {
  const Bytes stream = zubtest::EncodeLzw13(data, key, opts);
  const auto n = static_cast<std::uint32_t>(data.size());
  Bytes input = {key, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
                 static_cast<std::uint8_t>(n >> 24)};
  input.insert(input.end(), stream.begin(), stream.end());
  return input;
}

zubtest::Entry LzwEntry(const std::string& name, const Bytes& data, std::uint8_t key) {
  zubtest::Entry e;
  e.Name = name;
  e.Method = 1;
  e.Key = key;
  e.Data = zubtest::EncodeLzw13(data, key);
  e.OriginalSize = static_cast<std::int32_t>(data.size());
  e.CompressedSize = static_cast<std::int32_t>(e.Data.size());
  e.Crc = zubtest::Crc16(data);
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT-FOLDER\n");
    return 2;
  }
  gOut = argv[1];
  for (const char* t : {"listing", "lzw13", "extract", "mask", "roundtrip"}) fs::create_directories(gOut / t);

  // Streams: empty, tiny, repetitive (long strings), varied (wide codes),
  // with clear codes, scrambled, and cut short.
  const std::vector<Bytes> datas = {{}, zubtest::ToBytes("ABAB"), Text(64, 1, 2), Text(700, 2, 3),
                                    Text(3000, 3, 26), Bytes(2000, 'A'), Text(1500, 4, 200)};
  for (std::size_t i = 0; i < datas.size(); ++i) {
    Put("lzw13", LzwInput(datas[i], 0, {}));
    Put("lzw13", LzwInput(datas[i], static_cast<std::uint8_t>(0x5A + i), {}));
  }
  Put("lzw13", LzwInput(Text(900, 5, 4), 0, {.ClearEvery = 50, .EndCode = true}));

  // Round trips: the same data under each method and clear-code policy, and
  // data long and varied enough to fill the table.
  for (std::size_t i = 0; i < datas.size(); ++i) {
    for (const std::uint8_t how : {0x00, 0x01, 0x02, 0x03, 0x04}) {
      Bytes input = {static_cast<std::uint8_t>(0x21 * i), how};
      input.insert(input.end(), datas[i].begin(), datas[i].end());
      Put("roundtrip", input);
    }
  }
  for (const std::uint8_t how : {0x02, 0x03}) {
    Bytes input = {0x5A, how};
    const Bytes varied = Text(60000, 9, 256);
    input.insert(input.end(), varied.begin(), varied.end());
    Put("roundtrip", input);
  }
  Put("lzw13", LzwInput(Text(300, 6, 5), 0, {.ClearEvery = 0, .EndCode = false}));

  // Archives: stored and LZW13 entries, a prompt for a duplicate name, an
  // unknown method, and a name that hits a planted file.
  const std::vector<zubtest::Entry> entries = {
      zubtest::StoredEntry("A.TXT", zubtest::ToBytes("alpha\r\n"), zubtest::DosDateTime(1995, 12, 1, 8, 30, 0)),
      LzwEntry("B.TXT", Text(400, 7, 3), 0x33), LzwEntry("A.TXT", Text(50, 8, 2), 0),
      zubtest::StoredEntry("LINK.TXT", zubtest::ToBytes("x"))};
  Bytes archive = zubtest::BuildArchive(entries);
  zubtest::Entry odd = zubtest::StoredEntry("ODD.DAT", zubtest::ToBytes("odd"));
  odd.Method = 2;
  const Bytes oddBytes = zubtest::BuildArchive({odd});
  archive.insert(archive.end(), oddBytes.begin(), oddBytes.end());
  Put("listing", archive);
  for (const std::uint8_t head : {0x00, 0x10, 0x11, 0x0B}) {
    Bytes input = {head};
    for (int k = 0; k < (head >> 3); ++k) input.push_back(k % 2 == 0 ? 'y' : 'a');
    input.insert(input.end(), archive.begin(), archive.end());
    Put("extract", input);
  }

  for (const auto& [name, mask] : std::vector<std::pair<std::string, std::string>>{
           {"README.TXT", "*.txt"}, {"MAKEFILE", "*.*"}, {"A.B", "?.?"}, {"CAF\x90.TXT", "caf?.*"},
           {"..", "*.*"}, {"LONGNAME.EXT", "c:\\temp\\long*.e?t"}, {"x", "../*"}}) {
    Bytes input = {static_cast<std::uint8_t>(name.size())};
    input.insert(input.end(), name.begin(), name.end());
    input.insert(input.end(), mask.begin(), mask.end());
    Put("mask", input);
  }
  return 0;
}
