// Test-only archive writer: builds archives byte by byte, including damaged
// ones, so that fixtures can show exactly the fault a test is about.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zubtest {

using Bytes = std::vector<std::uint8_t>;

struct Entry {
  std::string Name;             // stored as is (code page 437 bytes)
  int NameLength = -1;          // the length byte; -1 means Name.size()
  std::uint8_t Method = 0;
  std::int32_t OriginalSize = 0;
  std::int32_t CompressedSize = 0;
  std::uint8_t Key = 0;
  std::uint16_t Attributes = 0x20;
  std::uint32_t DateTime = 0;
  std::uint16_t Crc = 0;
  std::uint8_t Lead[3] = {'Z', 'U', 'B'};
  Bytes Data;                   // the bytes that follow the header
};

// Packs a date and time in the MS-DOS format (time word low, date word high).
[[nodiscard]] std::uint32_t DosDateTime(int year, int month, int day, int hour = 0, int minute = 0,
                                        int second = 0);

// CRC-16/UMTS, computed bit by bit (independent of the program's table).
[[nodiscard]] std::uint16_t Crc16(const Bytes& data);

// The 34 header bytes of an entry.
[[nodiscard]] Bytes HeaderBytes(const Entry& entry);
// A stored entry with its sizes and CRC taken from `data`.
[[nodiscard]] Entry StoredEntry(const std::string& name, const Bytes& data,
                                std::uint32_t dateTime = 0);
// Header and data of every entry, one after the other.
[[nodiscard]] Bytes BuildArchive(const std::vector<Entry>& entries);

[[nodiscard]] Bytes ToBytes(const std::string& text);
// A UTF-8 path (the program's own form on every host) as a path.
[[nodiscard]] std::filesystem::path Utf8Path(const std::string& path);
void WriteFile(const std::string& path, const Bytes& data);
[[nodiscard]] Bytes ReadFile(const std::string& path);

}  // namespace zubtest
