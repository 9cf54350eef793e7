// A small file system of its own for the tests of a full disk: a tmpfs of a
// given size mounted on a scratch folder, in a mount namespace private to the
// test process (and the programs it starts), so that it disappears with the
// process. Where the system allows no mount (no root, no user namespaces) the
// caller skips with the reason.
#ifndef NEROLA_TESTS_HOST_SMALL_DISK_H
#define NEROLA_TESTS_HOST_SMALL_DISK_H

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace nerola::testing {

namespace small_disk_detail {

inline bool WriteProcFile(const char* file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// Root gets a mount namespace of its own; anyone else a user namespace in
// which the test is root, mapped to its own user.
inline std::optional<std::string> EnterPrivateMounts() {
  static std::optional<std::optional<std::string>> entered;
  if (entered) return *entered;
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) {
      return *(entered = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno));
    }
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return *(entered =
                   std::string("unshare(CLONE_NEWUSER | CLONE_NEWNS): ") + std::strerror(errno));
    }
    WriteProcFile("/proc/self/setgroups", "deny");
    if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return *(entered = std::string("cannot map the user into its namespace"));
    }
  }
  // Mounts made here must not reach the system's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return *(entered = std::string("making / private: ") + std::strerror(errno));
  }
  return *(entered = std::optional<std::string>());
}

}  // namespace small_disk_detail

// Mounts a tmpfs of `bytes` on `dir` (made if missing); returns why not.
inline std::optional<std::string> MountSmallDisk(const std::filesystem::path& dir, long bytes) {
  if (auto why = small_disk_detail::EnterPrivateMounts()) return why;
  std::filesystem::create_directories(dir);
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return std::string("mount -t tmpfs: ") + std::strerror(errno);
  }
  return std::nullopt;
}

// Fills the file system of `dir` with `dir`/filler up to `left` bytes free.
inline void FillDiskUpTo(const std::filesystem::path& dir, long left) {
  struct statvfs fs {};
  ::statvfs(dir.c_str(), &fs);
  const long free_bytes = static_cast<long>(fs.f_bavail * fs.f_frsize);
  const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0 && free_bytes > left) ::posix_fallocate(fd, 0, free_bytes - left);
  if (fd >= 0) ::close(fd);
}

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_HOST_SMALL_DISK_H
