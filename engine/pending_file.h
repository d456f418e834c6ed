#pragma once

// A file written under a temporary name beside its own and renamed over it once complete, so
// that a failed, cancelled or killed run never leaves half a file under the file's name and
// never changes an earlier file of that name.

#include <string>

namespace qtx {

class PendingFile {
 public:
  explicit PendingFile(std::string path);
  // Removes the temporary file, if one is left.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& Path() const { return path_; }

  // The temporary file, made new and empty on first use: the file's name with .part added,
  // or with .part-1, .part-2... where a file of that name is there already, so that no file
  // this object did not make (a scan the run reads among them) is ever written, renamed or
  // removed as its temporary file. A failure is an UnexpectedFailure, "PATH: cannot write:
  // REASON".
  const std::string& TemporaryPath();
  bool HasTemporary() const { return !temporaryPath_.empty(); }
  // Renames the temporary file over the file; on failure removes it and fails as above.
  void Publish();
  // Removes the temporary file, if one was made and not yet published.
  void Remove();
  // A failure's cause told as this file's, the one the user asked for: a cause that names
  // the temporary file ("NAME.part: cannot write: ...") names the file instead.
  std::string AsCauseOfTheFile(const std::string& cause) const;

 private:
  [[noreturn]] void Fail(const std::string& reason) const;

  std::string path_;
  std::string temporaryPath_;
  int slot_ = -1;  // where the signal handler finds the temporary name
};

// From here on SIGTERM and SIGHUP remove the temporary files of every PendingFile of this
// copy of the engine before they go on to the handler they found (that of a program that
// loaded this copy in a module) or, where there was none, end the process as they would
// have. Once a copy. `onlyWhereDefault`: leave a signal alone that has a handler of
// another's already (a host that embeds the engine, as Python may). On Windows, which has
// neither signal, nothing.
void RemovePendingFilesOnSignals(bool onlyWhereDefault = false);

}  // namespace qtx
