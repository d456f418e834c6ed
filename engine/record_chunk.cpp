#include "record_chunk.h"

#include <bit>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "field_value.h"
#include "record_line.h"
#include "written_form.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qtx {

namespace {

using record_line::IsLineEnd;

// A written form has at most 21 characters; the input and the output both have room for
// more after them, so a fixed-size copy (a couple of moves) serves every length.
inline char* Copy(const char* start, const char* end, char* out) {
  static_assert(RecordChunk::ReadableBeyond >= 32 && RecordChunk::MostBytesPerRecord / 2 >= 32);
  std::memcpy(out, start, 32);
  return out + (end - start);
}

// The loop of ConvertChunk, from record `first` on, after which it stops at record `lines`:
// compiled with and without keeping the records' values (each at `values`[record - first]),
// so that a run without further sinks pays nothing for them, and once to read the values of
// converted records again without writing anything (a const chunk).
template <bool KeepValues, typename Chunk>
std::uint32_t ConvertRecords(Chunk& chunk, const ChunkFormat& format, std::uint32_t first,
                             std::uint32_t lines, RecordValues* values) {
  constexpr bool Writes = !std::is_const_v<Chunk>;
  // Each resumes just after what the record before `first` gave.
  const char* source = chunk.Source + (first > 0 ? chunk.SourceEnds[first - 1] : 0);
  const char* const sourceEnd = chunk.Source + chunk.SourceSize;
  const char* background = chunk.Background;
  if (format.WithBackground && first > 0) background += chunk.BackgroundEnds[first - 1];
  const char* const backgroundEnd = chunk.Background + chunk.BackgroundSize;
  char* fieldOut = nullptr;
  char* temperatureOut = nullptr;
  if constexpr (Writes) {
    fieldOut = chunk.FieldText + (first > 0 ? chunk.FieldEnds[first - 1] : 0);
    temperatureOut = chunk.TemperatureText + (first > 0 ? chunk.TemperatureEnds[first - 1] : 0);
  }
  const bool corrects = format.Formula.Corrects();
  // Counted down to each row's end instead of dividing the index at every record.
  std::uint64_t untilRowEnd =
      format.ValuesPerRow - (chunk.FirstRecord + first) % format.ValuesPerRow;

  std::uint32_t record = first;
  for (; record < lines; ++record) {
    ScannedNumber field;
    ScannedNumber temperature;
    const char* fieldStart = nullptr;
    const char* temperatureStart = nullptr;
    if (!ReadRecordLine(source, sourceEnd, field, fieldStart, &temperature, &temperatureStart)) {
      break;
    }
    double backgroundField = 0.0;
    if (format.WithBackground) {
      ScannedNumber value;
      const char* unused = nullptr;
      if (!ReadRecordLine(background, backgroundEnd, value, unused, nullptr, nullptr)) break;
      backgroundField = value.Value;
    }

    // The characters of a number run up to its separator, which `source` is just past.
    double fieldValue = field.Value;
    if (corrects && !format.Formula.Apply(fieldValue, backgroundField)) break;
    if constexpr (Writes) {
      if (corrects) {
        fieldOut = FormatNumber(fieldValue, fieldOut);
      } else if (field.WrittenForm) {
        fieldOut = Copy(fieldStart, temperatureStart - 1, fieldOut);
      } else {
        fieldOut = FormatNumber(field.Value, fieldOut);
      }
      if (temperature.WrittenForm) {
        temperatureOut = Copy(temperatureStart, source - 1, temperatureOut);
      } else {
        temperatureOut = FormatNumber(temperature.Value, temperatureOut);
      }
      if (--untilRowEnd == 0) {
        untilRowEnd = format.ValuesPerRow;
        *fieldOut++ = '\r';
        *fieldOut++ = '\n';
        *temperatureOut++ = '\r';
        *temperatureOut++ = '\n';
      } else {
        *fieldOut++ = ',';
        *temperatureOut++ = ',';
      }
      chunk.SourceEnds[record] = static_cast<std::uint32_t>(source - chunk.Source);
      if (format.WithBackground) {
        chunk.BackgroundEnds[record] = static_cast<std::uint32_t>(background - chunk.Background);
      }
      chunk.FieldEnds[record] = static_cast<std::uint32_t>(fieldOut - chunk.FieldText);
      chunk.TemperatureEnds[record] =
          static_cast<std::uint32_t>(temperatureOut - chunk.TemperatureText);
    }
    if constexpr (KeepValues) {
      values[record - first] = {fieldValue, temperature.Value,
                                static_cast<std::uint32_t>(fieldStart - chunk.Source),
                                static_cast<std::uint32_t>(temperatureStart - chunk.Source)};
    }
  }
  return record;
}

}  // namespace

void ConvertChunk(RecordChunk& chunk, const ChunkFormat& format) noexcept {
  chunk.Records = 0;
  ConvertChunkOn(chunk, format, chunk.Lines, chunk.Values);
}

void ConvertChunkOn(RecordChunk& chunk, const ChunkFormat& format, std::uint32_t lines,
                    RecordValues* values) noexcept {
  if (values != nullptr) {
    chunk.Records = ConvertRecords<true>(chunk, format, chunk.Records, lines, values);
  } else {
    chunk.Records = ConvertRecords<false>(chunk, format, chunk.Records, lines, nullptr);
  }
}

void ReadValuesAgain(const RecordChunk& chunk, const ChunkFormat& format, std::uint32_t first,
                     std::uint32_t end, RecordValues* values) noexcept {
  ConvertRecords<true>(chunk, format, first, end, values);
}

ChunkBuffers::ChunkBuffers(std::size_t bytes, std::uint32_t lines, bool withBackground,
                           bool keepValues)
    : source_(std::make_unique_for_overwrite<char[]>(bytes + RecordChunk::ReadableBeyond)),
      fieldText_(std::make_unique_for_overwrite<char[]>(std::size_t{lines} *
                                                        RecordChunk::MostBytesPerRecord / 2)),
      temperatureText_(std::make_unique_for_overwrite<char[]>(std::size_t{lines} *
                                                              RecordChunk::MostBytesPerRecord / 2)),
      ends_(std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t{lines} * 4)) {
  if (withBackground) {
    background_ = std::make_unique_for_overwrite<char[]>(bytes + RecordChunk::ReadableBeyond);
  }
  if (keepValues) values_ = std::make_unique_for_overwrite<RecordValues[]>(lines);
  Chunk.Source = source_.get();
  Chunk.Background = background_.get();
  Chunk.SourceEnds = ends_.get();
  Chunk.BackgroundEnds = ends_.get() + lines;
  Chunk.FieldEnds = ends_.get() + 2 * std::size_t{lines};
  Chunk.TemperatureEnds = ends_.get() + 3 * std::size_t{lines};
  Chunk.FieldText = fieldText_.get();
  Chunk.TemperatureText = temperatureText_.get();
  Chunk.Values = values_.get();
}

std::string_view ChunkBuffers::FieldText() const {
  return Chunk.Records == 0 ? std::string_view()
                            : std::string_view(Chunk.FieldText, Chunk.FieldEnds[Chunk.Records - 1]);
}

std::string_view ChunkBuffers::TemperatureText() const {
  return Chunk.Records == 0
             ? std::string_view()
             : std::string_view(Chunk.TemperatureText, Chunk.TemperatureEnds[Chunk.Records - 1]);
}

// Shaped for speed: the calling thread counts the lines of every chunk it hands out, so this
// looks at sixteen bytes at a time where it can. A line starts at a byte that is no line end
// and follows one; the bytes given follow a line end.
namespace {

#if defined(__SSE2__)
constexpr std::size_t Block = 16;

// The bytes of one block that start a line (0xFF), given whether the byte before the block
// ended a line (0xFF in the last lane of `previousLineEnds`), and the block's line ends.
inline __m128i LineStarts(const char* bytes, __m128i& previousLineEnds) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i lineEnds = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\r')),
                                        _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')));
  const __m128i afterLineEnd =
      _mm_or_si128(_mm_slli_si128(lineEnds, 1), _mm_srli_si128(previousLineEnds, 15));
  previousLineEnds = lineEnds;
  return _mm_andnot_si128(lineEnds, afterLineEnd);
}

inline std::uint32_t CountMarked(__m128i marks) {
  const __m128i sums = _mm_sad_epu8(_mm_and_si128(marks, _mm_set1_epi8(1)), _mm_setzero_si128());
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) +
                                    _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#endif

}  // namespace

std::uint32_t CountLines(const char* bytes, std::size_t size) {
  std::uint32_t lines = 0;
  std::size_t i = 0;
  bool afterLineEnd = true;
#if defined(__SSE2__)
  // Counted in each of the sixteen lanes, and added up before a lane can overflow.
  __m128i previousLineEnds = _mm_set1_epi8(-1);
  while (i + Block <= size) {
    __m128i counts = _mm_setzero_si128();
    for (int block = 0; block < 255 && i + Block <= size; ++block, i += Block) {
      counts = _mm_sub_epi8(counts, LineStarts(bytes + i, previousLineEnds));
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    lines += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) +
                                        _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
  afterLineEnd = i == 0 || IsLineEnd(bytes[i - 1]);
#endif
  for (; i < size; ++i) {
    const bool lineEnd = IsLineEnd(bytes[i]);
    lines += !lineEnd && afterLineEnd;
    afterLineEnd = lineEnd;
  }
  return lines;
}

std::size_t AfterLines(const char* bytes, std::size_t size, std::uint32_t& lines) {
  // The stretch ends where the line after the last one wanted starts.
  const std::uint32_t wanted = lines + 1;
  std::uint32_t started = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128i previousLineEnds = _mm_set1_epi8(-1);
  for (; i + Block <= size; i += Block) {
    const __m128i starts = LineStarts(bytes + i, previousLineEnds);
    const std::uint32_t inBlock = CountMarked(starts);
    if (started + inBlock >= wanted) {
      unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(starts));
      for (std::uint32_t skipped = started + 1; skipped < wanted; ++skipped) marks &= marks - 1;
      return i + static_cast<std::size_t>(std::countr_zero(marks));
    }
    started += inBlock;
  }
#endif
  bool afterLineEnd = i == 0 || IsLineEnd(bytes[i - 1]);
  for (; i < size; ++i) {
    const bool lineEnd = IsLineEnd(bytes[i]);
    if (!lineEnd && afterLineEnd && ++started == wanted) return i;
    afterLineEnd = lineEnd;
  }
  // Fewer lines start: as many as end in the bytes.
  const std::size_t cut = AfterLastLineEnd(bytes, size);
  lines = CountLines(bytes, cut);
  return cut;
}

std::size_t BeforeLastLines(const char* bytes, std::size_t size, std::uint32_t dropped) {
  // The start of the dropped lines' first, found by counting line starts from the end.
  if (dropped == 0) return size;
  std::size_t end = size;
#if defined(__SSE2__)
  // A block's starts, each byte's line end compared with that of the byte before it.
  const auto lineEnds = [](__m128i block) {
    return _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\r')),
                        _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')));
  };
  for (; end > Block; end -= Block) {
    const char* const block = bytes + end - Block;
    const __m128i ends = lineEnds(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)));
    const __m128i endsBefore =
        lineEnds(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block - 1)));
    const __m128i startMarks = _mm_andnot_si128(ends, endsBefore);
    const std::uint32_t inBlock = CountMarked(startMarks);
    if (inBlock < dropped) {
      dropped -= inBlock;
      continue;
    }
    unsigned starts = static_cast<unsigned>(_mm_movemask_epi8(startMarks));
    for (; dropped > 1; --dropped) starts &= ~(1u << (31 - std::countl_zero(starts)));
    return end - Block + static_cast<std::size_t>(31 - std::countl_zero(starts));
  }
#endif
  for (; end > 0; --end) {
    const std::size_t at = end - 1;
    const bool start = !IsLineEnd(bytes[at]) && (at == 0 || IsLineEnd(bytes[at - 1]));
    if (start && --dropped == 0) return at;
  }
  return 0;
}

std::size_t AfterLastLineEnd(const char* bytes, std::size_t size) {
  for (std::size_t i = size; i > 0; --i) {
    if (IsLineEnd(bytes[i - 1])) return i;
  }
  return 0;
}

}  // namespace qtx
