// The pieces every record shares, and the records of archives that cannot
// be opened or read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zub/record_text.h"

namespace zubtool {


// The start of every JSON record about an archive (zub/record_text.h).
using zub::JsonRecordStart;

// Why an archive could not be opened or read, as a stable word.
enum class Trouble {
  Missing,          // "missing": no such file, or a path part is missing
  Permission,       // "permission": access denied
  NotAFile,         // "not-a-file": a directory
  Unreadable,       // "unreadable": any other failure to open or read
  NotPositionable,  // "not-positionable": a pipe or device that cannot be positioned
};
[[nodiscard]] std::string_view TroubleWord(Trouble trouble);

// An archive that could not be opened (Offset -1) or read at Offset.
struct ArchiveError {
  Trouble Reason = Trouble::Unreadable;
  int Failure = 0;
  std::int32_t Offset = -1;
};

// The error's line on standard error: "PATH: cannot be opened: WORD (failure
// N)", "PATH: cannot be read: failure N at offset M", or for a file that is
// not regular "PATH: cannot be read: not a regular file, so it cannot be
// positioned".
void ErrorMessage(std::string_view path, const ArchiveError& error);
// The error's line on standard error, and its record on standard output:
// a JSON record of type "error" with `json`, else a tab-separated line of
// `fields` fields (the path, the offset or "-", dashes, and
// "error: WORD (failure N)" in field `reasonField`, counted from 0).
void ReportError(std::string_view path, const ArchiveError& error, bool json, int fields, int reasonField);

// The records a scan gives: a damaged header, and the bytes skipped after
// it ("type":"damaged_header" and "type":"skipped"; tab-separated lines of
// `fields` fields with the text in field `textField`).
void DamagedHeaderRecord(std::string_view path, std::int32_t offset, std::string_view reason, bool json, int fields,
                         int textField);
void SkippedRecord(std::string_view path, std::int64_t from, std::int64_t to, bool json, int fields, int textField);

// How a command writes its records about an archive: as JSON, or as
// tab-separated lines of `Fields` fields with the text of an error, a
// damaged header or a scan in field `TextField` (the `fields` and
// `reasonField` or `textField` of the records above).
struct RecordForm {
  bool Json = false;
  int Fields = 0;
  int TextField = 0;
};

}  // namespace zubtool
