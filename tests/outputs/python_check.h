#pragma once

// Runs a Python check of a file the program wrote, with the Python of the Debian packages
// that the tests install (numpy among them).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace qtx::testing {

struct PythonResult {
  int ExitStatus;      // -1 when it did not exit normally
  std::string Output;  // standard output and standard error together
};

// Under Wine a Windows program can start the build machine's Python but cannot wait for it
// or learn how it ended; there the checks that need Python are skipped, once the test has
// written its files, and the Linux build runs them.
#ifdef _WIN32
#define QTX_SKIP_THE_PYTHON_CHECK() \
  GTEST_SKIP() << "Python and numpy are the build machine's, which a Windows program cannot run"
#else
#define QTX_SKIP_THE_PYTHON_CHECK() static_cast<void>(0)
#endif

PythonResult RunPython(const std::string& script, const std::vector<std::string>& arguments,
                       const TempDir& scratch);

}  // namespace qtx::testing
