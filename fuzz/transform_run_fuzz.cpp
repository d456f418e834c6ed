// A whole TransformRun on an arbitrary source scan and an arbitrary background scan, in a
// scratch folder, with a host that records what the run reports.
//
// Input: one settings byte (bits 0-1: 0 no background, 1 a constant, 2 a background
// scan, 3 the source itself as the background scan; bit 2: normalise; bits 3-5: the size
// of the chunks the records are converted in, ChunkSizes; bit 6: on the calling thread
// alone; bit 7: a recording sink on each matrix), with bit 7 one byte for the sinks (bit 0:
// which of them fails, the field matrix's or the temperature matrix's; the others: at which
// of its values, 0 at none), the constant's text up to the first line feed, then the source
// scan, then Separator and the background scan. Without Separator the background scan holds
// the same bytes as the source.
//
// Beyond not crashing, whatever the scans hold: the run returns; it reports completion
// only when both matrices are complete and hold exactly the grid the source describes,
// corrected as the settings say; every "Sorry, ERROR occured!" is followed by switching
// background removal off and, at the end, by the corrupted report; the scans are unchanged.
// And the run as a caller makes it, with its shortcuts and its threads, gives exactly what
// two full passes reading every record in turn on one thread give: the same outcome,
// host calls, causes and matrix bytes; with sinks, a run of two passes with its threads, and
// the sinks get the same calls with the same values and characters, and fail at the same
// value with the matrices left the same, and their report is the same to the last bit.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failures.h"
#include "field_reader.h"
#include "fuzz_support.h"
#include "matrix_output.h"
#include "matrix_sink.h"
#include "scan_layout.h"
#include "scan_report.h"
#include "transform_run.h"

namespace {

using qtx::BackgroundMode;
using qtx::FieldReader;
using qtx::FieldValue;
using qtx::ScanHeader;
using qtx::fuzzing::Fail;
using qtx::fuzzing::MatrixForm;
using qtx::fuzzing::Require;

constexpr std::string_view Separator = "\n=BACKGROUND=\n";

const std::string SorryMessage = "warning: Sorry, ERROR occured!";
const std::string CompletedMessage = "info: The transformation has been completed!";
const std::string CorruptedMessage = "warning: The transformation has been corrupted!";

class RecordingHost : public qtx::RunHost {
 public:
  void ShowMessage(const std::string& text, qtx::MessageKind kind) override {
    Events.push_back((kind == qtx::MessageKind::Warning ? "warning: " : "info: ") + text);
  }
  void SetTransformEnabled(bool enabled) override {
    Events.push_back(enabled ? "transform on" : "transform off");
  }
  void SetExitEnabled(bool enabled) override { Events.push_back(enabled ? "exit on" : "exit off"); }
  void SwitchBackgroundRemovalOff() override { Events.push_back("switch off"); }
  void NoteFailureCause(const std::string& cause) override { Events.push_back("cause: " + cause); }

  std::vector<std::string> Events;
};

// Every call a sink gets, numbers bit for bit, with the characters that come with them; it
// fails at its FailAt-th value (counted over every pass) unless that is 0, as a sink whose
// file cannot be written.
class RecordingSink : public qtx::MatrixSink {
 public:
  explicit RecordingSink(unsigned failAt) : failAt_(failAt) {}

  void Begin(const qtx::MatrixShape& shape) override {
    Calls.push_back("begin " + std::to_string(shape.Rows) + "x" +
                    std::to_string(shape.ValuesPerRow) + " " + Bits(shape.XStart) + " " +
                    Bits(shape.YStart) + " " + Bits(shape.ScanStep) + " " + shape.FieldUnits);
  }
  void Value(const FieldValue& value, std::string_view asRead) override {
    if (++values_ == failAt_) {
      throw qtx::UnexpectedFailure("the sink fails at value " + std::to_string(values_));
    }
    Calls.push_back("value " + std::to_string(static_cast<int>(value.Kind)) + " " +
                    Bits(value.Number) + " " + value.Text + " [" + std::string(asRead) + "]");
  }
  void EndRow() override { Calls.push_back("row"); }
  void Close() override { Calls.push_back("close"); }

  std::vector<std::string> Calls;

 private:
  static std::string Bits(double number) {
    return std::to_string(std::bit_cast<std::uint64_t>(number));
  }

  unsigned failAt_;
  unsigned values_ = 0;
};

// 0: the size a run chooses; the others end chunks inside numbers, between CR and LF, and
// before lines longer than a chunk.
constexpr std::size_t ChunkSizes[] = {0, 7, 16, 29, 64, 150, 512, 4096};

struct Input {
  qtx::TransformSettings Settings;
  std::size_t ChunkBytes = 0;
  unsigned Threads = 0;  // as a run chooses, or the calling thread alone
  bool WithSinks = false;
  unsigned FieldSinkFailsAt = 0;  // 0: never
  unsigned TemperatureSinkFailsAt = 0;
  std::string_view Source;
  std::string_view Background;
};

// The sinks of one run, and the options that attach them: a recording sink on each matrix,
// and after them a field-quality report with two regions, whose figures the record step's
// threads compute.
struct Sinks {
  explicit Sinks(const Input& input)
      : Field(input.FieldSinkFailsAt),
        Temperature(input.TemperatureSinkFailsAt),
        Report(input.Settings, ReportRequest()) {}
  void AttachTo(qtx::RunOptions& options) {
    options.FieldSinks = {&Field};
    options.TemperatureSinks = {&Temperature};
    Report.AddSinksTo(options);
  }
  // The report of the run, but for the time it was made.
  std::string ReportOf(qtx::RunOutcome outcome) {
    Report.Finish(outcome);
    std::string json = Report.Json(outcome);
    const std::size_t time = json.find("\"time\":");
    return json.erase(time, json.find(',', time) - time);
  }

  static qtx::ReportRequest ReportRequest() {
    qtx::ReportRequest request;
    request.Regions = {*qtx::ParseRegion("rect:0,0,2,3", "box"),
                       *qtx::ParseRegion("circle:1,1,1.5", "disc")};
    return request;
  }

  RecordingSink Field;
  RecordingSink Temperature;
  qtx::ScanReport Report;
};

Input Split(std::string_view bytes) {
  Input input;
  const std::uint8_t settings = static_cast<std::uint8_t>(bytes[0]);
  bytes.remove_prefix(1);
  input.WithSinks = (settings & 128) != 0;
  if (input.WithSinks && !bytes.empty()) {
    const std::uint8_t failing = static_cast<std::uint8_t>(bytes[0]);
    bytes.remove_prefix(1);
    ((failing & 1) != 0 ? input.TemperatureSinkFailsAt : input.FieldSinkFailsAt) = failing >> 1;
  }
  const std::size_t lineEnd = bytes.find('\n');
  input.Settings.ConstantFieldText = std::string(bytes.substr(0, lineEnd));
  bytes.remove_prefix(lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1);
  const std::size_t separator = bytes.find(Separator);
  input.Source = bytes.substr(0, separator);
  input.Background =
      separator == std::string_view::npos ? bytes : bytes.substr(separator + Separator.size());

  qtx::TransformSettings& run = input.Settings;
  run.SourcePath = qtx::fuzzing::ScratchPath("Field1.QTX");
  run.BackgroundPath = qtx::fuzzing::ScratchPath("B_Field1.QTX");
  run.FieldMatrixPath = qtx::fuzzing::ScratchPath("Field1.QTF");
  run.TemperatureMatrixPath = qtx::fuzzing::ScratchPath("Field1.QTT");
  run.NormaliseField = settings & 4;
  input.ChunkBytes = ChunkSizes[(settings >> 3) & 7];
  input.Threads = (settings & 64) != 0 ? 1 : 0;
  switch (settings & 3) {
    case 0:
      run.BackgroundMode = BackgroundMode::None;
      break;
    case 1:
      run.BackgroundMode = BackgroundMode::ConstantValue;
      break;
    case 2:
      run.BackgroundMode = BackgroundMode::BackgroundFile;
      break;
    default:
      run.BackgroundMode = BackgroundMode::BackgroundFile;
      run.BackgroundPath = run.SourcePath;
      input.Background = input.Source;
      break;
  }
  return input;
}

// Every "Sorry" is followed at once by switching background removal off; the run begins
// and ends with the buttons, and its last message is its outcome, which nothing else
// reports.
void CheckEvents(const std::vector<std::string>& events, qtx::RunOutcome outcome) {
  Require(events.size() >= 5, "fewer host calls than a run makes");
  Require(events[0] == "transform off" && events[1] == "exit off",
          "the run does not begin by disabling both buttons");
  Require(events[events.size() - 2] == "transform on" && events.back() == "exit on",
          "the run does not end by enabling both buttons");
  const std::string& last = events[events.size() - 3];
  Require(last == (outcome == qtx::RunOutcome::Completed ? CompletedMessage : CorruptedMessage),
          "the last message is not the run's outcome");
  for (std::size_t i = 2; i + 3 < events.size(); ++i) {
    Require(events[i] != CompletedMessage && events[i] != CorruptedMessage,
            "an outcome is reported before the end");
    if (events[i] == SorryMessage) {
      Require(events[i + 1] == "switch off", "a Sorry is not followed by switching off");
    }
    Require(outcome != qtx::RunOutcome::Completed, "a completed run reported a failure");
  }
}

// The grid of a scan and its values, read on their own to check a completed run.
struct ScanValues {
  ScanHeader Header;
  std::vector<FieldValue> Fields;
  std::vector<FieldValue> Temperatures;
  FieldValue HighestField;
};

ScanHeader ReadHeader(FieldReader& reader) {
  ScanHeader header;
  try {
    for (int position = 1; position <= ScanHeader::FieldCount; ++position) {
      reader.ReadValue(header.At(position));
    }
  } catch (const qtx::UnexpectedFailure& failure) {
    Fail(std::string("the run completed on a scan without a header: ") + failure.what());
  }
  return header;
}

ScanValues ReadScan(std::string_view bytes, std::uint64_t xCount, std::uint64_t yCount) {
  ScanValues scan;
  FieldReader reader;
  reader.OpenMemory(bytes);
  scan.Header = ReadHeader(reader);
  try {
    for (std::uint64_t point = 0; point < xCount * std::max<std::uint64_t>(yCount, 1); ++point) {
      const qtx::ScanRecord record = reader.ReadRecord();
      scan.Fields.push_back(record.Field());
      scan.Temperatures.push_back(record.Temperature());
    }
    reader.ReadValue();  // the end flag
    reader.ReadValue();
    scan.HighestField = reader.ReadValue();
  } catch (const qtx::UnexpectedFailure& failure) {
    Fail(std::string("the run completed on a scan that cannot be read: ") + failure.what());
  }
  return scan;
}

std::uint64_t CountOrFail(const ScanHeader& header, int start, int end, std::uint64_t limit) {
  try {
    return qtx::CountGridPoints(header.At(start), header.At(end), header.At(ScanHeader::ScanStep),
                                limit);
  } catch (const qtx::UnexpectedFailure& failure) {
    Fail(std::string("the run completed on a grid that cannot be counted: ") + failure.what());
  }
}

double AsNumber(const FieldValue& value, const char* what) {
  const std::optional<double> number = qtx::TakeAsNumber(value);
  if (!number) Fail(std::string("the run completed with a ") + what + " that is no number");
  return *number;
}

// The field values as the settings correct them: the background (a constant or the
// background scan's values) subtracted, then divided by the corrected highest field
// value where normalising by one other than 0. Values that nothing corrects keep their kind.
std::vector<FieldValue> CorrectedFields(const qtx::TransformSettings& settings,
                                        const ScanValues& source, const ScanValues* background) {
  const bool constant = settings.BackgroundMode == BackgroundMode::ConstantValue;
  const double subtracted =
      constant ? AsNumber(FieldValue::MakeText(settings.ConstantFieldText), "constant") : 0;
  // Each pass removes the background from the highest field value as well, records or not.
  FieldValue highest = source.HighestField;
  if (constant) {
    highest = FieldValue::MakeNumber(AsNumber(highest, "highest field value") - subtracted);
  } else if (background) {
    highest = FieldValue::MakeNumber(AsNumber(highest, "highest field value") -
                                     AsNumber(background->HighestField, "highest field value"));
  }
  // The divisor is needed, and so must be a number, only where there is a record.
  std::optional<double> divisor;
  if (settings.NormaliseField && !source.Fields.empty()) {
    if (const double value = AsNumber(highest, "highest field value"); value != 0) divisor = value;
  }
  std::vector<FieldValue> fields = source.Fields;
  if (!constant && !background && !divisor) return fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    double value = AsNumber(fields[i], "field value");
    if (background) value -= AsNumber(background->Fields[i], "background field value");
    if (constant) value -= subtracted;
    if (divisor) value /= *divisor;
    fields[i].SetNumber(value);
  }
  return fields;
}

std::string Matrix(const std::vector<FieldValue>& values, std::uint64_t yCount) {
  const std::uint64_t columns = std::max<std::uint64_t>(yCount, 1);
  std::string matrix;
  for (std::size_t i = 0; i < values.size(); ++i) {
    matrix += MatrixForm(values[i]);
    matrix += (i + 1) % columns == 0 ? "\r\n" : ",";
  }
  return matrix;
}

// A matrix value as written: nothing, a text between double quotes (each quote in it
// doubled), or a number that reads back as a number.
bool IsWellFormedValue(std::string_view value) {
  if (value.empty()) return true;
  if (value.front() != '"') return qtx::ParseNumber(value).has_value();
  if (value.size() < 2 || value.back() != '"') return false;
  const std::string_view inside = value.substr(1, value.size() - 2);
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] == '"' && (++i == inside.size() || inside[i] != '"')) return false;
  }
  return true;
}

// Rows and values of a matrix, found without the engine: commas and line ends inside
// quotes belong to a text. Each row ends with CR LF and holds `columns` well-formed values.
void CheckShape(const std::string& matrix, std::uint64_t xCount, std::uint64_t yCount,
                const char* which) {
  const std::uint64_t columns = std::max<std::uint64_t>(yCount, 1);
  const std::string name = std::string("the ") + which + " matrix";
  std::uint64_t rows = 0;
  std::uint64_t values = 0;
  std::size_t valueStart = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < matrix.size(); ++i) {
    const char c = matrix[i];
    if (c == '"') quoted = !quoted;
    if (quoted || (c != ',' && c != '\r' && c != '\n')) continue;
    const std::string_view value(matrix.data() + valueStart, i - valueStart);
    if (!IsWellFormedValue(value)) Fail(name + " holds the value " + std::string(value));
    ++values;
    if (c == ',') {
      valueStart = i + 1;
      continue;
    }
    if (c == '\n' || i + 1 == matrix.size() || matrix[i + 1] != '\n') {
      Fail(name + " has a line end other than CR LF");
    }
    if (values != columns) {
      Fail("a row of " + name + " has " + std::to_string(values) + " values, not " +
           std::to_string(columns));
    }
    ++rows;
    values = 0;
    valueStart = ++i + 1;
  }
  if (valueStart != matrix.size()) Fail(name + " ends inside a row");
  if (rows != xCount) {
    Fail(name + " has " + std::to_string(rows) + " rows, not " + std::to_string(xCount));
  }
}

void CheckCompletedMatrices(const Input& input) {
  const qtx::TransformSettings& settings = input.Settings;
  const bool withBackground = settings.BackgroundMode == BackgroundMode::BackgroundFile;
  FieldReader headerReader;
  headerReader.OpenMemory(input.Source);
  const ScanHeader header = ReadHeader(headerReader);
  // A completed run read every record, and each takes at least four bytes: a count that
  // reaches this limit cannot have completed, and counting stops there.
  const std::uint64_t limit = input.Source.size() / 4 + 2;
  const std::uint64_t xCount = CountOrFail(header, ScanHeader::XStart, ScanHeader::XEnd, limit);
  const std::uint64_t yCount = CountOrFail(header, ScanHeader::YStart, ScanHeader::YEnd, limit);
  Require(xCount == 0 || (xCount < limit && yCount < limit),
          "the run completed on a grid larger than the source can hold");

  const std::string fields = qtx::fuzzing::ReadBytes(settings.FieldMatrixPath);
  const std::string temperatures = qtx::fuzzing::ReadBytes(settings.TemperatureMatrixPath);
  CheckShape(fields, xCount, yCount, "field");
  CheckShape(temperatures, xCount, yCount, "temperature");

  const ScanValues source = ReadScan(input.Source, xCount, yCount);
  std::optional<ScanValues> background;
  if (withBackground) background = ReadScan(input.Background, xCount, yCount);
  Require(temperatures == Matrix(source.Temperatures, yCount),
          "the temperature matrix differs from the source's temperatures");
  Require(fields == Matrix(CorrectedFields(settings, source, background ? &*background : nullptr),
                           yCount),
          "the field matrix differs from the corrected field values");
}

// A matrix as a run left it; a missing one is told apart from an empty one.
std::string MatrixLeft(const std::string& path) {
  std::FILE* const file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "(absent)";
  std::fclose(file);
  return qtx::fuzzing::ReadBytes(path);
}

void RequireSameCalls(const std::vector<std::string>& run, const std::vector<std::string>& inTurn,
                      const char* which) {
  if (run == inTurn) return;
  std::string both =
      std::string("the ") + which + " sink's calls differ from two passes read in turn:\n";
  for (const std::string& call : run) both += "  run: " + call + "\n";
  for (const std::string& call : inTurn) both += "  in turn: " + call + "\n";
  Fail(both);
}

void CheckSameAsInTurn(const Input& input, qtx::RunOutcome outcome,
                       const std::vector<std::string>& events, Sinks& sinks) {
  const qtx::TransformSettings& settings = input.Settings;
  const std::string fields = MatrixLeft(settings.FieldMatrixPath);
  const std::string temperatures = MatrixLeft(settings.TemperatureMatrixPath);
  std::remove(settings.FieldMatrixPath.c_str());
  std::remove(settings.TemperatureMatrixPath.c_str());
  RecordingHost host;
  qtx::RunOptions inTurn;
  inTurn.Strategy.AlwaysTwoPasses = true;
  inTurn.Strategy.RecordsInTurn = true;
  Sinks inTurnSinks(input);
  if (input.WithSinks) inTurnSinks.AttachTo(inTurn);
  const qtx::RunOutcome reference = qtx::TransformRun(inTurn).Run(settings, host);
  Require(outcome == reference, "the run's outcome differs from two passes read in turn");
  if (events != host.Events) {
    std::string both = "the run's host calls differ from two passes read in turn:\n";
    for (const std::string& event : events) both += "  run: " + event + "\n";
    for (const std::string& event : host.Events) both += "  in turn: " + event + "\n";
    Fail(both);
  }
  Require(fields == MatrixLeft(settings.FieldMatrixPath),
          "the field matrix differs from two passes read in turn");
  Require(temperatures == MatrixLeft(settings.TemperatureMatrixPath),
          "the temperature matrix differs from two passes read in turn");
  RequireSameCalls(sinks.Field.Calls, inTurnSinks.Field.Calls, "field");
  RequireSameCalls(sinks.Temperature.Calls, inTurnSinks.Temperature.Calls, "temperature");
  if (input.WithSinks) {
    const std::string report = sinks.ReportOf(outcome);
    const std::string inTurnReport = inTurnSinks.ReportOf(reference);
    if (report != inTurnReport) {
      Fail("the report differs from two passes read in turn:\n  run: " + report +
           "\n  in turn: " + inTurnReport);
    }
  }
}

// The same run whose sinks are its only outputs gives them and its host the same, and makes
// no matrix file.
void CheckSameWithoutMatrixFiles(const Input& input, qtx::RunOptions options,
                                 qtx::RunOutcome outcome, const std::vector<std::string>& events,
                                 Sinks& sinks) {
  const qtx::TransformSettings& settings = input.Settings;
  std::remove(settings.FieldMatrixPath.c_str());
  std::remove(settings.TemperatureMatrixPath.c_str());
  RecordingHost host;
  Sinks alone(input);
  alone.AttachTo(options);
  options.MatrixFiles = false;
  Require(qtx::TransformRun(options).Run(settings, host) == outcome,
          "the run's outcome differs without the matrix files");
  Require(host.Events == events, "the run's host calls differ without the matrix files");
  Require(MatrixLeft(settings.FieldMatrixPath) == "(absent)" &&
              MatrixLeft(settings.TemperatureMatrixPath) == "(absent)",
          "a run without matrix files made one");
  RequireSameCalls(alone.Field.Calls, sinks.Field.Calls, "field");
  RequireSameCalls(alone.Temperature.Calls, sinks.Temperature.Calls, "temperature");
  Require(alone.ReportOf(outcome) == sinks.ReportOf(outcome),
          "the report differs without the matrix files");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Input input = Split(std::string_view(reinterpret_cast<const char*>(data), size));
  const qtx::TransformSettings& settings = input.Settings;
  qtx::fuzzing::WriteBytes(settings.SourcePath, input.Source);
  if (settings.BackgroundPath != settings.SourcePath) {
    qtx::fuzzing::WriteBytes(settings.BackgroundPath, input.Background);
  }
  std::remove(settings.FieldMatrixPath.c_str());
  std::remove(settings.TemperatureMatrixPath.c_str());

  RecordingHost host;
  qtx::RunOptions asCalled;
  asCalled.Strategy.ChunkBytes = input.ChunkBytes;
  // Chunks that stopped take up again after one to three records read in turn, or, as a
  // run chooses, after more records than these inputs hold.
  asCalled.Strategy.ChunksAgainAfter = size % 4;
  asCalled.Threads = input.Threads;
  // Sinks see every pass: a run with them makes both, so that the passes compare one to one.
  Sinks sinks(input);
  if (input.WithSinks) {
    sinks.AttachTo(asCalled);
    asCalled.Strategy.AlwaysTwoPasses = true;
  }
  const qtx::RunOutcome outcome = qtx::TransformRun(asCalled).Run(settings, host);

  std::vector<std::string> events;
  for (const std::string& event : host.Events) {
    if (event.rfind("cause: ", 0) != 0) events.push_back(event);
  }
  CheckEvents(events, outcome);
  Require(qtx::fuzzing::ReadBytes(settings.SourcePath) == input.Source, "the source scan changed");
  Require(qtx::fuzzing::ReadBytes(settings.BackgroundPath) == input.Background,
          "the background scan changed");
  if (outcome == qtx::RunOutcome::Completed) CheckCompletedMatrices(input);
  CheckSameAsInTurn(input, outcome, host.Events, sinks);
  if (input.WithSinks) CheckSameWithoutMatrixFiles(input, asCalled, outcome, host.Events, sinks);
  return 0;
}
