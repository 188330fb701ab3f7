// The zub._zub extension: the archive, its entries, decoding into memory or
// a stream, testing and extracting, over the format library. The zipfile-
// shaped API around it is zub/__init__.py.
#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "archive.h"
#include "extract.h"
#include "stream.h"
#include "writing.h"
#include "zub/dos_time.h"
#include "zub/names.h"
#include "zub/verdict.h"

namespace py = pybind11;

namespace {

// The twelve items are read by position, so their order is a contract with the Python side. The
// name goes out twice, as text decoded by NameToUtf8 and as the header's raw bytes. The date also
// goes out twice, as six numbers or None and as the packed value, so a date that fails Valid() can
// still be looked at.
py::tuple EntryTuple(const zubpy::Entry& e) {
  const zub::EntryHeader& h = e.Header;
  const zub::DosDateTime t = zub::DosDateTime::Unpack(h.DateTime);
  py::object dateTime = py::none();
  if (t.Valid()) dateTime = py::make_tuple(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
  return py::make_tuple(py::str(zub::NameToUtf8(h.Name)), py::bytes(h.Name), h.OriginalSize, h.CompressedSize,
                        h.Method, h.Crc, dateTime, h.DateTime, h.Attributes, h.Key, e.HeaderOffset, e.DataOffset);
}

// The views point at string literals, so they outlive the call. The switch has no default, which
// lets a compiler that warns about unhandled enumerators point out a new Outcome; the return after
// it serves only a value outside the enum.
std::string_view OutcomeWord(zubpy::Outcome o) {
  switch (o) {
    case zubpy::Outcome::Written: return "written";
    case zubpy::Outcome::BadName: return "bad name";
    case zubpy::Outcome::IsArchive: return "is the archive";
    case zubpy::Outcome::Exists: return "exists";
    case zubpy::Outcome::UnknownMethod: return "unknown method";
  }
  return "unknown method";
}

}  // namespace

PYBIND11_MODULE(_zub, m) {
  m.doc() = "ZUB archives: the extension under the zub module";
  // The exception type is stored before the classes are registered, because RaiseBadZubFile and
  // the module attribute share this one object.
  zubpy::BadZubFileType() = py::reinterpret_borrow<py::object>(
      PyErr_NewExceptionWithDoc("zub.BadZubFile", "The data is no archive, or an entry or header is damaged.",
                                PyExc_Exception, nullptr));
  m.attr("BadZubFile") = zubpy::BadZubFileType();
  m.attr("__version__") = ZUB_VERSION;

  // The holder is a shared_ptr because EntryStream takes one too: a stream keeps its archive alive
  // after Python has dropped its own reference.
  py::class_<zubpy::Archive, std::shared_ptr<zubpy::Archive>>(m, "Archive")
      .def_static("open_path", &zubpy::Archive::OpenPath, py::arg("path"),
                  "Opens and walks the archive at a path given as host bytes.")
      .def_static("open_object", &zubpy::Archive::OpenObject, py::arg("file"),
                  "Opens and walks the archive read through a binary file object.")
      .def_static("identify",
                  [](py::object file) -> std::string {
                    switch (zubpy::Archive::Identify(std::move(file))) {
                      case zub::Recognition::Archive: return "archive";
                      case zub::Recognition::PossiblyDamaged: return "possibly-damaged";
                      case zub::Recognition::NotArchive: return "not-archive";
                    }
                    return "not-archive";
                  },
                  py::arg("file"), "What a file is by its headers alone, as zubtool identify says.")
      .def("entries",
           [](const zubpy::Archive& a) {
             // The list is built anew at each call, in the order of Entries(), so a position in it
             // is the index that decode, extract, test and EntryStream take.
             py::list out;
             for (const zubpy::Entry& e : a.Entries()) out.append(EntryTuple(e));
             return out;
           })
      .def("problems", &zubpy::Archive::Problems,
           "What each entry's header shows to be wrong, as zubtool list's problems.")
      .def_property_readonly("damage",
                             [](const zubpy::Archive& a) -> py::object {
                               if (!a.EndedBy()) return py::none();
                               return py::make_tuple(a.EndedBy()->Offset, a.EndedBy()->Reason);
                             })
      .def("decode",
           [](zubpy::Archive& a, std::size_t index, bool keepBytes) {
             // Both branches give a pair of bytes and verdict word. A damaged entry is therefore
             // told by its word, and raising for it is left to the caller.
             if (keepBytes) {
               auto [bytes, judged] = a.Read(index);
               return py::make_tuple(std::move(bytes), std::string(zub::VerdictWord(judged)));
             }
             const zubpy::Decoded d = a.Decode(index, false);
             return py::make_tuple(py::bytes(), std::string(zub::VerdictWord(d.Judged)));
           },
           py::arg("index"), py::arg("keep_bytes"))
      .def("extract",
           [](zubpy::Archive& a, const std::vector<std::size_t>& indices, const std::string& folder,
              bool overwrite, std::optional<unsigned> workers) {
             // Checked before any output is touched, so workers=0 raises ValueError with nothing
             // written. Leaving workers out means 1, while None means one per usable processor;
             // ExtractEntries then caps the number at 16, so None on 32 processors runs 16
             // threads.
             const unsigned threads = zubpy::Workers(workers);
             py::list out;
             // The rows come in the order of the indices. When ExtractEntries raises, no row
             // reaches the caller, though files finished before the failure stay. The path goes
             // out as bytes because it is in the host's encoding, and it is empty for a bad name.
             for (const zubpy::Extracted& x : zubpy::ExtractEntries(a, indices, folder, overwrite, threads)) {
               out.append(py::make_tuple(x.Index, std::string(OutcomeWord(x.What)),
                                         std::string(zub::VerdictWord(x.Judged)), py::bytes(x.Path)));
             }
             return out;
           },
           py::arg("indices"), py::arg("folder"), py::arg("overwrite"), py::arg("workers") = 1)
      .def("test",
           [](zubpy::Archive& a, const std::vector<std::size_t>& indices, std::optional<unsigned> workers) {
             // Here the cap is the number of entries asked for: 8 workers for 3 indices become 3
             // threads.
             const unsigned threads = zubpy::Workers(workers);
             py::list out;
             for (const zub::Verdict v : zubpy::TestEntries(a, indices, threads)) {
               out.append(std::string(zub::VerdictWord(v)));
             }
             return out;
           },
           py::arg("indices"), py::arg("workers"));

  m.def(
      "make_entry",
      [](py::bytes name, py::buffer data, int method, int key, std::uint32_t dosDateTime, int attributes,
         std::int64_t startOffset) {
        // The buffer_info holds the caller's buffer until the lambda returns, so the view below
        // stays valid while MakeEntry reads it without the GIL.
        const py::buffer_info info = data.request();
        const std::string_view bytes(static_cast<const char*>(info.ptr), static_cast<std::size_t>(info.size));
        // Copied while the GIL is still held, since reading a Python bytes object needs it.
        const std::string entryName = name;
        zubpy::NewEntryBytes made;
        {
          // The inner scope ends before any Python object or exception is made, which takes the
          // GIL back; the result is declared outside so that it survives the scope.
          py::gil_scoped_release unlocked;
          made = zubpy::MakeEntry(entryName, bytes, method, static_cast<std::uint8_t>(key), dosDateTime,
                                  static_cast<std::uint16_t>(attributes), startOffset);
        }
        // A non-empty Error is the sign of failure. A size that is too large has a message of its
        // own; other errors are put down to the name.
        if (!made.Error.empty()) {
          if (made.TooLarge) throw py::value_error(made.Error);
          throw py::value_error("the entry name " + entryName + " cannot be written: " + made.Error);
        }
        return py::bytes(made.Bytes);
      },
      py::arg("name"), py::arg("data"), py::arg("method"), py::arg("key"), py::arg("dos_datetime"),
      py::arg("attributes"), py::arg("start_offset"),
      "The header and data of a new entry, or ValueError for a name or size that cannot be.");
  m.def(
      "entry_name",
      [](const std::string& text) {
        std::string name;
        std::string why;
        // EntryName fills the name on success and the reason on failure. The result is returned as
        // bytes, since it is in the archive's code page and not UTF-8.
        if (!zubpy::EntryName(text, name, why)) {
          throw py::value_error("the name " + text + " is no 8.3 entry name: " + why);
        }
        return py::bytes(name);
      },
      py::arg("text"), "The entry name for a name given as text: code page 437, a-z upper case, checked.");

  // An index past the last entry raises IndexError on construction, from the vector's at(). A
  // negative size reads to the end. With keep false, the read that reaches the end of a damaged
  // entry raises BadZubFile, once per stream, in place of returning its bytes; with keep true the
  // bytes are returned.
  py::class_<zubpy::EntryStream>(m, "EntryStream")
      .def(py::init<std::shared_ptr<zubpy::Archive>, std::size_t>(), py::arg("archive"), py::arg("index"))
      .def("read", &zubpy::EntryStream::Read, py::arg("size"), py::arg("keep"))
      .def("close", &zubpy::EntryStream::Close)
      .def_property_readonly("closed", &zubpy::EntryStream::Closed)
      .def_property_readonly("position", &zubpy::EntryStream::Position);
}
