/*
 * Runs a Python script through the shell and returns its exit status and what it printed. The
 * script is saved in the scratch folder and started with quoted arguments. Its output is read to
 * the end before pclose waits for its status. On Windows nothing is run and a failure is returned.
 */
#include "python_check.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>

namespace qtx::testing {

#ifdef _WIN32

PythonResult RunPython(const std::string&, const std::vector<std::string>&, const TempDir&) {
  return {-1, "no Python on Windows"};
}

#else

namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

PythonResult RunPython(const std::string& script, const std::vector<std::string>& arguments,
                       const TempDir& scratch) {
  const std::string scriptPath = scratch.Path("check.py");
  WriteFile(scriptPath, script);
  std::string command = Quoted(QTX_PYTHON3) + " " + Quoted(scriptPath);
  for (const std::string& argument : arguments) {
    command += ' ';
    command += Quoted(argument);
  }
  command += " 2>&1 </dev/null";
  PythonResult result{-1, {}};
  std::FILE* const pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, got);
  const int status = pclose(pipe);
  // A script ended by a signal has no exit status, so the result keeps its -1.
  if (status != -1 && WIFEXITED(status)) result.ExitStatus = WEXITSTATUS(status);
  return result;
}

#endif

}  // namespace qtx::testing
