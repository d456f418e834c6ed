/*
 * Checks the bytes that MatrixWriter leaves on disk and the number of points that CountGridPoints
 * finds. The writer tests share one cycle: open a path, hand over values or text that is already
 * formatted, close, and then compare the file's bytes or read them back with FieldReader. Closing
 * has to come before reading, as the writer gathers its output in blocks of 65536 bytes. A full
 * device and injected faults show what stays in the file when a block cannot be written. The grid
 * tests need no file and compare counts or expect a failure.
 */
#include "matrix_output.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <utility>

#include "failures.h"
#include "matrix_writer.h"
#include "system_file.h"
#include "test_support.h"

namespace qtx {
namespace {

using testing::ReadFile;
using testing::TempDir;

TEST(MatrixWriter, WritesEachKindInItsForm) {
  TempDir dir;
  const std::string path = dir.Path("m.QTF");
  MatrixWriter writer;
  writer.Open(path);
  writer.WriteValue(FieldValue::MakeNumber(1.5));
  writer.WriteValue(FieldValue::MakeEmpty());
  writer.WriteLastValue(FieldValue::MakeNumber(-2));
  writer.WriteValue(FieldValue::MakeText("mT"));
  writer.WriteValue(FieldValue::MakeText("say \"hi\""));
  writer.WriteValue(FieldValue::MakeNumber(-0.000123));
  writer.WriteLastValue(FieldValue::MakeEmpty());
  writer.Close();
  // An empty value writes nothing between its separators, so the second row ends in a comma before
  // CR LF. Text is quoted and its inner quotes are doubled.
  EXPECT_EQ(ReadFile(path), "1.5,,-2\r\n\"mT\",\"say \"\"hi\"\"\",-0.000123,\r\n");
}

TEST(MatrixWriter, NumbersReadBackAsTheSameDouble) {
  std::mt19937_64 random(7);
  std::vector<double> values = {0.1, 296.15, 1e-300, -1.7976931348623157e308, 5e-324, -0.0};
  for (int i = 0; i < 2000; ++i) {
    // Random bit patterns, not random numbers, spread the values over the whole range of
    // exponents. The fixed seed repeats the same values in every run, and NaN and the infinities
    // are left out below.
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) values.push_back(value);
  }
  TempDir dir;
  const std::string path = dir.Path("m.QTF");
  MatrixWriter writer;
  writer.Open(path);
  for (const double value : values) writer.WriteLastValue(FieldValue::MakeNumber(value));
  writer.Close();

  FieldReader reader;
  reader.Open(path);
  for (const double value : values) {
    const FieldValue read = reader.ReadValue();
    ASSERT_EQ(read.Kind, ValueKind::Number);
    // A zero reads back as +0, whatever its sign: the matrix has no negative zero.
    const double expected = value == 0 ? 0.0 : value;
    // Compares bits because == takes -0 and +0 as equal and would hide the sign of a zero.
    EXPECT_EQ(std::memcmp(&read.Number, &expected, sizeof value), 0) << value;
  }
}

TEST(MatrixWriter, TextReadsBackAsTheSameText) {
  const std::string texts[] = {"plain", "a,b", "line\r\nend", "\"quoted\"", "", " blanks "};
  TempDir dir;
  const std::string path = dir.Path("m.QTF");
  MatrixWriter writer;
  writer.Open(path);
  for (const std::string& text : texts) writer.WriteValue(FieldValue::MakeText(text));
  writer.Close();
  FieldReader reader;
  reader.Open(path);
  for (const std::string& text : texts) EXPECT_EQ(reader.ReadValue(), FieldValue::MakeText(text));
}

TEST(MatrixWriter, FullDiskFailsOnWriteOrClose) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device that is always full, as /dev/full is";
#endif
  MatrixWriter writer;
  writer.Open("/dev/full");
  // The values are far more than one block holds, so the error may come from a write in the loop
  // or from Close. Both belong inside the expectation.
  EXPECT_THROW(
      {
        for (int i = 0; i < 100000; ++i) writer.WriteValue(FieldValue::MakeNumber(i));
        writer.Close();
      },
      UnexpectedFailure);
  EXPECT_NO_THROW(writer.Close());  // the failure was reported once; closing again is no error
  EXPECT_FALSE(writer.IsOpen());

  MatrixWriter small;
  small.Open("/dev/full");
  // One short value stays in the writer's buffer, so Close is the first to meet the full device
  // and has to report it.
  small.WriteLastValue(FieldValue::MakeNumber(1));
  EXPECT_THROW(small.Close(), UnexpectedFailure);
}

TEST(MatrixWriter, RefusesPathsItCannotOrMustNotEmpty) {
  TempDir dir;
  const std::string source = dir.Path("scan.QTX");
  testing::WriteFile(source, "keep me");
  std::filesystem::create_hard_link(source, dir.Path("hard.QTF"));
  std::filesystem::create_directory(dir.Path("sub"));

  std::vector<std::string> refused = {
      source,          dir.Path("hard.QTF"),      dir.Path("sub/../scan.QTX"),
      dir.Path("sub"), dir.Path("missing/m.QTF"), ""};
#ifdef _WIN32
  // Windows' names are the same whatever their case; it has no FIFOs, and its C++ library
  // makes no symbolic links.
  refused.push_back(dir.Path("SCAN.qtx"));
#else
  std::filesystem::create_symlink(source, dir.Path("link.QTF"));
  // Opening a FIFO for writing waits until something reads it, so the writer has to refuse it and
  // not hang.
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  refused.insert(refused.end(), {dir.Path("link.QTF"), dir.Path("fifo")});
#endif
  for (const std::string& path : refused) {
    MatrixWriter writer;
    // The second argument lists files that must not be emptied. Several of the paths reach the
    // scan under another name, which a comparison of strings would miss.
    EXPECT_THROW(writer.Open(path, {source}), UnexpectedFailure) << path;
    EXPECT_FALSE(writer.IsOpen());
  }
  EXPECT_EQ(ReadFile(source), "keep me");
}

// A record step that formats values itself hands the writer their bytes; the file must get
// the same bytes in the same blocks as from values the writer formats, so that a failed
// write leaves the same file whichever way the values came.
TEST(MatrixWriter, WritesFormattedValuesInTheSameBlocksAsValuesItFormats) {
  std::mt19937_64 random(3);
  std::vector<FieldValue> values;
  std::string formatted;
  constexpr int ValuesPerRow = 7;
  for (int i = 0; i < 30000; ++i) {
    // Short and long forms, so that values fall across the ends of the blocks.
    const double value = i % 3 == 0 ? std::ldexp(static_cast<double>(random() >> 11), -60)
                                    : static_cast<double>(random() % 100000) / 100;
    values.push_back(FieldValue::MakeNumber(value));
    formatted += testing::WrittenForm(value) + ((i + 1) % ValuesPerRow == 0 ? "\r\n" : ",");
  }
  // More than four whole blocks, so that the fourth write, which the faults below reach, still
  // carries a full one.
  ASSERT_GT(formatted.size(), 4u * 65536);
  TempDir dir;
  const std::string byValue = dir.Path("values.QTF");
  const std::string byText = dir.Path("text.QTF");
  const auto writeValues = [&] {
    MatrixWriter writer;
    writer.Open(byValue);
    writer.Begin({});
    for (std::size_t i = 0; i < values.size(); ++i) {
      writer.Value(values[i], "");
      // 30000 values in rows of seven leave five in the last row. It gets no EndRow, so both files
      // end in a comma.
      if ((i + 1) % ValuesPerRow == 0) writer.EndRow();
    }
    writer.Close();
  };
  const auto writeText = [&] {
    MatrixWriter writer;
    writer.Open(byText);
    writer.Begin({});
    // Pieces that end after a value's comma or row end, of every length.
    std::size_t from = 0;
    while (from < formatted.size()) {
      // The first length is from 1 to 5000 bytes; the loop below then moves the end to just after
      // a comma or line feed, so no piece splits a value.
      std::size_t to = std::min(formatted.size(), from + 1 + random() % 5000);
      while (to < formatted.size() && formatted[to - 1] != ',' && formatted[to - 1] != '\n') ++to;
      writer.WriteFormatted(std::string_view(formatted).substr(from, to - from));
      from = to;
    }
    writer.Close();
  };
  writeValues();
  writeText();
  EXPECT_EQ(ReadFile(byValue), formatted);
  EXPECT_EQ(ReadFile(byText), formatted);

  for (const int nth : {1, 2, 3, 4}) {
    const std::pair<std::string, std::function<void()>> ways[] = {{byValue, writeValues},
                                                                  {byText, writeText}};
    for (const auto& [path, write] : ways) {
      FileFaultForTesting fault(path, FileFaultForTesting::Operation::Write, nth, ENOSPC);
      EXPECT_THROW(write(), UnexpectedFailure);
    }
    const std::string kept = ReadFile(byValue);
    // Blocks before the failing one stay and nothing of that one does: with nth 3 the file holds 2
    // * 65536 = 131072 bytes.
    EXPECT_EQ(kept, formatted.substr(0, static_cast<std::size_t>(nth - 1) * 65536)) << nth;
    EXPECT_EQ(ReadFile(byText), kept) << nth;
  }
}

TEST(MatrixWriter, HoldsBackTheCommaAfterFormattedValuesAsAfterAValue) {
  TempDir dir;
  const std::string path = dir.Path("m.QTF");
  MatrixWriter writer;
  writer.Open(path);
  writer.Begin({});
  writer.WriteFormatted("1,2,");
  // The comma that ends the text is held back, so that EndRow can drop it: "5," followed by EndRow
  // gives "5" and CR LF, while a further value gets the comma first.
  EXPECT_TRUE(writer.SeparatorDue());
  writer.Value(FieldValue::MakeNumber(3), "");
  writer.WriteFormatted("4\r\n5,");
  EXPECT_TRUE(writer.SeparatorDue());
  writer.EndRow();
  writer.WriteFormatted("6,");
  writer.Close();  // in the middle of a row, as WriteValue leaves it: with the comma
  EXPECT_EQ(ReadFile(path), "1,2,3,4\r\n5\r\n6,");
}

struct GridCase {
  FieldValue Start, End, Step;
  // Not compared in the cases that must fail, which put 0 here.
  std::uint64_t Count;
};

FieldValue N(double value) { return FieldValue::MakeNumber(value); }

// Rounding adds up with the steps. From 0 by 0.1 the third addition gives 0.30000000000000004,
// beyond 0.3, so three points count. Ten additions give 0.9999999999999999, still within 1, so
// eleven count. Multiplying the step by an index would give other counts. An empty start counts as
// zero, and text that spells a number is taken as that number.
TEST(CountGridPoints, AddsTheStepOneAdditionAtATime) {
  const GridCase cases[] = {
      {N(0), N(0.3), N(0.1), 3},
      {N(1), N(2), N(0.1), 10},
      {N(0), N(1), N(0.1), 11},
      {N(10), N(0), N(-2), 6},
      {N(0), N(10), N(-1), 0},
      {N(5), N(5), N(1), 1},
      {N(5), N(5), N(-1), 1},
      {N(6), N(5), N(0), 0},
      {N(0), N(10), N(1), 11},
      {FieldValue::MakeEmpty(), N(2), N(1), 3},
      {FieldValue::MakeText(" 1.5 "), N(2), FieldValue::MakeText("0.5"), 2},
      {N(-5), N(5), N(0.5), 21},
  };
  for (const GridCase& entry : cases) {
    EXPECT_EQ(CountGridPoints(entry.Start, entry.End, entry.Step), entry.Count)
        << entry.Start.Number << " to " << entry.End.Number << " step " << entry.Step.Number;
  }
}

// A step that leaves the position unchanged would loop for ever: 1e16 + 1 rounds back to 1e16. A
// zero step fails even where start and end are equal, while a start already beyond the end counts
// zero points, as 6 to 5 does above.
TEST(CountGridPoints, FailsWhereItCannotCountOrWouldNeverEnd) {
  const GridCase cases[] = {
      {FieldValue::MakeText("abc"), N(1), N(1), 0},
      {N(0), N(1), FieldValue::MakeText(""), 0},
      {N(0), N(1), N(0), 0},
      {N(5), N(5), N(0), 0},
      {N(0), N(1), FieldValue::MakeEmpty(), 0},
      {N(1), N(2), N(1e-20), 0},  // too small to change the position
      {N(1e16), N(2e16), N(1), 0},
  };
  for (const GridCase& entry : cases) {
    EXPECT_THROW(CountGridPoints(entry.Start, entry.End, entry.Step), UnexpectedFailure);
  }
}

TEST(CountGridPoints, StopsAtTheLimitOfWhatTheFilesCanHold) {
  // About 1e15 points would fit this range; counting stops when it reaches the fourth argument.
  // The next case stays below that limit and gets its true count.
  EXPECT_EQ(CountGridPoints(N(0), N(1e12), N(1e-3), 1000), 1000u);
  EXPECT_EQ(CountGridPoints(N(0), N(9), N(1), 1000), 10u);
}

}  // namespace
}  // namespace qtx
