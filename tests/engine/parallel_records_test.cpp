// Records converted in chunks on several threads give exactly what reading them in turn
// gives: the same outcome, messages, causes and matrix bytes, whatever the scan holds and
// wherever the chunks end, and the same calls to the progress and to added sinks. Each case
// runs the reference way (two full passes, one thread) and then with chunks of many sizes,
// so that chunks end inside numbers, between CR and LF and on the end flag.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "failures.h"
#include "field_reader.h"
#include "matrix_writer.h"
#include "npy_sink.h"
#include "system_file.h"
#include "test_support.h"
#include "transform_run.h"

namespace qtx {
namespace {

using testing::ReadFile;
using testing::RecordingHost;
using testing::RunAndRead;
using testing::RunResult;
using testing::ScanBuilder;
using testing::TempDir;
using testing::WriteFile;

// One setting for the whole suite, so that the chunked runs compare one amount of sharing; the
// value 1 is tried beside it in the Chunks cases, where chunks are used without a second thread.
constexpr unsigned ChunkThreads = 3;

// Records are read in turn, but the run keeps its choice of one pass or two. The fault tests need
// this: their nth write must be the same write as in a chunked run, which is also free to take one
// pass.
RunOptions InTurn() {
  RunOptions options;
  options.Strategy.RecordsInTurn = true;
  return options;
}

// The plainest way through a run, which the other ways are measured against: records in turn, and
// two passes even where one would do.
RunOptions Reference() {
  RunOptions options = InTurn();
  options.Strategy.AlwaysTwoPasses = true;
  return options;
}

// `againAfter`: the records read in turn before the chunks take up again (0: as a run
// chooses, which these small scans never reach).
RunOptions InChunks(std::size_t chunkBytes, std::uint64_t* recordsInChunks = nullptr,
                    unsigned threads = ChunkThreads, std::uint64_t againAfter = 0) {
  // AlwaysTwoPasses stays at its default here, so a caller that compares progress reports or
  // counts values over both passes has to set it afterwards. The counter behind recordsInChunks
  // belongs to the caller and must outlive the run.
  RunOptions options;
  options.Threads = threads;
  options.Strategy.ChunkBytes = chunkBytes;
  options.Strategy.RecordsInChunks = recordsInChunks;
  options.Strategy.ChunksAgainAfter = againAfter;
  return options;
}

// Sizes that put the ends of the chunks of these small scans at every kind of place, and
// the size a run chooses for itself.
constexpr std::size_t ChunkSizes[] = {5, 13, 16, 21, 29, 37, 52, 64, 100, 0};

// The search goes on behind the inserted text, so a replacement may contain what it replaces:
// "\r\n" can become "\r\n\r\n" without looping. An empty `from` would match at each step and the
// loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The bytes after the header, where the records are, with `from` replaced.
std::string ReplaceInRecords(const std::string& scan, const std::string& from,
                             const std::string& to) {
  // The 9 bytes are the flag with its two quotes (7) and CR LF (2), so the split falls on the
  // first byte of the first record. The flag must still be spelled this way when this is called.
  // The replacement reaches to the end of the scan, end flag and footer included.
  const std::size_t records = scan.find("\"START\"\r\n") + 9;
  return scan.substr(0, records) + ReplaceAll(scan.substr(records), from, to);
}

// The changes come in two steps: Change edits the records and fields of the builders, then Respell
// edits the bytes built from them. Line ends and cuts at a given byte can only be made in the
// second step. Change is called without a check, so it must hold a function; Respell is tested
// first.
struct ChunkCase {
  std::string Name;
  // Changes the 6 x 5 source and its background (field values 0.125, highest field 0.5).
  std::function<void(ScanBuilder& source, ScanBuilder& background)> Change;
  // Then changes the bytes of either; may be empty.
  std::function<void(std::string& source, std::string& background)> Respell;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure, in place of
// the raw bytes of the struct.
void PrintTo(const ChunkCase& entry, std::ostream* out) { *out << entry.Name; }

// Stands in for Change in cases that alter only bytes, or nothing, since calling an empty
// std::function throws.
const auto NoChange = [](ScanBuilder&, ScanBuilder&) {};

// The parameterised cases run as Scans/Chunks, apart from the plain TEST(Chunks, ...) cases
// further down, which do not use this fixture.
class Chunks : public ::testing::TestWithParam<ChunkCase> {};

// For each run mode one reference result is made, then compared with a run in turn that may save a
// pass, and with 20 chunked runs: ten chunk sizes, each on one thread and on three. A difference
// in the first comparison points to the saving of passes, one in the others to the chunks.
TEST_P(Chunks, GiveWhatReadingTheRecordsInTurnGives) {
  ScanBuilder source = ScanBuilder::Grid(6, 5);
  ScanBuilder background = ScanBuilder::Background(6, 5);
  GetParam().Change(source, background);
  std::string sourceBytes = source.Build();
  std::string backgroundBytes = background.Build();
  // Respell gets both files at once, because some cases must change them alike and others must
  // make them differ.
  if (GetParam().Respell) GetParam().Respell(sourceBytes, backgroundBytes);

  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  // The files are written once and then only read, so all modes and chunk sizes see the same
  // bytes.
  WriteFile(settings.SourcePath, sourceBytes);
  WriteFile(settings.BackgroundPath, backgroundBytes);
  for (const testing::RunMode& mode : testing::EveryRunMode) {
    SCOPED_TRACE(::testing::Message() << mode);
    // Apply changes the settings in place, so it must come before the mode's reference run; the
    // chunked runs then use the same settings.
    testing::Apply(mode, settings);
    // The reference is made anew for each mode, because one scan can complete in one mode and fail
    // in another: a text field value is accepted as it is but cannot be corrected.
    const RunResult reference = RunAndRead(settings, Reference());
    EXPECT_EQ(RunAndRead(settings, InTurn()), reference);
    for (const std::size_t chunkBytes : ChunkSizes) {
      for (const unsigned threads : {1u, ChunkThreads}) {
        // On several threads the chunks take up again after each record read in turn.
        const std::uint64_t againAfter = threads == 1 ? 0 : 1;
        EXPECT_EQ(RunAndRead(settings, InChunks(chunkBytes, nullptr, threads, againAfter)),
                  reference)
            << chunkBytes << " bytes, " << threads << " threads";
      }
    }
  }
}

// Two records on each line from record 10 on: both records' fields, on the line of the first.
void TwoRecordsALineFrom(ScanBuilder& scan, std::size_t first) {
  // Records before `first` are copied as they are, so the change to two a line comes in mid-scan.
  // `first` must not exceed the number of records. With 30 records and first = 10, the 20 that are
  // left become 10 lines, and Records ends up with 20 entries.
  std::vector<std::array<std::string, 5>> records(scan.Records.begin(),
                                                  scan.Records.begin() + first);
  for (std::size_t i = first; i < scan.Records.size(); i += 2) {
    std::array<std::string, 5> line = scan.Records[i];
    // With an odd number of records left, the last one has no partner and keeps a line to itself.
    if (i + 1 < scan.Records.size()) {
      // The partner's five fields are hung on the text of the fifth field, commas included, since
      // an entry of Records has room for five strings only. The builder thus writes ten fields on
      // the line without knowing it.
      for (const std::string& field : scan.Records[i + 1]) line[4] += "," + field;
    }
    records.push_back(line);
  }
  scan.Records = records;
}

// Most cases disturb one record in the middle of the 30, so that there are plain records before
// and after it: the chunks must hand over to the reader at the right place, with the right line
// number and the right position in the matrix. The others disturb the line ends, the end of the
// scan or its agreement with the background.
INSTANTIATE_TEST_SUITE_P(Scans, Chunks,
                         ::
                             testing::Values(ChunkCase{"AValidScan", NoChange, {}},
                                             ChunkCase{"LineFeedsOnly", NoChange,
                                                       [](std::string& s, std::string& b) {
                                                         // With line ends of one byte, no chunk can end
                                                         // between the two bytes of one.
                                                         s = ReplaceAll(s, "\r\n", "\n");
                                                         b = ReplaceAll(b, "\r\n", "\n");
                                                       }},
                                             ChunkCase{"CarriageReturnsOnly", NoChange,
                                                       [](std::string& s, std::string& b) {
                                                         // Without a single LF in either file, a search for
                                                         // LF alone would find no line end at all.
                                                         s = ReplaceAll(s, "\r\n", "\r");
                                                         b = ReplaceAll(b, "\r\n", "\r");
                                                       }},
                                             ChunkCase{"LineEndsOfEveryKind", NoChange,
                                                       [](std::string& s, std::string&) {
                                                         // Only lines that end in 0 are changed, so ordinary
                                                         // line ends and runs of LF, CR and CR LF stand in
                                                         // the same scan, and a chunk may end between the
                                                         // bytes of such a run.
                                                         s = ReplaceAll(s, "0\r\n", "0\n\r\r\n");
                                                       }},
                                             ChunkCase{"BlankLinesBetweenRecords", NoChange,
                                                       [](std::string& s, std::string&) {
                                                         // Two empty lines follow each record. They hold no
                                                         // record but still count as lines, which matters for
                                                         // the line numbers in messages.
                                                         s = ReplaceInRecords(s, "\r\n",
                                                                              "\r\n\r\n\n");
                                                       }},
                                             ChunkCase{"BlankLinesInTheBackgroundOnly", NoChange,
                                                       [](std::string&, std::string& b) {
                                                         // Only the background is stretched, so the same
                                                         // record lies at a different byte and on a different
                                                         // line in the two files. Records must be paired by
                                                         // their order, not by their place.
                                                         b = ReplaceInRecords(b, "\r\n",
                                                                              "\r\n\r\n");
                                                       }},
                                             ChunkCase{"LineFeedsInTheBackgroundOnly", NoChange,
                                                       [](std::string&, std::string& b) {
                                                         // The background loses one byte a line, so the two
                                                         // files drift apart slowly: record 20 starts 20
                                                         // bytes earlier, beside what the header's line
                                                         // loses.
                                                         b = ReplaceAll(b, "\r\n", "\n");
                                                       }},
                                             ChunkCase{"EveryFieldOnItsOwnLine", NoChange,
                                                       [](std::string& s, std::string&) {
                                                         // A record now spreads over five lines, so a line
                                                         // end no longer tells where a record ends. The
                                                         // footer's commas are replaced as well.
                                                         s = ReplaceInRecords(s, ",", "\r\n");
                                                       }},
                                             ChunkCase{"TwoRecordsALine",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // Records 0 to 9 are plain, then the second record
                                                         // of each line begins in the middle of it.
                                                         TwoRecordsALineFrom(s, 10);
                                                       },
                                                       {}},
                                             ChunkCase{"TwoRecordsALineInTheBackground",
                                                       [](ScanBuilder&, ScanBuilder& b) {
                                                         // Only the background is joined, from record 4 on,
                                                         // so one file leaves the plain form while the other
                                                         // keeps to it.
                                                         TwoRecordsALineFrom(b, 4);
                                                       },
                                                       {}},
                                             ChunkCase{"QuotedPosition",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // The comma and the CR LF stand inside quotes and
                                                         // belong to the field. A chunk that took that CR LF
                                                         // for the end of a line would cut the record in two.
                                                         s.Records[4][1] = "\"a,\r\nb\"";
                                                       },
                                                       {}},
                                             ChunkCase{"QuotedFieldValue",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // The content looks like a number, but the quotes
                                                         // must lead to the same kind of value whichever way
                                                         // the record is read.
                                                         s.Records[5][3] = "\"1.5\"";
                                                       },
                                                       {}},
                                             ChunkCase{"QuotedTemperature",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // Text in the fifth field, which goes to the
                                                         // temperature matrix; the field value beside it
                                                         // stays a number.
                                                         s.Records[12][4] = "\"hot\"";
                                                       },
                                                       {}},
                                             ChunkCase{"AQuoteInsideAPosition",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // This quote is not the first character of its
                                                         // field, so it is a different matter from a quoted
                                                         // field.
                                                         s.Records[2][0] = "1\"2";
                                                       },
                                                       {}},
                                             ChunkCase{"BlanksAroundAFieldValue",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // A number with blanks on both sides; whether the
                                                         // blanks are kept or dropped must not depend on who
                                                         // converts it.
                                                         s.Records[8][3] = " 12.5 ";
                                                       },
                                                       {}},
                                             ChunkCase{"ATabInAPosition",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // The tab stands in a field that goes into neither
                                                         // matrix, so only the splitting into fields can be
                                                         // affected.
                                                         s.Records[2][0] = "\t1";
                                                       },
                                                       {}},
                                             ChunkCase{"ALineOfBlanks", NoChange,
                                                       [](std::string& s, std::string&) {
                                                         // A line of three blanks is not an empty line: it
                                                         // has characters that must be dealt with in the same
                                                         // way on both paths.
                                                         s = ReplaceInRecords(s, "300.2\r\n",
                                                                              "300.2\r\n   \r\n");
                                                       }},
                                             ChunkCase{"TextFieldValue",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // Text without quotes. It can be copied where
                                                         // nothing is corrected, and it is a failure where a
                                                         // background or the normalising needs a number.
                                                         s.Records[9][3] = "n/a";
                                                       },
                                                       {}},
                                             ChunkCase{"EmptyFieldValue",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // An empty field still counts as a field; skipping
                                                         // it would shift the temperature into its place.
                                                         s.Records[3][3] = "";
                                                       },
                                                       {}},
                                             ChunkCase{"EmptyTemperature",
                                                       [](ScanBuilder& s,
                                                          ScanBuilder&) { s.Records[11][4] = ""; },
                                                       {}},
                                             ChunkCase{"EmptyPositions",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // The first and the third field are emptied, so the
                                                         // record starts with a comma and has two commas in a
                                                         // row.
                                                         s.Records[6][0] = "";
                                                         s.Records[6][2] = "";
                                                       },
                                                       {}},
                                             ChunkCase{"BytesOfAnyValueInAPosition",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // The length 3 is needed: without it the string
                                                         // would end at the leading zero byte and be empty.
                                                         // The other two bytes are 255, which is negative
                                                         // where char is signed, and 127.
                                                         s.Records[3][1] =
                                                             std::string("\0\xff\x7f", 3);
                                                       },
                                                       {}},
                                             ChunkCase{"NumbersSpelledEveryWay",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // The list holds signs, leading and trailing zeros,
                                                         // a missing digit on either side of the point and
                                                         // exponents in both cases. 0.30000000000000004 needs
                                                         // all 17 digits, 1234567890123456789 is more than a
                                                         // double holds exactly, and 1e400 and 1e-400 lie
                                                         // beyond a double's range at either end.
                                                         const char* spellings[] = {
                                                             "1.50",
                                                             "+2",
                                                             "1e3",
                                                             "-0",
                                                             "007",
                                                             ".5",
                                                             "5.",
                                                             "0.30000000000000004",
                                                             "1234567890123456789",
                                                             "-1E-7",
                                                             "0.0001",
                                                             "100000",
                                                             "123456789012345",
                                                             "-0.000123456789012345",
                                                             "1e400",
                                                             "1e-400"};
                                                         for (std::size_t i = 0;
                                                              i < std::size(spellings); ++i) {
                                                           // The 16 spellings fill the field values of records
                                                           // 0 to 15 and, from the other end, the temperatures
                                                           // of records 29 down to 14. Records 14 and 15 get
                                                           // one in both places.
                                                           s.Records[i][3] = spellings[i];
                                                           s.Records[s.Records.size() - 1 - i][4] =
                                                               spellings[i];
                                                         }
                                                       },
                                                       {}},
                                             ChunkCase{"OneRecordMore",
                                                       [](ScanBuilder& s, ScanBuilder& b) {
                                                         // Both files get a 31st record for a grid of 30, so
                                                         // they still agree with each other and the surplus
                                                         // is the only thing amiss.
                                                         s.Records.push_back(s.Records.back());
                                                         b.Records.push_back(b.Records.back());
                                                       },
                                                       {}},
                                             ChunkCase{"OneRecordFewer",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // The grid wants a 30th record, and what stands in
                                                         // its place is the end flag's line.
                                                         s.Records.pop_back();
                                                       },
                                                       {}},
                                             ChunkCase{"TwoRecordsFewer",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // Two records are missing, so more is wanted than
                                                         // the end flag's line can stand in for.
                                                         s.Records.resize(28);
                                                       },
                                                       {}},
                                             ChunkCase{"CutShortInsideARecord",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // The scan stops after 15 of 30 records, and with
                                                         // the trailer cleared neither an end flag nor a
                                                         // footer follows.
                                                         s.Records.resize(15);
                                                         s.Trailer.clear();
                                                       },
                                                       [](std::string& s, std::string&) {
                                                         // Nine bytes are the last CR LF and the seven before
                                                         // it, so the file ends inside the 15th record.
                                                         s.resize(s.size() - 9);
                                                       }},
                                             ChunkCase{"CutShortWithoutTheLastLineEnd",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // All 30 records are there, but nothing comes after
                                                         // them.
                                                         s.Trailer.clear();
                                                       },
                                                       [](std::string& s, std::string&) {
                                                         // Without its CR LF the last record is ended by the
                                                         // end of the file only. It must not be lost for want
                                                         // of a line end.
                                                         s.resize(s.size() - 2);
                                                       }},
                                             ChunkCase{"EndFlagOnTheLastRecordsLine",
                                                       [](ScanBuilder& s, ScanBuilder& b) {
                                                         // The flag is appended to the last temperature,
                                                         // behind a comma, and only then taken from the
                                                         // trailer, so it occurs once and the line has six
                                                         // fields. Both files are changed alike.
                                                         for (ScanBuilder* scan : {&s, &b}) {
                                                           scan->Records.back()[4] +=
                                                               "," + scan->Trailer.front();
                                                           scan->Trailer.erase(
                                                               scan->Trailer.begin());
                                                         }
                                                       },
                                                       {}},
                                             ChunkCase{
                                                 "RecordsOnTheStartFlagsLine", NoChange,
                                                 [](std::string& s, std::string& b) {
                                                   // The first record now begins in the middle of the
                                                   // header's line, so the reader is not at a line's
                                                   // start when the records begin.
                                                   s = ReplaceAll(s, "\"START\"\r\n", "\"START\",");
                                                   b = ReplaceAll(b, "\"START\"\r\n", "\"START\",");
                                                 }},
                                             ChunkCase{"ALineLongerThanMostChunks",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // The field alone is longer than each listed chunk
                                                         // size but 100 and the size the run chooses, so for
                                                         // the others a whole chunk can lie inside it without
                                                         // a comma or a line end.
                                                         s.Records[12][0] = std::string(90, '7');
                                                       },
                                                       {}},
                                             ChunkCase{"ACorrectionBeyondADouble",
                                                       [](ScanBuilder& s, ScanBuilder& b) {
                                                         // Each value fits a double, but less the background
                                                         // it is 1.8e308 + 1.8e308, about 3.6e308, which is
                                                         // more than the greatest double.
                                                         s.Records[7][3] = "1.7976931348623157e308";
                                                         b.Records[7][3] =
                                                             "-1.7976931348623157e308";
                                                       },
                                                       {}},
                                             ChunkCase{"HighestFieldTiny",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // 1e-320 is more than zero but below the least
                                                         // normal double, about 2.2e-308, so it is held with
                                                         // fewer digits.
                                                         s.FooterValue(2) = "1e-320";
                                                       },
                                                       {}},
                                             ChunkCase{"HighestFieldText",
                                                       [](ScanBuilder& s, ScanBuilder&) {
                                                         // The records are all good here; what is amiss
                                                         // stands behind them, in the footer.
                                                         s.FooterValue(2) = "\"high\"";
                                                       },
                                                       {}},
                                             ChunkCase{"BackgroundOfAnotherStep",
                                                       [](ScanBuilder&, ScanBuilder& b) {
                                                         // The records of both files are untouched. Only the
                                                         // headers disagree, which shows before any record is
                                                         // converted.
                                                         b.HeaderField(17) = "2";
                                                       },
                                                       {}},
                                             ChunkCase{"BackgroundOneRecordFewer",
                                                       [](ScanBuilder&, ScanBuilder& b) {
                                                         // The source is complete, so only the pairing with
                                                         // the background can notice that the 30th record has
                                                         // no partner.
                                                         b.Records.pop_back();
                                                       },
                                                       {}},
                                             ChunkCase{"BackgroundTextFieldValue",
                                                       [](ScanBuilder&, ScanBuilder& b) {
                                                         // The source's record 13 is good and its partner is
                                                         // not, so the failure belongs to the other file and
                                                         // to a line of that file.
                                                         b.Records[13][3] = "\"x\"";
                                                       },
                                                       {}},
                                             ChunkCase{"BackgroundEmptyFieldValue",
                                                       [](ScanBuilder&, ScanBuilder& b) {
                                                         b.Records[20][3] = "";
                                                       },
                                                       {}},
                                             ChunkCase{"BackgroundTextTemperature",
                                                       [](ScanBuilder&, ScanBuilder& b) {
                                                         // This is the background's fifth field, not the
                                                         // field value that a correction uses.
                                                         b.Records[21][4] = "warm";
                                                       },
                                                       {}},
                                             ChunkCase{"BackgroundCutShort",
                                                       [](ScanBuilder&, ScanBuilder& b) {
                                                         // The background ends after 17 records with no end
                                                         // flag, while the source goes on to its 30th.
                                                         b.Records.resize(17);
                                                         b.Trailer.clear();
                                                       },
                                                       {}},
                                             ChunkCase{"NoRows",
                                                       [](ScanBuilder& s, ScanBuilder& b) {
                                                         // Both headers change together, so the files still
                                                         // agree, and the records are cleared to fit a grid
                                                         // without rows.
                                                         s.HeaderField(21) = b.HeaderField(21) =
                                                             "-1";
                                                         s.Records.clear();
                                                         b.Records.clear();
                                                       },
                                                       {}},
                                             ChunkCase{"OneColumn",
                                                       [](ScanBuilder& s, ScanBuilder& b) {
                                                         // Six records are kept, one for each of the 6 rows,
                                                         // so a record at a time ends a row. That is the grid
                                                         // with the most row ends for its values.
                                                         s.HeaderField(22) = b.HeaderField(22) =
                                                             "-1";
                                                         s.Records.resize(6);
                                                         b.Records.resize(6);
                                                       },
                                                       {}}),
                         [](const auto& info) { return info.param.Name; });

// --- Where the chunks stop -------------------------------------------------------------

struct StopCase {
  // The two counts tell how far the chunks got, which a comparison of results alone cannot: a run
  // that read all its records in turn would give the right matrices too.
  std::string Name;
  std::function<void(ScanBuilder&)> Change;  // of the 6 x 5 source
  std::uint64_t RecordsInChunks;             // of a run without corrections
  // The same when the chunks take up again after each record read in turn.
  std::uint64_t RecordsInChunksTakingUpAgain;
};

void PrintTo(const StopCase& entry, std::ostream* out) { *out << entry.Name; }

class ChunksStop : public ::testing::TestWithParam<StopCase> {};

// Chunks take the records up to the first line that is not a plain record and leave the
// rest to the reader, and stop after the grid's last record; after records read in turn
// they take up again, where the reader is at a line's start.
TEST_P(ChunksStop, AtTheFirstLineThatIsNotAPlainRecord) {
  // The scan is run without a background file of its own, as the counts are those of a run without
  // corrections; a correction could end the run earlier.
  ScanBuilder scan = ScanBuilder::Grid(6, 5);
  GetParam().Change(scan);
  TempDir dir;
  const TransformSettings settings = testing::SettingsIn(dir);
  WriteFile(settings.SourcePath, scan.Build());
  const RunResult reference = RunAndRead(settings, Reference());
  for (const std::size_t chunkBytes : {std::size_t{64}, std::size_t{0}}) {
    for (const std::uint64_t againAfter : {std::uint64_t{0}, std::uint64_t{1}}) {
      // A new counter for each run, so that no count can carry over into the next comparison.
      std::uint64_t inChunks = 0;
      const RunResult chunked =
          RunAndRead(settings, InChunks(chunkBytes, &inChunks, ChunkThreads, againAfter));
      // With againAfter 0 the chunks stop for good at the first odd line, as this scan is too
      // small for a run to start them again by itself. With 1 they are back after the odd record.
      EXPECT_EQ(inChunks, againAfter == 0 ? GetParam().RecordsInChunks
                                          : GetParam().RecordsInChunksTakingUpAgain)
          << chunkBytes << " bytes, again after " << againAfter;
      // The counts may differ between the two ways, the result may not.
      EXPECT_EQ(chunked, reference);
    }
  }
}

// The first number is that of the plain records before the odd one, the second adds those after
// it. With text in record 7, chunks take records 0 to 6, which is 7; the reader takes record 7;
// chunks that start again take records 8 to 29, which is 22 more, together 29. Where no line is
// odd both numbers are 30, and an exponent does not make a line odd.
INSTANTIATE_TEST_SUITE_P(
    Scans, ChunksStop,
    ::testing::Values(
        StopCase{"AValidScan", [](ScanBuilder&) {}, 30, 30},
        StopCase{"ATextFieldValue", [](ScanBuilder& s) { s.Records[7][3] = "n/a"; }, 7, 29},
        StopCase{"AQuotedPosition", [](ScanBuilder& s) { s.Records[3][0] = "\"3\""; }, 3, 29},
        StopCase{"ABlank", [](ScanBuilder& s) { s.Records[10][2] = "0 "; }, 10, 29},
        StopCase{"AnExponent", [](ScanBuilder& s) { s.Records[10][4] = "3.0e2"; }, 30, 30},
        // Every record after it begins inside a line.
        StopCase{"SixFieldsOnALine", [](ScanBuilder& s) { s.Records[20][4] += ",1"; }, 20, 20},
        StopCase{"OneRecordMore", [](ScanBuilder& s) { s.Records.push_back(s.Records[0]); }, 30,
                 30},
        // The end flag's line is read as the last record's.
        StopCase{"OneRecordFewer", [](ScanBuilder& s) { s.Records.pop_back(); }, 29, 29},
        StopCase{"TheFirstRecordEmpty", [](ScanBuilder& s) { s.Records[0][3] = ""; }, 0, 29}),
    [](const auto& info) { return info.param.Name; });

// --- Progress, cancel and added sinks --------------------------------------------------

class ProgressHost : public RecordingHost {
 public:
  // The report is kept before the decision, so the one that stops the run is in the list too. A
  // result of false asks the run to stop: in the chosen pass, at the first report that has reached
  // StopAtByte.
  bool ReportProgress(const RunProgress& progress) override {
    Reports.push_back(std::to_string(progress.Pass) + ": " + std::to_string(progress.BytesRead) +
                      " of " + std::to_string(progress.TotalBytes));
    return !(progress.Pass == StopAtPass && progress.BytesRead >= StopAtByte);
  }
  // The cases below use 0 for a run that is not to be stopped.
  int StopAtPass = 0;
  // A lower limit, not an exact place, since reports come where records end.
  std::uint64_t StopAtByte = 0;
  std::vector<std::string> Reports;
};

// Records every call a sink gets, numbers bit for bit, with the characters that come with
// them; fails at its FailAt-th value (over every pass) unless that is 0.
class CallSink : public MatrixSink {
 public:
  void Begin(const MatrixShape& shape) override {
    Calls.push_back("begin " + std::to_string(shape.Rows) + "x" +
                    std::to_string(shape.ValuesPerRow));
  }
  // The count goes up before the comparison, so it starts at 1 and a FailAt of 0 is not met. The
  // failing value is not recorded: with FailAt 5, Calls holds four values. The exception leaves
  // through the run, which has to turn it into an outcome.
  void Value(const FieldValue& value, std::string_view asRead) override {
    if (++values_ == FailAt) throw UnexpectedFailure("fails at value " + std::to_string(FailAt));
    std::uint64_t bits = 0;
    // The bits tell -0 from 0, which compare equal, and show the last digit of a double, which
    // std::to_string would round away.
    std::memcpy(&bits, &value.Number, sizeof bits);
    // The characters are copied out of the view, so the record does not depend on how long the run
    // keeps them.
    Calls.push_back("value " + std::to_string(static_cast<int>(value.Kind)) + " " +
                    std::to_string(bits) + " " + value.Text + " [" + std::string(asRead) + "]");
  }
  void EndRow() override { Calls.push_back("row"); }
  void Close() override { Calls.push_back("close"); }
  std::vector<std::string> Calls;
  unsigned FailAt = 0;

 private:
  // Begin does not reset this, so a second pass goes on counting where the first one ended.
  unsigned values_ = 0;
};

// All that a host, a sink and a reader of the files can see of one run. The defaulted comparison
// covers each member, so a call out of order counts as much as a wrong byte in a matrix.
struct SeamRun {
  RunOutcome Outcome;
  std::vector<std::string> Events;
  std::vector<std::string> Reports;
  std::vector<std::string> FieldCalls;
  std::vector<std::string> TemperatureCalls;
  std::string FieldMatrix;
  std::string TemperatureMatrix;
  bool operator==(const SeamRun&) const = default;
};

// GoogleTest prints both sides with this when they differ. Reports and field sink calls appear as
// counts only, so a difference inside those lists is not visible in the text.
std::ostream& operator<<(std::ostream& out, const SeamRun& run) {
  out << "outcome " << static_cast<int>(run.Outcome) << ", " << run.Reports.size() << " reports, "
      << run.FieldCalls.size() << " field sink calls;";
  for (const std::string& event : run.Events) out << " [" << event << "]";
  return out;
}

// The host and both sinks are made here and live until the run has ended, so the pointers in the
// options stay valid and each run starts with empty lists and counts.
SeamRun RunWithSeams(const TransformSettings& settings, RunOptions options, int stopAtPass,
                     std::uint64_t stopAtByte, bool withSinks) {
  ProgressHost host;
  host.StopAtPass = stopAtPass;
  host.StopAtByte = stopAtByte;
  CallSink fields;
  CallSink temperatures;
  // Without sinks the two call lists stay empty and are equal for all runs; such a case compares
  // the reports and the matrices.
  if (withSinks) {
    options.FieldSinks = {&fields};
    options.TemperatureSinks = {&temperatures};
  }
  // A step of one byte and no waiting time leave nothing to hold a report back, so the reports do
  // not depend on how fast the run is.
  options.Progress.StepBytes = 1;
  options.Progress.Interval = std::chrono::steady_clock::duration::zero();
  const RunOutcome outcome = TransformRun(options).Run(settings, host);
  // The matrices are read after the run, also where it was stopped, so what a cancelled run left
  // behind is compared too.
  return {outcome,
          host.Events,
          host.Reports,
          fields.Calls,
          temperatures.Calls,
          ReadFile(settings.FieldMatrixPath),
          ReadFile(settings.TemperatureMatrixPath)};
}

// Every record boundary is looked at, so that every report and the record at which the
// host says stop must be those of reading in turn; the sinks get every value, a signed
// zero and characters that are not the written form included, in the same order.
TEST(ChunksAndSeams, GiveTheProgressCancelAndSinksOfReadingInTurn) {
  ScanBuilder scan = ScanBuilder::Grid(12, 10);
  // Equal to 0 as a number, but with another bit pattern, which CallSink records.
  scan.Records[3][3] = "-0";
  scan.Records[4][4] = "1.50";
  scan.Records[5][3] = "2e1";
  scan.Records[90][3] = "\"n/a\"";  // and the rest is read in turn
  // A full grid of the same size as the source, with one constant field value, so the corrected
  // values still vary with the source's.
  ScanBuilder background = ScanBuilder::Grid(12, 10);
  for (auto& record : background.Records) record[3] = "0.25";
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  WriteFile(settings.SourcePath, scan.Build());
  // "\n\n" is as long as "\r\n", so the file keeps its size and each record its byte offset, but
  // an empty line now follows each record and the line numbers run ahead of the source's.
  WriteFile(settings.BackgroundPath, ReplaceInRecords(background.Build(), "\r\n", "\n\n"));
  // The place for stopping lies in the middle of the source, with records on both sides of it.
  const std::uint64_t half = std::filesystem::file_size(settings.SourcePath) / 2;

  struct Case {
    BackgroundMode Background;
    bool Normalise;
    int StopAtPass;
    bool WithSinks;
    bool MatrixFiles = true;
  };
  // Together the cases stop in the first pass, in the second or not at all, with and without
  // sinks, corrections and matrix files. Both cases without matrix files have sinks, as the
  // comparison with a run that has files relies on it.
  for (const Case& entry :
       {Case{BackgroundMode::None, false, 0, true}, Case{BackgroundMode::None, true, 0, true},
        Case{BackgroundMode::BackgroundFile, false, 0, true},
        Case{BackgroundMode::None, false, 1, false},
        Case{BackgroundMode::BackgroundFile, true, 2, false},
        Case{BackgroundMode::None, true, 2, true},
        Case{BackgroundMode::BackgroundFile, true, 0, true, false},
        Case{BackgroundMode::None, false, 1, true, false}}) {
    SCOPED_TRACE(::testing::Message() << "background mode " << static_cast<int>(entry.Background)
                                      << ", normalise " << entry.Normalise << ", stop in pass "
                                      << entry.StopAtPass << ", sinks " << entry.WithSinks
                                      << ", matrix files " << entry.MatrixFiles);
    settings.BackgroundMode = entry.Background;
    settings.NormaliseField = entry.Normalise;
    // std::filesystem::remove returns false for a file that is not there and does not throw, so
    // this may be called whether or not a run left matrices.
    const auto removeMatrices = [&settings] {
      std::filesystem::remove(settings.FieldMatrixPath);
      std::filesystem::remove(settings.TemperatureMatrixPath);
    };
    // Earlier cases wrote matrices into the same directory. Left there, they would be read as this
    // run's.
    if (!entry.MatrixFiles) removeMatrices();
    RunOptions reading = Reference();
    reading.MatrixFiles = entry.MatrixFiles;
    // The text at record 90 is fine where nothing corrects it, a failure where a correction does.
    const SeamRun reference =
        RunWithSeams(settings, reading, entry.StopAtPass, half, entry.WithSinks);
    // Guards the comparison of the reports: two runs with hardly a report would agree too easily.
    // The limit also has to hold for the runs that stop half way.
    ASSERT_GT(reference.Reports.size(), 50u);
    if (!entry.MatrixFiles) {
      // The same run with its files gives its sinks, its host and its progress the same.
      SeamRun withFiles = RunWithSeams(settings, Reference(), entry.StopAtPass, half, true);
      // Shows that the second run did write a matrix, so that the two runs really differ in what
      // they put out.
      EXPECT_FALSE(withFiles.FieldMatrix.empty());
      // The matrices are the one expected difference. Emptied, they match what is read where there
      // is no file, and the rest of the two runs can be compared as a whole.
      withFiles.FieldMatrix.clear();
      withFiles.TemperatureMatrix.clear();
      EXPECT_EQ(reference, withFiles);
      // The run with files has just made them again, and the checks below expect none.
      removeMatrices();
    }
    for (const std::size_t chunkBytes : {std::size_t{23}, std::size_t{200}, std::size_t{0}}) {
      RunOptions options = InChunks(chunkBytes);
      // The reports carry the number of the pass, so a run that saved a pass could not match the
      // reference. Two passes are therefore asked for here as well.
      options.Strategy.AlwaysTwoPasses = true;
      options.MatrixFiles = entry.MatrixFiles;
      EXPECT_EQ(RunWithSeams(settings, options, entry.StopAtPass, half, entry.WithSinks), reference)
          << chunkBytes << " bytes";
      // In a case without matrix files this finds any file that a chunked run made, as the old
      // ones were removed just before.
      EXPECT_EQ(std::filesystem::exists(settings.FieldMatrixPath), entry.MatrixFiles);
      EXPECT_EQ(std::filesystem::exists(settings.TemperatureMatrixPath), entry.MatrixFiles);
    }
  }
}

// --- Failures of the files -----------------------------------------------------------

// A matrix that fails to be written at its second block, or its first, keeps the same bytes
// whichever way the records were converted: the files are written in blocks of the same size,
// and a block goes to the file with the same record.
TEST(ChunksAndFaults, AFailedWriteLeavesTheSameBytes) {
  // 12,000 records, so that there is a second and a third block for the later faults.
  ScanBuilder scan = ScanBuilder::Grid(120, 100);  // matrices of a few blocks each
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  settings.BackgroundMode = BackgroundMode::ConstantValue;
  // Each field value is corrected by this constant, so the field matrix holds computed numbers,
  // while the temperatures are not touched by it.
  settings.ConstantFieldText = "0.001";
  WriteFile(settings.SourcePath, scan.Build());
  for (const std::string* matrix : {&settings.FieldMatrixPath, &settings.TemperatureMatrixPath}) {
    // The reference decides what is right for each write: the test asks for equal results, not for
    // a certain outcome.
    for (const int nth : {1, 2, 3}) {
      SCOPED_TRACE(::testing::Message() << *matrix << ", write " << nth);
      const auto failing = [&](RunOptions options) {
        // The fault is local to the call, so each run gets a new one that counts its writes from
        // the start. It must live until RunAndRead has returned.
        FileFaultForTesting fault(*matrix, FileFaultForTesting::Operation::Write, nth, ENOSPC);
        return RunAndRead(settings, std::move(options));
      };
      // One pass either way, so that the same write is the nth.
      const RunResult reference = failing(InTurn());
      for (const std::size_t chunkBytes : {std::size_t{300}, std::size_t{4096}, std::size_t{0}}) {
        EXPECT_EQ(failing(InChunks(chunkBytes)), reference) << chunkBytes << " bytes";
      }
    }
  }
}

// A sink that fails at a value, or whose file fails to be written, leaves the matrices, the
// other sinks and the .npy file (its temporary file, until the sink is discarded) as
// reading in turn leaves them, wherever in a chunk and in a matrix's block the value lies:
// the field matrix holds the failing record's value when a sink of the temperatures fails,
// as it is written first.
TEST(ChunksAndFaults, ASinkThatFailsLeavesWhatReadingInTurnLeaves) {
  ScanBuilder scan = ScanBuilder::Grid(120, 100);  // matrices of a few blocks each
  scan.Records[7][3] = "1.50";
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  WriteFile(settings.SourcePath, scan.Build());
  // The place where NpySink keeps its bytes while it is not finished. The fault is set on this
  // path and the result is read from it, although the sink is made with the name without ".part".
  const std::string fieldNpy = settings.FieldMatrixPath + ".npy.part";

  // At most one of the three numbers is set in a case, so it is clear what failed first.
  struct Case {
    bool Normalise;
    unsigned FieldFailsAt;
    unsigned TemperatureFailsAt;
    int NpyWriteFails;  // the nth write of the field's .npy file fails; 0: none does
  };
  struct SinkRun {
    RunResult Run;
    std::vector<std::string> FieldCalls;
    std::vector<std::string> TemperatureCalls;
    std::string Npy;
    bool operator==(const SinkRun&) const = default;
  };
  // The sinks are made anew for each run, since CallSink counts its values over its whole life.
  const auto run = [&](const Case& entry, RunOptions options) {
    CallSink fields;
    CallSink temperatures;
    fields.FailAt = entry.FieldFailsAt;
    temperatures.FailAt = entry.TemperatureFailsAt;
    NpySink npy(settings.FieldMatrixPath + ".npy");
    // The recording sink stands before the .npy sink, so when it throws, the other has still to
    // get the same value, or not, as in the reference.
    options.FieldSinks = {&fields, &npy};
    options.TemperatureSinks = {&temperatures};
    // Set for both ways of reading, over whatever the options held, so that a value's number means
    // the same pass in both. A failure at 12000 + 4321 needs the second pass: the first gives
    // 12,000 values, and this is the 4,321st of the next.
    options.Strategy.AlwaysTwoPasses = true;
    // Empty unless the case asks for a failing write; once set, it lasts until this function
    // returns.
    std::optional<FileFaultForTesting> fault;
    if (entry.NpyWriteFails != 0) {
      fault.emplace(fieldNpy, FileFaultForTesting::Operation::Write, entry.NpyWriteFails, ENOSPC);
    }
    SinkRun result{RunAndRead(settings, std::move(options)), {}, {}, {}};
    result.FieldCalls = fields.Calls;
    result.TemperatureCalls = temperatures.Calls;
    // This must come before `npy` is destroyed at the end of the call, as the temporary file is
    // there only until the sink is discarded.
    result.Npy = ReadFile(fieldNpy);
    return result;
  };
  // The first value, values inside a pass and in the second pass; the .npy file's first
  // block, and its first in the second pass.
  for (const Case& entry :
       {Case{false, 1, 0, 0}, Case{false, 0, 1, 0}, Case{false, 2345, 0, 0}, Case{true, 0, 2345, 0},
        Case{true, 5000, 0, 0}, Case{false, 0, 12000 + 4321, 0}, Case{true, 0, 0, 1},
        Case{false, 0, 0, 3}}) {
    SCOPED_TRACE(::testing::Message()
                 << "normalise " << entry.Normalise << ", field sink fails at "
                 << entry.FieldFailsAt << ", temperature sink at " << entry.TemperatureFailsAt
                 << ", .npy write " << entry.NpyWriteFails);
    settings.NormaliseField = entry.Normalise;
    const SinkRun reference = run(entry, InTurn());
    // Each case has to fail. If one completed, the comparisons below would no longer be about
    // failures.
    ASSERT_EQ(reference.Run.Outcome, RunOutcome::Corrupted);
    // A run whose sinks are its only outputs leaves them, and says, what a run with the
    // matrix files leaves and says, and makes no matrix.
    SinkRun alone = reference;
    // "(absent)" is what RunAndRead gives for a matrix that is not there. All else, messages and
    // causes included, stays as in the reference.
    alone.Run.FieldMatrix = alone.Run.TemperatureMatrix = "(absent)";
    for (const std::size_t chunkBytes : {std::size_t{300}, std::size_t{4096}, std::size_t{0}}) {
      // EXPECT_TRUE with == instead of EXPECT_EQ, as SinkRun has no printing of its own; a failure
      // names the chunk size only.
      EXPECT_TRUE(run(entry, InChunks(chunkBytes)) == reference) << chunkBytes << " bytes";
      // Each option set is taken by copy, because the elements of a braced list are const and
      // MatrixFiles has to be changed.
      for (RunOptions options : {InTurn(), InChunks(chunkBytes)}) {
        options.MatrixFiles = false;
        EXPECT_TRUE(run(entry, options) == alone) << chunkBytes << " bytes, no matrix files";
      }
    }
  }
}

// A matrix file is a sink like any other, wherever it stands among a matrix's sinks: in a
// run whose sinks are its only outputs, a comma-separated file after a failing sink, or
// whose own write fails, is left as reading in turn leaves it, and so is the other sink.
TEST(ChunksAndFaults, AMatrixFileAmongTheSinksIsLeftAsReadingInTurnLeavesIt) {
  ScanBuilder scan = ScanBuilder::Grid(120, 100);  // matrices of a few blocks each
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  WriteFile(settings.SourcePath, scan.Build());
  // Paths apart from those in the settings, so the copies cannot be taken for the run's own
  // matrices, which must stay absent.
  const std::string fieldCopy = dir.Path("copy.QTF");
  const std::string temperatureCopy = dir.Path("copy.QTT");

  struct Case {
    unsigned SinkFailsAt;  // 0: never
    int CopyWriteFails;    // the nth write of the field's copy fails; 0: none does
  };
  struct SinkRun {
    RunResult Run;
    std::vector<std::string> FieldCalls;
    std::string FieldCopy;
    std::string TemperatureCopy;
    bool operator==(const SinkRun&) const = default;
  };
  const auto run = [&](const Case& entry, RunOptions options) {
    CallSink fields;
    fields.FailAt = entry.SinkFailsAt;
    MatrixWriter fieldWriter;
    MatrixWriter temperatureWriter;
    // The caller opens the writers before the run. To the run they are sinks like the recording
    // one.
    fieldWriter.Open(fieldCopy);
    temperatureWriter.Open(temperatureCopy);
    // The recording sink comes first, so when it fails at a value, the file behind it is tested on
    // what it holds at that moment.
    options.FieldSinks = {&fields, &fieldWriter};
    options.TemperatureSinks = {&temperatureWriter};
    // The two writers then stand for the matrix files, and the paths in the settings are left
    // alone.
    options.MatrixFiles = false;
    std::optional<FileFaultForTesting> fault;
    if (entry.CopyWriteFails != 0) {
      fault.emplace(fieldCopy, FileFaultForTesting::Operation::Write, entry.CopyWriteFails, ENOSPC);
    }
    SinkRun result{RunAndRead(settings, std::move(options)), fields.Calls, {}, {}};
    // Read while both writers still exist, so this is what the run itself brought into the files,
    // before a destructor could add to it.
    result.FieldCopy = ReadFile(fieldCopy);
    result.TemperatureCopy = ReadFile(temperatureCopy);
    return result;
  };
  // The case without a fault comes first and must complete; the others fail at the first value,
  // inside the 12,000 values of a pass, or at the first or second write.
  for (const Case& entry : {Case{0, 0}, Case{1, 0}, Case{2345, 0}, Case{9000, 0}, Case{0, 1},
                            Case{0, 2}}) {
    SCOPED_TRACE(::testing::Message() << "sink fails at " << entry.SinkFailsAt
                                      << ", write of the copy " << entry.CopyWriteFails);
    const SinkRun reference = run(entry, InTurn());
    // The expected outcome follows from the case, so a fault that had no effect would be noticed
    // here and not pass as two equal good runs.
    EXPECT_EQ(reference.Run.Outcome, entry.SinkFailsAt == 0 && entry.CopyWriteFails == 0
                                         ? RunOutcome::Completed
                                         : RunOutcome::Corrupted);
    EXPECT_EQ(reference.Run.FieldMatrix, "(absent)");
    for (const std::size_t chunkBytes : {std::size_t{300}, std::size_t{4096}, std::size_t{0}}) {
      EXPECT_TRUE(run(entry, InChunks(chunkBytes)) == reference) << chunkBytes << " bytes";
    }
  }
}

// A read that fails beyond what the reader holds is reported as reading in turn reports it.
TEST(ChunksAndFaults, AFailedReadIsReportedWithItsCause) {
  // 80,000 records, so that the file needs more than one read and there is a second one to fail.
  ScanBuilder scan = ScanBuilder::Grid(320, 250);  // more than the reader's buffer holds
  TempDir dir;
  const TransformSettings settings = testing::SettingsIn(dir);
  WriteFile(settings.SourcePath, scan.Build());
  // Makes sure of the size, as a smaller scan could be read in one go and the fault would then not
  // be met.
  ASSERT_GT(std::filesystem::file_size(settings.SourcePath), 1400000u);
  // Taken from a run without a fault, before any is set, as the measure for the matrices that are
  // cut short.
  const std::string complete = RunAndRead(settings, Reference()).FieldMatrix;
  const auto failing = [&](RunOptions options) {
    // The second read fails, so records from the first are already converted when the error comes.
    FileFaultForTesting fault(settings.SourcePath, FileFaultForTesting::Operation::Read, 2, EIO);
    return RunAndRead(settings, std::move(options));
  };
  const RunResult reference = failing(Reference());
  // Pins the reference itself: one cause, which names the file and the system's text for EIO. The
  // chunked runs are then held to the same words.
  ASSERT_EQ(reference.Causes,
            std::vector<std::string>{settings.SourcePath + ": cannot read: Input/output error"});
  for (const std::size_t chunkBytes : {std::size_t{4096}, std::size_t{0}}) {
    const RunResult chunked = failing(InChunks(chunkBytes));
    EXPECT_EQ(chunked.Events, reference.Events);
    EXPECT_EQ(chunked.Causes, reference.Causes);
    // Reads come in other sizes, so the matrix may be cut elsewhere, but never within a value.
    EXPECT_EQ(complete.compare(0, chunked.FieldMatrix.size(), chunked.FieldMatrix), 0);
    // The last byte of a cut matrix must be a separator, so a number cut in half, such as 12 for
    // 12.5, cannot pass as a value.
    EXPECT_TRUE(chunked.FieldMatrix.empty() || chunked.FieldMatrix.back() == ',' ||
                chunked.FieldMatrix.back() == '\n');
  }
}

// However large the chunks a caller asks for, a field longer than the reader takes is the
// reader's failure, at its line.
TEST(Chunks, NeverTakeAFieldLongerThanTheReaderTakes) {
  ScanBuilder scan = ScanBuilder::Grid(3, 4);
  // One character over the limit, so the field is the shortest that the reader refuses.
  scan.Records[5][1] = std::string(FieldReader::MaxFieldLength + 1, '7');
  TempDir dir;
  const TransformSettings settings = testing::SettingsIn(dir);
  WriteFile(settings.SourcePath, scan.Build());
  const RunResult reference = RunAndRead(settings, Reference());
  ASSERT_EQ(reference.Causes,
            std::vector<std::string>{settings.SourcePath + ": line 7: a field longer than 1 MiB"});
  // A chunk of 4 MiB has room for the whole field of just over 1 MiB, so it is not the chunk's
  // size that keeps the field out.
  EXPECT_EQ(RunAndRead(settings, InChunks(4 << 20)), reference);
}

// Larger scans, for chunks of the sizes a run chooses and records spread over many chunks.
TEST(Chunks, GiveWhatReadingInTurnGivesOnALargeScan) {
  ScanBuilder scan = ScanBuilder::Grid(200, 150);
  ScanBuilder background = ScanBuilder::Grid(200, 150);
  for (std::size_t i = 0; i < background.Records.size(); ++i) {
    // The values run from 0 to 96/1024, which is 0.09375, and repeat after 97 records.
    // std::to_string writes six decimals, so 1/1024 becomes 0.000977.
    background.Records[i][3] = std::to_string(static_cast<double>(i % 97) / 1024);
  }
  // Late in the 30,000 records, so many chunks are done before the text is met; in modes that
  // correct the field, this is where the run fails.
  scan.Records[25000][3] = "\"late text\"";
  TempDir dir;
  TransformSettings settings = testing::SettingsIn(dir);
  WriteFile(settings.SourcePath, scan.Build());
  WriteFile(settings.BackgroundPath, background.Build());
  for (const testing::RunMode& mode : testing::EveryRunMode) {
    SCOPED_TRACE(::testing::Message() << mode);
    testing::Apply(mode, settings);
    const RunResult reference = RunAndRead(settings, Reference());
    for (const std::size_t chunkBytes : {std::size_t{1000}, std::size_t{0}}) {
      std::uint64_t inChunks = 0;
      EXPECT_EQ(RunAndRead(settings, InChunks(chunkBytes, &inChunks)), reference);
      // A constant that is no number fails at the first record, which the reader meets.
      if (mode.Constant != "x") {
        // Without this the test could pass with all records read in turn, and the comparison would
        // say nothing about chunks.
        EXPECT_GT(inChunks, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace qtx
