// Benchmarks of the engine's hot paths, each reporting the bytes of scan it gets through
// per second, and of the floor: the work that no conversion of the same bytes can avoid.
//
//   qtx-benchmarks [--scan SCAN [--background BACKGROUND]] [Google Benchmark flags]
//
// Without --scan, a 1000 x 1000 scan and its background are generated into a temporary
// folder, removed at exit. bench/compare passes the scans it times the converter on, so
// that the floor is measured on exactly those bytes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "axes_sidecar.h"
#include "field_corrections.h"
#include "field_reader.h"
#include "matrix_output.h"
#include "matrix_writer.h"
#include "npy_sink.h"
#include "record_chunk.h"
#include "scan_generator.h"
#include "scan_layout.h"
#include "sha256.h"
#include "shortest_number.h"
#include "transform_run.h"

namespace {

// The scans every benchmark works on, on disk and in memory, and where matrices go.
struct BenchScans {
  std::filesystem::path Folder;
  bool OwnsFolder = false;
  std::string SourcePath;
  std::string BackgroundPath;
  std::string Source;      // the bytes of the source scan
  std::string Background;  // the bytes of the background scan, if there is one
  std::uint64_t XCount = 0;
  std::uint64_t YCount = 0;

  ~BenchScans() {
    if (!OwnsFolder) return;
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  std::string OutputPath(const char* name) const { return (Folder / name).string(); }
};

BenchScans* Scans = nullptr;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes(std::filesystem::file_size(path), '\0');
  if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    throw std::runtime_error("cannot read " + path);
  }
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

// The header of a scan read with the engine's own reader, for the grid counts.
qtx::ScanHeader ReadHeader(qtx::FieldReader& reader) {
  qtx::ScanHeader header;
  for (qtx::FieldValue& value : header.Values) reader.ReadValue(value);
  return header;
}

void CountGrid(BenchScans& scans) {
  qtx::FieldReader reader;
  reader.OpenMemory(scans.Source);
  const qtx::ScanHeader header = ReadHeader(reader);
  using qtx::ScanHeader;
  scans.XCount = qtx::CountGridPoints(header.At(ScanHeader::XStart), header.At(ScanHeader::XEnd),
                                      header.At(ScanHeader::ScanStep));
  scans.YCount = qtx::CountGridPoints(header.At(ScanHeader::YStart), header.At(ScanHeader::YEnd),
                                      header.At(ScanHeader::ScanStep));
}

void PrepareScans(BenchScans& scans, const std::string& sourcePath,
                  const std::string& backgroundPath) {
  std::random_device random;
  scans.Folder = std::filesystem::temp_directory_path() /
                 ("qtx-bench-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directory(scans.Folder);
  scans.OwnsFolder = true;
  if (sourcePath.empty()) {
    qtx::bench::ScanShape shape;
    shape.XCount = shape.YCount = 1000;
    scans.Source = qtx::bench::GenerateScanText(shape);
    shape.Background = true;
    scans.Background = qtx::bench::GenerateScanText(shape);
    scans.SourcePath = scans.OutputPath("source.QTX");
    scans.BackgroundPath = scans.OutputPath("background.QTX");
    WriteWholeFile(scans.SourcePath, scans.Source);
    WriteWholeFile(scans.BackgroundPath, scans.Background);
  } else {
    scans.SourcePath = sourcePath;
    scans.Source = ReadWholeFile(sourcePath);
    scans.BackgroundPath = backgroundPath;
    if (!backgroundPath.empty()) scans.Background = ReadWholeFile(backgroundPath);
  }
  CountGrid(scans);
}

// ---------------------------------------------------------------------------------------
// The floor.

// The records of a scan held in memory: the bytes after the start flag's line, up to the
// end flag. The floor works on these; the header and footer are a few hundred bytes.
std::string_view RecordBytes(std::string_view scan) {
  const std::string_view startLine = "\"START\"\r\n";
  const std::size_t start = scan.find(startLine);
  const std::size_t end = scan.rfind("\"END\"");
  if (start == std::string_view::npos || end == std::string_view::npos || end < start) {
    throw std::runtime_error("the scan has no start or end flag where the floor expects them");
  }
  return scan.substr(start + startLine.size(), end - start - startLine.size());
}

bool IsSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }

// The work no conversion of these bytes can avoid, in one tight loop: find the end of every
// field, convert the two values a record uses (field value and temperature) and format the
// two values it writes. It takes the generator's layout for granted (five fields a record,
// one record a line ended by CR LF, no blanks, no quotes), checks nothing, and formats into
// two row buffers that are reused instead of written anywhere. A comma follows each value;
// a row's end would cost the same.
std::size_t FloorPass(std::string_view records, char* fieldRow, char* temperatureRow,
                      std::size_t rowBufferSize) {
  const char* p = records.data();
  const char* const end = p + records.size();
  char* fieldOut = fieldRow;
  char* temperatureOut = temperatureRow;
  char* const fieldLimit = fieldRow + rowBufferSize - 64;
  char* const temperatureLimit = temperatureRow + rowBufferSize - 64;
  std::size_t written = 0;
  while (p < end) {
    for (int position = 0; position < 3; ++position) {
      while (!IsSeparator(*p)) ++p;
      ++p;
    }
    const char* const fieldStart = p;
    while (!IsSeparator(*p)) ++p;
    double field = 0.0;
    std::from_chars(fieldStart, p, field);
    ++p;
    const char* const temperatureStart = p;
    while (!IsSeparator(*p)) ++p;
    double temperature = 0.0;
    std::from_chars(temperatureStart, p, temperature);
    p += 2;  // CR LF

    fieldOut = std::to_chars(fieldOut, fieldLimit, field).ptr;
    *fieldOut++ = ',';
    temperatureOut = std::to_chars(temperatureOut, temperatureLimit, temperature).ptr;
    *temperatureOut++ = ',';
    if (fieldOut >= fieldLimit - 64 || temperatureOut >= temperatureLimit - 64) {
      written +=
          static_cast<std::size_t>((fieldOut - fieldRow) + (temperatureOut - temperatureRow));
      fieldOut = fieldRow;
      temperatureOut = temperatureRow;
    }
  }
  return written +
         static_cast<std::size_t>((fieldOut - fieldRow) + (temperatureOut - temperatureRow));
}

void BM_Floor(benchmark::State& state) {
  const std::string_view records = RecordBytes(Scans->Source);
  constexpr std::size_t RowBufferSize = 64 * 1024;
  std::vector<char> fieldRow(RowBufferSize);
  std::vector<char> temperatureRow(RowBufferSize);
  std::size_t written = 0;
  for (auto _ : state) {
    written = FloorPass(records, fieldRow.data(), temperatureRow.data(), RowBufferSize);
    benchmark::DoNotOptimize(written);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
  state.counters["written_bytes"] = static_cast<double>(written);
  state.counters["records"] = static_cast<double>(Scans->XCount * Scans->YCount);
}

// ---------------------------------------------------------------------------------------
// Reading.

std::size_t ReadRecordsOf(qtx::FieldReader& reader) {
  ReadHeader(reader);
  qtx::ScanRecord record;
  const std::uint64_t records = Scans->XCount * Scans->YCount;
  std::size_t numbers = 0;
  for (std::uint64_t index = 0; index < records; ++index) {
    reader.ReadRecord(record);
    numbers += record.Field().Kind == qtx::ValueKind::Number;
  }
  return numbers;
}

// Every field of the scan through ReadValue, as the header and footer are read.
void BM_ReadValues(benchmark::State& state) {
  const std::uint64_t fields =
      qtx::ScanHeader::FieldCount + Scans->XCount * Scans->YCount * qtx::ScanRecord::FieldCount + 8;
  for (auto _ : state) {
    qtx::FieldReader reader;
    reader.OpenMemory(Scans->Source);
    qtx::FieldValue value;
    std::size_t numbers = 0;
    for (std::uint64_t index = 0; index < fields; ++index) {
      reader.ReadValue(value);
      numbers += value.Kind == qtx::ValueKind::Number;
    }
    benchmark::DoNotOptimize(numbers);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Scans->Source.size()));
}

// The records through ReadRecord, from memory: the tokenizer and the number parser alone.
void BM_ReadRecords(benchmark::State& state) {
  for (auto _ : state) {
    qtx::FieldReader reader;
    reader.OpenMemory(Scans->Source);
    benchmark::DoNotOptimize(ReadRecordsOf(reader));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Scans->Source.size()));
}

// The same from the file (from the page cache once it is warm): adds the block reads.
void BM_ReadRecordsFromFile(benchmark::State& state) {
  for (auto _ : state) {
    qtx::FieldReader reader;
    reader.Open(Scans->SourcePath);
    benchmark::DoNotOptimize(ReadRecordsOf(reader));
    reader.Close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Scans->Source.size()));
}

// ---------------------------------------------------------------------------------------
// Writing.

// The field values and temperatures of the scan, as read, with the characters they were
// read from.
struct ValuesToWrite {
  std::vector<qtx::FieldValue> Values;
  std::vector<std::string> Characters;
  std::size_t MatrixBytes = 0;  // what writing them all takes, separators included
};

ValuesToWrite ReadValuesToWrite() {
  qtx::FieldReader reader;
  reader.OpenMemory(Scans->Source);
  ReadHeader(reader);
  ValuesToWrite toWrite;
  qtx::ScanRecord record;
  qtx::RecordCharacters characters;
  for (std::uint64_t index = 0; index < Scans->XCount * Scans->YCount; ++index) {
    reader.ReadRecord(record, characters);
    toWrite.Values.push_back(record.Field());
    toWrite.Characters.push_back(characters.Field);
    toWrite.Values.push_back(record.Temperature());
    toWrite.Characters.push_back(characters.Temperature);
  }
  for (const qtx::FieldValue& value : toWrite.Values) {
    char text[32];
    toWrite.MatrixBytes +=
        static_cast<std::size_t>(std::to_chars(text, text + sizeof text, value.Number).ptr - text) +
        1;
  }
  return toWrite;
}

enum class Writing { Formatted, AsRead };

// Both values of every record written as matrix rows hold them, into /dev/null: formatting
// (or copying the characters read, where they are the written form) and the buffer, without
// a file system behind it. Bytes are those written.
void BM_WriteValues(benchmark::State& state, Writing writing) {
  const ValuesToWrite toWrite = ReadValuesToWrite();
  const std::vector<qtx::FieldValue>& values = toWrite.Values;
  const std::uint64_t yCount = Scans->YCount;
  for (auto _ : state) {
    qtx::MatrixWriter writer;
    writer.Open("/dev/null");
    for (std::size_t index = 0; index < values.size(); ++index) {
      const std::string_view asRead =
          writing == Writing::AsRead ? std::string_view(toWrite.Characters[index]) : "";
      if ((index / 2 + 1) % yCount == 0) {
        writer.WriteLastValue(values[index], asRead);
      } else {
        writer.WriteValue(values[index], asRead);
      }
    }
    writer.Close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * toWrite.MatrixBytes));
}

// ---------------------------------------------------------------------------------------
// Formatting numbers.

// The field values of the scan as a run in Constant mode with normalisation writes them:
// less the constant background, then divided by the highest of those.
std::vector<double> CorrectedFieldValues() {
  constexpr double BackgroundField = 0.0473;
  qtx::FieldReader reader;
  reader.OpenMemory(Scans->Source);
  ReadHeader(reader);
  std::vector<double> values;
  qtx::ScanRecord record;
  double highest = -1e300;
  for (std::uint64_t index = 0; index < Scans->XCount * Scans->YCount; ++index) {
    reader.ReadRecord(record);
    values.push_back(record.Field().Number - BackgroundField);
    highest = std::max(highest, values.back());
  }
  for (double& value : values) value /= highest;
  return values;
}

// As many finite doubles of random bits, most of which need 16 or 17 digits and an
// exponent.
std::vector<double> RandomDoubles(std::size_t count) {
  std::mt19937_64 random(2024);
  std::vector<double> values;
  while (values.size() < count) {
    const auto value = std::bit_cast<double>(random());
    if (std::isfinite(value)) values.push_back(value);
  }
  return values;
}

enum class Formatter { ToChars, ShortestNumber };
enum class Numbers { Corrected, RandomBits };

// Each number in its shortest form, into a buffer that starts over when nearly full: the
// formatting alone, which the matrix writer does once a value.
void BM_FormatNumbers(benchmark::State& state, Formatter formatter, Numbers numbers) {
  static const std::vector<double> corrected = CorrectedFieldValues();
  const std::vector<double> values =
      numbers == Numbers::Corrected ? corrected : RandomDoubles(corrected.size());
  constexpr std::size_t BufferSize = 64 * 1024;
  std::vector<char> buffer(BufferSize);
  char* const start = buffer.data();
  char* const limit = start + BufferSize - qtx::ShortestNumberRoom;
  std::size_t written = 0;
  for (auto _ : state) {
    char* out = start;
    for (const double value : values) {
      if (formatter == Formatter::ToChars) {
        out = std::to_chars(out, out + qtx::ShortestNumberMaxLength, value).ptr;
      } else {
        out = qtx::WriteShortestNumber(out, value);
      }
      if (out >= limit) {
        written += static_cast<std::size_t>(out - start);
        out = start;
      }
    }
    written += static_cast<std::size_t>(out - start);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(written));
}

// ---------------------------------------------------------------------------------------
// Passes and whole runs.

// One pass in None mode, as the run makes it: the header, then the record step into both
// matrix files. Bytes are those of the source.
void BM_OnePass(benchmark::State& state) {
  qtx::TransformSettings settings;
  const qtx::FieldValue noHighestField;
  for (auto _ : state) {
    qtx::FieldReader source;
    source.Open(Scans->SourcePath);
    qtx::MatrixWriter fieldMatrix;
    qtx::MatrixWriter temperatureMatrix;
    fieldMatrix.Open(Scans->OutputPath("pass.QTF"));
    temperatureMatrix.Open(Scans->OutputPath("pass.QTT"));
    ReadHeader(source);
    qtx::FieldCorrection correction(settings, 0, noHighestField);
    // Axes of the same counts, which count along with the records as a run's do.
    qtx::GridAxis xAxis(0, static_cast<double>(Scans->XCount) - 1, 1);
    qtx::GridAxis yAxis(0, static_cast<double>(Scans->YCount) - 1, 1);
    const std::vector<qtx::MatrixSink*> fieldSinks = {&fieldMatrix};
    const std::vector<qtx::MatrixSink*> temperatureSinks = {&temperatureMatrix};
    const qtx::MatrixShape shape;
    qtx::WriteMatrices({source, nullptr, correction, xAxis, yAxis, shape},
                       {fieldSinks, temperatureSinks, nullptr});
    fieldMatrix.Close();
    temperatureMatrix.Close();
    source.Close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Scans->Source.size()));
}

enum class RunMode {
  None,
  Constant,
  Background,
  Normalise,
  NormaliseNpyAxes,
  NoneOnOneThread,
  NoneInTurn
};

// A whole run as a caller makes it, on every core. Bytes are all those read: the source, and
// in background mode the background as well, so that the modes compare per byte read.
// NormaliseNpyAxes adds the sinks that --npy --axes add: both .npy files and the axes file.
void BM_TransformRun(benchmark::State& state, RunMode mode) {
  if (mode == RunMode::Background && Scans->Background.empty()) {
    state.SkipWithError("no background scan");
    return;
  }
  qtx::TransformSettings settings;
  settings.SourcePath = Scans->SourcePath;
  settings.FieldMatrixPath = Scans->OutputPath("run.QTF");
  settings.TemperatureMatrixPath = Scans->OutputPath("run.QTT");
  switch (mode) {
    case RunMode::None:
    case RunMode::NoneOnOneThread:
    case RunMode::NoneInTurn:
      break;
    case RunMode::Constant:
      settings.BackgroundMode = qtx::BackgroundMode::ConstantValue;
      settings.ConstantFieldText = "0.0473";
      break;
    case RunMode::Background:
      settings.BackgroundMode = qtx::BackgroundMode::BackgroundFile;
      settings.BackgroundPath = Scans->BackgroundPath;
      break;
    case RunMode::Normalise:
    case RunMode::NormaliseNpyAxes:
      settings.NormaliseField = true;
      break;
  }
  qtx::RunOptions options;
  if (mode == RunMode::NoneOnOneThread) options.Threads = 1;
  options.Strategy.RecordsInTurn = mode == RunMode::NoneInTurn;
  qtx::NpySink fieldNpy(settings.FieldMatrixPath + ".npy");
  qtx::NpySink temperatureNpy(settings.TemperatureMatrixPath + ".npy");
  qtx::AxesSidecar axes(settings.FieldMatrixPath + ".json", settings);
  if (mode == RunMode::NormaliseNpyAxes) {
    options.FieldSinks = {&fieldNpy, &axes};
    options.TemperatureSinks = {&temperatureNpy};
  }
  for (auto _ : state) {
    qtx::CollectingHost host;
    if (qtx::TransformRun(options).Run(settings, host) != qtx::RunOutcome::Completed) {
      const std::vector<std::string>& said = host.Causes.empty() ? host.Warnings : host.Causes;
      const std::string why = said.empty() ? "" : said.front();
      state.SkipWithError(("the run failed: " + why).c_str());
      return;
    }
    if (mode == RunMode::NormaliseNpyAxes) {
      fieldNpy.Publish();
      temperatureNpy.Publish();
      axes.Write();
    }
  }
  std::size_t bytesRead = Scans->Source.size();
  if (mode == RunMode::Background) bytesRead += Scans->Background.size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytesRead));
}

// ---------------------------------------------------------------------------------------
// Chunks.

// The records converted in chunks of the size a run of many threads chooses, on one thread:
// what each of a run's threads gets through. Bytes are those of the records. KeepingValues
// also keeps each record's values, as for a run with further sinks.
void BM_ConvertChunks(benchmark::State& state, bool corrected, bool keepValues) {
  const std::string_view records = RecordBytes(Scans->Source);
  constexpr std::size_t ChunkBytes = 32 * 1024;
  qtx::ChunkBuffers buffers(ChunkBytes, ChunkBytes / 7 + 1, false, keepValues);
  qtx::ChunkFormat format;
  format.ValuesPerRow = Scans->YCount;
  format.Formula.SubtractConstant = corrected;
  format.Formula.Constant = 0.0473;
  std::uint64_t converted = 0;
  for (auto _ : state) {
    converted = 0;
    for (std::size_t from = 0; from < records.size();) {
      const std::size_t size = std::min(ChunkBytes, records.size() - from);
      std::memcpy(buffers.Source(), records.data() + from, size);
      const std::size_t cut = qtx::AfterLastLineEnd(buffers.Source(), size);
      if (cut == 0) break;
      qtx::RecordChunk& chunk = buffers.Chunk;
      chunk.SourceSize = cut;
      chunk.Lines = qtx::CountLines(buffers.Source(), cut);
      chunk.FirstRecord = converted;
      qtx::ConvertChunk(chunk, format);
      converted += chunk.Records;
      from += cut;
    }
    benchmark::DoNotOptimize(converted);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
  state.counters["records"] = static_cast<double>(converted);
}

// The digest a report takes of each scan, of the source scan's bytes in memory: with the
// processor's SHA instructions where it has them.
void BM_Sha256(benchmark::State& state) {
  const std::string& bytes = Scans->Source;
  for (auto _ : state) {
    qtx::Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(hash.Finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.SetLabel(qtx::Sha256::UsesShaInstructions() ? "SHA instructions" : "portable rounds");
}

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecordsFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteValues, Formatted, Writing::Formatted)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteValues, AsRead, Writing::AsRead)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatNumbers, ToChars, Formatter::ToChars, Numbers::Corrected)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatNumbers, ShortestNumber, Formatter::ShortestNumber, Numbers::Corrected)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatNumbers, ToCharsRandomBits, Formatter::ToChars, Numbers::RandomBits)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatNumbers, ShortestNumberRandomBits, Formatter::ShortestNumber,
                  Numbers::RandomBits)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePass)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertChunks, AsRead, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertChunks, Corrected, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertChunks, CorrectedKeepingValues, true, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TransformRun, None, RunMode::None)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TransformRun, Constant, RunMode::Constant)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TransformRun, Background, RunMode::Background)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TransformRun, Normalise, RunMode::Normalise)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TransformRun, NormaliseNpyAxes, RunMode::NormaliseNpyAxes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TransformRun, NoneInTurn, RunMode::NoneInTurn)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TransformRun, NoneOnOneThread, RunMode::NoneOnOneThread)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string sourcePath;
  std::string backgroundPath;
  for (int argument = 1; argument < argc; ++argument) {
    const std::string option = argv[argument];
    if ((option == "--scan" || option == "--background") && argument + 1 < argc) {
      (option == "--scan" ? sourcePath : backgroundPath) = argv[++argument];
    } else {
      std::fprintf(stderr, "qtx-benchmarks: unknown argument '%s'\n", argv[argument]);
      return 2;
    }
  }
  BenchScans scans;
  try {
    PrepareScans(scans, sourcePath, backgroundPath);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "qtx-benchmarks: %s\n", failure.what());
    return 1;
  }
  Scans = &scans;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
