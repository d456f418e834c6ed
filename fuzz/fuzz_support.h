#pragma once

// Helpers shared by the fuzz targets: a scratch folder for the files a target writes,
// exact comparison of values, and the written form of a matrix value.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "field_value.h"

namespace qtx::fuzzing {

// A folder of this process's own under the temporary folder (TMPDIR), made on first use
// and removed when the process ends.
const std::filesystem::path& ScratchFolder();
std::string ScratchPath(const std::string& name);

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);

// Ends the process with a report, so that libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const std::string& what);
inline void Require(bool holds, const char* what) {
  if (!holds) Fail(what);
}

// Kind and value alike; numbers bit for bit, so that -0 and 0 differ.
bool SameValue(const FieldValue& first, const FieldValue& second);
std::string Describe(const FieldValue& value);

// A value as a matrix holds it: a number in its shortest form, a text between double
// quotes with each quote in it doubled, an empty value as nothing.
std::string MatrixForm(const FieldValue& value);

}  // namespace qtx::fuzzing
