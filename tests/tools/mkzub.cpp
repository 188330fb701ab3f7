// Writes one archive from a description on its command line, so that test
// scripts can make the fixtures they need at run time.
//
//   mkzub OUT.zub ITEM...
//
// Items that add an entry (NAME may hold \xHH escapes for any byte):
//   --stored NAME FILE        stored entry with the bytes of FILE
//   --lzw NAME FILE KEY       LZW13 entry: FILE coded, scrambled with KEY
//   --text NAME TEXT          stored entry with TEXT (\xHH escapes allowed)
// Items that change the entry added last:
//   --date Y M D h m s        modification time (local time)
//   --datetime N              the packed date and time as a number
//   --attr N                  attribute bits
//   --crc N                   CRC-16 as stored
//   --method N                method byte
//   --original N              OriginalSize as stored
//   --compressed N            CompressedSize as stored
//   --name-length N           the name's length byte as stored
//   --keep N                  keep only the first N data bytes (sizes stay)
//   --flip N                  XOR data byte N with 0xFF
//   --clear-every N           (before --lzw) a clear code every N codes
//   --no-end-code             (before --lzw) leave the end code out
// Other items:
//   --raw HEX                 bytes appended as they are (pairs of hex digits)
//
// Numbers are decimal or 0x-prefixed hexadecimal.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "support/lzw_encoder.h"
#include "support/zub_writer.h"

namespace {

using zubtest::Bytes;
using zubtest::Entry;

[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr, "mkzub: %s\nusage: mkzub OUT.zub ITEM... (see tests/tools/mkzub.cpp)\n", why.c_str());
  std::exit(2);
}

long long Number(const std::string& text) {
  std::size_t used = 0;
  const long long value = std::stoll(text, &used, 0);
  if (used != text.size()) Usage("not a number: " + text);
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  Usage(std::string("not a hex digit: ") + c);
}

// Text with \xHH escapes turned into bytes; "\\" stands for one backslash.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
      i += 3;
    } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct Item {
  bool IsRaw = false;
  Entry Header;
  Bytes Raw;
};

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 2) Usage("no output file");
  std::vector<std::string> args(argv + 2, argv + argc);
  std::vector<Item> items;
  zubtest::EncodeOptions encode;
  std::size_t at = 0;
  auto next = [&]() -> std::string {
    if (at >= args.size()) Usage("missing value after " + args[at - 1]);
    return args[at++];
  };
  auto last = [&]() -> Entry& {
    if (items.empty() || items.back().IsRaw) Usage(args[at - 1] + " needs an entry before it");
    return items.back().Header;
  };

  while (at < args.size()) {
    const std::string item = args[at++];
    if (item == "--stored" || item == "--text") {
      const std::string name = Unescape(next());
      const std::string source = next();
      const Bytes data = item == "--stored" ? zubtest::ReadFile(source) : zubtest::ToBytes(Unescape(source));
      items.push_back({false, zubtest::StoredEntry(name, data), {}});
    } else if (item == "--lzw") {
      const std::string name = Unescape(next());
      const Bytes data = zubtest::ReadFile(next());
      const auto key = static_cast<std::uint8_t>(Number(next()));
      Entry e;
      e.Name = name;
      e.Method = 1;
      e.Key = key;
      e.Data = zubtest::EncodeLzw13(data, key, encode);
      e.OriginalSize = static_cast<std::int32_t>(data.size());
      e.CompressedSize = static_cast<std::int32_t>(e.Data.size());
      e.Crc = zubtest::Crc16(data);
      items.push_back({false, e, {}});
      encode = {};
    } else if (item == "--date") {
      int v[6];
      for (int& x : v) x = static_cast<int>(Number(next()));
      last().DateTime = zubtest::DosDateTime(v[0], v[1], v[2], v[3], v[4], v[5]);
    } else if (item == "--datetime") {
      last().DateTime = static_cast<std::uint32_t>(Number(next()));
    } else if (item == "--attr") {
      last().Attributes = static_cast<std::uint16_t>(Number(next()));
    } else if (item == "--crc") {
      last().Crc = static_cast<std::uint16_t>(Number(next()));
    } else if (item == "--method") {
      last().Method = static_cast<std::uint8_t>(Number(next()));
    } else if (item == "--original") {
      last().OriginalSize = static_cast<std::int32_t>(Number(next()));
    } else if (item == "--compressed") {
      last().CompressedSize = static_cast<std::int32_t>(Number(next()));
    } else if (item == "--name-length") {
      last().NameLength = static_cast<int>(Number(next()));
    } else if (item == "--keep") {
      const auto keep = static_cast<std::size_t>(Number(next()));
      Entry& e = last();
      if (keep < e.Data.size()) e.Data.resize(keep);
    } else if (item == "--flip") {
      const auto index = static_cast<std::size_t>(Number(next()));
      Entry& e = last();
      if (index >= e.Data.size()) Usage("--flip past the entry's data");
      e.Data[index] ^= 0xFF;
    } else if (item == "--clear-every") {
      encode.ClearEvery = static_cast<int>(Number(next()));
    } else if (item == "--no-end-code") {
      encode.EndCode = false;
    } else if (item == "--raw") {
      const std::string hex = next();
      if (hex.size() % 2 != 0) Usage("--raw needs pairs of hex digits");
      Item raw;
      raw.IsRaw = true;
      for (std::size_t i = 0; i < hex.size(); i += 2)
        raw.Raw.push_back(static_cast<std::uint8_t>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1])));
      items.push_back(raw);
    } else {
      Usage("unknown item " + item);
    }
  }

  Bytes out;
  for (const Item& item : items) {
    const Bytes piece = item.IsRaw ? item.Raw : zubtest::BuildArchive({item.Header});
    out.insert(out.end(), piece.begin(), piece.end());
  }
  zubtest::WriteFile(argv[1], out);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "mkzub: %s\n", e.what());
  return 2;
}
