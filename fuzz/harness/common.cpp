/*
 * Gives the fuzz bodies a controlled place to run the program and independent answers to judge it
 * by. A body notes the open descriptors, runs the program through RunGuarded, which turns an exit
 * into an exception and then a status, and hands the noted set to CloseNewDescriptors. Sandboxes
 * are numbered folders under one scratch root, and TreeSnapshot turns a folder into sorted text to
 * compare before and after. WalkModel parses archive headers straight from the bytes. RunGuarded
 * clears the exit hook when it ends, so calls to it must not be nested.
 */
#include "common.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <array>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "unzub/process.h"
#include "host/files.h"

namespace fuzzharness {

namespace fs = std::filesystem;

namespace {

// Carries the status from the exit hook up to RunGuarded. It does not derive from std::exception,
// so handlers for that type on the way let it pass.
struct ExitCalled {
  int Status;
};

[[noreturn]] void ThrowExit(int status) { throw ExitCalled{status}; }

// The process's scratch folder: $UNZUB_FUZZ_TMP or the temporary folder,
// plus a name of this process's own.
const fs::path& ScratchRoot() {
  static const fs::path root = [] {
    const char* base = std::getenv("UNZUB_FUZZ_TMP");
    fs::path dir = base != nullptr && *base != '\0' ? fs::path(base) : fs::temp_directory_path();
    std::random_device rd;
    dir /= "unzub-fuzz-" + std::to_string(rd()) + std::to_string(rd());
    fs::create_directories(dir);
    return dir;
  }();
  return root;
}

}  // namespace

std::optional<int> RunGuarded(const std::function<void()>& body) {
  unzub::SetExitHook(ThrowExit);
  std::optional<int> status;
  try {
    body();
  } catch (const ExitCalled& e) {
    status = e.Status;
  }
  unzub::SetExitHook(nullptr);
  return status;
}

// On Windows the set is empty, so CloseNewDescriptors finds nothing to close there and returns 0.
std::set<int> OpenDescriptors() {
  std::set<int> fds;
#if !defined(_WIN32)
  // /dev/fd lists this process's descriptors on Linux, macOS and the BSDs;
  // the listing's own descriptor is among them while it runs, and closed
  // when the check below asks for each.
  std::set<int> listed;
  {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator("/dev/fd", ec)) {
      try {
        listed.insert(std::stoi(item.path().filename().string()));
      } catch (...) {
      }
    }
  }
  for (const int fd : listed) {
    if (::fcntl(fd, F_GETFD) != -1) fds.insert(fd);
  }
#endif
  return fds;
}

// Compares descriptor numbers alone: with 0, 1 and 2 noted before and 0, 1, 2 and 5 open now, 5 is
// closed and 1 returned.
int CloseNewDescriptors(const std::set<int>& before) {
  int closed = 0;
  for (const int fd : OpenDescriptors()) {
    if (before.count(fd) != 0) continue;
    host::files::File file{fd};
    static_cast<void>(host::files::TryClose(file));
    ++closed;
  }
  return closed;
}

Sandbox::Sandbox() {
  static std::atomic<unsigned long> counter{0};
  path_ = ScratchRoot() / ("s" + std::to_string(counter++));
  std::error_code ec;
  fs::remove_all(path_, ec);
  fs::create_directories(path_);
}

Sandbox::~Sandbox() {
  std::error_code ec;
  for (const auto& item : fs::recursive_directory_iterator(path_, ec)) {
    std::error_code ignored;
    // Permissions are widened first, since a folder without write permission would keep its
    // contents from being removed. Links are passed over because fs::permissions follows them and
    // would change the target, perhaps outside the sandbox.
    if (!item.is_symlink(ignored)) fs::permissions(item.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ec);
}

void WriteBytes(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::file_type KindOf(const fs::path& path) {
#if defined(_WIN32)
  std::error_code ec;
  return fs::symlink_status(path, ec).type();
#else
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? fs::file_type::not_found : fs::file_type::unknown;
  if (S_ISLNK(st.st_mode)) return fs::file_type::symlink;
  if (S_ISDIR(st.st_mode)) return fs::file_type::directory;
  if (S_ISREG(st.st_mode)) return fs::file_type::regular;
  return fs::file_type::unknown;
#endif
}

std::vector<std::string> TreeSnapshot(const fs::path& root) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    std::ostringstream line;
    line << p.lexically_relative(root).string() << ' ';
    std::error_code e2;
    const fs::file_type kind = KindOf(p);
    if (kind == fs::file_type::symlink) {
      line << "link " << fs::read_symlink(p, e2).string();
    } else if (kind == fs::file_type::directory) {
      line << "dir";
    } else if (kind == fs::file_type::regular) {
      const Bytes b = ReadBytes(p);
      line << "file " << b.size() << ' ' << Crc16(b.data(), b.size());
    } else {
      line << "other";
    }
    lines.push_back(line.str());
  }
  // Directory order is unspecified; sorting lets two snapshots be compared line by line.
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::uint16_t Crc16(const std::uint8_t* data, std::size_t size) {
  // A table of the bit-by-bit CRC of each byte value, made once.
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
      // For v = 1 this starts as 0x0100, seven shifts take it to 0x8000, and the eighth drops the
      // top bit and leaves 0x8005 in t[1].
      auto crc = static_cast<std::uint16_t>(v << 8);
      for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x8005)
                                  : static_cast<std::uint16_t>(crc << 1);
      t[v] = crc;
    }
    return t;
  }();
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < size; ++i)
    crc = static_cast<std::uint16_t>(table[((crc >> 8) ^ data[i]) & 0xFF] ^ (crc << 8));
  return crc;
}

std::string ControlByteFault(std::string_view output) {
  for (std::size_t i = 0; i < output.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up are not taken for negative values below 0x20 where char
    // is signed.
    const auto b = static_cast<unsigned char>(output[i]);
    if (b < 0x20 && b != '\n') {
      return "console output holds byte " + std::to_string(b) + " at " + std::to_string(i);
    }
  }
  return {};
}

// A header takes 34 bytes, with the name length at byte 21 and the name in bytes 22 to 33; the
// data follows, then the next header. With 10 bytes of data, the entry at offset 0 leads to a
// header at 44.
ModelWalk WalkModel(const std::uint8_t* data, std::size_t size) {
  ModelWalk walk;
  std::int64_t offset = 0;
  auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
           static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
  };
  // Fewer than 34 bytes left end the walk without damage, so empty input gives an empty, undamaged
  // walk. The same check covers the header reads below, up to byte 33.
  while (offset >= 0 && static_cast<std::uint64_t>(offset) + 34 <= size) {
    const auto at = static_cast<std::size_t>(offset);
    ModelEntry e;
    e.Offset = offset;
    e.Method = data[at + 3];
    e.OriginalSize = static_cast<std::int32_t>(le32(at + 4));
    e.CompressedSize = static_cast<std::int32_t>(le32(at + 8));
    e.Key = data[at + 12];
    e.DateTime = le32(at + 15);
    e.Crc = static_cast<std::uint16_t>(data[at + 19] | data[at + 20] << 8);
    const std::uint8_t length = data[at + 21];
    // The data must start at a signed 32-bit offset (even without data).
    if (length > 12 || e.CompressedSize < 0 || offset + 34 > 0x7FFFFFFF) {
      walk.Damaged = true;
      break;
    }
    e.Name.assign(reinterpret_cast<const char*>(data + at + 22), length);
    walk.Entries.push_back(e);
    // Data that would end past the largest offset: the entry is visited,
    // and the walk ends after it.
    if (offset + 34 + std::int64_t{e.CompressedSize} - 1 > 0x7FFFFFFF) {
      // At offset 0, 2147483614 bytes of data end exactly at the limit and pass; one more marks
      // damage.
      walk.Damaged = true;
      break;
    }
    // CompressedSize is not negative here, so each round moves on by at least 34 bytes and the
    // loop ends.
    offset += 34 + std::int64_t{e.CompressedSize};
  }
  return walk;
}

}  // namespace fuzzharness
