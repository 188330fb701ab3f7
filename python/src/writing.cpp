/*
 * Builds one entry's bytes in memory and converts and checks entry names. EntryName yields the
 * code page 437 form that MakeEntry takes, both apply the same host name rule, and both report
 * failure as text.
 */
#include "writing.h"

#include <span>

#include "host/paths.h"
#include "zub/dos_name.h"
#include "zub/writer.h"

namespace zubpy {

NewEntryBytes MakeEntry(std::string_view name, std::string_view data, int method, std::uint8_t key,
                        std::uint32_t dosDateTime, std::uint16_t attributes, std::int64_t startOffset) {
  NewEntryBytes made;
  zub::MemorySink sink;
  zub::Writer writer(sink, startOffset, host::paths::HostAcceptsName);
  zub::NewEntry entry;
  entry.Name = std::string(name);
  entry.DateTime = dosDateTime;
  entry.Attributes = attributes;
  entry.Key = key;
  // Any value other than 0 or 1 selects Auto, so 7 acts like -1 and is not refused.
  entry.How = method == 0 ? zub::Method::Stored : method == 1 ? zub::Method::Lzw13 : zub::Method::Auto;
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  const zub::WriteResult w = writer.Add(entry, bytes);
  if (!w.Ok()) {
    made.Error = w.Error == zub::WriteError::BadName ? std::string(zub::NameProblemText(w.Name))
                                                     : std::string(zub::WriteErrorText(w.Error));
    // Either size failure sets the flag, so callers can tell them from a bad name without parsing
    // Error; Bytes stays empty.
    made.TooLarge = w.Error == zub::WriteError::TooLarge || w.Error == zub::WriteError::ArchiveFull;
    return made;
  }
  made.Bytes.assign(reinterpret_cast<const char*>(sink.Bytes().data()), sink.Bytes().size());
  return made;
}

bool EntryName(std::string_view utf8, std::string& name, std::string& why) {
  if (!zub::DosNameFromUtf8(utf8, name)) {
    why = "a character code page 437 lacks";
    return false;
  }
  // The check runs on the converted bytes, so on failure here `name` is already overwritten.
  const zub::NameProblem problem = zub::CheckDosName(name, host::paths::HostAcceptsName);
  if (problem != zub::NameProblem::None) {
    why = std::string(zub::NameProblemText(problem));
    return false;
  }
  return true;
}

}  // namespace zubpy
