// zubtool identify: whether each file is a ZUB archive, by its headers alone
// (the format has no signature).
#include "zubtool/identify_command.h"

#include <string>

#include "zub/recognize.h"
#include "zubtool/archive_access.h"
#include "zubtool/output.h"
#include "zubtool/records.h"
#include "zubtool/text_forms.h"

namespace zubtool {

namespace {

std::string_view RecognitionWord(zub::Recognition recognition) {
  switch (recognition) {
    case zub::Recognition::Archive: return "archive";
    case zub::Recognition::PossiblyDamaged: return "possibly-damaged";
    case zub::Recognition::NotArchive: return "not-archive";
  }
  return "not-archive";
}

ExitStatus IdentifyOne(const std::string& path, bool json) {
  ZubFile file;
  // Opened as every archive is; a file of fewer than 3 bytes is looked at
  // too (it is no archive).
  int failure = 0;
  const OpenResult opened = OpenZub(path, file, failure);
  if (Unopened(opened)) {
    ReportError(path, file.Error, json, 4, 2);
    return ExitStatus::Unreadable;
  }
  const zub::RecognitionResult result = zub::Recognize(file.Source);
  CloseZub(file);
  if (!result.Failure.Ok()) {
    ReportError(path, ReadError(result.Failure.Failure, file.Walk), json, 4, 2);
    return ExitStatus::Unreadable;
  }
  const std::string word(RecognitionWord(result.Verdict));
  if (json) {
    Out(JsonRecordStart("identify", path) + ",\"kind\":" + JsonString(word) +
        ",\"entries\":" + std::to_string(result.Entries) + ",\"stop_offset\":" + std::to_string(result.StopOffset) +
        "}\n");
  } else {
    Out(PlainText(path) + '\t' + word + '\t' + std::to_string(result.Entries) + '\t' +
        std::to_string(result.StopOffset) + '\n');
  }
  switch (result.Verdict) {
    case zub::Recognition::Archive: return ExitStatus::Sound;
    case zub::Recognition::PossiblyDamaged: return ExitStatus::Damaged;
    case zub::Recognition::NotArchive: return ExitStatus::NotArchive;
  }
  return ExitStatus::NotArchive;
}

}  // namespace

ExitStatus IdentifyFiles(const std::vector<std::string>& paths, bool json) {
  ExitStatus status = ExitStatus::Sound;
  for (const std::string& path : paths) status = Worse(status, IdentifyOne(path, json));
  FlushOut();
  return status;
}

}  // namespace zubtool
