// qtx-generate-scan: writes a realistic scan of any size, and with --background the
// matching background scan, for the benchmarks and for trying the converter on big grids.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scan_generator.h"

namespace {

constexpr const char* Usage =
    "Usage: qtx-generate-scan [--background] [--seed N] XCOUNT YCOUNT OUTPUT\n"
    "Writes a scan of XCOUNT x YCOUNT grid points to OUTPUT; with --background, the\n"
    "background scan that matches the source scan of that size.\n";

bool ParseCount(const char* text, int& count) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 100000) return false;
  count = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qtx::bench::ScanShape shape;
  int argument = 1;
  for (; argument < argc && std::strncmp(argv[argument], "--", 2) == 0; ++argument) {
    if (std::strcmp(argv[argument], "--background") == 0) {
      shape.Background = true;
    } else if (std::strcmp(argv[argument], "--seed") == 0 && argument + 1 < argc) {
      shape.Seed = static_cast<std::uint32_t>(std::strtoul(argv[++argument], nullptr, 10));
    } else {
      std::fputs(Usage, stderr);
      return 2;
    }
  }
  if (argc - argument != 3 || !ParseCount(argv[argument], shape.XCount) ||
      !ParseCount(argv[argument + 1], shape.YCount)) {
    std::fputs(Usage, stderr);
    return 2;
  }
  const char* const path = argv[argument + 2];

  std::FILE* const file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "qtx-generate-scan: %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  bool failed = false;
  qtx::bench::GenerateScan(shape, [&](std::string_view piece) {
    if (!failed && std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) failed = true;
  });
  if (std::fclose(file) != 0) failed = true;
  if (failed) {
    std::fprintf(stderr, "qtx-generate-scan: %s: cannot write: %s\n", path, std::strerror(errno));
    return 1;
  }
  return 0;
}
