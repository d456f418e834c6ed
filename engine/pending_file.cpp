#include "pending_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "failures.h"
#include "system_path.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qtx {

namespace {

// The temporary names a signal handler removes: a fixed table of C strings, since a handler
// may neither lock nor allocate. A name is taken out of its slot before it is freed; a name
// that a handler may be reading (handling set) is never freed, as the process is ending.
// A process with more temporary files at once than the table holds leaves the others to
// the failure paths, which remove them too unless the process is killed.
constexpr int Slots = 4096;
std::atomic<char*> slots[Slots];
std::atomic<bool> handling{false};

int Register(const std::string& name) {
#ifdef _WIN32
  (void)name;
  return -1;
#else
  char* copy = strdup(name.c_str());
  if (copy == nullptr) return -1;
  for (int slot = 0; slot < Slots; ++slot) {
    char* empty = nullptr;
    if (slots[slot].compare_exchange_strong(empty, copy)) return slot;
  }
  std::free(copy);
  return -1;
#endif
}

void Unregister(int slot) {
  if (slot < 0) return;
  char* name = slots[slot].exchange(nullptr);
  if (!handling.load()) std::free(name);
}

#ifndef _WIN32
// What handled each signal before this table's handler: a module loaded into a program has
// a table of its own, and each table's handler goes on to the one it replaced, so that every
// table of the process is emptied before the signal ends it.
struct sigaction previousTerm {}, previousHangUp {};

extern "C" void RemovePendingFilesAndEnd(int signal) {
  handling.store(true);
  for (std::atomic<char*>& slot : slots) {
    if (const char* name = slot.load()) ::unlink(name);
  }
  const struct sigaction& previous = signal == SIGTERM ? previousTerm : previousHangUp;
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
      previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}
#endif

// Makes `path` as a new, empty file. Returns 0, or the errno of the failure: EEXIST where
// something of that name is there already, a link included.
int MakeNewFile(const std::filesystem::path& path) {
#ifdef _WIN32
  const int descriptor =
      _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return errno;
  _close(descriptor);
#else
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return errno;
  ::close(descriptor);
#endif
  return 0;
}

}  // namespace

PendingFile::PendingFile(std::string path) : path_(std::move(path)) {}

PendingFile::~PendingFile() { Remove(); }

void PendingFile::Fail(const std::string& reason) const {
  throw UnexpectedFailure(path_ + ": cannot write: " + reason);
}

const std::string& PendingFile::TemporaryPath() {
  if (!temporaryPath_.empty()) return temporaryPath_;
  constexpr int Candidates = 100;
  for (int candidate = 0; candidate < Candidates; ++candidate) {
    std::string temporary = path_ + ".part";
    if (candidate > 0) temporary.append("-").append(std::to_string(candidate));
    // Registered before it exists, so that no moment is left in which a signal would leave it.
    const int slot = Register(temporary);
    const int error = MakeNewFile(PathFromUtf8(temporary));
#ifndef _WIN32
    // A signal being handled on another thread may have looked at the table before the file
    // was there: the process is ending, and leaves it too.
    if (error == 0 && handling.load()) ::unlink(temporary.c_str());
#endif
    if (error == 0) {
      temporaryPath_ = std::move(temporary);
      slot_ = slot;
      return temporaryPath_;
    }
    Unregister(slot);
    if (error != EEXIST) Fail(std::strerror(error));
  }
  Fail("no name for a temporary file is free beside it");
}

void PendingFile::Remove() {
  if (temporaryPath_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(PathFromUtf8(temporaryPath_), ignored);
  Unregister(slot_);
  slot_ = -1;
  temporaryPath_.clear();
}

std::string PendingFile::AsCauseOfTheFile(const std::string& cause) const {
  if (temporaryPath_.empty()) return cause;
  const std::string named = temporaryPath_ + ": ";
  return cause.rfind(named, 0) == 0 ? path_ + ": " + cause.substr(named.size()) : cause;
}

void PendingFile::Publish() {
  std::error_code error;
  std::filesystem::rename(PathFromUtf8(TemporaryPath()), PathFromUtf8(path_), error);
  if (error) {
    Remove();
    Fail(error.message());
  }
  Unregister(slot_);
  slot_ = -1;
  temporaryPath_.clear();
}

void RemovePendingFilesOnSignals(bool onlyWhereDefault) {
#ifdef _WIN32
  (void)onlyWhereDefault;
#else
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  for (const int signal : {SIGTERM, SIGHUP}) {
    struct sigaction& previous = signal == SIGTERM ? previousTerm : previousHangUp;
    if (sigaction(signal, nullptr, &previous) != 0) continue;
    // A signal the process was started ignoring (nohup's SIGHUP) stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    if (onlyWhereDefault && previous.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = RemovePendingFilesAndEnd;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
#endif
}

}  // namespace qtx
