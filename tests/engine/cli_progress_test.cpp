// The progress line of the command-line program: what it says, and how it is drawn over
// and blanked out on a terminal.

#include "cli_progress.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace qtx::cli {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::TerminalLines;
using Time = ProgressBoard::Clock::time_point;

TEST(ProgressLine, ARedrawLeavesNothingOfALongerTextBefore) {
  ProgressLine line(80);
  std::string bytes = line.Draw("[#####...............]  25%  pass 1/2");
  bytes += line.Draw("[##########..........]  50%");
  EXPECT_EQ(TerminalLines(bytes), std::vector<std::string>{"[##########..........]  50%"});
}

TEST(ProgressLine, IsBlankedOutBeforeAMessageAndOnlyWhenDrawn) {
  ProgressLine line(80);
  EXPECT_EQ(line.Erase(), "");
  std::string bytes = line.Draw("[#####...............]  25%");
  bytes += line.Erase() + "info: done\n";
  EXPECT_EQ(TerminalLines(bytes), std::vector<std::string>{"info: done"});
  EXPECT_EQ(line.Erase(), "");
}

// A text as wide as the terminal would wrap to a second line, which a carriage return
// cannot reach back to.
TEST(ProgressLine, StaysShortOfTheLastColumnAndCutsNoCharacterInTwo) {
  ProgressLine line(10);
  EXPECT_EQ(TerminalLines(line.Draw("0123456789ABC")), std::vector<std::string>{"012345678"});
  EXPECT_EQ(TerminalLines(line.Draw("1234567\xC3\xA9xyz")),
            std::vector<std::string>{"1234567\xC3\xA9"});
  EXPECT_EQ(TerminalLines(line.Draw("12345678\xC3\xA9")), std::vector<std::string>{"12345678"});
}

constexpr std::uint64_t Megabytes = 1000000;

class ProgressBoardTest : public ::testing::Test {
 protected:
  const Time start = ProgressBoard::Clock::now();
};

TEST_F(ProgressBoardTest, StaysHiddenForHalfASecond) {
  ProgressBoard board(ProgressBoard::Layout::OneScan, {"Field1.QTX"}, start);
  board.Start(0, start);
  board.Report(0, {1, 10 * Megabytes, 100 * Megabytes});
  EXPECT_EQ(board.Text(start + milliseconds(499)), std::nullopt);
  EXPECT_NE(board.Text(start + milliseconds(500)), std::nullopt);
}

// Each pass reads the scan once and counts for half of the run; the speed and the time left
// count the bytes of both passes.
TEST_F(ProgressBoardTest, ShowsTheWholeRunsShareAndSpeed) {
  ProgressBoard board(ProgressBoard::Layout::OneScan, {"Field1.QTX"}, start);
  board.Start(0, start);
  board.Report(0, {1, 50 * Megabytes, 100 * Megabytes});
  EXPECT_EQ(board.Text(start + seconds(1)),
            "[#####...............]  25%  pass 1/2  50.0 MB/s  3.0 s left");
  board.Report(0, {2, 50 * Megabytes, 100 * Megabytes});
  EXPECT_EQ(board.Text(start + seconds(2)),
            "[###############.....]  75%  pass 2/2  75.0 MB/s  0.7 s left");
  board.Report(0, {2, 99999999, 100000000});
  EXPECT_EQ(board.Text(start + seconds(2)).value().substr(0, 27), "[###################.]  99%");
}

// A run that writes its files in one pass: that pass is the whole run.
TEST_F(ProgressBoardTest, ShowsAOnePassRunAsAWhole) {
  ProgressBoard board(ProgressBoard::Layout::OneScan, {"Field1.QTX"}, start);
  board.Start(0, start);
  board.Report(0, {1, 50 * Megabytes, 100 * Megabytes, 1});
  EXPECT_EQ(board.Text(start + seconds(1)),
            "[##########..........]  50%  pass 1/1  50.0 MB/s  1.0 s left");
}

TEST_F(ProgressBoardTest, NamesTheScanInProgressOfABatch) {
  ProgressBoard board(ProgressBoard::Layout::ScanByScan, {"a.QTX", "b/Field2.QTX", "c.QTX"}, start);
  board.Start(0, start);
  board.Finish(0);
  EXPECT_EQ(board.Text(start + seconds(1)), std::nullopt);  // between two scans
  board.Start(1, start + seconds(1));
  board.Report(1, {1, 10 * Megabytes, 10 * Megabytes});
  EXPECT_EQ(board.Text(start + seconds(2)),
            "[##########..........]  50%  pass 1/2  10.0 MB/s  1.0 s left  scan 2/3 b/Field2.QTX");
}

// The whole batch's time left: the share of the batch done so far took the time since the
// first scan started, and the scans not yet started count as much as those in progress.
TEST_F(ProgressBoardTest, SumsUpTheBatchWhenScansRunTogether) {
  ProgressBoard board(ProgressBoard::Layout::Together, {"a", "b", "c", "d"}, start);
  board.Start(0, start);
  board.Finish(0);
  board.Start(1, start);
  board.Report(1, {2, 0, 40 * Megabytes});  // half done, 40 MB in 2 s
  board.Start(2, start + seconds(1));
  board.Report(2, {1, 10 * Megabytes, 20 * Megabytes});  // a quarter done, 10 MB in 1 s
  EXPECT_EQ(board.Text(start + seconds(2)),
            "[########............]  43%  1/4 scans done, 2 running  30.0 MB/s  2.6 s left");
  board.Finish(1);
  board.Finish(2);
  EXPECT_EQ(board.Text(start + seconds(3)), std::nullopt);
}

struct TimeLeftCase {
  std::string Name;
  milliseconds Taken;  // since the scan started
  std::uint64_t BytesRead;
  std::string Shows;  // after the speed; empty: no estimate
};

// A one-pass run of 100 MB: the time left is the bytes left at the speed so far.
TEST_F(ProgressBoardTest, ShowsTheTimeLeftOnceItCanBeEstimated) {
  const std::vector<TimeLeftCase> cases = {
      {"TenthsOfASecond", seconds(1), 50 * Megabytes, "  1.0 s left"},
      {"JustUnderTenSeconds", seconds(1), 10 * Megabytes + 100000, "  8.9 s left"},
      {"WholeSeconds", seconds(1), 5 * Megabytes, "  19 s left"},
      {"MinutesAndSeconds", seconds(10), 10 * Megabytes, "  1 min 30 s left"},
      {"HoursAndMinutes", seconds(100), 2 * Megabytes, "  1 h 22 min left"},
      {"NothingReadYet", seconds(2), 0, ""},
      {"EverythingRead", seconds(2), 100 * Megabytes, ""},
  };
  for (const TimeLeftCase& entry : cases) {
    SCOPED_TRACE(entry.Name);
    ProgressBoard board(ProgressBoard::Layout::OneScan, {"Field1.QTX"}, start);
    board.Start(0, start);
    board.Report(0, {1, entry.BytesRead, 100 * Megabytes, 1});
    const std::string text = board.Text(start + entry.Taken).value();
    EXPECT_EQ(text.substr(text.find(" MB/s") + 5), entry.Shows) << text;
  }
}

// The first reports of a run say little of its speed: the scan that has just started in a
// batch shows no estimate yet, whatever it has read.
TEST_F(ProgressBoardTest, EstimatesNoTimeLeftInTheFirstHalfSecondOfAScan) {
  ProgressBoard board(ProgressBoard::Layout::ScanByScan, {"a.QTX", "b.QTX"}, start);
  board.Start(0, start);
  board.Finish(0);
  board.Start(1, start + seconds(1));
  board.Report(1, {1, 10 * Megabytes, 10 * Megabytes});
  EXPECT_EQ(board.Text(start + milliseconds(1499)),
            "[##########..........]  50%  pass 1/2  20.0 MB/s  scan 2/2 b.QTX");
  EXPECT_EQ(board.Text(start + milliseconds(1500)),
            "[##########..........]  50%  pass 1/2  20.0 MB/s  0.5 s left  scan 2/2 b.QTX");
}

}  // namespace
}  // namespace qtx::cli
