/*
 * Turns entries into archive bytes in memory and moves whole files to and from disk. HeaderBytes
 * writes an Entry's fields as they stand, even when they contradict its data; StoredEntry fills
 * them in to match, and BuildArchive joins headers and data without checking either. Files that
 * cannot be opened raise std::runtime_error.
 */
#include "support/zub_writer.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zubtest {

namespace {
// Lowest byte first: 0x1A2B with size 2 gives 2B 1A.
void PutLe(Bytes& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
}  // namespace

std::uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
  // 30 June 1996 gives 16 << 9 | 6 << 5 | 30 = 0x20DE, and 12:00:00 gives 0x6000, so the result is
  // 0x20DE6000. Nothing is range-checked: month 13 still fits its four bits.
  const std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  // Seconds are kept in steps of two, so 59 is stored as 29 and reads back as 58.
  const std::uint32_t time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

std::uint16_t Crc16(const Bytes& data) {
  std::uint16_t crc = 0;
  for (std::uint8_t b : data) {
    // The byte enters at the top because bits are taken highest first.
    crc ^= static_cast<std::uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

Bytes HeaderBytes(const Entry& e) {
  Bytes out(e.Lead, e.Lead + 3);
  out.push_back(e.Method);
  // A negative size goes out as two's complement: -40 becomes D8 FF FF FF.
  PutLe(out, static_cast<std::uint32_t>(e.OriginalSize), 4);
  PutLe(out, static_cast<std::uint32_t>(e.CompressedSize), 4);
  out.push_back(e.Key);
  PutLe(out, e.Attributes, 2);
  PutLe(out, e.DateTime, 4);
  PutLe(out, e.Crc, 2);
  out.push_back(static_cast<std::uint8_t>(e.NameLength >= 0 ? e.NameLength : static_cast<int>(e.Name.size())));
  // The name field stays 12 bytes whatever the length byte says, zero-padded or cut, which keeps
  // the header at 34.
  for (std::size_t i = 0; i < 12; ++i) out.push_back(i < e.Name.size() ? static_cast<std::uint8_t>(e.Name[i]) : 0);
  return out;
}

Entry StoredEntry(const std::string& name, const Bytes& data, std::uint32_t dateTime) {
  Entry e;
  e.Name = name;
  e.Method = 0;
  e.OriginalSize = static_cast<std::int32_t>(data.size());
  e.CompressedSize = static_cast<std::int32_t>(data.size());
  e.DateTime = dateTime;
  e.Crc = Crc16(data);
  e.Data = data;
  return e;
}

Bytes BuildArchive(const std::vector<Entry>& entries) {
  Bytes out;
  for (const Entry& e : entries) {
    Bytes h = HeaderBytes(e);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), e.Data.begin(), e.Data.end());
  }
  return out;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The program's paths are UTF-8 on every host; std::filesystem takes them as
// such only from a UTF-8 string type (on Windows a plain string is the ANSI
// code page).
std::filesystem::path Utf8Path(const std::string& path) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream f(Utf8Path(path), std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(Utf8Path(path), std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace zubtest
