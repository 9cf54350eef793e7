/*
 * Replaces a file by writing a temporary beside it and renaming that over the target, so a reader
 * sees either the old content or the new. ReservedRoom separately holds disk space through an
 * unnamed file until released.
 */
#include "host/common/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace nerola::host {

namespace fs = std::filesystem;

namespace {

// Writes all of `content` to `fd`; false with errno set on a failure.
bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      // A write of zero bytes sets no errno, yet the caller builds its message from it.
      errno = ENOSPC;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

void ReplaceFile(const fs::path& file, std::string_view content) {
  // Hidden and named after the process, so that two writers of one folder
  // never share a temporary.
  fs::path temporary = file;
  temporary.replace_filename("." + file.filename().string() + ".tmp-" + std::to_string(::getpid()));
  const auto fail = [&](const char* what) {
    // Read first, because removing the temporary may change errno.
    const std::string reason = std::strerror(errno);
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw std::runtime_error(file.string() + ": " + what + ": " + reason);
  };
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot be written");
  if (!WriteAll(fd, content)) {
    const int error = errno;
    ::close(fd);
    // Restored for fail, since close may have overwritten it.
    errno = error;
    fail("cannot be written");
  }
  // close can report a write error that came late, so it is checked before the rename.
  if (::close(fd) != 0) fail("cannot be written");
  if (::rename(temporary.c_str(), file.c_str()) != 0) fail("cannot be renamed into place");
}

ReservedRoom::ReservedRoom(const fs::path& folder, long bytes) {
#ifdef O_TMPFILE
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  // On failure nothing stays held; construction never throws for lack of room.
  if (::posix_fallocate(fd_, 0, bytes) != 0) Release();
#else
  (void)folder;
  (void)bytes;
#endif
}

ReservedRoom::~ReservedRoom() { Release(); }

void ReservedRoom::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace nerola::host
