#include "record_chunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "field_reader.h"
#include "field_value.h"
#include "test_support.h"

namespace qtx {
namespace {

// A chunk over `source` (and `background`), each line a record from `firstRecord` on, which
// keeps the records' values for the sinks.
std::unique_ptr<ChunkBuffers> ChunkOver(const std::string& source, const std::string& background,
                                        std::uint64_t firstRecord) {
  const std::uint32_t lines = CountLines(source.data(), source.size());
  auto buffers = std::make_unique<ChunkBuffers>(std::max(source.size(), background.size()), lines,
                                                !background.empty(), true);
  std::memcpy(buffers->Source(), source.data(), source.size());
  if (!background.empty()) std::memcpy(buffers->Background(), background.data(), background.size());
  RecordChunk& chunk = buffers->Chunk;
  chunk.SourceSize = source.size();
  chunk.BackgroundSize = background.size();
  chunk.FirstRecord = firstRecord;
  chunk.Lines = lines;
  return buffers;
}

// Converts the chunk's input again a record at a time and reads its values again, which must
// give what converting it at once gave `whole`, to the last bit.
void ExpectTheSameRecordByRecord(const std::string& source, const std::string& background,
                                 const ChunkFormat& format, const ChunkBuffers& whole) {
  const RecordChunk& converted = whole.Chunk;
  const std::unique_ptr<ChunkBuffers> again = ChunkOver(source, background, converted.FirstRecord);
  RecordChunk& chunk = again->Chunk;
  std::vector<RecordValues> values(chunk.Lines + 1);
  for (std::uint32_t lines = 1; lines <= chunk.Lines; ++lines) {
    ConvertChunkOn(chunk, format, lines, values.data() + chunk.Records);
  }
  ConvertChunkOn(chunk, format, chunk.Lines, nullptr);  // nothing left: nothing changes
  ASSERT_EQ(chunk.Records, converted.Records);
  EXPECT_EQ(again->FieldText(), whole.FieldText());
  EXPECT_EQ(again->TemperatureText(), whole.TemperatureText());
  std::vector<RecordValues> readAgain(converted.Records + 1);
  ReadValuesAgain(converted, format, 0, converted.Records, readAgain.data());
  for (std::uint32_t record = 0; record < converted.Records; ++record) {
    EXPECT_EQ(chunk.SourceEnds[record], converted.SourceEnds[record]) << record;
    EXPECT_EQ(chunk.FieldEnds[record], converted.FieldEnds[record]) << record;
    EXPECT_EQ(chunk.TemperatureEnds[record], converted.TemperatureEnds[record]) << record;
    if (format.WithBackground) {
      EXPECT_EQ(chunk.BackgroundEnds[record], converted.BackgroundEnds[record]) << record;
    }
    RecordValues single;
    ReadValuesAgain(converted, format, record, record + 1, &single);
    for (const RecordValues* other : {&values[record], &readAgain[record], &single}) {
      EXPECT_EQ(std::memcmp(other, &converted.Values[record], sizeof(RecordValues)), 0) << record;
    }
  }
}

struct LineCase {
  std::string Name;
  std::string Line;  // one line of a scan, with its line end
  bool Plain;        // taken by a chunk
};

void PrintTo(const LineCase& entry, std::ostream* out) { *out << entry.Name; }

class ChunkLines : public ::testing::TestWithParam<LineCase> {};

// A chunk converts its lines up to the first that is not a plain record, and gives for each
// value exactly what the matrix writer writes for it, with a comma, or CR LF at a row's end;
// and for the sinks each record's numbers and their characters as the reader reads them.
TEST_P(ChunkLines, AreConvertedUpToTheFirstThatIsNotPlain) {
  const std::string plain = "1,2,3,-5.25,296.15\r\n";
  const std::string source = plain + plain + GetParam().Line + plain;
  const std::unique_ptr<ChunkBuffers> chunk = ChunkOver(source, "", 1);
  ChunkBuffers& buffers = *chunk;
  ChunkFormat format;
  format.ValuesPerRow = 2;
  ConvertChunk(buffers.Chunk, format);

  const std::uint32_t expected = GetParam().Plain ? 4 : 2;
  ASSERT_EQ(buffers.Chunk.Records, expected);
  // The values as the reader reads them and the writer writes them; records 1 to 4 of the
  // grid, so that the second and the fourth end a row.
  std::string fields;
  std::string temperatures;
  for (std::uint32_t record = 0; record < expected; ++record) {
    FieldReader reader;
    const std::string line = record == 2 ? GetParam().Line : plain;
    reader.OpenMemory(line);
    ScanRecord read;
    RecordCharacters characters;
    reader.ReadRecord(read, characters);
    const std::string separator = record % 2 == 0 ? "\r\n" : ",";
    fields += testing::WrittenForm(read.Field().Number) + separator;
    temperatures += testing::WrittenForm(read.Temperature().Number) + separator;

    const RecordValues& kept = buffers.Chunk.Values[record];
    EXPECT_EQ(std::bit_cast<std::uint64_t>(kept.Field),
              std::bit_cast<std::uint64_t>(read.Field().Number))
        << record;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(kept.Temperature),
              std::bit_cast<std::uint64_t>(read.Temperature().Number))
        << record;
    EXPECT_EQ(FieldCharacters(buffers.Chunk, record), characters.Field) << record;
    EXPECT_EQ(TemperatureCharacters(buffers.Chunk, record), characters.Temperature) << record;
  }
  EXPECT_EQ(buffers.FieldText(), fields);
  EXPECT_EQ(buffers.TemperatureText(), temperatures);
  // Each record ends just after the line end that ends its temperature, where the reader
  // stands after it; the LF of a CR LF is the next line's to skip.
  EXPECT_EQ(buffers.Chunk.SourceEnds[0], plain.size() - 1);
  EXPECT_EQ(buffers.Chunk.SourceEnds[1], 2 * plain.size() - 1);
  if (GetParam().Plain) {
    EXPECT_EQ(buffers.Chunk.SourceEnds[3], source.size() - 1);
  }
  ExpectTheSameRecordByRecord(source, "", format, buffers);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ChunkLines,
    ::testing::Values(LineCase{"Numbers", "4,5,6,0.5,300\r\n", true},
                      LineCase{"LineFeed", "4,5,6,0.5,300\n", true},
                      LineCase{"CarriageReturn", "4,5,6,0.5,300\r", true},
                      LineCase{"BlankLinesBefore", "\n\r\n\r4,5,6,0.5,300\r\n", true},
                      LineCase{"EmptyPositions", ",,,0.5,300\r\n", true},
                      LineCase{"TextPositions", "x,y,z,0.5,300\r\n", true},
                      LineCase{"NotWrittenForm", "1,2,3,1.50,+3e2\r\n", true},
                      LineCase{"SignedZero", "1,2,3,-0,-0.0\r\n", true},
                      LineCase{"ManyDigits", "1,2,3,0.30000000000000004,12345678901234567890\r\n",
                               true},
                      LineCase{"TinyAndHuge", "1,2,3,1e-400,1.7976931348623157e308\r\n", true},
                      LineCase{"TooLarge", "1,2,3,1e400,300\r\n", false},
                      LineCase{"QuotedPosition", "\"1\",2,3,0.5,300\r\n", false},
                      LineCase{"QuotedValue", "1,2,3,\"0.5\",300\r\n", false},
                      LineCase{"QuoteInsideAPosition", "1,2\"2,3,0.5,300\r\n", false},
                      LineCase{"Blank", "1,2,3, 0.5,300\r\n", false},
                      LineCase{"Tab", "1\t,2,3,0.5,300\r\n", false},
                      LineCase{"TextValue", "1,2,3,abc,300\r\n", false},
                      LineCase{"EmptyValue", "1,2,3,,300\r\n", false},
                      LineCase{"EmptyTemperature", "1,2,3,0.5,\r\n", false},
                      LineCase{"CommaDecimal", "1,2,3,0.5,300,5\r\n", false},
                      LineCase{"FourFields", "1,2,0.5,300\r\n", false},
                      LineCase{"SpreadOverTwoLines", "1,2,3,\r\n0.5,300\r\n", false}),
    [](const auto& info) { return info.param.Name; });

// Field values corrected by a formula, with the background's on the matching line of its
// own bytes, which may be spelled otherwise; a result beyond a double ends the chunk.
TEST(ConvertChunk, CorrectsEachFieldValueByTheFormulaAndTheBackground) {
  const std::string source = "0,0,0,1.5,300\r\n0,1,0,2.5,301\r\n0,2,0,1e308,302\r\n";
  const std::string background = "\n0,0,0,0.25,1\n\n0,1,0,-0.5,x\n0,2,0,-1e308,x\n";
  const std::unique_ptr<ChunkBuffers> chunk = ChunkOver(source, background, 0);
  ChunkBuffers& buffers = *chunk;
  ChunkFormat format;
  format.ValuesPerRow = 3;
  format.WithBackground = true;
  format.Formula.SubtractBackground = true;
  format.Formula.Normalise = true;
  format.Formula.Divisor = 4;
  ConvertChunk(buffers.Chunk, format);
  ASSERT_EQ(buffers.Chunk.Records, 2u);
  EXPECT_EQ(buffers.FieldText(), testing::WrittenForm((1.5 - 0.25) / 4) + "," +
                                     testing::WrittenForm((2.5 + 0.5) / 4) + ",");
  EXPECT_EQ(buffers.TemperatureText(), "300,301,");
  EXPECT_EQ(buffers.Chunk.BackgroundEnds[0], 14u);
  EXPECT_EQ(buffers.Chunk.BackgroundEnds[1], 28u);

  // The sinks get each field value as corrected, and the characters it was read from.
  EXPECT_EQ(buffers.Chunk.Values[1].Field, (2.5 + 0.5) / 4);
  EXPECT_EQ(buffers.Chunk.Values[1].Temperature, 301);
  EXPECT_EQ(FieldCharacters(buffers.Chunk, 1), "2.5");
  EXPECT_EQ(TemperatureCharacters(buffers.Chunk, 1), "301");
  ExpectTheSameRecordByRecord(source, background, format, buffers);
}

// The line counting works sixteen bytes at a time; these compare it with counting byte by
// byte, on bytes of every length and arrangement of line ends.
std::uint32_t LinesCountedOneByOne(const std::string& bytes) {
  std::uint32_t lines = 0;
  bool afterLineEnd = true;
  for (const char c : bytes) {
    const bool lineEnd = c == '\r' || c == '\n';
    lines += !lineEnd && afterLineEnd;
    afterLineEnd = lineEnd;
  }
  return lines;
}

std::string RandomLines(std::mt19937& random) {
  const char alphabet[] = {'a', '1', ',', '\r', '\n'};
  std::string bytes(random() % 100, ' ');
  for (char& c : bytes) c = alphabet[random() % (random() % 2 ? 5 : 3)];
  return bytes;
}

TEST(CountLines, CountsTheLinesThatHoldAnything) {
  std::mt19937 random(17);
  for (int i = 0; i < 20000; ++i) {
    const std::string bytes = RandomLines(random);
    ASSERT_EQ(CountLines(bytes.data(), bytes.size()), LinesCountedOneByOne(bytes)) << bytes;
  }
}

TEST(BeforeLastLines, EndsWhereAfterLinesEndsTheLinesBeforeThem) {
  std::mt19937 random(29);
  for (int i = 0; i < 20000; ++i) {
    const std::string lines = RandomLines(random);
    const std::size_t size = AfterLastLineEnd(lines.data(), lines.size());
    const std::uint32_t total = CountLines(lines.data(), size);
    if (total == 0) continue;
    const std::uint32_t dropped = static_cast<std::uint32_t>(random() % total);
    std::uint32_t kept = total - dropped;
    ASSERT_EQ(BeforeLastLines(lines.data(), size, dropped), AfterLines(lines.data(), size, kept))
        << lines << " less " << dropped;
  }
}

TEST(AfterLines, EndsWhereTheNextLineStartsOrAfterTheLastLineEnd) {
  std::mt19937 random(23);
  for (int i = 0; i < 20000; ++i) {
    const std::string bytes = RandomLines(random);
    const std::uint32_t total = LinesCountedOneByOne(bytes);
    const std::uint32_t wanted = static_cast<std::uint32_t>(random() % (total + 3));
    std::uint32_t lines = wanted;
    const std::size_t end = AfterLines(bytes.data(), bytes.size(), lines);
    ASSERT_LE(end, bytes.size());
    const std::string stretch = bytes.substr(0, end);
    ASSERT_EQ(LinesCountedOneByOne(stretch), lines) << bytes;
    const bool wholeLines = end == 0 || stretch.back() == '\r' || stretch.back() == '\n';
    ASSERT_TRUE(wholeLines) << bytes;
    if (lines == wanted && end < bytes.size()) {
      // The next line starts right after the stretch.
      ASSERT_TRUE(bytes[end] != '\r' && bytes[end] != '\n') << bytes;
    } else {
      // As many lines as end in the bytes, and nothing after the last line end.
      ASSERT_LT(lines, wanted + 1);
      ASSERT_EQ(end, AfterLastLineEnd(bytes.data(), bytes.size())) << bytes;
      ASSERT_EQ(lines, LinesCountedOneByOne(bytes.substr(0, end))) << bytes;
    }
  }
}

}  // namespace
}  // namespace qtx
