#include "matrix_output.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "failures.h"
#include "parallel_records.h"
#include "scan_layout.h"

namespace qtx {

namespace {

// Records read in turn, where the chunks stopped, before they take up again, at the fewest;
// and how many times that many a stretch in chunks takes to have paid for setting them up.
constexpr std::uint64_t FewestRecordsInTurn = 4096;
constexpr std::uint64_t ChunksPayAfter = 16;

void BeginAll(const std::vector<MatrixSink*>& sinks, const MatrixShape& shape) {
  for (MatrixSink* sink : sinks) sink->Begin(shape);
}

std::vector<MatrixSink*> TakingValues(const std::vector<MatrixSink*>& sinks) {
  std::vector<MatrixSink*> taking;
  std::copy_if(sinks.begin(), sinks.end(), std::back_inserter(taking),
               [](const MatrixSink* sink) { return sink->TakesValues(); });
  return taking;
}

// Each sink takes the value and the row's end in turn, so that a failure of one leaves every
// sink before it with the value and every sink after it without.
void WriteAll(const std::vector<MatrixSink*>& sinks, const FieldValue& value,
              const ValueCharacters& characters, bool lastInRow) {
  for (MatrixSink* sink : sinks) {
    sink->Take(value, characters);
    if (lastInRow) sink->EndRow();
  }
}

// The cause of a value that no correction could take: where it stands, in the scan whose
// value it was.
[[noreturn]] void FailAtRecord(const UnexpectedFailure& failure, const FieldReader& source,
                               const BackgroundMatcher* background, const ScanRecord& record,
                               const FieldValue* backgroundField) {
  const bool backgroundAtFault =
      background != nullptr && TakeAsNumber(record.Field()) && !TakeAsNumber(*backgroundField);
  const std::string where =
      backgroundAtFault ? background->WhereLastRecord() : source.WhereLastField();
  throw UnexpectedFailure(where + ": " + failure.what());
}

}  // namespace

void WriteMatrices(const RecordStepInput& input, const RecordStepOutput& output,
                   const RecordStepOptions& options) {
  FieldReader& source = input.Source;
  BackgroundMatcher* const background = input.Background;
  FieldCorrection& correction = input.Correction;
  ProgressMeter* const progress = output.Progress;
  BeginAll(output.FieldSinks, input.Shape);
  BeginAll(output.TemperatureSinks, input.Shape);
  const std::vector<MatrixSink*> fieldSinks = TakingValues(output.FieldSinks);
  const std::vector<MatrixSink*> temperatureSinks = TakingValues(output.TemperatureSinks);

  // One record, reused, is all the step holds.
  ScanRecord record;
  RecordCharacters asRead;
  const auto processRecord = [&](bool lastInRow) {
    source.ReadRecord(record, asRead);
    const FieldValue* const backgroundField = background ? &background->NextRecordField() : nullptr;
    // A field value that no correction changed is written from the characters it was read
    // from where those are its written form; a temperature is never changed.
    bool corrected = false;
    try {
      corrected = correction.CorrectField(record.Field(), backgroundField, &record.Temperature());
    } catch (const CorrectionValueFailure&) {
      throw;  // the setting's or the footer's, which no line of the records holds
    } catch (const UnexpectedFailure& failure) {
      FailAtRecord(failure, source, background, record, backgroundField);
    }
    const ValueCharacters field = corrected ? ValueCharacters()
                                            : ValueCharacters{asRead.Field, asRead.FieldIsWrittenForm};
    WriteAll(fieldSinks, record.Field(), field, lastInRow);
    WriteAll(temperatureSinks, record.Temperature(),
             {asRead.Temperature, asRead.TemperatureIsWrittenForm}, lastInRow);
    if (progress) progress->AtRecordBoundary();
  };

  GridAxis& xAxis = input.XAxis;
  GridAxis& yAxis = input.YAxis;
  const std::optional<std::uint64_t> rows = xAxis.Count();
  const std::optional<std::uint64_t> columns = yAxis.Count();
  if (!rows || !columns) {
    // A row holds one record for each Y point, and one when there is none.
    for (std::uint64_t row = 0; xAxis.HasPoint(row); ++row) {
      for (std::uint64_t column = 0; yAxis.HasPoint(column + 1); ++column) processRecord(false);
      processRecord(true);
    }
    return;
  }
  // Both counts are known: the same records, by index. Each count is at most a million, so
  // the product cannot overflow.
  const std::uint64_t valuesPerRow = std::max<std::uint64_t>(*columns, 1);
  const std::uint64_t records = *rows * valuesPerRow;
  std::uint64_t written = 0;
  std::optional<ChunkFormat> format;
  if (!options.RecordsInTurn && records > 0) {
    if (const std::optional<FieldFormula> formula = correction.Formula()) {
      format.emplace();
      format->ValuesPerRow = valuesPerRow;
      format->Formula = *formula;
      format->WithBackground = background != nullptr;
      format->Records = records;
    }
  }
  // Chunks take the records as far as they are plain; whatever they leave, a failure
  // included, is read in turn from where they stopped, and the chunks take up again after
  // some records in turn. Each time they stop soon after, the records read in turn before
  // they next try double, so that a scan of many records that are not plain is read in
  // turn at little more than its own cost.
  const std::uint64_t fewestInTurn =
      options.ChunksAgainAfter != 0 ? options.ChunksAgainAfter : FewestRecordsInTurn;
  std::uint64_t inTurn = 0;  // before the chunks take up again; 0 until they first stop
  std::uint64_t untilChunks = 0;
  while (written < records) {
    if (format && untilChunks == 0) {
      const std::uint64_t from = written;
      written = WriteRecordsInChunks(
          {source, background ? &background->Reader() : nullptr, *format, from}, output, options);
      if (written == records) break;
      // A stretch in chunks of many times the records read in turn before it paid for them.
      const bool paid = inTurn == 0 || written - from >= ChunksPayAfter * inTurn;
      inTurn = paid ? fewestInTurn : inTurn * 2;
      untilChunks = inTurn;
    }
    processRecord((written + 1) % valuesPerRow == 0);
    ++written;
    if (untilChunks > 0) --untilChunks;
  }
}

}  // namespace qtx
