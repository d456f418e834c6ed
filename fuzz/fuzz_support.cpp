#include "fuzz_support.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qtx::fuzzing {

namespace {

struct OwnedFolder {
  OwnedFolder() {
    const std::string pattern =
        (std::filesystem::temp_directory_path() / "qtx-fuzz-XXXXXX").string();
    std::string name = pattern;
    if (mkdtemp(name.data()) == nullptr) Fail("cannot make a scratch folder under " + pattern);
    path = name;
  }
  ~OwnedFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

const std::filesystem::path& ScratchFolder() {
  static const OwnedFolder folder;
  return folder.path;
}

std::string ScratchPath(const std::string& name) { return (ScratchFolder() / name).string(); }

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) Fail("cannot write the scratch file " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) Fail("cannot read the scratch file " + path);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

bool SameValue(const FieldValue& first, const FieldValue& second) {
  if (first.Kind != second.Kind) return false;
  switch (first.Kind) {
    case ValueKind::Empty:
      return true;
    case ValueKind::Number:
      return std::memcmp(&first.Number, &second.Number, sizeof first.Number) == 0;
    case ValueKind::Text:
      return first.Text == second.Text;
  }
  return false;
}

std::string Describe(const FieldValue& value) {
  switch (value.Kind) {
    case ValueKind::Empty:
      return "Empty";
    case ValueKind::Number:
      return "Number " + MatrixForm(value);
    case ValueKind::Text:
      return "Text of " + std::to_string(value.Text.size()) + " bytes " + MatrixForm(value);
  }
  return "?";
}

std::string MatrixForm(const FieldValue& value) {
  switch (value.Kind) {
    case ValueKind::Empty:
      return {};
    case ValueKind::Number: {
      char digits[64];
      const std::to_chars_result result =
          std::to_chars(digits, digits + sizeof digits, value.Number == 0 ? 0.0 : value.Number);
      return std::string(digits, result.ptr);
    }
    case ValueKind::Text: {
      std::string quoted = "\"";
      for (const char c : value.Text) {
        quoted += c;
        if (c == '"') quoted += '"';
      }
      return quoted + "\"";
    }
  }
  return {};
}

}  // namespace qtx::fuzzing
