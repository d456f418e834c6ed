#pragma once

// Runs a Python check of a file the program wrote, with the Python of the Debian packages
// that the tests install (numpy among them).

#include <string>
#include <vector>

#include "test_support.h"

namespace qtx::testing {

struct PythonResult {
  int ExitStatus;      // -1 when it did not exit normally
  std::string Output;  // standard output and standard error together
};

PythonResult RunPython(const std::string& script, const std::vector<std::string>& arguments,
                       const TempDir& scratch);

}  // namespace qtx::testing
