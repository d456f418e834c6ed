#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "field_corrections.h"

namespace qtx {

// What every chunk of one record step shares.
struct ChunkFormat {
  std::uint64_t Records = 0;       // in the grid
  std::uint64_t ValuesPerRow = 1;  // a row ends after every ValuesPerRow-th record
  FieldFormula Formula;            // applied to each field value when it corrects anything
  bool WithBackground = false;     // whether the chunks hold the background's records too
};

// What a chunk keeps of each record it converts for a run with further sinks, so that the
// thread that hands the values to the sinks need not read the record again: the field
// value as the field matrix gets it (corrected when the formula corrects), the temperature,
// and where the characters of each start in the chunk's source. Each runs up to the
// separator after it: the field value's to the temperature's start, the temperature's to
// the record's end (SourceEnds). Nothing is initialised, so that a chunk's buffer of them
// takes memory only as the records are converted.
struct RecordValues {
  double Field;
  double Temperature;
  std::uint32_t FieldStart;
  std::uint32_t TemperatureStart;
};

// A stretch of the record section cut at line ends, converted on its own into the bytes the
// matrices get for it: the plain case of a scan, one record a line, converted by a pass over
// its bytes that also reads the numbers. The lines may be separated by blank lines (and, in
// a chunk of the source, by any line ends); each must hold five unquoted fields without
// blanks, whose field value and temperature (and, in the background, whose field value) are
// numbers, and whose corrected field value is a finite double. The first line that is not
// is where the chunk stops: what the reader makes of it, a failure included, is for the
// reader to find.
//
// The caller provides every buffer, so that converting allocates nothing and cannot fail.
struct RecordChunk {
  // The most bytes the matrices can get for one record: two values with CR LF each.
  static constexpr std::size_t MostBytesPerRecord = 2 * (32 + 2);

  // Bytes that can be read beyond the end of the input, so that a number is copied with a
  // few wide moves whatever its length.
  static constexpr std::size_t ReadableBeyond = 32;

  // Input: whole lines, as many as Lines (and as many in the background's bytes).
  const char* Source = nullptr;
  std::size_t SourceSize = 0;
  const char* Background = nullptr;
  std::size_t BackgroundSize = 0;
  std::uint64_t FirstRecord = 0;  // the index in the grid of the record on the first line
  std::uint32_t Lines = 0;

  // Output, each with room for Lines records.
  std::uint32_t Records = 0;  // lines converted: all of them, or those before the first not plain
  std::uint32_t* SourceEnds = nullptr;      // after each record's last separator
  std::uint32_t* BackgroundEnds = nullptr;  // the same in the background's bytes
  std::uint32_t* FieldEnds = nullptr;       // after each field value's separator in FieldText
  std::uint32_t* TemperatureEnds = nullptr;
  // Each value in its written form followed by its separator: a comma, or CR LF after the
  // last value of a row.
  char* FieldText = nullptr;
  char* TemperatureText = nullptr;
  RecordValues* Values = nullptr;  // null unless the records' values are kept
};

void ConvertChunk(RecordChunk& chunk, const ChunkFormat& format) noexcept;

// Converts the chunk on from its record Records up to record `lines` (at most Lines), as
// ConvertChunk would, and keeps the values of the records it converts at `values`, from its
// first on, when `values` is not null; Records then counts them too. A chunk converted a
// stretch at a time gets the same bytes as one converted at once.
void ConvertChunkOn(RecordChunk& chunk, const ChunkFormat& format, std::uint32_t lines,
                    RecordValues* values) noexcept;

// The values that converting records `first` to `end` - 1 of the chunk gave, at `values` from
// its first on, read again from the chunk's input: for a chunk whose values were not kept.
void ReadValuesAgain(const RecordChunk& chunk, const ChunkFormat& format, std::uint32_t first,
                     std::uint32_t end, RecordValues* values) noexcept;

// The characters a converted record's field value and temperature were read from, in the
// chunk's source; the chunk kept the records' values.
inline std::string_view FieldCharacters(const RecordChunk& chunk, std::uint32_t record) {
  const RecordValues& values = chunk.Values[record];
  return std::string_view(chunk.Source + values.FieldStart,
                          values.TemperatureStart - 1 - values.FieldStart);
}
inline std::string_view TemperatureCharacters(const RecordChunk& chunk, std::uint32_t record) {
  const RecordValues& values = chunk.Values[record];
  return std::string_view(chunk.Source + values.TemperatureStart,
                          chunk.SourceEnds[record] - 1 - values.TemperatureStart);
}

// The buffers of a chunk of at most `bytes` bytes of input (in each scan) and `lines` lines,
// which Chunk points into, with the records' values when `keepValues`. Memory is taken as it
// is written, so buffers for the worst case cost no more than what the records give.
class ChunkBuffers {
 public:
  ChunkBuffers(std::size_t bytes, std::uint32_t lines, bool withBackground,
               bool keepValues = false);

  // Where the input goes, with room for ReadableBeyond bytes after `bytes`.
  char* Source() { return source_.get(); }
  char* Background() { return background_.get(); }
  // The text the chunk's converted records give.
  std::string_view FieldText() const;
  std::string_view TemperatureText() const;

  RecordChunk Chunk;

 private:
  std::unique_ptr<char[]> source_;
  std::unique_ptr<char[]> background_;
  std::unique_ptr<char[]> fieldText_;
  std::unique_ptr<char[]> temperatureText_;
  std::unique_ptr<std::uint32_t[]> ends_;  // the four kinds of record end, `lines` each
  std::unique_ptr<RecordValues[]> values_;
};

// The number of lines that hold anything in bytes that follow a line end: CR LF, LF and CR
// each end a line, and blank lines are none.
std::uint32_t CountLines(const char* bytes, std::size_t size);

// How many of the bytes hold the first `lines` such lines, with the line ends after them up
// to the next line's start. Fewer lines ending in `size` bytes lowers `lines` to as many as
// do, and the bytes then end after the last line end.
std::size_t AfterLines(const char* bytes, std::size_t size, std::uint32_t& lines);

// Where the first `lines` such lines of bytes that end with a line end (after AfterLastLineEnd)
// end, as AfterLines, found from the end: the bytes less their last `dropped` lines, fewer
// than they hold. Costs the dropped lines' bytes only.
std::size_t BeforeLastLines(const char* bytes, std::size_t size, std::uint32_t dropped);

// Just after the last line end byte in `size` bytes; 0 when there is none.
std::size_t AfterLastLineEnd(const char* bytes, std::size_t size);

}  // namespace qtx
