/*
 * Turns UTF-8 paths into the form the system takes and opens files by them. On Windows names pass
 * through Widen and Narrow; elsewhere the bytes go on unchanged. OpenStream builds on this: it
 * opens the file, checks the kind of the opened file where the use demands it, and hands back a
 * stream that the caller must close, or nullptr with the cause filled in.
 */
#include "system_path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qtx {

#ifdef _WIN32

namespace {

// Bytes that are no UTF-8 become U+FFFD, as in every conversion of Windows' own.
std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures, the second converts. Because the size is passed explicitly, the
  // length counts no terminator: the two UTF-8 bytes of "é" give a length of 1.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

}  // namespace

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
  return _wfopen(Widen(utf8Path).c_str(), Widen(mode).c_str());
}

std::filesystem::path PathFromUtf8(const std::string& utf8Path) { return Widen(utf8Path); }

std::string PathToUtf8(const std::filesystem::path& path) { return Narrow(path.native()); }

#else

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
  return std::fopen(utf8Path.c_str(), mode);
}

// The bytes as they are, also where they are no valid UTF-8: the system takes them so.
std::filesystem::path PathFromUtf8(const std::string& utf8Path) { return utf8Path; }

std::string PathToUtf8(const std::filesystem::path& path) { return path.native(); }

#endif

std::FILE* OpenStream(const std::string& utf8Path, StreamUse use, std::string& cause) {
  const bool writing = use == StreamUse::WriteFile;
  // Returns nullptr so that a failing branch can set the cause and leave in one statement.
  const auto failed = [&](const std::string& what) {
    cause = what;
    return nullptr;
  };
  const auto systemFailure = [&](const char* what, int error) {
    return failed(std::string(what) + ": " + std::generic_category().message(error));
  };
  const char* const cannot = writing ? "cannot write" : "cannot open";
#ifdef _WIN32
  // Windows has no FIFOs among its files; a named pipe has a name of its own, \\.\pipe\.
  errno = 0;
  std::FILE* const file = OpenFile(utf8Path, writing ? "wb" : "rb");
  if (file == nullptr) return systemFailure(cannot, errno);
  struct _stat64 status {};
  if (!writing && (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & S_IFMT) != S_IFREG)) {
    std::fclose(file);
    return failed("not a regular file");
  }
  return file;
#else
  struct stat status {};
  // Looked at before the open because a non-blocking open of a FIFO for writing fails when nobody
  // reads it, which would give a less telling cause.
  if (writing && stat(utf8Path.c_str(), &status) == 0 &&
      (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
    return failed("a FIFO or socket cannot hold a file");
  }
  // O_TRUNC is left out on purpose: an existing file keeps its contents until the checks below
  // have passed and ftruncate empties it.
  const int flags = (writing ? O_WRONLY | O_CREAT : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
  const int descriptor = ::open(utf8Path.c_str(), flags, 0666);
  if (descriptor < 0) return systemFailure(cannot, errno);
  const auto refuse = [&](const char* what) {
    ::close(descriptor);
    return failed(what);
  };
  if (fstat(descriptor, &status) != 0) {
    // Saved first, since close may change errno.
    const int error = errno;
    ::close(descriptor);
    return systemFailure(cannot, error);
  }
  // Asked again of the descriptor, as the path may have come to name another file since the stat
  // above.
  if (writing && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
    return refuse("a FIFO or socket cannot hold a file");
  }
  if (!writing && !S_ISREG(status.st_mode)) return refuse("not a regular file");
  // What is read or written from here on waits as a file's reads and writes do.
  const int statusFlags = fcntl(descriptor, F_GETFL);
  // The order matters: a regular file is emptied only once blocking mode is restored, so a failure
  // there leaves its contents alone. A device is not truncated.
  if (statusFlags < 0 || fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) != 0 ||
      (writing && S_ISREG(status.st_mode) && ftruncate(descriptor, 0) != 0)) {
    const int error = errno;
    ::close(descriptor);
    return systemFailure(cannot, error);
  }
  // From here the stream owns the descriptor, and fclose closes both. Unlike fopen, fdopen with
  // "wb" does not empty the file.
  std::FILE* const file = fdopen(descriptor, writing ? "wb" : "rb");
  if (file == nullptr) {
    const int error = errno;
    ::close(descriptor);
    return systemFailure(cannot, error);
  }
  return file;
#endif
}

}  // namespace qtx
