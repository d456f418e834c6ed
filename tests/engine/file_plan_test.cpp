// The plan of files: which entries are one file, whatever their names.

#include "file_plan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace qtx {
namespace {

using testing::TempDir;
using testing::WriteFile;

constexpr FileUse Read = FileUse::Read;
constexpr FileUse Written = FileUse::Written;

struct PlanCase {
  std::string Name;
  std::vector<std::pair<std::string, FileUse>> Files;  // names in the scratch folder
  // Both numbers index Files from zero, with the earlier entry first. An empty Clash means the
  // plan must be accepted.
  std::optional<FileClash> Clash;
};

// Two entries clash when they are the same file and at least one of them is written, so
// OneScanReadTwice passes. Where several pairs clash, the pair whose later entry comes first is
// expected. In TheEarliestPairIsNamed the hard link joins entries 1 and 2 before entry 3 repeats
// entry 0, so the answer is {1, 2} and not {0, 3}.
TEST(FilePlan, FindsTheFirstFileThatIsWrittenAndIsAnotherEntry) {
  TempDir dir;
  WriteFile(dir.Path("scan.QTX"), "scan");
  WriteFile(dir.Path("other.QTX"), "other");
  std::filesystem::create_hard_link(dir.Path("scan.QTX"), dir.Path("hard.QTF"));
  std::filesystem::create_directory(dir.Path("sub"));
  const std::vector<PlanCase> cases = {
      {"DifferentFiles", {{"scan.QTX", Read}, {"a.QTF", Written}, {"a.QTT", Written}}, {}},
      {"OneScanReadTwice", {{"scan.QTX", Read}, {"./scan.QTX", Read}, {"a.QTF", Written}}, {}},
      {"MatrixOnTheScan", {{"scan.QTX", Read}, {"sub/../scan.QTX", Written}}, FileClash{0, 1}},
      {"MatrixHardLinkedToTheScan", {{"scan.QTX", Read}, {"hard.QTF", Written}}, FileClash{0, 1}},
      {"TwoNewMatricesOnOnePath",
       {{"scan.QTX", Read}, {"new.QTF", Written}, {"sub/../new.QTF", Written}},
       FileClash{1, 2}},
      {"ScanThatAnEarlierRunWrites",
       {{"scan.QTX", Read}, {"new.QTF", Written}, {"new.QTF", Read}},
       FileClash{1, 2}},
      {"TheEarliestPairIsNamed",
       {{"other.QTX", Read}, {"scan.QTX", Read}, {"hard.QTF", Written}, {"other.QTX", Written}},
       FileClash{1, 2}},
#ifndef _WIN32
      {"LinkToTheScan", {{"scan.QTX", Read}, {"link.QTF", Written}}, FileClash{0, 1}},
      {"DanglingLinkToAMatrixToBe",
       {{"new.QTT", Written}, {"dangling.QTF", Written}},
       FileClash{0, 1}},
#endif
  };
#ifndef _WIN32
  std::filesystem::create_symlink("scan.QTX", dir.Path("link.QTF"));
  // The target new.QTT does not exist, so the clash has to be found from where the link leads, not
  // by comparing two existing files.
  std::filesystem::create_symlink("sub/../new.QTT", dir.Path("dangling.QTF"));
#endif
  for (const PlanCase& entry : cases) {
    std::vector<PlannedFile> plan;
    for (const auto& [name, use] : entry.Files) plan.push_back({dir.Path(name), use});
    const std::optional<FileClash> clash = FindClash(plan);
    // An assertion, not an expectation: it ends the test before entry.Clash is dereferenced below
    // while empty.
    ASSERT_EQ(clash.has_value(), entry.Clash.has_value()) << entry.Name;
    if (clash) {
      EXPECT_EQ(clash->Earlier, entry.Clash->Earlier) << entry.Name;
      EXPECT_EQ(clash->Later, entry.Clash->Later) << entry.Name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("new.QTT")));  // the plan creates nothing
}

}  // namespace
}  // namespace qtx
