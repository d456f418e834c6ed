// The JSON sidecar of the field matrix's axes, read back with Python's json module.

#include "axes_sidecar.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "failures.h"
#include "python_check.h"
#include "test_support.h"
#include "transform_run.h"

namespace qtx {
namespace {

using testing::ScanBuilder;
using testing::TempDir;

// Checks a sidecar against the scan's header as read by Python: the positions counted by
// adding the step once per point, compared exactly, and what it says of the run.
constexpr const char* CheckSidecar = R"(
import json, os, sys

sidecar, source, field, temperature, background, corrections = sys.argv[1:7]
axes = json.load(open(sidecar, encoding='utf-8'))
header = open(source, encoding='latin-1').read().replace('\r', '').replace('\n', ',').split(',')[:26]
step, x_start, y_start, x_end, y_end = (float(header[i]) for i in (16, 17, 18, 20, 21))

def positions(start, end):
    found, position = [], start
    while position <= end:
        found.append(position)
        position += step
    return found

x, y = positions(x_start, x_end), positions(y_start, y_end)
expected = {
    'field_matrix': os.path.abspath(field),
    'temperature_matrix': os.path.abspath(temperature),
    'source_scan': os.path.abspath(source),
    'background_scan': os.path.abspath(background) if background else None,
    'corrections': json.loads(corrections),
    'field_units': header[13].strip('"'),
    'scan_step': step,
    'x_start': x_start,
    'y_start': y_start,
    'rows': len(x),
    'columns': max(len(y), 1),
    'x': x,
    'y': y if y else [y_start],
}
for key in expected:
    assert axes.get(key) == expected[key], f'{key}: {axes.get(key)!r} != {expected[key]!r}'
assert set(axes) == set(expected), set(axes) ^ set(expected)
print('matches')
)";

struct SidecarCase {
  std::string Name;
  // Called before the sidecar is made and the run starts, so it can change the paths and
  // corrections in the settings as well as write the scan.
  std::function<void(const TempDir&, TransformSettings&)> Prepare;
  std::string Corrections;  // as JSON
};

// GoogleTest finds this by argument-dependent lookup when it shows a parameter; without it the
// struct would be printed as raw bytes.
void PrintTo(const SidecarCase& entry, std::ostream* out) { *out << entry.Name; }

class Sidecars : public ::testing::TestWithParam<SidecarCase> {};

// The end of a matrix name that JSON must escape. Windows refuses a quote in a name, and a
// backslash at its end; its paths hold backslashes all the same.
#ifdef _WIN32
constexpr const char* QuotedName = " quoted";
#else
// The backslash comes last on purpose: left unescaped, it would escape the quote that closes the
// JSON string.
constexpr const char* QuotedName = " \"quoted\\";
#endif

TEST_P(Sidecars, GiveThePositionsOfTheHeaderAndTheRunsFiles) {
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  GetParam().Prepare(dir, settings);
  // Made only after Prepare, which may have lengthened the matrix's name. The options keep a
  // pointer to the sidecar, so it has to outlive the run.
  AxesSidecar sidecar(settings.FieldMatrixPath + ".json", settings);
  RunOptions options;
  options.FieldSinks.push_back(&sidecar);
  testing::RecordingHost host;
  ASSERT_EQ(TransformRun(options).Run(settings, host), RunOutcome::Completed)
      << ::testing::PrintToString(host.Causes);
  // The shape comes from the run, to which the sidecar is a sink, and Write is then called by the
  // test once the run has completed.
  ASSERT_TRUE(sidecar.HasShape());
  sidecar.Write();

  // On Windows this returns from the test, so what needs no Python has to stand above it and what
  // needs Python below.
  QTX_SKIP_THE_PYTHON_CHECK();
  // The script unpacks exactly six arguments, so a run without a background scan passes an empty
  // one, for which the script expects null in the sidecar.
  const bool backgroundScan = settings.BackgroundMode == BackgroundMode::BackgroundFile;
  const testing::PythonResult check =
      testing::RunPython(CheckSidecar,
                         {sidecar.Path(), settings.SourcePath, settings.FieldMatrixPath,
                          settings.TemperatureMatrixPath,
                          backgroundScan ? settings.BackgroundPath : "", GetParam().Corrections},
                         dir);
  // A failed assert in the script gives a non-zero status, and its message arrives in Output along
  // with standard output.
  EXPECT_EQ(check.ExitStatus, 0) << check.Output;
  EXPECT_EQ(check.Output, "matches\n");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Sidecars,
    ::testing::Values(SidecarCase{"SampleScanLessItsBackground",
                                  [](const TempDir& dir, TransformSettings& settings) {
                                    std::filesystem::copy_file(QTX_EXAMPLES_DIR "/Field1.QTX",
                                                               settings.SourcePath);
                                    std::filesystem::copy_file(QTX_EXAMPLES_DIR "/B_Field1.QTX",
                                                               settings.BackgroundPath);
                                    (void)dir;
                                    settings.BackgroundMode = BackgroundMode::BackgroundFile;
                                  },
                                  R"({"background": "scan", "normalise_to_highest_field": false})"},
                      // A step of 0.1 is no exact double: the tenth position counted by addition is
                      // 0.9999999999999999, which only a shortest round-trip form keeps.
                      SidecarCase{"TenthsThatAdditionRoundsAConstantAndNormalised",
                                  [](const TempDir&, TransformSettings& settings) {
                                    ScanBuilder scan = ScanBuilder::Grid(11, 4);
                                    scan.HeaderField(14) =
                                        "\"\xb5T\"";  // in Latin-1, as older scanners write it
                                    scan.HeaderField(17) = "0.1";
                                    scan.HeaderField(21) = "1";
                                    scan.HeaderField(19) = "-0.2";
                                    scan.HeaderField(22) = "0.1";
                                    testing::WriteFile(settings.SourcePath, scan.Build());
                                    settings.FieldMatrixPath += QuotedName;
                                    settings.BackgroundMode = BackgroundMode::ConstantValue;
                                    settings.ConstantFieldText = "2.5";
                                    settings.NormaliseField = true;
                                  },
                                  R"({"background": "constant", "constant": "2.5",)"
                                  R"( "normalise_to_highest_field": true})"},
                      // More than 2^20 rows, which the sidecar counts along the records.
                      SidecarCase{
                          "RowsCountedAlongTheRecords",
                          [](const TempDir&, TransformSettings& settings) {
                            testing::WriteGridScan(settings.SourcePath, (1 << 20) + 1, 1);
                          },
                          R"({"background": "none", "normalise_to_highest_field": false})"}),
    [](const ::testing::TestParamInfo<SidecarCase>& info) { return info.param.Name; });

// Texts as JSON strings, decoded by Python's json module: every byte that JSON cannot hold
// as it is is escaped, UTF-8 passes, and other bytes are taken as Latin-1.
TEST(JsonString, DecodesToTheTextWithBytesThatAreNoUtf8AsLatin1) {
  struct Case {
    std::string Text;
    std::string Decoded;  // as UTF-8
  };
  // A sequence that is not valid UTF-8 is taken byte by byte: E2 82 lacks its third byte and
  // becomes C3 A2 and C2 82. The overlong C0 AF and the surrogate ED A0 80 have the form of whole
  // sequences but are treated the same way. The explicit length of 22 carries the text past its
  // inner NUL, where a plain literal would end, and takes in the literal's terminator as well.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"quote \" and backslash \\", "quote \" and backslash \\"},
      {"line\nfeed\rreturn\ttab", "line\nfeed\rreturn\ttab"},
      {std::string("nul \0 bell \a delete \x7f", 22),
       std::string("nul \0 bell \a delete \x7f", 22)},
      {"\xc2\xb5T in UTF-8", "\xc2\xb5T in UTF-8"},
      {"\xb5T in Latin-1", "\xc2\xb5T in Latin-1"},
      {"cut \xe2\x82", "cut \xc3\xa2\xc2\x82"},
      {"overlong \xc0\xaf", "overlong \xc3\x80\xc2\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \xc3\xad\xc2\xa0\xc2\x80"},
      {"\xf0\x9f\xa7\xb2 magnet", "\xf0\x9f\xa7\xb2 magnet"},
  };
  TempDir dir;
  std::string lines;
  std::string expected;
  for (const Case& entry : cases) {
    // A line feed inside a text is escaped, so a text stays on one line and the script can split
    // the file at line feeds.
    lines += JsonString(entry.Text) + "\n";
    for (const char c : entry.Decoded) {
      char hex[4];
      // Where char is signed, 0xB5 without the cast would be widened to ffffffb5 and cut to fit
      // the buffer. Comparing hex digits also keeps control characters out of the output.
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
      expected += hex;
    }
    expected += "\n";
  }
  testing::WriteFile(dir.Path("strings.txt"), lines);
  QTX_SKIP_THE_PYTHON_CHECK();
  // The file is decoded strictly as UTF-8 before it is split, so a single raw byte let through by
  // JsonString fails the whole script.
  const testing::PythonResult decoded = testing::RunPython(
      "import json, sys\n"
      "for line in open(sys.argv[1], 'rb').read().decode('utf-8').split('\\n')[:-1]:\n"
      "    print(json.loads(line).encode('utf-8', 'surrogatepass').hex())\n",
      {dir.Path("strings.txt")}, dir);
  EXPECT_EQ(decoded.ExitStatus, 0) << decoded.Output;
  EXPECT_EQ(decoded.Output, expected);
}

// A grid of no rows whose Y positions were too many to count before the records has none
// to count them along: it has no Y positions to list.
TEST(AxesSidecar, ThatCannotBeWrittenFailsWithItsCause) {
  TempDir dir;
  const MatrixShape square{2, 2, 0, 0, 1, "mT"};
  const MatrixShape uncounted{0, MatrixShape::Unknown, 0, 0, 1, "mT"};
  const struct Case {
    std::string Path;
    MatrixShape Shape;
    std::string Cause;
  } cases[] = {
#ifndef _WIN32  // Windows has no device that is always full
      {"/dev/full", square, "/dev/full: cannot write: No space left on device"},
#endif
      {dir.Path("none/F.json"), square,
       dir.Path("none/F.json") + ": cannot create: No such file or directory"},
      {dir.Path("F.json"), uncounted,
       dir.Path("F.json") + ": cannot list the Y positions: the grid has no row to count them"},
  };
  for (const auto& [path, shape, cause] : cases) {
    AxesSidecar sidecar(path, testing::SettingsIn(dir));
    sidecar.Begin(shape);
    try {
      sidecar.Write();
      ADD_FAILURE() << path << " was written";
    } catch (const UnexpectedFailure& failure) {
      EXPECT_EQ(failure.what(), cause);
    }
  }
}

}  // namespace
}  // namespace qtx
