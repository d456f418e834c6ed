#include "transform_run.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "background_matcher.h"
#include "failures.h"
#include "field_corrections.h"
#include "field_reader.h"
#include "matrix_output.h"
#include "matrix_writer.h"
#include "progress_meter.h"
#include "run_messages.h"
#include "same_file.h"
#include "scan_layout.h"
#include "source_check.h"

namespace qtx {

namespace {

struct RunState {
  int PassIndex = 0;
  RunOutcome Outcome = RunOutcome::Completed;
  FieldValue HighestField;  // empty until the first pass has read its footer
  ProgressMeter::TimePoint LastProgressReport;
};

// The files of one pass, closed in this order at its end.
struct PassFiles {
  FieldReader Source;
  MatrixWriter FieldMatrix;
  MatrixWriter TemperatureMatrix;
  FieldReader Background;
};

bool UsesBackgroundFile(const TransformSettings& settings) {
  return settings.BackgroundMode == BackgroundMode::BackgroundFile;
}

// Opens the source, then each matrix, then the background scan, each only once the one
// before it is open. The scans are only ever read: a matrix that is the same file as the
// source or the background (however the paths are spelled) is refused before it is
// emptied, and a background that is the same file as a matrix is refused.
void OpenPassFiles(const TransformSettings& settings, PassFiles& files) {
  files.Source.Open(settings.SourcePath);
  std::vector<std::string> filesNotToEmpty = {settings.SourcePath};
  if (UsesBackgroundFile(settings)) filesNotToEmpty.push_back(settings.BackgroundPath);
  files.FieldMatrix.Open(settings.FieldMatrixPath, filesNotToEmpty);
  filesNotToEmpty.push_back(settings.FieldMatrixPath);
  files.TemperatureMatrix.Open(settings.TemperatureMatrixPath, filesNotToEmpty);
  if (!UsesBackgroundFile(settings)) return;
  for (const std::string* matrix : {&settings.FieldMatrixPath, &settings.TemperatureMatrixPath}) {
    if (IsSameFile(settings.BackgroundPath, *matrix)) {
      throw UnexpectedFailure(settings.BackgroundPath + ": is the same file as the matrix " +
                              *matrix + ", which the run writes");
    }
  }
  files.Background.Open(settings.BackgroundPath);
}

ScanHeader ReadHeader(FieldReader& source, BackgroundMatcher* background) {
  ScanHeader header;
  for (int position = 1; position <= ScanHeader::FieldCount; ++position) {
    FieldValue& value = header.At(position);
    source.ReadValue(value);
    if (const SourceCheck* check = SourceCheckAt(position)) MakeSourceCheck(*check, value);
    if (background) background->MatchHeaderField(position, value);
  }
  return header;
}

// Just above the number of records that the scans could still hold: every field but the
// last in a file takes at least its separator, so a record takes at least four bytes.
std::uint64_t RecordsTheFilesCannotHold(const PassFiles& files) {
  std::uint64_t remaining = files.Source.RemainingBytes();
  if (files.Background.IsOpen()) remaining = std::max(remaining, files.Background.RemainingBytes());
  return remaining / 4 + 2;
}

void ReadEndFlag(FieldReader& source, BackgroundMatcher* background) {
  const FieldValue endFlag = source.ReadValue();
  MakeSourceCheck(EndFlagCheck(), endFlag);
  if (background) background->MatchEndFlag(endFlag);
}

// Reads the seven footer values and returns the corrected highest field value.
FieldValue ReadFooter(FieldReader& source, BackgroundMatcher* background,
                      FieldCorrection& correction) {
  ScanFooter footer;
  std::optional<FieldValue> backgroundHighestField;
  for (int number = 1; number <= ScanFooter::FieldCount; ++number) {
    source.ReadValue(footer.At(number));
    if (background && number == 1) background->ReadFooterValue(1);
    if (background && number == ScanFooter::HighestField) {
      backgroundHighestField = background->ReadFooterValue(ScanFooter::HighestField);
    }
  }
  return correction.CorrectHighestField(
      footer.At(ScanFooter::HighestField),
      backgroundHighestField ? &*backgroundHighestField : nullptr);
}

void ReportCheckFailure(const CheckFailure& failure, RunState& run, RunHost& host) {
  host.ShowMessage(failure.what(), MessageKind::Warning);
  run.Outcome = RunOutcome::Corrupted;
}

void ReportUnexpectedFailure(const char* cause, RunState& run, RunHost& host) {
  host.NoteFailureCause(cause);
  host.ShowMessage(UnexpectedFailureMessage, MessageKind::Warning);
  run.Outcome = RunOutcome::Corrupted;
  host.SwitchBackgroundRemovalOff();
}

template <typename File>
void CloseFile(File& file, RunState& run, RunHost& host) {
  try {
    file.Close();
  } catch (const std::exception& failure) {
    ReportUnexpectedFailure(failure.what(), run, host);
  }
}

// The grid's size from the header, and where it lies, for the sinks. A bound that is no
// number is named with the scan it was read from.
struct Grid {
  std::uint64_t XCount = 0;
  std::uint64_t YCount = 0;
  MatrixShape Shape;
};

Grid CountGrid(const ScanHeader& header, const PassFiles& files, const std::string& sourcePath) {
  const std::uint64_t limit = RecordsTheFilesCannotHold(files);
  const FieldValue& step = header.At(ScanHeader::ScanStep);
  Grid grid;
  try {
    grid.XCount = CountGridPoints(header.At(ScanHeader::XStart), header.At(ScanHeader::XEnd), step, limit);
    grid.YCount = CountGridPoints(header.At(ScanHeader::YStart), header.At(ScanHeader::YEnd), step, limit);
  } catch (const UnexpectedFailure& failure) {
    throw UnexpectedFailure(sourcePath + ": " + failure.what());
  }
  // Counting has taken each of these as a number already.
  grid.Shape.XStart = *TakeAsNumber(header.At(ScanHeader::XStart));
  grid.Shape.YStart = *TakeAsNumber(header.At(ScanHeader::YStart));
  grid.Shape.ScanStep = *TakeAsNumber(step);
  const FieldValue& units = header.At(ScanHeader::FieldUnits);
  grid.Shape.FieldUnits = units.Kind == ValueKind::Number ? std::string() : units.Text;
  return grid;
}

void MakePass(const TransformSettings& settings, const RunOptions& options, RunState& run,
              RunHost& host) {
  PassFiles files;
  try {
    OpenPassFiles(settings, files);
    std::optional<BackgroundMatcher> matcher;
    if (UsesBackgroundFile(settings)) matcher.emplace(files.Background);
    BackgroundMatcher* const background = matcher ? &*matcher : nullptr;

    const ScanHeader header = ReadHeader(files.Source, background);
    const Grid grid = CountGrid(header, files, settings.SourcePath);

    FieldCorrection correction(settings, run.PassIndex, run.HighestField);
    ProgressMeter progress(host, options, run.PassIndex, files.Source,
                           background ? &files.Background : nullptr, run.LastProgressReport);
    WriteMatrices(files.Source, background, correction, grid.XCount, grid.YCount, grid.Shape,
                  {files.FieldMatrix, options.FieldSinks},
                  {files.TemperatureMatrix, options.TemperatureSinks}, &progress);
    ReadEndFlag(files.Source, background);
    FieldValue highestField = ReadFooter(files.Source, background, correction);
    run.HighestField = std::move(highestField);
  } catch (const CheckFailure& failure) {
    ReportCheckFailure(failure, run, host);
  } catch (const RunCancelled&) {
    // Not a failure: no message of its own, and the options stay as they are.
    run.Outcome = RunOutcome::Cancelled;
  } catch (const std::exception& failure) {
    // UnexpectedFailure, and whatever else a pass may meet, such as memory running out.
    ReportUnexpectedFailure(failure.what(), run, host);
  }
  CloseFile(files.Source, run, host);
  CloseFile(files.FieldMatrix, run, host);
  CloseFile(files.TemperatureMatrix, run, host);
  CloseFile(files.Background, run, host);
  for (MatrixSink* sink : options.FieldSinks) CloseFile(*sink, run, host);
  for (MatrixSink* sink : options.TemperatureSinks) CloseFile(*sink, run, host);
}

}  // namespace

RunOutcome TransformRun::Run(const TransformSettings& settings, RunHost& host) {
  host.SetTransformEnabled(false);
  host.SetExitEnabled(false);

  RunState run;
  run.LastProgressReport = options_.Clock();
  // Two passes: the first learns the highest field value from the footer, by which the
  // second normalises. A failure ends the run after the pass in which it happens.
  for (run.PassIndex = 0; run.PassIndex < 2 && run.Outcome == RunOutcome::Completed;
       ++run.PassIndex) {
    MakePass(settings, options_, run, host);
  }

  switch (run.Outcome) {
    case RunOutcome::Completed:
      host.ShowMessage(CompletedMessage, MessageKind::Information);
      break;
    case RunOutcome::Corrupted:
      host.ShowMessage(CorruptedMessage, MessageKind::Warning);
      break;
    case RunOutcome::Cancelled:
      host.ShowMessage(CancelledMessage, MessageKind::Warning);
      break;
  }
  host.SetTransformEnabled(true);
  host.SetExitEnabled(true);
  return run.Outcome;
}

}  // namespace qtx
