#include "system_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "failures.h"
#include "system_path.h"

#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace qtx {

namespace {

using Operation = FileFaultForTesting::Operation;

std::atomic<FileFaultForTesting*> activeFault{nullptr};

// The generic category gives the same words for an error number on every system.
std::string SystemMessage(int error) { return std::generic_category().message(error); }

#ifdef _WIN32
using FileStatus = struct _stat64;
int StatusOf(int descriptor, FileStatus& status) { return _fstat64(descriptor, &status); }
int StatusOfPath(const std::string& path, FileStatus& status) {
  return _wstat64(PathFromUtf8(path).c_str(), &status);
}
bool IsFifoOrSocket(const FileStatus&) { return false; }
#else
using FileStatus = struct stat;
int StatusOf(int descriptor, FileStatus& status) { return fstat(descriptor, &status); }
int StatusOfPath(const std::string& path, FileStatus& status) {
  return stat(path.c_str(), &status);
}
bool IsFifoOrSocket(const FileStatus& status) {
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}
#endif

bool IsRegular(const FileStatus& status) { return (status.st_mode & S_IFMT) == S_IFREG; }

// The system call itself, or the failure a test asked for in its place.
int Injected(const std::string& path, Operation operation) {
  const int error = FileFaultForTesting::ErrorFor(path, operation);
  if (error != 0) errno = error;
  return error;
}

}  // namespace

SystemFile::~SystemFile() {
  if (descriptor_ >= 0) {
#ifdef _WIN32
    _close(descriptor_);
#else
    ::close(descriptor_);
#endif
  }
}

void SystemFile::Fail(const std::string& what, int error) const {
  if (error == 0) throw UnexpectedFailure(path_ + ": " + what);
  throw UnexpectedFailure(path_ + ": " + what + ": " + SystemMessage(error));
}

void SystemFile::OpenForReading(const std::string& path) { Open(path, false); }

void SystemFile::OpenForWriting(const std::string& path) { Open(path, true); }

void SystemFile::Open(const std::string& path, bool forWriting) {
  if (descriptor_ >= 0) Fail("the file is already open", 0);
  path_ = path;
  const char* const cannot = forWriting ? "cannot create" : "cannot open";
  FileStatus status{};
  if (forWriting && StatusOfPath(path, status) == 0 && IsFifoOrSocket(status)) {
    Fail("a FIFO or socket cannot hold a matrix", 0);
  }

  errno = 0;
  if (Injected(path, Operation::Open) == 0) {
#ifdef _WIN32
    const int flags = (forWriting ? _O_WRONLY | _O_CREAT : _O_RDONLY) | _O_BINARY | _O_NOINHERIT;
    _doserrno = 0;
    _wsopen_s(&descriptor_, PathFromUtf8(path).c_str(), flags, _SH_DENYWR, _S_IREAD | _S_IWRITE);
#else
    // Without blocking: opening a FIFO would otherwise wait for its other end.
    const int flags = (forWriting ? O_WRONLY | O_CREAT : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
    descriptor_ = ::open(path.c_str(), flags, 0666);
#endif
  }
  if (descriptor_ < 0) {
    descriptor_ = -1;
#ifdef _WIN32
    // Windows refuses to open a folder as a file at all, as access denied; the failure is
    // told as other systems tell it.
    const int error = errno;
    if (error == EACCES && StatusOfPath(path, status) == 0 &&
        (status.st_mode & S_IFMT) == S_IFDIR) {
      if (!forWriting) Fail("not a regular file", 0);
      Fail(cannot, EISDIR);
    }
    // A matrix that another run or program holds open without sharing it: Windows' form of
    // the lock that other systems take.
    if (forWriting && error == EACCES &&
        (_doserrno == ERROR_SHARING_VIOLATION || _doserrno == ERROR_LOCK_VIOLATION)) {
      throw FileInUse(path_ + ": " + InUseCause);
    }
    errno = error;
#endif
    Fail(cannot, errno);
  }

  // A file refused after its open does not count as open.
  try {
    CheckOpened(forWriting);
  } catch (...) {
    const int descriptor = descriptor_;
    descriptor_ = -1;
#ifdef _WIN32
    _close(descriptor);
#else
    ::close(descriptor);
#endif
    throw;
  }
}

void SystemFile::CheckOpened(bool forWriting) {
  const char* const cannot = forWriting ? "cannot create" : "cannot open";
  FileStatus status{};
  if (StatusOf(descriptor_, status) != 0) Fail(cannot, errno);
  regular_ = IsRegular(status);
  if (!forWriting && !regular_) Fail("not a regular file", 0);
  if (forWriting && IsFifoOrSocket(status)) Fail("a FIFO or socket cannot hold a matrix", 0);
#ifndef _WIN32
  if (forWriting) {
    // A device such as /dev/null takes writes as it will; only a regular file is locked.
    if (regular_ && flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) throw FileInUse(path_ + ": " + InUseCause);
      Fail("cannot lock", errno);
    }
    // Writes to a device block as the device needs; reads of a scan never block.
    const int statusFlags = fcntl(descriptor_, F_GETFL);
    if (statusFlags < 0 || fcntl(descriptor_, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
      Fail(cannot, errno);
    }
  }
#endif
}

void SystemFile::Empty() {
  if (!regular_) return;
#ifdef _WIN32
  if (_chsize_s(descriptor_, 0) != 0) Fail("cannot empty", errno);
#else
  if (ftruncate(descriptor_, 0) != 0) Fail("cannot empty", errno);
#endif
}

namespace {

// One call of `call`, made again while it is interrupted; a fault that a test asked for
// takes the place of the call. Returns what the call returned, or -1 with errno set.
template <typename Call>
long Retried(const std::string& path, Operation operation, Call call) {
  for (;;) {
    errno = 0;
    const long result = Injected(path, operation) == 0 ? static_cast<long>(call()) : -1;
    if (result >= 0 || errno != EINTR) return result;
  }
}

#ifdef _WIN32
// `call` made with the file's position at `offset`, and the position put back after it, as
// pread and pwrite leave it; Windows' C runtime has neither. A file is read or written from
// one thread only, so seeking there and back is safe.
template <typename Call>
long AtOffset(int descriptor, std::uint64_t offset, Call call) {
  const __int64 position = _lseeki64(descriptor, 0, SEEK_CUR);
  if (position < 0 || _lseeki64(descriptor, static_cast<__int64>(offset), SEEK_SET) < 0) {
    return -1;
  }
  const long result = call();
  const int error = errno;
  _lseeki64(descriptor, position, SEEK_SET);
  errno = error;
  return result;
}
#endif

}  // namespace

std::size_t SystemFile::Read(char* buffer, std::size_t size) {
  const long read = Retried(path_, Operation::Read, [&] {
#ifdef _WIN32
    return _read(descriptor_, buffer, static_cast<unsigned>(size));
#else
    return ::read(descriptor_, buffer, size);
#endif
  });
  if (read < 0) Fail("cannot read", errno);
  return static_cast<std::size_t>(read);
}

void SystemFile::WriteAt(std::uint64_t offset, const char* data, std::size_t size) {
  while (size > 0) {
    const long written = Retried(path_, Operation::Write, [&]() -> long {
#ifdef _WIN32
      return AtOffset(descriptor_, offset,
                      [&] { return _write(descriptor_, data, static_cast<unsigned>(size)); });
#else
      return ::pwrite(descriptor_, data, size, static_cast<off_t>(offset));
#endif
    });
    if (written <= 0) Fail("cannot write", written == 0 ? ENOSPC : errno);
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
}

std::size_t SystemFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  const long read = Retried(path_, Operation::Read, [&]() -> long {
#ifdef _WIN32
    return AtOffset(descriptor_, offset,
                    [&] { return _read(descriptor_, buffer, static_cast<unsigned>(size)); });
#else
    return ::pread(descriptor_, buffer, size, static_cast<off_t>(offset));
#endif
  });
  if (read < 0) Fail("cannot read", errno);
  return static_cast<std::size_t>(read);
}

std::size_t SystemFile::FillAt(std::uint64_t offset, char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const std::size_t read = ReadAt(offset + filled, buffer + filled, size - filled);
    if (read == 0) break;
    filled += read;
  }
  return filled;
}

void SystemFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    const long written = Retried(path_, Operation::Write, [&] {
#ifdef _WIN32
      return _write(descriptor_, data, static_cast<unsigned>(size));
#else
      return ::write(descriptor_, data, size);
#endif
    });
    if (written <= 0) Fail("cannot write", written == 0 ? ENOSPC : errno);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

FileIdentity SystemFile::Identity() const {
#ifdef _WIN32
  // The C library's status of a file on Windows has no file number and whole seconds only;
  // the system's own has both, where the file system keeps them.
  BY_HANDLE_FILE_INFORMATION information{};
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor_));
  if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &information)) {
    const auto join = [](DWORD high, DWORD low) {
      return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    // 100-nanosecond steps since 1601.
    const std::uint64_t modified =
        join(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime);
    FileIdentity identity;
    identity.Device = information.dwVolumeSerialNumber;
    identity.Inode = join(information.nFileIndexHigh, information.nFileIndexLow);
    identity.Size = join(information.nFileSizeHigh, information.nFileSizeLow);
    identity.ModifiedSeconds = static_cast<std::int64_t>(modified / 10'000'000);
    identity.ModifiedNanoseconds = static_cast<std::int64_t>(modified % 10'000'000 * 100);
    identity.Links = information.nNumberOfLinks;
    // The change time, where the file system keeps one (NTFS does), in the same steps.
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
      const auto changed = static_cast<std::uint64_t>(basic.ChangeTime.QuadPart);
      identity.ChangedSeconds = static_cast<std::int64_t>(changed / 10'000'000);
      identity.ChangedNanoseconds = static_cast<std::int64_t>(changed % 10'000'000 * 100);
    }
    return identity;
  }
#endif
  FileStatus status{};
  if (StatusOf(descriptor_, status) != 0) Fail("cannot examine", errno);
  FileIdentity identity;
  identity.Device = static_cast<std::uint64_t>(status.st_dev);
  identity.Inode = static_cast<std::uint64_t>(status.st_ino);
  identity.Size = static_cast<std::uint64_t>(status.st_size);
#ifdef _WIN32
  identity.ModifiedSeconds = static_cast<std::int64_t>(status.st_mtime);
#else
  identity.ModifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  identity.ModifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  identity.ChangedSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec);
  identity.ChangedNanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
  identity.Links = static_cast<std::uint64_t>(status.st_nlink);
#endif
  return identity;
}

void SystemFile::Close() {
  if (descriptor_ < 0) return;
  const int descriptor = descriptor_;
  descriptor_ = -1;
  errno = 0;
  int result = -1;
  if (Injected(path_, Operation::Close) == 0) {
#ifdef _WIN32
    result = _close(descriptor);
#else
    result = ::close(descriptor);
#endif
  } else {
    // The descriptor goes all the same, as it does when the system's close fails.
#ifdef _WIN32
    _close(descriptor);
#else
    ::close(descriptor);
#endif
  }
  // An interrupted close has released the descriptor on this system; what was written
  // went to the system before it, and retrying could close another file's descriptor.
  if (result != 0 && errno != EINTR) Fail("cannot close", errno);
}

FileFaultForTesting::FileFaultForTesting(std::string path, Operation operation, int nth, int error)
    : path_(std::move(path)), operation_(operation), nth_(nth), error_(error) {
  activeFault.store(this);
}

FileFaultForTesting::~FileFaultForTesting() { activeFault.store(nullptr); }

int FileFaultForTesting::ErrorFor(const std::string& path, Operation operation) {
  FileFaultForTesting* const fault = activeFault.load(std::memory_order_relaxed);
  if (fault == nullptr || fault->operation_ != operation || fault->path_ != path) return 0;
  ++fault->calls_;
  return fault->nth_ == 0 || fault->calls_ == fault->nth_ ? fault->error_ : 0;
}

}  // namespace qtx
