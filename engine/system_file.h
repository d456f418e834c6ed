#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qtx {

// What identifies the contents of a file: the same file (device and inode) at the same size,
// modification time and change time. A scan replaced (a rename over it) or rewritten (an
// editor saving in place) between or during the passes of a run no longer has the identity
// it had. The modification time can be put back by whoever wrote the file (rsync -t does);
// the change time, which every write and every change of the times moves, cannot.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Size = 0;
  std::int64_t ModifiedSeconds = 0;
  std::int64_t ModifiedNanoseconds = 0;
  std::int64_t ChangedSeconds = 0;
  std::int64_t ChangedNanoseconds = 0;
  std::uint64_t Links = 0;  // names the file has; 0 where the system does not tell

  // A link made or removed moves the change time too, and leaves the contents as they were:
  // a scan renamed over has lost its name, which the next pass finds as another file.
  bool operator==(const FileIdentity& other) const {
    return Device == other.Device && Inode == other.Inode && Size == other.Size &&
           ModifiedSeconds == other.ModifiedSeconds &&
           ModifiedNanoseconds == other.ModifiedNanoseconds &&
           (Links != other.Links || (ChangedSeconds == other.ChangedSeconds &&
                                     ChangedNanoseconds == other.ChangedNanoseconds));
  }
};

// One open file of a run. Every system call on a run's files goes through this type, so that
// each failure carries the path and what the system said, and so that tests can make any of
// them fail (FileFaultForTesting). Owns its descriptor, cannot be copied, closes once.
class SystemFile {
 public:
  SystemFile() = default;
  ~SystemFile();
  SystemFile(const SystemFile&) = delete;
  SystemFile& operator=(const SystemFile&) = delete;

  // Opens a regular file for reading. Opened without blocking and checked on the open
  // descriptor, so that a FIFO or a device is refused without the open itself blocking and
  // without a race between the check and the open. Reads stay non-blocking: a regular file
  // that would block (as some files of /proc do) fails instead of hanging the run.
  void OpenForReading(const std::string& path);
  // Opens a matrix for writing, creating it if need be, and takes an advisory lock on it so
  // that two runs never write one matrix at once; it is not emptied until Empty. A FIFO or a
  // socket is refused: it cannot be emptied and written again in the next pass. On Windows
  // every file of a run is opened denying others the right to write it, which is the lock,
  // and which also keeps a scan from being rewritten while a pass reads it.
  void OpenForWriting(const std::string& path);
  // Empties a file opened for writing (a device such as /dev/null has nothing to empty).
  void Empty();

  bool IsOpen() const { return descriptor_ >= 0; }
  const std::string& Path() const { return path_; }

  // Reads up to `size` bytes; 0 at the end of the file. An interrupted read is retried.
  std::size_t Read(char* buffer, std::size_t size);
  // Reads up to `size` bytes from `offset` on, without moving the position of Read.
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size);
  // Reads `size` bytes from `offset` on, as ReadAt does, fewer only where the file ends.
  std::size_t FillAt(std::uint64_t offset, char* buffer, std::size_t size);
  // Writes all `size` bytes. An interrupted write is retried.
  void Write(const char* data, std::size_t size);
  // Writes all `size` bytes from `offset` on, without moving the position of Write.
  void WriteAt(std::uint64_t offset, const char* data, std::size_t size);
  // The file's identity now, as the open descriptor sees it.
  FileIdentity Identity() const;
  // Closes the file once; a failure to close is reported all the same, once.
  void Close();

 private:
  [[noreturn]] void Fail(const std::string& what, int error) const;
  void Open(const std::string& path, bool forWriting);
  void CheckOpened(bool forWriting);

  int descriptor_ = -1;
  bool regular_ = false;
  std::string path_;
};

// A failure of a matrix that another run holds locked, told apart from the others because it
// must leave every matrix of the run untouched. On Windows any program may hold a file so.
#ifdef _WIN32
inline constexpr char InUseCause[] = "in use by another run or program";
#else
inline constexpr char InUseCause[] = "in use by another run";
#endif

// Makes the `nth` (from 1) call of `operation` on the file at `path` fail with `error`, for
// as long as the object lives; an `nth` of 0 makes every such call fail. One at a time.
class FileFaultForTesting {
 public:
  enum class Operation { Open, Read, Write, Close };
  FileFaultForTesting(std::string path, Operation operation, int nth, int error);
  ~FileFaultForTesting();
  FileFaultForTesting(const FileFaultForTesting&) = delete;
  FileFaultForTesting& operator=(const FileFaultForTesting&) = delete;

  // Whether this call fails, and with which error (0: it does not).
  static int ErrorFor(const std::string& path, Operation operation);

 private:
  std::string path_;
  Operation operation_;
  int nth_;
  int error_;
  int calls_ = 0;
};

}  // namespace qtx
