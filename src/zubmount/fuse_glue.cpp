// zubmount's whole contact with FUSE: the command line (FUSE's own option
// parser, with zubmount's options added), the high-level operations over
// MountTree, and the mount: made, served by one thread (the tree takes one
// call at a time anyway) until it is unmounted (fusermount3 -u) or SIGTERM,
// SIGINT or SIGHUP ends it, which unmounts it cleanly.
// macFUSE and WinFsp offer the same high-level calls: a port is this file.
#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "zubmount/mount_tree.h"

namespace {

zubmount::MountTree* tree = nullptr;
bool foreground = false;

void FillStat(const zubmount::Attributes& a, struct stat& st) {
  st = {};
  st.st_mode = static_cast<mode_t>((a.Directory ? S_IFDIR : S_IFREG) | a.Mode);
  st.st_nlink = a.Directory ? 2 : 1;
  st.st_size = static_cast<off_t>(a.Size);
  st.st_blocks = static_cast<blkcnt_t>((a.Size + 511) / 512);
  st.st_mtim.tv_sec = static_cast<time_t>(a.Seconds);
  st.st_atim = st.st_mtim;
  st.st_ctim = st.st_mtim;
  st.st_uid = fuse_get_context()->uid;
  st.st_gid = fuse_get_context()->gid;
}

void* Init(fuse_conn_info* connection, fuse_config* config) {
  // Reads in pieces of up to 1 MiB (the kernel's read-ahead asks for as many
  // pages as the largest request allows): fewer trips for a file read
  // through.
  connection->max_write = 1u << 20;
  connection->max_readahead = 1u << 20;
  // The tree never changes while mounted: the kernel may keep what it saw.
  config->kernel_cache = 1;
  config->entry_timeout = 60;
  config->attr_timeout = 60;
  config->negative_timeout = 60;
  // A damaged entry's recovered bytes may be more or fewer than its header
  // says, which is known only once it is decoded: its reads go past the
  // kernel's idea of the size then.
  if (tree->Options().Recover) config->direct_io = 1;
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  zubmount::Attributes a;
  if (const int r = tree->GetAttr(path, a); r != 0) return r;
  FillStat(a, *st);
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  std::vector<zubmount::Listed> listed;
  if (const int r = tree->List(path, listed); r != 0) return r;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const zubmount::Listed& l : listed) {
    struct stat st;
    FillStat(l.Attr, st);
    if (fill(buffer, l.Name.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  bool empty = false;
  if (const int r = tree->OpenFile(path, empty); r != 0) return r;
  // The kernel reads nothing of a file whose size is 0: its reads come here
  // all the same, so that a damaged one fails as any other does.
  if (empty) {
    fi->direct_io = 1;
  } else {
    fi->keep_cache = 1;
  }
  return 0;
}

int Read(const char* path, char* buffer, std::size_t size, off_t offset, fuse_file_info*) {
  std::int64_t got = 0;
  std::string log;
  const int r = tree->Read(path, offset, {reinterpret_cast<std::uint8_t*>(buffer), size}, got, log);
  if (!log.empty() && foreground) fuse_log(FUSE_LOG_ERR, "zubmount: %s\n", log.c_str());
  return r != 0 ? r : static_cast<int>(got);
}

int Reply(const std::string& value, char* out, std::size_t size) {
  if (size == 0) return static_cast<int>(value.size());
  if (value.size() > size) return -ERANGE;
  std::memcpy(out, value.data(), value.size());
  return static_cast<int>(value.size());
}

int GetXattr(const char* path, const char* name, char* out, std::size_t size) {
  std::string value;
  if (const int r = tree->GetXattr(path, name, value); r != 0) return r;
  return Reply(value, out, size);
}

int ListXattr(const char* path, char* out, std::size_t size) {
  std::vector<std::string> names;
  if (const int r = tree->ListXattr(path, names); r != 0) return r;
  std::string all;
  for (const std::string& n : names) all += n + '\0';
  return Reply(all, out, size);
}

struct Settings {
  char* Source = nullptr;
  std::size_t CacheMiB = 128;
  std::size_t CheckpointMiB = 4;
  int Recover = 0;
  int Scan = 0;
  int Help = 0;
  int Version = 0;
};

#define ZUBMOUNT_OPT(t, p) {t, offsetof(Settings, p), 1}
const fuse_opt kOptions[] = {
    ZUBMOUNT_OPT("cache_size=%zu", CacheMiB), ZUBMOUNT_OPT("checkpoint_every=%zu", CheckpointMiB),
    ZUBMOUNT_OPT("recover", Recover),         ZUBMOUNT_OPT("--scan", Scan),
    ZUBMOUNT_OPT("-h", Help),                 ZUBMOUNT_OPT("--help", Help),
    ZUBMOUNT_OPT("-V", Version),              ZUBMOUNT_OPT("--version", Version),
    FUSE_OPT_END};

int TakeArgument(void* data, const char* arg, int key, fuse_args*) {
  auto& settings = *static_cast<Settings*>(data);
  if (key == FUSE_OPT_KEY_NONOPT && settings.Source == nullptr) {
    settings.Source = strdup(arg);
    return 0;
  }
  return 1;
}

const char* const kUsage =
    "usage: zubmount ARCHIVE|FOLDER MOUNTPOINT [options]\n"
    "Shows a ZUB archive, or a folder of archives, as folders, read-only.\n"
    "\n"
    "  -f                     stay in the foreground (log lines on standard error)\n"
    "  -o recover             give a damaged entry's decoded bytes instead of EIO\n"
    "  -o cache_size=MIB      decoded data and checkpoints kept, at most (128)\n"
    "  -o checkpoint_every=MIB  a decoder checkpoint every MIB of output (4)\n"
    "  --scan                 go on after a damaged header at the next plausible one\n"
    "  -o allow_other         let other users see the mount\n"
    "  -h, --help             this help and FUSE's options\n"
    "  -V, --version          the version\n"
    "Unmount with: fusermount3 -u MOUNTPOINT\n";

}  // namespace

int main(int argc, char** argv) {
  fuse_args args = FUSE_ARGS_INIT(argc, argv);
  Settings settings;
  if (fuse_opt_parse(&args, &settings, kOptions, TakeArgument) != 0) return 2;
  if (settings.Help != 0) {
    std::fputs(kUsage, stdout);
    std::fputs("\nFUSE's options:\n", stdout);
    std::fflush(stdout);
    fuse_cmdline_help();
    fuse_lib_help(&args);
    fuse_opt_free_args(&args);
    return 0;
  }
  if (settings.Version != 0) {
    std::printf("zubmount %s (FUSE %s)\n", ZUBMOUNT_VERSION, fuse_pkgversion());
    fuse_opt_free_args(&args);
    return 0;
  }
  if (settings.Source == nullptr) {
    std::fputs("zubmount: no archive or folder given\n", stderr);
    std::fputs(kUsage, stderr);
    fuse_opt_free_args(&args);
    return 2;
  }
  if (settings.CheckpointMiB == 0 || settings.CacheMiB < 4 * settings.CheckpointMiB) {
    std::fputs("zubmount: cache_size must be at least 4 times checkpoint_every (and that at least 1)\n", stderr);
    fuse_opt_free_args(&args);
    return 2;
  }
  zubmount::MountOptions options;
  options.Scan = settings.Scan != 0;
  options.Recover = settings.Recover != 0;
  options.CacheBytes = settings.CacheMiB << 20;
  options.CheckpointEvery = static_cast<std::int64_t>(settings.CheckpointMiB) << 20;
  const mode_t mask = ::umask(022);
  ::umask(mask);
  options.Umask = static_cast<std::uint32_t>(mask);

  // A daemon leaves the working folder: the root is taken by its full path.
  std::error_code ec;
  const std::string root = std::filesystem::absolute(settings.Source, ec).lexically_normal().string();
  auto mounted = std::make_unique<zubmount::MountTree>(options);
  std::string problem;
  if (ec || !mounted->Open(root, problem)) {
    std::fprintf(stderr, "zubmount: %s: %s\n", settings.Source, ec ? ec.message().c_str() : problem.c_str());
    fuse_opt_free_args(&args);
    return 1;
  }
  tree = mounted.get();
  // Read-only, whatever else is asked: a write gives EROFS.
  fuse_opt_add_arg(&args, "-oro,nosuid,nodev,default_permissions,fsname=zubmount,subtype=zub");

  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.read = Read;
  ops.getxattr = GetXattr;
  ops.listxattr = ListXattr;
  fuse_cmdline_opts cmdline{};
  if (fuse_parse_cmdline(&args, &cmdline) != 0 || cmdline.mountpoint == nullptr) {
    if (cmdline.mountpoint == nullptr) std::fputs("zubmount: no mount point given\n", stderr);
    fuse_opt_free_args(&args);
    return 2;
  }
  foreground = cmdline.foreground != 0;
  int status = 1;
  fuse* session = fuse_new(&args, &ops, sizeof ops, nullptr);
  if (session != nullptr) {
    if (fuse_mount(session, cmdline.mountpoint) == 0) {
      if (fuse_daemonize(cmdline.foreground) == 0 && fuse_set_signal_handlers(fuse_get_session(session)) == 0) {
        // 0: unmounted; above 0: ended by a signal, which unmounts too.
        status = fuse_loop(session) >= 0 ? 0 : 1;
        fuse_remove_signal_handlers(fuse_get_session(session));
      }
      fuse_unmount(session);
    }
    fuse_destroy(session);
  }
  free(cmdline.mountpoint);
  fuse_opt_free_args(&args);
  free(settings.Source);
  return status;
}
