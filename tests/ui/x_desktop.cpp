#include "x_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace qtx::ui::testing {

std::string DesktopMissing;

namespace {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Starts a program with its output going nowhere; `keepOpen` is a descriptor it inherits.
pid_t Spawn(const std::vector<std::string>& command, int keepOpen = -1) {
  const pid_t child = fork();
  if (child != 0) return child;
  const int nowhere = open("/dev/null", O_RDWR);
  dup2(nowhere, STDIN_FILENO);
  dup2(nowhere, STDOUT_FILENO);
  dup2(nowhere, STDERR_FILENO);
  for (int descriptor = 3; descriptor < 256; ++descriptor) {
    if (descriptor != keepOpen) close(descriptor);
  }
  std::vector<char*> arguments;
  for (const std::string& argument : command)
    arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  execvp(arguments[0], arguments.data());
  _exit(127);
}

void End(pid_t& child) {
  if (child <= 0) return;
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  child = -1;
}

// What a command prints, or nothing when it cannot be run.
std::string Output(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    for (std::size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      output.append(buffer, read);
    }
    pclose(pipe);
  }
  return output;
}

}  // namespace

std::unique_ptr<XDesktop> XDesktop::Start(std::string& whyNot) {
  for (const char* program : {"Xvfb", "openbox", "xprop", "xdotool", "xmessage"}) {
    if (!OnPath(program)) {
      whyNot = std::string(program) +
               " is missing: the tests under a window manager need the Debian packages xvfb, "
               "openbox, x11-utils and xdotool";
      return nullptr;
    }
  }
  std::unique_ptr<XDesktop> desktop(new XDesktop);

  // The server picks a free display itself and writes its number to the pipe.
  int numberPipe[2];
  if (pipe(numberPipe) != 0) {
    whyNot = "no pipe for the X server's display number";
    return nullptr;
  }
  desktop->server_ = Spawn({"Xvfb", "-displayfd", std::to_string(numberPipe[1]), "-screen", "0",
                            "1024x768x24", "-nolisten", "tcp"},
                           numberPipe[1]);
  close(numberPipe[1]);
  std::string number;
  pollfd waiting{numberPipe[0], POLLIN, 0};
  while (poll(&waiting, 1, 20000) > 0) {
    char digit;
    if (read(numberPipe[0], &digit, 1) != 1 || digit == '\n') break;
    number += digit;
  }
  close(numberPipe[0]);
  if (number.empty()) {
    whyNot = "Xvfb did not come up";
    return nullptr;
  }
  desktop->display_ = ":" + number;
  setenv("DISPLAY", desktop->display_.c_str(), 1);

  desktop->windowManager_ = Spawn({"openbox", "--sm-disable"});
  // The window manager has taken over once the root window names it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Output("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") ==
         std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) {
      whyNot = "openbox did not take over the display";
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return desktop;
}

XDesktop::~XDesktop() {
  End(windowManager_);
  End(server_);
}

}  // namespace qtx::ui::testing
