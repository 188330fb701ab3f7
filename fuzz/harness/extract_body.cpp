// Extraction of a whole archive into a fresh folder of a sandbox: nothing is
// created, changed or followed outside that folder, the archive never
// changes (also where the destination holds another name of it), the
// program ends by itself with a status it documents, no temporary file is
// left, and no row says "done" for an entry whose data is damaged.
#include <array>
#include <algorithm>

#include "zub/mask.h"
#include "common.h"
#include "support/reference_lzw13.h"
#include "unzub/extract.h"
#include "harness.h"
#include "host/console.h"
#include "unzub/cells.h"

namespace fuzzharness {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 8> kMasks = {"*.*", "", "*", "*.TXT", "?????.*", "a*.?", "..\\*.*", "*."};
constexpr std::string_view kVictim = "outside the destination";
// A hard link to the archive in the destination, under a name an entry may
// have.
constexpr std::string_view kArchiveLink = "A.ZUB";
constexpr int kScreenRows = 255;
// Entries up to this size are judged by the reference decoder.
constexpr std::int32_t kReferenceSizeCap = 8 << 20;

// The row prefix the extraction writes for an entry.
std::string RowPrefix(const ModelEntry& e) {
  std::string prefix = unzub::NameCell(e.Name);
  prefix += unzub::kSeparator;
  prefix += unzub::CrcCell(e.Crc);
  prefix += unzub::kSeparator;
  prefix += unzub::MethodCell(e.Method);
  prefix += unzub::RatioText(e.OriginalSize, e.CompressedSize);
  prefix += unzub::kSeparator;
  prefix += unzub::DateText(e.DateTime);
  prefix += unzub::kSeparator;
  return prefix;
}

// The status word of a row: what follows the prefix, without the blanks and
// bar cells that may stand behind it.
std::string StatusOf(const std::string& row, std::size_t prefixSize) {
  std::string status = row.substr(std::min(prefixSize, row.size()));
  while (!status.empty() && (status.back() == ' ' || static_cast<unsigned char>(status.back()) == 0xB1))
    status.pop_back();
  return status;
}

// Whether the entry's data is whole: a stored entry has all its bytes, an
// LZW13 entry's stream decodes (by the tests' reference decoder) soundly to
// the stored CRC-16 and size. Nothing when that would take too long (an
// output of more than 8 MiB, which only the tests look at).
std::optional<bool> EntryIsSound(Input archive, const ModelEntry& e) {
  const std::int64_t data = e.Offset + 34;
  if (e.Method == 0) {
    return e.CompressedSize == e.OriginalSize &&
           (e.OriginalSize <= 0 || data + e.OriginalSize <= static_cast<std::int64_t>(archive.size()));
  }
  if (e.Method != 1) return false;
  if (e.OriginalSize > kReferenceSizeCap) return std::nullopt;
  const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(data), archive.size());
  const Bytes stream(archive.begin() + static_cast<std::ptrdiff_t>(at), archive.end());
  const zubtest::ReferenceDecode d = zubtest::ReferenceDecodeLzw13(stream, 0, 13, e.OriginalSize, e.Key);
  return !d.Damaged && d.Count == e.OriginalSize && d.Crc == e.Crc;
}

std::vector<std::string> WithoutFolder(const std::vector<std::string>& tree, const std::string& folder) {
  std::vector<std::string> kept;
  for (const std::string& line : tree) {
    if (line.rfind(folder + "/", 0) == 0 || line.rfind(folder + " ", 0) == 0) continue;
    kept.push_back(line);
  }
  return kept;
}

std::string CheckDestinationFolder(const fs::path& out, const ModelWalk& walk) {
  std::set<std::string> allowed = {"LINK.TXT", "RO.TXT", "DIR", std::string(kArchiveLink)};
  for (const ModelEntry& e : walk.Entries) allowed.insert(unzub::HostFileName(e.Name));
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(out, ec)) {
    const std::string name = item.path().filename().string();
    if (allowed.count(name) == 0) return "the destination holds " + name + ", which no entry names";
    const fs::file_type kind = KindOf(item.path());
    if (name == "DIR") {
      if (kind != fs::file_type::directory || !fs::is_empty(item.path(), ec)) return "the folder DIR was changed";
    } else if (name == kArchiveLink) {
      if (!fs::equivalent(item.path(), out.parent_path() / "archive.zub", ec)) {
        return std::string(kArchiveLink) + ", another name of the archive, was replaced";
      }
    } else if (name == "LINK.TXT") {
      if (kind != fs::file_type::symlink && kind != fs::file_type::regular)
        return "LINK.TXT is neither the link nor a file";
    } else if (kind != fs::file_type::regular) {
      return "the destination holds " + name + ", which is not a plain file";
    }
  }
  return {};
}

std::string CheckRows(Input archive, const ModelWalk& walk, std::string_view mask) {
  const std::string heading = host::console::ScreenRow(1);
  if (heading.rfind("Filename", 0) != 0) return {};  // the screen scrolled: rows cannot be told apart
  int row = 3;
  for (const ModelEntry& e : walk.Entries) {
    if (!unzub::IsValidEntryName(e.Name) || !zub::Mask::Compile(mask).Selects(e.Name)) continue;
    if (row > kScreenRows - 6) return {};
    const std::string text = host::console::ScreenRow(row++);
    const std::string prefix = RowPrefix(e);
    // A progress bar that ran past the row (an entry that gave far more
    // bytes than its size) may have written over later rows.
    if (text.rfind(prefix, 0) != 0) return {};
    const std::string status = StatusOf(text, prefix.size());
    const std::optional<bool> sound = EntryIsSound(archive, e);
    // An unknown method's row says so, also at the archive's own name.
    const bool isArchive = (e.Method == 0 || e.Method == 1) && unzub::HostFileName(e.Name) == kArchiveLink;
    if (isArchive != (status == "is the archive")) {
      return "the row of the entry at offset " + std::to_string(e.Offset) + " ends in \"" + status + "\"";
    }
    if (isArchive) continue;
    if (status == "done") {
      if (sound == false) return "the damaged entry at offset " + std::to_string(e.Offset) + " is reported done";
    } else if (status == "CRC error" || status == "damaged data" || status == "data incomplete") {
      if (sound == true) return "the sound entry at offset " + std::to_string(e.Offset) + " is reported " + status;
    } else if (status != "skipped" && status != "unknown method") {
      return "the row of the entry at offset " + std::to_string(e.Offset) + " ends in \"" + status + "\"";
    }
  }
  return {};
}

}  // namespace

std::string RunExtract(Input input) {
  if (input.empty()) return {};
  const std::string_view mask = kMasks[input[0] & 7];
  const std::size_t keyCount = std::min<std::size_t>(input[0] >> 3, input.size() - 1);
  const std::string keys(reinterpret_cast<const char*>(input.data() + 1), keyCount);
  const Input archive = input.subspan(1 + keyCount);

  Sandbox box;
  const fs::path& root = box.Path();
  const fs::path out = root / "out";
  const fs::path cwd = root / "cwd";
  fs::create_directories(out / "DIR");
  fs::create_directories(cwd);
  WriteBytes(root / "archive.zub", archive.data(), archive.size());
  WriteBytes(root / "victim", reinterpret_cast<const std::uint8_t*>(kVictim.data()), kVictim.size());
  fs::create_symlink("../victim", out / "LINK.TXT");
  WriteBytes(out / "RO.TXT", reinterpret_cast<const std::uint8_t*>("ro"), 2);
  fs::permissions(out / "RO.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_hard_link(root / "archive.zub", out / kArchiveLink);
  const std::vector<std::string> outside = WithoutFolder(TreeSnapshot(root), "out");

  const fs::path previous = fs::current_path();
  fs::current_path(cwd);
  host::console::UseMemoryScreen(80, 25);  // the console's own descriptors are made once
  const std::set<int> fds = OpenDescriptors();
  host::console::UseMemoryScreen(80, kScreenRows, keys);
  const std::string destination = out.string();
  const std::optional<int> status = RunGuarded([&] {
    static_cast<void>(unzub::ExtractArchive((root / "archive.zub").string(), mask, destination));
  });
  const std::string output = host::console::TakeOutput();
  const int leaked = CloseNewDescriptors(fds);
  std::error_code ec;
  const fs::path after = fs::current_path(ec);
  fs::current_path(previous);

  if (std::string fault = ControlByteFault(output); !fault.empty()) return fault;
  if (after != cwd) return "the extraction left another current folder";
  if (!fs::is_empty(cwd, ec)) return "the extraction wrote into the current folder";
  if (const std::vector<std::string> now = WithoutFolder(TreeSnapshot(root), "out"); now != outside) {
    std::string fault = "the extraction changed something outside its destination:";
    for (const std::string& line : now)
      if (std::find(outside.begin(), outside.end(), line) == outside.end()) fault += " now [" + line + "]";
    for (const std::string& line : outside)
      if (std::find(now.begin(), now.end(), line) == now.end()) fault += " was [" + line + "]";
    return fault;
  }

  const ModelWalk walk = WalkModel(archive.data(), archive.size());
  if (std::string fault = CheckDestinationFolder(out, walk); !fault.empty()) return fault;
  if (archive.size() < 3) {
    if (status != 100) return "an archive under 3 bytes must end with runtime error 100";
    return {};
  }
  if (status) {
    // Replacing the read-only RO.TXT or the folder DIR is refused (5).
    if (*status != 5) return "the extraction ended the program with status " + std::to_string(*status);
    return {};
  }
  if (leaked != 0) return "the extraction left " + std::to_string(leaked) + " file(s) open";
  // Selected entries whose names cannot be written are counted in one line.
  std::int64_t passedOver = 0;
  for (const ModelEntry& e : walk.Entries) {
    if (!unzub::IsValidEntryName(e.Name) && zub::Mask::Compile(mask).Selects(e.Name)) ++passedOver;
  }
  const bool hasLine = output.find(unzub::PassedOverLine(passedOver)) != std::string::npos;
  if (passedOver != 0 && !hasLine) return "no line counts the " + std::to_string(passedOver) + " names passed over";
  if (passedOver == 0 && output.find(" passed over: ") != std::string::npos) return "a passed-over line without cause";
  return CheckRows(archive, walk, mask);
}

}  // namespace fuzzharness
