#include "host/common/replace_file.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace nerola::host {

namespace fs = std::filesystem;

namespace {

// Pieces handed to one system call at most (the system's own limit is larger).
constexpr std::size_t kPiecesPerWrite = 512;

// Writes all of `pieces` to `fd`, in order; false with errno set on a
// failure.
bool WriteAll(int fd, std::span<const std::string_view> pieces) {
  iovec vectors[kPiecesPerWrite];
  std::size_t next = 0;       // the first piece not wholly written
  std::size_t next_done = 0;  // bytes of it already written
  while (next < pieces.size()) {
    int count = 0;
    for (std::size_t i = next; i < pieces.size() && count < static_cast<int>(kPiecesPerWrite);
         ++i) {
      const std::string_view piece = i == next ? pieces[i].substr(next_done) : pieces[i];
      if (piece.empty()) continue;
      // The system only reads the pieces.
      vectors[count++] = {const_cast<char*>(piece.data()), piece.size()};
    }
    if (count == 0) break;
    const ssize_t n = ::writev(fd, vectors, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    // Past what went in: whole pieces, then part of one.
    auto left = static_cast<std::size_t>(n);
    while (next < pieces.size() && left >= pieces[next].size() - next_done) {
      left -= pieces[next].size() - next_done;
      next_done = 0;
      ++next;
    }
    next_done += left;
  }
  return true;
}

}  // namespace

void ReplaceFile(const fs::path& file, std::string_view content) {
  ReplaceFile(file, std::span(&content, 1));
}

void ReplaceFile(const fs::path& file, std::span<const std::string_view> pieces) {
  // Hidden and named after the process, so that two writers of one folder
  // never share a temporary.
  fs::path temporary = file;
  temporary.replace_filename("." + file.filename().string() + ".tmp-" + std::to_string(::getpid()));
  const auto fail = [&](const char* what) {
    const std::string reason = std::strerror(errno);
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw std::runtime_error(file.string() + ": " + what + ": " + reason);
  };
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot be written");
  if (!WriteAll(fd, pieces)) {
    const int error = errno;
    ::close(fd);
    errno = error;
    fail("cannot be written");
  }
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
