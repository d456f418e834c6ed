#include "transform_run.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "background_matcher.h"
#include "failures.h"
#include "field_corrections.h"
#include "field_reader.h"
#include "file_plan.h"
#include "matrix_output.h"
#include "matrix_writer.h"
#include "progress_meter.h"
#include "run_messages.h"
#include "same_file.h"
#include "scan_layout.h"
#include "scan_tail.h"
#include "source_check.h"
#include "temperature_compensation.h"
#include "worker_pool.h"

namespace qtx {

namespace {

// What a run carries from one pass to the next.
struct RunState {
  RunOutcome Outcome = RunOutcome::Completed;
  FieldValue HighestField;  // empty until the first pass has read its footer
  ProgressMeter::TimePoint LastProgressReport;
  // The scans as the first pass opened them; the second pass must read the same.
  std::optional<FileIdentity> SourceIdentity;
  std::optional<FileIdentity> BackgroundIdentity;
};

// Which pass a pass is, of how many as far as the run knows (for its progress), and for a
// pass made on trust in the scans' tails, the tails it must find as it reads the end. A pass
// on trust tells the host nothing of a failure, which only makes the run go the long way.
struct PassPlan {
  PassPlan() = default;
  PassPlan(int index, int passes, const ScanTail* expectedSource = nullptr,
           const ScanTail* expectedBackground = nullptr)
      : Index(index),
        Passes(passes),
        ExpectedSource(expectedSource),
        ExpectedBackground(expectedBackground) {}

  int Index = 0;
  int Passes = 2;
  const ScanTail* ExpectedSource = nullptr;
  const ScanTail* ExpectedBackground = nullptr;
  // The pass the progress shows, counted from 0, when it is not Index (a compensating run
  // may make three), and the compensation of the field for its temperature, once its
  // reference is known.
  std::optional<int> Shown{};
  const TemperatureCompensation* Compensation = nullptr;

  bool OnTrust() const { return ExpectedSource != nullptr; }
  int ShownIndex() const { return Shown.value_or(OnTrust() ? 0 : Index); }
};

// Where the failures of a pass go: into the run's outcome, and to the host unless silent.
struct PassReport {
  RunState& Run;
  RunHost& Host;
  bool Silent;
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

// Each pass reads its scans anew from their paths. A scan that is another file, or the same
// file at another size or time, than the first pass read would give a field matrix of one
// version normalised by the highest field value of another.
void CheckSameScan(const FieldReader& scan, std::optional<FileIdentity>& firstIdentity) {
  if (!firstIdentity) {
    firstIdentity = scan.OpenedIdentity();
  } else if (scan.OpenedIdentity() != *firstIdentity) {
    throw UnexpectedFailure(scan.Path() +
                            ": the scan has changed since the run's first pass read it");
  }
}

// The scans are only ever read, and no matrix is emptied by a run that goes on to refuse it:
// every file the run reads and writes is one entry of its plan, and no file it writes may be
// another entry, which is checked before the first matrix is opened. A matrix that does not
// exist yet is one file with another path that would create the same file; the checks as
// each matrix opens cover one that something else creates meanwhile.
void RefuseSameFile(const std::string& path, const std::string& other, const char* role) {
  if (IsSameFile(path, other)) {
    throw UnexpectedFailure(path + ": is the same file as " + other + ", which the run " + role);
  }
}

void CheckNoFileIsAnother(const TransformSettings& settings, const RunOptions& options) {
  std::vector<PlannedFile> plan = {{settings.SourcePath, FileUse::Read}};
  if (UsesBackgroundFile(settings)) plan.push_back({settings.BackgroundPath, FileUse::Read});
  if (options.MatrixFiles) {
    plan.push_back({settings.FieldMatrixPath, FileUse::Written});
    plan.push_back({settings.TemperatureMatrixPath, FileUse::Written});
  }
  for (const std::vector<MatrixSink*>* sinks : {&options.FieldSinks, &options.TemperatureSinks}) {
    for (const MatrixSink* sink : *sinks) {
      if (const std::string* file = sink->WrittenFile()) plan.push_back({*file, FileUse::Written});
    }
  }
  if (const std::optional<FileClash> clash = FindClash(plan)) {
    const PlannedFile& earlier = plan[clash->Earlier];
    throw UnexpectedFailure(plan[clash->Later].Path + ": is the same file as " + earlier.Path +
                            ", which the run " +
                            (earlier.Use == FileUse::Read ? "reads" : "writes"));
  }
}

// Opens both matrices. Both are held (locked against other runs) before either is emptied,
// so that a matrix another run is writing leaves this run's other matrix as it was; any
// other failure to open the temperature matrix comes after the field matrix was emptied.
void OpenMatrices(const TransformSettings& settings, PassFiles& files) {
  std::vector<std::string> filesNotToEmpty = {settings.SourcePath};
  if (UsesBackgroundFile(settings)) filesNotToEmpty.push_back(settings.BackgroundPath);
  files.FieldMatrix.OpenWithoutEmptying(settings.FieldMatrixPath, filesNotToEmpty);
  filesNotToEmpty.push_back(settings.FieldMatrixPath);
  try {
    files.TemperatureMatrix.OpenWithoutEmptying(settings.TemperatureMatrixPath, filesNotToEmpty);
  } catch (const FileInUse&) {
    throw;
  } catch (const UnexpectedFailure&) {
    files.FieldMatrix.Empty();
    throw;
  }
  files.FieldMatrix.Empty();
  files.TemperatureMatrix.Empty();
}

// Opens the source, then the matrices when the run writes them, then the background scan,
// each only once the one before it is open.
void OpenPassFiles(const TransformSettings& settings, const RunOptions& options, PassFiles& files,
                   RunState& run) {
  files.Source.Open(settings.SourcePath);
  CheckSameScan(files.Source, run.SourceIdentity);
  CheckNoFileIsAnother(settings, options);
  if (options.MatrixFiles) OpenMatrices(settings, files);
  if (!UsesBackgroundFile(settings)) return;
  if (options.MatrixFiles) {
    // Again for a matrix that this pass has just created where the background was named.
    RefuseSameFile(settings.BackgroundPath, settings.FieldMatrixPath, "writes");
    RefuseSameFile(settings.BackgroundPath, settings.TemperatureMatrixPath, "writes");
  }
  files.Background.Open(settings.BackgroundPath);
  CheckSameScan(files.Background, run.BackgroundIdentity);
}

// Of the header, a pass keeps only what it uses after the header: the grid's bounds and the
// field units. Every position is checked and compared as it is read, so a scan whose other
// fields are long texts costs no memory for them.
bool IsKeptAfterTheHeader(int position) {
  switch (position) {
    case ScanHeader::FieldUnits:
    case ScanHeader::ScanStep:
    case ScanHeader::XStart:
    case ScanHeader::YStart:
    case ScanHeader::XEnd:
    case ScanHeader::YEnd:
      return true;
    default:
      return false;
  }
}

// A bound is kept as the number it is taken as, or, when it is none, as the start of its
// text, which is all that the cause of the failure names; units as far as a label shows them.
void KeepCompact(FieldValue& value, int position) {
  if (value.Kind != ValueKind::Text) return;
  if (position == ScanHeader::FieldUnits) {
    constexpr std::size_t LongestUnits = 256;
    if (value.Text.size() > LongestUnits) value.Text.resize(LongestUnits);
    return;
  }
  if (const std::optional<double> number = TakeAsNumber(value)) {
    value.SetNumber(*number);
  } else if (value.Text.size() > 64) {
    value.Text.resize(64);
    value.Text.shrink_to_fit();
  }
}

ScanHeader ReadHeader(FieldReader& source, BackgroundMatcher* background) {
  ScanHeader header;
  FieldValue value;
  for (int position = 1; position <= ScanHeader::FieldCount; ++position) {
    source.ReadValue(value);
    if (const SourceCheck* check = SourceCheckAt(position)) MakeSourceCheck(*check, value);
    if (background) background->MatchHeaderField(position, value);
    if (IsKeptAfterTheHeader(position)) {
      KeepCompact(value, position);
      header.At(position) = std::move(value);
    }
  }
  return header;
}

// Whether a footer value is the one the tail that a pass trusts holds, if it trusts one.
bool Confirms(const ScanTail* expected, int number, const FieldValue& value) {
  return !expected ||
         IsExactlyTheSame(expected->Footer[static_cast<std::size_t>(number - 1)], value);
}

// Reads and checks the end flag; false, before any check, when it is not the one at the
// place that the tail a pass trusts holds.
bool ReadEndFlag(FieldReader& source, BackgroundMatcher* background, const PassPlan& plan) {
  const FieldValue endFlag = source.ReadValue();
  if (plan.ExpectedSource && (source.LastFieldOffset() != plan.ExpectedSource->EndFlagOffset ||
                              !IsExactlyTheSame(endFlag, plan.ExpectedSource->EndFlag))) {
    return false;
  }
  MakeSourceCheck(EndFlagCheck(), endFlag);
  if (background) background->MatchEndFlag(endFlag);
  return true;
}

// Reads the seven footer values and returns the corrected highest field value; the others
// are read to reach the end of the footer and not kept. Nothing, and no further value read,
// once a value is not the one that the tail a pass trusts holds.
std::optional<FieldValue> ReadFooter(FieldReader& source, BackgroundMatcher* background,
                                     FieldCorrection& correction, const PassPlan& plan) {
  FieldValue highestField;
  FieldValue other;
  std::optional<FieldValue> backgroundHighestField;
  for (int number = 1; number <= ScanFooter::FieldCount; ++number) {
    FieldValue& value = number == ScanFooter::HighestField ? highestField : other;
    source.ReadValue(value);
    if (!Confirms(plan.ExpectedSource, number, value)) return std::nullopt;
    if (background && number == 1 &&
        !Confirms(plan.ExpectedBackground, 1, background->ReadFooterValue(1))) {
      return std::nullopt;
    }
    if (background && number == ScanFooter::HighestField) {
      backgroundHighestField = background->ReadFooterValue(ScanFooter::HighestField);
      if (!Confirms(plan.ExpectedBackground, number, *backgroundHighestField)) return std::nullopt;
    }
  }
  return correction.CorrectHighestField(
      highestField, backgroundHighestField ? &*backgroundHighestField : nullptr);
}

void ReportCheckFailure(const CheckFailure& failure, PassReport& report) {
  report.Run.Outcome = RunOutcome::Corrupted;
  if (report.Silent) return;
  report.Host.ShowMessage(failure.what(), MessageKind::Warning);
}

void ReportUnexpectedFailure(const char* cause, PassReport& report) {
  report.Run.Outcome = RunOutcome::Corrupted;
  if (report.Silent) return;
  report.Host.NoteFailureCause(cause);
  report.Host.ShowMessage(UnexpectedFailureMessage, MessageKind::Warning);
  report.Host.SwitchBackgroundRemovalOff();
}

template <typename File>
void CloseFile(File& file, PassReport& report) {
  try {
    file.Close();
  } catch (const std::exception& failure) {
    ReportUnexpectedFailure(failure.what(), report);
  }
}

// A scan rewritten in place while the pass read it: what was read may mix two versions.
void CloseScan(FieldReader& scan, PassReport& report) {
  if (scan.IsOpen() && report.Run.Outcome == RunOutcome::Completed) {
    try {
      if (scan.CurrentIdentity() != scan.OpenedIdentity()) {
        throw UnexpectedFailure(scan.Path() + ": the scan changed while the run read it");
      }
    } catch (const UnexpectedFailure& failure) {
      ReportUnexpectedFailure(failure.what(), report);
    }
  }
  CloseFile(scan, report);
}

// The grid's axes from the header, and what the sinks learn of the matrix. A bound that is no
// number is named with the scan it was read from. Each axis is counted here as far as a
// million points, so that a failure of the count comes before any record for every scan of
// a size a scanner makes; beyond, counting goes on along with the records.
struct Grid {
  GridAxis X;
  GridAxis Y;
  MatrixShape Shape;
};

Grid CountGrid(const ScanHeader& header, const std::string& sourcePath) {
  constexpr std::uint64_t CountedBeforeTheRecords = 1 << 20;
  const FieldValue& step = header.At(ScanHeader::ScanStep);
  try {
    const auto axis = [&step](const FieldValue& start, const FieldValue& end) {
      GridAxis counted(RequireNumber(start, "a grid start"), RequireNumber(end, "a grid end"),
                       RequireNumber(step, "the scan step"));
      counted.HasPoint(CountedBeforeTheRecords);
      return counted;
    };
    GridAxis x = axis(header.At(ScanHeader::XStart), header.At(ScanHeader::XEnd));
    GridAxis y = axis(header.At(ScanHeader::YStart), header.At(ScanHeader::YEnd));
    MatrixShape shape;
    shape.Rows = x.Count().value_or(MatrixShape::Unknown);
    shape.ValuesPerRow = y.Count() ? std::max<std::uint64_t>(*y.Count(), 1) : MatrixShape::Unknown;
    // Counting has taken each of these as a number already.
    shape.XStart = *TakeAsNumber(header.At(ScanHeader::XStart));
    shape.YStart = *TakeAsNumber(header.At(ScanHeader::YStart));
    shape.ScanStep = *TakeAsNumber(step);
    const FieldValue& units = header.At(ScanHeader::FieldUnits);
    shape.FieldUnits = units.Kind == ValueKind::Text ? units.Text : std::string();
    return {x, y, std::move(shape)};
  } catch (const UnexpectedFailure& failure) {
    throw UnexpectedFailure(sourcePath + ": " + failure.what());
  }
}

// As many threads as the cores the process may use, or fewer when the caller says so.
RecordStepOptions RecordStepFor(const RunOptions& options) {
  RecordStepOptions step;
  const unsigned cores = AvailableCores();
  step.Threads = options.Threads == 0 ? cores : std::min(options.Threads, cores);
  step.ChunkBytes = options.Strategy.ChunkBytes;
  step.RecordsInTurn = options.Strategy.RecordsInTurn;
  step.RecordsInChunks = options.Strategy.RecordsInChunks;
  step.ChunksAgainAfter = options.Strategy.ChunksAgainAfter;
  return step;
}

// A matrix's sinks in the order they take its values: its file, when the pass opened one,
// then the caller's, so that a failure of a sink leaves the file as a failure of the next
// write would.
std::vector<MatrixSink*> SinksOf(MatrixWriter& file, const std::vector<MatrixSink*>& added) {
  std::vector<MatrixSink*> sinks;
  sinks.reserve(added.size() + 1);
  if (file.IsOpen()) sinks.push_back(&file);
  sinks.insert(sinks.end(), added.begin(), added.end());
  return sinks;
}

void MakePass(const TransformSettings& settings, const RunOptions& options, const PassPlan& plan,
              RunState& run, RunHost& host) {
  PassReport report{run, host, plan.OnTrust()};
  PassFiles files;
  try {
    OpenPassFiles(settings, options, files, run);
    std::optional<BackgroundMatcher> matcher;
    if (UsesBackgroundFile(settings)) matcher.emplace(files.Background);
    BackgroundMatcher* const background = matcher ? &*matcher : nullptr;

    const ScanHeader header = ReadHeader(files.Source, background);
    Grid grid = CountGrid(header, settings.SourcePath);

    FieldCorrection correction(settings, plan.Index, run.HighestField);
    if (plan.Compensation) correction.CompensateTemperature(*plan.Compensation);
    ProgressMeter progress(host, options.Progress,
                           {plan.ShownIndex(), plan.Passes, files.Source,
                            background ? &files.Background : nullptr, run.LastProgressReport});
    const std::vector<MatrixSink*> fieldSinks = SinksOf(files.FieldMatrix, options.FieldSinks);
    const std::vector<MatrixSink*> temperatureSinks =
        SinksOf(files.TemperatureMatrix, options.TemperatureSinks);
    WriteMatrices({files.Source, background, correction, grid.X, grid.Y, grid.Shape},
                  {fieldSinks, temperatureSinks, &progress}, RecordStepFor(options));
    // A tail not as trusted ends a pass on trust as a failure does, silently.
    std::optional<FieldValue> highestField;
    if (ReadEndFlag(files.Source, background, plan)) {
      highestField = ReadFooter(files.Source, background, correction, plan);
    }
    if (highestField) {
      run.HighestField = std::move(*highestField);
    } else {
      run.Outcome = RunOutcome::Corrupted;
    }
  } catch (const CheckFailure& failure) {
    ReportCheckFailure(failure, report);
  } catch (const RunCancelled&) {
    // Not a failure: no message of its own, and the options stay as they are.
    run.Outcome = RunOutcome::Cancelled;
  } catch (const std::exception& failure) {
    // UnexpectedFailure, and whatever else a pass may meet, such as memory running out.
    ReportUnexpectedFailure(failure.what(), report);
  }
  CloseScan(files.Source, report);
  CloseFile(files.FieldMatrix, report);
  CloseFile(files.TemperatureMatrix, report);
  CloseScan(files.Background, report);
  for (MatrixSink* sink : options.FieldSinks) CloseFile(*sink, report);
  for (MatrixSink* sink : options.TemperatureSinks) CloseFile(*sink, report);
}

// A normalising run on trust in the scans' tails: one pass with the highest field value that
// the tails give, whose files are those the second of two passes writes once the reading of
// the whole scan has found the same end flag at the same place with the same footer.
// Returns whether it did the run; when anything is not as it trusted, or anything fails,
// it has shown nothing, and the run is to be made the long way.
bool MakeTrustingPass(const TransformSettings& settings, const RunOptions& options, RunState& run,
                      RunHost& host) {
  const std::optional<ScanTail> sourceTail = ReadScanTail(settings.SourcePath);
  std::optional<ScanTail> backgroundTail;
  if (UsesBackgroundFile(settings)) backgroundTail = ReadScanTail(settings.BackgroundPath);
  if (!sourceTail || (UsesBackgroundFile(settings) && !backgroundTail)) return false;

  RunState trusting;
  trusting.LastProgressReport = run.LastProgressReport;
  try {
    const FieldValue unused;
    constexpr std::size_t Highest = ScanFooter::HighestField - 1;
    trusting.HighestField =
        FieldCorrection(settings, 0, unused)
            .CorrectHighestField(sourceTail->Footer[Highest],
                                 backgroundTail ? &backgroundTail->Footer[Highest] : nullptr);
  } catch (const UnexpectedFailure&) {
    return false;
  }
  // The pass that normalises, as the second of two, and the only one.
  const PassPlan plan{1, 1, &*sourceTail, backgroundTail ? &*backgroundTail : nullptr};
  MakePass(settings, options, plan, trusting, host);
  run.LastProgressReport = trusting.LastProgressReport;
  if (trusting.Outcome == RunOutcome::Corrupted) return false;
  run.Outcome = trusting.Outcome;
  return true;
}

// A run that compensates the field for its temperature, pass by pass, each on what the one
// before learned: without a reference temperature, a first pass learns the scan's mean
// temperature; the pass that compensates learns the highest compensated value, by which one
// more pass normalises, since the footer's highest value is of the uncompensated field.
void MakeCompensatedPasses(const TransformSettings& settings, const RunOptions& options,
                           RunState& run, RunHost& host) {
  const bool learnReference = !settings.ReferenceTemperature;
  PassPlan plan;
  plan.Passes = (learnReference ? 1 : 0) + 1 + (settings.NormaliseField ? 1 : 0);
  int shown = 0;
  std::optional<double> reference = settings.ReferenceTemperature;
  if (learnReference) {
    ScanMeanTemperature mean;
    RunOptions learning = options;
    learning.TemperatureSinks.push_back(&mean);
    plan.Shown = shown++;
    MakePass(settings, learning, plan, run, host);
    if (run.Outcome != RunOutcome::Completed) return;
    reference = mean.Mean();
    if (!reference) {
      PassReport report{run, host, false};
      ReportUnexpectedFailure(
          (settings.SourcePath + ": no temperature is a number: the scan has no mean "
                                 "temperature to compensate the field to")
              .c_str(),
          report);
      return;
    }
  }
  const TemperatureCompensation compensation{*settings.TemperatureCoefficient, *reference};
  plan.Compensation = &compensation;
  HighestFieldValue highest;
  RunOptions compensating = options;
  compensating.FieldSinks.push_back(&highest);
  plan.Shown = shown++;
  MakePass(settings, compensating, plan, run, host);
  if (run.Outcome != RunOutcome::Completed || !settings.NormaliseField) return;
  run.HighestField = highest.Highest();
  plan.Index = 1;
  plan.Shown = shown++;
  MakePass(settings, options, plan, run, host);
}

}  // namespace

RunOutcome TransformRun::Run(const TransformSettings& settings, RunHost& host) {
  host.SetTransformEnabled(false);
  host.SetExitEnabled(false);

  RunState run;
  run.LastProgressReport = options_.Progress.Clock();
  // Two passes: the first learns the highest field value from the footer, by which the
  // second normalises; a failure ends the run after the pass in which it happens. The files
  // come out the same with less work in two cases, which no host can tell apart:
  // - Without normalising, the second pass writes exactly what the first wrote, so a first
  //   pass without failure is the whole run, and a failed first pass ends it as before.
  // - With it, a pass that trusts the highest field value of the scans' tails writes what the
  //   second pass would write, provided its reading of the scan ends in that very tail; it
  //   shows nothing, and anything else that comes of it (a tail not as trusted, any check
  //   or failure) makes the run go the long way from the start, whose messages and partial
  //   output are then those of two passes.
  if (settings.TemperatureCoefficient) {
    MakeCompensatedPasses(settings, options_, run, host);
  } else if (!settings.NormaliseField && !options_.Strategy.AlwaysTwoPasses) {
    MakePass(settings, options_, {0, 1}, run, host);
  } else if (options_.Strategy.AlwaysTwoPasses ||
             !MakeTrustingPass(settings, options_, run, host)) {
    for (int pass = 0; pass < 2 && run.Outcome == RunOutcome::Completed; ++pass) {
      MakePass(settings, options_, {pass, 2}, run, host);
    }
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
