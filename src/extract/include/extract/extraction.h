// One extraction: the entries of one archive (zubtool: one archive of its
// list; the Python module: one call) written as files into one destination,
// by the rules unzub -d, zubtool extract and the Python module share.
//
// - The destination is opened once: every file goes into that directory,
//   whatever happens to its path meanwhile.
// - The archive being read is never written, by whichever of its names an
//   output name reaches it: it is known by its open file.
// - A file is always a new file. What stood at its name is never opened for
//   writing: it is replaced in one step once the new file is complete, or
//   kept byte for byte when the new one is not; a link there is replaced,
//   never followed; a directory there is never moved.
// - Once a file stands at its name nothing writes it again: a reader that
//   holds it keeps its bytes.
// - The run's own earlier file of a name (an archive that holds one name
//   many times), still as the extraction left it, is swapped with the new
//   file in one step and removed: the name holds a whole file at every
//   moment without the cost of a rename over a file of the user's. (A file
//   LookAtToCreate made is not known as the run's own: the next file of its
//   name is renamed over it.)
// - Something that appears at a name between the look and the moment the
//   file would take its place counts as something that stood there.
//
// An Extraction is used by one thread, or by several at once for outputs
// of different names through the forms of LookAt and Create that take the
// look from the caller (the list of its own outputs is shared under a
// lock); two of them may run at once in different threads, also into the
// same folder (each then keeps its own list of its own outputs, and sees
// the other's files as files that stood there before it). Nothing here changes process-wide state: the umask is
// read once, when the object is made, and no signal disposition is set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "host/failure.h"
#include "host/files.h"
#include "zub/decoder.h"
#include "zub/entry.h"
#include "zub/entry_header.h"
#include "zub/progress.h"
#include "zub/io.h"

namespace extract {

// What a file not complete (a failed read or write, a signal, a failure
// report) leaves at a name where nothing stood.
enum class Rule {
  // The bytes written so far, at the name: the file is made there
  // exclusively (unzub -d).
  Faithful,
  // Nothing: a file reaches its name only complete (zubtool extract, the
  // Python module).
  Whole,
};

// What stands at an output name in the destination.
enum class Target {
  Free,       // nothing
  Exists,     // a file, link, directory or anything else, not the archive
  IsArchive,  // the archive being read
};

// What became of a creation.
struct Created {
  host::Failure Failure;  // why the file could not be made (5: no place for a file there, ...)
  // Something stands at the name after all (it came after the look): no
  // file was made. Taken as if the look had seen it.
  bool Exists = false;
  [[nodiscard]] bool Ok() const { return Failure.Ok() && !Exists; }
};

// What became of a finished file.
struct Finished {
  host::Failure Failure;
  // The failure is a refusal to put the file at its name (a rename the
  // host refused): the new file is gone and what stood there stays.
  bool Refused = false;
  // A file that was to take a free name found it taken (Rule::Whole, not
  // replacing): the new file is gone and that stays.
  bool Exists = false;
  // The failure is one of writing out the file's last bytes (else, when not
  // Refused, of closing it): the file is given up as not complete.
  bool WriteFailed = false;
  [[nodiscard]] bool Ok() const { return Failure.Ok() && !Exists; }
};

class Extraction {
 public:
  explicit Extraction(Rule rule);
  ~Extraction();
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;

  // Opens the destination (the empty path: the current directory). False,
  // with errno set by the host where it can tell, when it names no
  // directory that can be entered.
  [[nodiscard]] bool Open(std::string_view folder);
  // Takes a directory the caller opened; it is closed with the extraction.
  void Adopt(host::files::Directory directory);
  [[nodiscard]] host::files::Directory Destination() const { return destination_; }

  // The archive being read, by its open file or, where there is none, by
  // the mark of the file its path names.
  void KnowArchive(host::files::File archive);
  void KnowArchive(const host::files::FileMark& archive) { archive_ = archive; }

  // Looks at the output name (host bytes, one component). The look is kept
  // for the creation that follows it.
  [[nodiscard]] Target LookAt(std::string_view name);

  // The same for a name whose file is to be made next by the faithful rule
  // (unzub -d): unless the run itself put a file at that name lately, the
  // file is first created there exclusively, with no look before it, and
  // the name is looked at only where that creation finds something standing
  // there (or fails otherwise: the creation is then left to Create, which
  // meets the same failure). Free means the file is made: the Create that
  // follows for the name hands it over. Under the whole-file rule, and for
  // a name of the run's own recent outputs, this is LookAt. A file made here
  // is not known as the run's own afterwards (the host is asked one call
  // less for it): a later entry of its name renames its file over it, as
  // over anyone's, and only from that one on is each swapped with the last.
  [[nodiscard]] Target LookAtToCreate(std::string_view name);

  // Creates the output file for `name`, by the latest look at it. Where
  // something stands there it is replaced only when `replace` says so:
  // otherwise the result says it exists (a caller asks first, so that is
  // something that came after its look). With `replace` something that
  // came after the look is replaced as well, and Exists is never returned.
  [[nodiscard]] Created Create(std::string_view name, bool replace, host::files::File& output);

  // The same with the look in the caller's hands, for threads that share
  // the extraction: each thread keeps the look it took of its own name.
  [[nodiscard]] Target LookAt(std::string_view name, host::files::Look& look) const;
  [[nodiscard]] Created Create(std::string_view name, bool replace, host::files::File& output,
                               const host::files::Look& seen);

  // Decodes or copies the entry into the open output; `observer`, when
  // given, sees every byte after the file has taken it (a hash).
  [[nodiscard]] static zub::EntryResult Write(host::files::File output, zub::Source& archive, std::int64_t dataOffset,
                                              const zub::EntryHeader& header, zub::Lzw13Decoder& decoder,
                                              zub::Progress& progress, zub::StoredCheck stored,
                                              zub::Sink* observer = nullptr);

  // Gives the complete output the entry's time and attributes (failures to
  // set them are passed over), closes it and puts it at its name.
  [[nodiscard]] Finished Finish(host::files::File& output, const zub::EntryHeader& header);
  // Gives up an output that is not complete (see Rule).
  void Abandon(host::files::File& output);

  // Closes the destination. The outputs must be finished or abandoned.
  void Close();

 private:
  [[nodiscard]] bool IsOwnOutput(const host::files::FileMark& mark) const;
  [[nodiscard]] bool IsOwnOutputName(std::string_view name) const;
  void NoteOwnOutput(const host::files::FileMark& mark, const std::string& name);
  void ForgetOwnOutput(const host::files::FileMark& mark);
  // Gives up a file LookAtToCreate made that no Create took (it stays at
  // its name as made, empty, as any file the faithful rule gives up).
  void DropClaim();

  Rule rule_;
  host::files::Creator creator_;
  host::files::Directory destination_;
  host::files::FileMark archive_;
  // The latest look, for the creation that follows it.
  std::string lookName_;
  host::files::Look look_;
  bool lookKept_ = false;
  // The files this extraction put at their names most recently, each as
  // it was once complete: a later entry of the same name finds its own
  // output, still as it left it. A few suffice for the names an archive
  // repeats; one that fell out of the list is replaced as any other file.
  static constexpr std::size_t kOwnOutputs = 16;
  std::array<host::files::FileMark, kOwnOutputs> own_{};
  // Their names, which LookAtToCreate looks at first.
  std::array<std::string, kOwnOutputs> ownNames_{};
  std::size_t ownNext_ = 0;
  mutable std::mutex ownLock_;  // own_ and ownNext_, for threads that share the extraction
  // The file LookAtToCreate made for the next Create, and its name.
  bool claimed_ = false;
  std::string claimName_;
  host::files::File claim_;
  // The name of the latest output Create made, for Finish.
  std::string outputName_;
};

}  // namespace extract
