#include "cli_system.h"

#include <algorithm>
#include <atomic>
#include <csignal>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

namespace qtx::cli {

namespace {

// Set from the signal handler: only a lock-free atomic may be touched there.
std::atomic<bool> interruptRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

#ifndef _WIN32
extern "C" void NoteInterrupt(int) { interruptRequested.store(true); }
#else
// Called on a thread of its own for each Ctrl-C or Ctrl-Break at the console. The first asks
// the runs to stop; the next goes on to the default handler, which ends the program at once.
// A program started with Ctrl-C ignored (its parent's choice, inherited) is not called for it.
BOOL WINAPI NoteConsoleInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  return interruptRequested.exchange(true) ? FALSE : TRUE;
}
#endif

}  // namespace

void OpenMissingStandardDescriptors() {
#ifndef _WIN32
  // open() takes the lowest free descriptor, which is the one just found closed, since
  // every lower one is open by then.
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) == -1) open("/dev/null", O_RDWR);
  }
#endif
}

void IgnoreWriteSignals() {
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void CatchInterrupt() {
#ifndef _WIN32
  struct sigaction action {};
  if (sigaction(SIGINT, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) return;
  action = {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  // Back to the default on delivery: a second Ctrl-C ends the program at once.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
#else
  SetConsoleCtrlHandler(NoteConsoleInterrupt, TRUE);
#endif
}

bool InterruptRequested() { return interruptRequested.load(); }

bool StandardErrorIsTerminal() {
#ifndef _WIN32
  return isatty(STDERR_FILENO) == 1;
#else
  // Only a console has a console mode; the C library's _isatty also takes the NUL device.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#endif
}

std::size_t TerminalColumns() {
#ifndef _WIN32
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#else
  CONSOLE_SCREEN_BUFFER_INFO console{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &console)) {
    const int columns = console.srWindow.Right - console.srWindow.Left + 1;
    if (columns > 0) return static_cast<std::size_t>(columns);
  }
#endif
  return 80;
}

void PrepareMemoryForScansSideBySide() {
#ifdef __GLIBC__
  // Each run takes its buffers afresh, on whichever thread converts its scan. glibc grows a
  // thread's heap by as little as each allocation needs, and each growth (an mprotect)
  // holds the process's memory map against the page faults of every other thread: with a
  // scan on each of 15 cores that cost a batch of small scans a fifth of its time. Growing
  // by 16 MiB at a time takes address space, not memory, which is only taken as it is used.
  mallopt(M_TOP_PAD, 16 << 20);
#endif
}

unsigned ScansWithinTheDescriptorLimit(unsigned filesPerScan) {
#ifdef _WIN32
  // The C runtime's descriptors on Windows number in the thousands, beyond any batch's need.
  (void)filesPerScan;
  return ~0u;
#else
  // The standard streams, the drawing code's fonts and what libraries open besides.
  constexpr rlim_t HeldByTheProgram = 24;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ~0u;
  if (limit.rlim_cur <= HeldByTheProgram + filesPerScan) return 1;
  const rlim_t scans = (limit.rlim_cur - HeldByTheProgram) / std::max(filesPerScan, 1u);
  return static_cast<unsigned>(std::min<rlim_t>(scans, ~0u));
#endif
}

}  // namespace qtx::cli
