#include "file_plan.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "system_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace qtx {

namespace {

namespace fs = std::filesystem;

// As many symbolic links as the system itself follows in one path before it gives up.
constexpr int MostLinksFollowed = 40;

#ifdef _WIN32
// The volume and file number of what the path names, following links, or nothing.
std::optional<std::string> IdentityOf(const fs::path& path) {
  // Opened for no access at all, so that nothing about the file changes and no share mode
  // refuses it; a folder needs the backup flag to be opened at all.
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  CloseHandle(handle);
  if (!known) return std::nullopt;
  return std::to_string(information.dwVolumeSerialNumber) + ":" +
         std::to_string(information.nFileIndexHigh) + ":" +
         std::to_string(information.nFileIndexLow);
}

// Windows' names are the same whatever their case.
std::string NameKey(const fs::path& name) {
  std::wstring key = name.native();
  CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return PathToUtf8(key);
}
#else
std::optional<std::string> IdentityOf(const fs::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

std::string NameKey(const fs::path& name) { return name.native(); }
#endif

// Where creating the file at `path` would put it: a dangling symbolic link followed to its
// target, as opening it for writing follows it.
fs::path PlaceToCreate(fs::path path) {
  std::error_code error;
  for (int followed = 0; followed < MostLinksFollowed; ++followed) {
    if (!fs::is_symlink(fs::symlink_status(path, error))) break;
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

}  // namespace

std::string FileKeyOf(const std::string& typed) {
  const fs::path path = PathFromUtf8(typed);
  if (std::optional<std::string> identity = IdentityOf(path)) return "file " + *identity;
  std::error_code error;
  const fs::path place = PlaceToCreate(fs::absolute(path, error).lexically_normal());
  if (!error && place.has_filename()) {
    fs::path folder = place.parent_path();
    if (std::optional<std::string> identity = IdentityOf(folder)) {
      return "new " + NameKey(place.filename()) + " in " + *identity;
    }
  }
  // Nowhere that a file could be created: only the same spelling is the same file.
  return "nowhere " + NameKey(error ? path : place);
}

std::optional<FileClash> FindClash(const std::vector<PlannedFile>& files, ClashScope scope) {
  // The entries of each file so far; a file is rarely named more than twice.
  std::map<std::string, std::vector<std::size_t>> entriesOf;
  for (std::size_t later = 0; later < files.size(); ++later) {
    std::vector<std::size_t>& entries = entriesOf[FileKeyOf(files[later].Path)];
    for (const std::size_t earlier : entries) {
      // A file that is only ever read may be named any number of times.
      const bool written =
          files[later].Use == FileUse::Written || files[earlier].Use == FileUse::Written;
      const bool counted = scope == ClashScope::AnyTwo || files[earlier].Run != files[later].Run;
      if (written && counted) return FileClash{earlier, later};
    }
    entries.push_back(later);
  }
  return std::nullopt;
}

}  // namespace qtx
