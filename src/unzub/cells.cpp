#include "unzub/cells.h"

#include <array>
#include <cstdlib>

#include "zub/crc16.h"
#include "zub/dos_time.h"

namespace unzub {

namespace {

// Decimal digits of a magnitude; works for every int64 value's magnitude.
std::string Digits(std::uint64_t magnitude) {
  std::array<char, 20> buffer{};
  std::size_t at = buffer.size();
  do {
    buffer[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return std::string(buffer.data() + at, buffer.size() - at);
}

std::uint64_t Magnitude(std::int64_t value) {
  return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// Right-aligns a text behind blanks in a field of `width`; never cuts. The
// blanks are written first and the text appended, into a new string: no
// bytes are moved within one buffer.
std::string PadLeft(std::string_view text, int width) {
  const std::size_t field = width > 0 ? static_cast<std::size_t>(width) : 0;
  std::string padded(field > text.size() ? field - text.size() : 0, ' ');
  padded += text;
  return padded;
}

}  // namespace

std::string Spaces(int n) { return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string(); }

std::string TwoDigit(unsigned n) {
  std::string text = PadLeft(Digits(n), 2);
  if (text[0] == ' ') text[0] = '0';
  return text;
}

std::string NumberText(std::int64_t value, int width) {
  std::string text(value < 0 ? 1 : 0, '-');
  text += Digits(Magnitude(value));
  return PadLeft(text, width);
}

std::string NameCell(std::string_view name) {
  std::string cell(name);
  if (cell.size() < 12) cell += Spaces(12 - static_cast<int>(cell.size()));
  return cell;
}

std::string SizeCell(std::int32_t size) { return NumberText(size, 8); }

std::string RatioText(std::int32_t originalSize, std::int32_t compressedSize) {
  // Equal sizes, and an original size of 0 (no ratio exists), show " 0%".
  if (originalSize == compressedSize || originalSize == 0) return " 0%";

  // v = 99 - compressedSize * 100 / originalSize, in exact arithmetic: as the
  // fraction num / den with den > 0. Every term fits 64 bits for any pair of
  // 32-bit sizes, so no size overflows and no rounding error creeps in.
  std::int64_t num = std::int64_t{99} * originalSize - std::int64_t{compressedSize} * 100;
  std::int64_t den = originalSize;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  // Rounded half away from zero.
  const std::uint64_t absNum = Magnitude(num);
  const std::uint64_t uden = static_cast<std::uint64_t>(den);
  const std::uint64_t rounded = (2 * absNum + uden) / (2 * uden);
  // A negative v keeps its '-' even when it rounds to 0 ("-0%").
  std::string text(num < 0 ? 1 : 0, '-');
  text += Digits(rounded);
  return PadLeft(text, 2) + "%";
}

std::string MethodCell(std::uint8_t method) {
  switch (method) {
    case 0:
      return "NONE  \xB3 ";
    case 1:
      return "LZW13 \xB3 ";
    default:
      return {};
  }
}

std::string CrcCell(std::uint16_t crc) { return zub::HexWord(crc); }

std::string DateText(std::uint32_t dateTime) { return zub::DosDateTime::Unpack(dateTime).ShortDate(); }

}  // namespace unzub
