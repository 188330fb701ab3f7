#include "unzub/listing.h"

#include <cstdint>
#include <string>

#include "zub/entry_header.h"
#include "zub/mask.h"
#include "zub/walk.h"
#include "unzub/process.h"
#include "host/console.h"
#include "host/file_io.h"
#include "unzub/locations.h"
#include "host/paths.h"
#include "unzub/ending_io.h"
#include "unzub/failures.h"
#include "unzub/cells.h"

namespace unzub {

namespace {

constexpr std::string_view kHeading =
    "Filename     \xB3 Org      \xB3 Cmp      \xB3  %  \xB3 Type  \xB3 CRC  \xB3 Date      ";

// The rule under the heading: a crossing under each bar of the heading.
std::string HeadingRule() {
  std::string rule;
  for (int width : {13, 10, 10, 5, 7, 6}) {
    rule.append(static_cast<std::size_t>(width), kLine);
    rule += kCross;
  }
  rule.append(11, kLine);
  return rule;
}

// The rule above the totals: under the two size columns and the ratio.
std::string TotalsRule() {
  return Spaces(15) + std::string(8, kLine) + Spaces(3) + std::string(8, kLine) + Spaces(3) +
         std::string(3, kLine) + " ";
}

// One row for a selected entry; the method cell carries its own separator
// and is empty for an unknown method.
std::string Row(const zub::EntryHeader& h) {
  std::string row;
  row.reserve(80);
  row += NameCell(h.Name);
  row += kSeparator;
  row += SizeCell(h.OriginalSize);
  row += kSeparator;
  row += SizeCell(h.CompressedSize);
  row += kSeparator;
  row += RatioText(h.OriginalSize, h.CompressedSize);
  row += kSeparator;
  row += MethodCell(h.Method);
  row += CrcCell(h.Crc);
  row += kSeparator;
  row += DateText(h.DateTime);
  return row;
}

// 99 - compressed * 100 / original, the quotient truncated toward zero, and
// -1 (a stored-only archive) shown as 0. The sums are 64-bit: the compressed
// sum is bounded by the archive's size, so its product with 100 always fits,
// and no sum wraps however many entries there are.
std::int64_t TotalPercent(std::int64_t totalOriginal, std::int64_t totalCompressed) {
  if (totalOriginal == 0) return 0;
  const std::int64_t percent = 99 - (totalCompressed * 100) / totalOriginal;
  return percent == -1 ? 0 : percent;
}

}  // namespace

bool ListArchive(std::string_view archive, std::string_view mask) {
  host::files::File file = unzub::OpenRead(archive);
  host::FileSource source(file);
  const bool sound = ListSource(source, mask);
  unzub::Close(file);
  return sound;
}

bool ListSource(zub::Source& source, std::string_view mask) {
  if (mask.empty()) mask = "*.*";

  zub::Archive walk;
  if (walk.Open(source) == zub::Archive::OpenResult::TooShort) unzub::RunError(100, unzub::kAtShortRead);
  unzub::EndOnFailure(walk.Failure);
  host::console::WriteLine(kHeading);
  host::console::WriteLine(HeadingRule());

  const zub::Mask selected = zub::Mask::Compile(mask, host::paths::CurrentDrive(), host::paths::CurrentDirectoryOf);
  std::int64_t totalOriginal = 0;
  std::int64_t totalCompressed = 0;
  zub::EntryHeader header;
  while (walk.ReadEntry(header)) {
    if (selected.Selects(header.Name)) {
      totalOriginal += header.OriginalSize;
      totalCompressed += header.CompressedSize;
      host::console::WriteLine(Row(header));
    }
    walk.NextEntry(header);
  }
  unzub::EndOnFailure(walk.Failure);

  host::console::WriteLine(TotalsRule());
  host::console::WriteLine(Spaces(15) + NumberText(totalOriginal, 8) + Spaces(3) + NumberText(totalCompressed, 8) +
                     Spaces(2) + NumberText(TotalPercent(totalOriginal, totalCompressed), 3) + "%");
  // A damaged header ended the walk: the table above covers the entries
  // before it, and the last line says what is wrong and where.
  if (walk.Damaged) host::console::WriteLine(walk.DamageMessage);
  return !walk.Damaged;
}

}  // namespace unzub
