#include "unzub/startup.h"

#include <string>

#include "unzub/banner.h"
#include "seal/integrity_check.h"
#include "unzub/extract.h"
#include "host/cmdline.h"
#include "unzub/locations.h"
#include "unzub/process.h"
#include "host/console.h"
#include "zub/cp437.h"
#include "host/files.h"
#include "unzub/listing.h"

namespace unzub {

namespace {

// Texts are at most 255 characters; longer joins are cut.
std::string Text(std::string s) {
  if (s.size() > 255) s.resize(255);
  return s;
}

// A failure to read the program file ends the run where the operation
// failed, as for any other file.
void ReportCheckFailure(const seal::IntegrityCheck& check) {
  switch (check.Failed) {
    case seal::IntegrityCheck::Step::None: return;
    case seal::IntegrityCheck::Step::Open: unzub::RunError(check.Failure.Number, unzub::kAtOpen);
    case seal::IntegrityCheck::Step::Read: unzub::RunError(check.Failure.Number, unzub::kAtRead);
    case seal::IntegrityCheck::Step::Close: unzub::RunError(check.Failure.Number, unzub::kAtClose);
  }
}

}  // namespace

void RunProgram() {
  WriteBanner();

  const std::string program = host::cmdline::ParamStr(0);
  // A path in a line is shown in its own characters, read as a mask is; the
  // path itself is used as the host gave it.
  const std::string shownProgram = zub::cp437::FromHostText(program);
  const seal::IntegrityCheck check = seal::CheckIntegrity(program);
  ReportCheckFailure(check);
  if (!check.Sealed) {
    host::console::WriteLine(Text(shownProgram + " has been tampered with: its self-check failed."));
    unzub::Halt(1);
  }

  const std::string command = host::cmdline::ParamStr(1);
  const int count = host::cmdline::ParamCount();
  if (command == "-d") {
    if (count < 2 || count > 4) {
      WriteSyntax(shownProgram, " -d Archive [Mask] [Todir]");
      unzub::Halt(1);
    }
  } else if (command == "-l") {
    if (count < 2 || count > 3) {
      WriteSyntax(shownProgram, " -l Archive [Mask]");
      unzub::Halt(1);
    }
  } else {
    WriteUsage(shownProgram);
    unzub::Halt(1);
  }

  // Paths are used whole: a cut path could name another file or folder.
  const std::string archive = host::cmdline::ParamStr(2);
  if (!host::files::FileExists(archive)) {
    host::console::WriteLine(Text(zub::cp437::FromHostText(archive) + " doesn't exist"));
    unzub::Halt(1);
  }

  // A mask is typed in the host's characters and compared with code page 437
  // names; only the mask is cut, which cannot change what it selects (its
  // name and extension parts come from its first 79 characters).
  const std::string mask = Text(zub::cp437::FromUtf8(host::cmdline::ParamStr(3)));
  bool sound = false;
  if (command == "-d") {
    sound = unzub::ExtractArchive(archive, mask, host::cmdline::ParamStr(4));
  } else {
    sound = unzub::ListArchive(archive, mask);
  }
  unzub::Halt(sound ? 0 : 1);
}

}  // namespace unzub
