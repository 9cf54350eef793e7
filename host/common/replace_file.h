// Whole files or none: a file is written beside its place under a temporary
// name and renamed over it only once every byte is on the file system, so a
// reader sees the old file or the new one, never half of one. A failure (a
// full disk) removes the temporary and throws std::runtime_error naming the
// file and the system's reason.
#ifndef NEROLA_HOST_COMMON_REPLACE_FILE_H
#define NEROLA_HOST_COMMON_REPLACE_FILE_H

#include <filesystem>
#include <span>
#include <string_view>

namespace nerola::host {

void ReplaceFile(const std::filesystem::path& file, std::string_view content);
// The same of content given in pieces, written as they are (a large page
// need not be gathered into one string first).
void ReplaceFile(const std::filesystem::path& file, std::span<const std::string_view> pieces);

// Room kept free in a folder for a file still to come (the summary at the end
// of a run), so that a disk the run fills still takes it: an unnamed file of
// `bytes` held while the object lives, given back by Release(). Where the file
// system offers no unnamed files or no room, nothing is kept.
class ReservedRoom {
 public:
  ReservedRoom(const std::filesystem::path& folder, long bytes);
  ~ReservedRoom();
  ReservedRoom(const ReservedRoom&) = delete;
  ReservedRoom& operator=(const ReservedRoom&) = delete;
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_COMMON_REPLACE_FILE_H
