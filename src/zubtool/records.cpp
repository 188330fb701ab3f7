// The pieces every record shares, and the records of archives that cannot
// be opened or read.
#include "zubtool/records.h"

#include <string>

#include "zub/record_text.h"
#include "zubtool/archive_access.h"
#include "zubtool/output.h"
#include "zubtool/text_forms.h"

namespace zubtool {

std::string_view TroubleWord(Trouble trouble) {
  switch (trouble) {
    case Trouble::Missing: return "missing";
    case Trouble::Permission: return "permission";
    case Trouble::NotAFile: return "not-a-file";
    case Trouble::Unreadable: return "unreadable";
    case Trouble::NotPositionable: return "not-positionable";
  }
  // Reached only by a value outside the enumeration; the cases above return for each one listed.
  return "unreadable";
}

// A negative offset stands for an archive that was never opened, so no offset is named. Otherwise
// the read at that offset failed.
void ErrorMessage(std::string_view path, const ArchiveError& error) {
  const std::string word(TroubleWord(error.Reason));
  const std::string failure = std::to_string(error.Failure);
  if (error.Offset < 0) {
    Message(About(path) + "cannot be opened: " + word + " (failure " + failure + ")");
  } else if (error.Reason == Trouble::NotPositionable && error.Offset == 0) {
    Message(About(path) + "cannot be read: not a regular file, so it cannot be positioned");
  } else {
    Message(About(path) + "cannot be read: failure " + failure + " at offset " + std::to_string(error.Offset));
  }
}

// The message goes first, then one record on the Out side, so a script reading only the records
// still sees the failed archive. The plain line has `fields` columns, the path being column 0.
void ReportError(std::string_view path, const ArchiveError& error, bool json, int fields, int reasonField) {
  const std::string word(TroubleWord(error.Reason));
  const std::string failure = std::to_string(error.Failure);
  ErrorMessage(path, error);
  if (json) {
    std::string record = JsonRecordStart("error", path);
    record += ",\"offset\":" + (error.Offset < 0 ? std::string("null") : std::to_string(error.Offset));
    record += ",\"reason\":" + JsonString(word);
    record += ",\"failure\":" + failure + "}\n";
    Out(record);
    return;
  }
  std::string line = PlainText(path);
  for (int field = 1; field < fields; ++field) {
    line += '\t';
    // With 7 fields, reasonField 6 and offset 512, the line holds the path, 512, four "-" and the
    // reason. With offset -1, column 1 is "-" too.
    if (field == 1 && error.Offset >= 0) {
      line += std::to_string(error.Offset);
    } else if (field == reasonField) {
      line += "error: " + word + " (failure " + failure + ")";
    } else {
      line += '-';
    }
  }
  line += '\n';
  Out(line);
}

namespace {

// `fields` counts the path and the offset, so the loop starts at column 2; textField must lie
// between 2 and fields - 1, or the text appears nowhere.
std::string PlainRecord(std::string_view path, std::int64_t offset, std::string_view text, int fields, int textField) {
  std::string line = PlainText(path) + '\t' + std::to_string(offset);
  for (int field = 2; field < fields; ++field) {
    line += '\t';
    line += field == textField ? std::string(text) : std::string("-");
  }
  return line + '\n';
}

}  // namespace

// Writes a record only, no message on standard error. In the plain form the reason shares the text
// column with other notes, so a prefix tells them apart.
void DamagedHeaderRecord(std::string_view path, std::int32_t offset, std::string_view reason, bool json, int fields,
                         int textField) {
  if (json) {
    Out(zub::JsonDamagedHeaderRecord(path, offset, reason) + "\n");
  } else {
    Out(PlainRecord(path, offset, "damaged header: " + std::string(reason), fields, textField));
  }
}

// `to` is the first offset not skipped: from 100 to 164 gives "scan: 64 bytes skipped to offset
// 164", on a line whose offset column is 100.
void SkippedRecord(std::string_view path, std::int64_t from, std::int64_t to, bool json, int fields, int textField) {
  if (json) {
    Out(zub::JsonSkippedRecord(path, from, to) + "\n");
  } else {
    Out(PlainRecord(path, from, "scan: " + std::to_string(to - from) + " bytes skipped to offset " + std::to_string(to),
                    fields, textField));
  }
}

}  // namespace zubtool
