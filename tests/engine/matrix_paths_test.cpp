/*
 * Checks that the two default matrix paths keep the scan's folder and name and change just the
 * extension. Each case gives a source path and both expected results, and one parameterised test
 * compares them with what DefaultMatrixPaths returns.
 */
#include "matrix_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace qtx {
namespace {

struct BesideCase {
  const char* what;
  std::string source;
  std::string field;
  std::string temperature;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the object.
void PrintTo(const BesideCase& c, std::ostream* out) { *out << c.what; }

class DefaultMatrices : public ::testing::TestWithParam<BesideCase> {};

TEST_P(DefaultMatrices, StandBesideTheScanUnderItsNameWithTheirOwnExtension) {
  const MatrixPaths paths = DefaultMatrixPaths(GetParam().source);
  EXPECT_EQ(paths.FieldMatrixPath, GetParam().field);
  EXPECT_EQ(paths.TemperatureMatrixPath, GetParam().temperature);
}

// The last dot of the file name starts the extension, and a dot in a folder does not count:
// /data/run.1/scan gains .QTF, while scan.v2.QTX loses just .QTX.
const BesideCase Sources[] = {
    {"AScan", "/data/Field1.QTX", "/data/Field1.QTF", "/data/Field1.QTT"},
    {"ALowerCaseExtension", "/data/run.qtx", "/data/run.QTF", "/data/run.QTT"},
    {"ANameWithoutExtension", "/data/run", "/data/run.QTF", "/data/run.QTT"},
    {"AFolderWithADotInItsName", "/data/run.1/scan", "/data/run.1/scan.QTF",
     "/data/run.1/scan.QTT"},
    {"ANameWithTwoDots", "/data/scan.v2.QTX", "/data/scan.v2.QTF", "/data/scan.v2.QTT"},
    {"ARelativeName", "Field1.QTX", "Field1.QTF", "Field1.QTT"},
    {"ANameBeyondAscii", "/data/Поле ä.QTX", "/data/Поле ä.QTF", "/data/Поле ä.QTT"},
#ifdef _WIN32
    {"AWindowsFolderWithADotInItsName", R"(C:\QUAV\run.1\scan)", R"(C:\QUAV\run.1\scan.QTF)",
     R"(C:\QUAV\run.1\scan.QTT)"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Sources, DefaultMatrices, ::testing::ValuesIn(Sources),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace qtx
