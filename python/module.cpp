// qtx2matrix._core: the engine's run for Python. A run's matrices reach numpy through sinks
// that fill buffers which numpy then owns; the run itself goes on without the GIL, which
// its host takes back only to answer the progress (a callback, and Ctrl-C).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "field_figures.h"
#include "field_reader.h"
#include "further_outputs.h"
#include "library_formats.h"
#include "map_file.h"
#include "map_file_outputs.h"
#include "matrix_paths.h"
#include "matrix_sink.h"
#include "pending_file.h"
#include "run_messages.h"
#include "scan_report.h"
#include "temperature_compensation.h"
#include "text_encoding.h"
#include "transform_run.h"

namespace py = pybind11;

namespace {

// Fast enough that Ctrl-C stops a run before the user wonders, as on the command line.
constexpr std::chrono::milliseconds ProgressInterval{50};

// A matrix kept in memory as the doubles its file reads back as: a value that is no number
// (empty, or a text) is NaN and counted, and a zero has no sign, as the file writes it.
class ArraySink final : public qtx::MatrixSink {
 public:
  void Begin(const qtx::MatrixShape& shape) override {
    values_ = std::make_unique<std::vector<double>>();
    shape_ = shape;
    rows_ = 0;
    empty_ = 0;
    text_ = 0;
    if (shape.Rows != qtx::MatrixShape::Unknown &&
        shape.ValuesPerRow != qtx::MatrixShape::Unknown) {
      values_->reserve(static_cast<std::size_t>(shape.Rows * shape.ValuesPerRow));
    }
  }
  void Value(const qtx::FieldValue& value, std::string_view) override {
    switch (value.Kind) {
      case qtx::ValueKind::Number:
        values_->push_back(value.Number == 0 ? 0.0 : value.Number);
        break;
      case qtx::ValueKind::Empty:
        ++empty_;
        values_->push_back(std::numeric_limits<double>::quiet_NaN());
        break;
      case qtx::ValueKind::Text:
        ++text_;
        values_->push_back(std::numeric_limits<double>::quiet_NaN());
        break;
    }
  }
  void EndRow() override { ++rows_; }
  void Close() override {}
  // Where the record step converts records in chunks, their numbers are copied from the
  // chunks a stretch at a time; the room for them all was taken when the sink was begun,
  // so that nothing here can fail.
  bool TakesNumbers() const override {
    return values_ && values_->capacity() > 0 && shape_.ValuesPerRow != qtx::MatrixShape::Unknown;
  }
  std::unique_ptr<qtx::NumbersPart> NewPart(std::uint32_t) const override {
    return std::make_unique<qtx::NoComputedPart>();
  }
  void TakeNumbers(const qtx::NumbersPart&, const qtx::RecordNumbers& numbers, std::uint32_t first,
                   std::uint32_t end) override {
    for (std::uint32_t record = first; record < end; ++record) {
      const double number = numbers[record];
      values_->push_back(number == 0 ? 0.0 : number);
    }
    // The row ends among them, which Value's caller gives one by one.
    const std::uint64_t perRow = shape_.ValuesPerRow;
    rows_ += (numbers.FirstRecord + end) / perRow - (numbers.FirstRecord + first) / perRow;
  }

  const qtx::MatrixShape& Shape() const { return shape_; }
  std::uint64_t EmptyPoints() const { return empty_; }
  std::uint64_t TextPoints() const { return text_; }

  // The matrix as a numpy array of (rows, values per row) that owns the values, with the GIL
  // held. A run that never began its matrix gives an empty one.
  py::array_t<double> TakeArray() {
    auto* values = values_ ? values_.release() : new std::vector<double>();
    const std::size_t rows = rows_;
    const std::size_t columns = rows == 0 ? 0 : values->size() / rows;
    py::capsule owner(values, [](void* held) { delete static_cast<std::vector<double>*>(held); });
    return py::array_t<double>({rows, columns}, {columns * sizeof(double), sizeof(double)},
                               values->data(), owner);
  }

 private:
  std::unique_ptr<std::vector<double>> values_;
  qtx::MatrixShape shape_;
  std::uint64_t rows_ = 0;
  std::uint64_t empty_ = 0;
  std::uint64_t text_ = 0;
};

// The host of a run started from Python: it keeps the messages and the causes for the
// caller, and answers the progress with the GIL taken back for as long as that takes. A
// signal (Ctrl-C) or a callback that raises stops the run, and what was raised is kept to be
// raised again once the run has ended; a callback that returns False stops it too.
class PythonHost final : public qtx::RunHost {
 public:
  explicit PythonHost(py::object progress) : progress_(std::move(progress)) {}
  ~PythonHost() override {
    if (pendingType_ != nullptr) {
      py::gil_scoped_acquire gil;
      Py_XDECREF(pendingType_);
      Py_XDECREF(pendingValue_);
      Py_XDECREF(pendingTrace_);
    }
  }

  void ShowMessage(const std::string& text, qtx::MessageKind kind) override {
    messages_.emplace_back(kind == qtx::MessageKind::Warning ? "warning" : "info", text);
  }
  void NoteFailureCause(const std::string& cause) override { causes_.push_back(cause); }
  void SetTransformEnabled(bool) override {}
  void SetExitEnabled(bool) override {}
  void SwitchBackgroundRemovalOff() override {}

  bool ReportProgress(const qtx::RunProgress& progress) override {
    if (pendingType_ != nullptr || stoppedByCallback_) return false;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) return KeepRaised();
    if (progress_.is_none()) return true;
    try {
      const py::object answer =
          progress_(progress.Pass, progress.Passes, progress.BytesRead, progress.TotalBytes);
      if (answer.is(py::bool_(false))) {
        stoppedByCallback_ = true;
        return false;
      }
    } catch (py::error_already_set& raised) {
      raised.restore();
      return KeepRaised();
    }
    return true;
  }

  // With the GIL held, after the run: raises what stopped it, if anything was raised.
  void RaiseWhatStoppedTheRun() {
    if (pendingType_ == nullptr) return;
    PyErr_Restore(pendingType_, pendingValue_, pendingTrace_);
    pendingType_ = pendingValue_ = pendingTrace_ = nullptr;
    throw py::error_already_set();
  }

  bool StoppedByCallback() const { return stoppedByCallback_; }
  const std::vector<std::pair<std::string, std::string>>& Messages() const { return messages_; }
  const std::vector<std::string>& Causes() const { return causes_; }

 private:
  bool KeepRaised() {
    PyErr_Fetch(&pendingType_, &pendingValue_, &pendingTrace_);
    return false;
  }

  py::object progress_;
  bool stoppedByCallback_ = false;
  PyObject* pendingType_ = nullptr;
  PyObject* pendingValue_ = nullptr;
  PyObject* pendingTrace_ = nullptr;
  std::vector<std::pair<std::string, std::string>> messages_;
  std::vector<std::string> causes_;
};

const char* OutcomeName(qtx::RunOutcome outcome) {
  switch (outcome) {
    case qtx::RunOutcome::Completed:
      return "completed";
    case qtx::RunOutcome::Corrupted:
      return "corrupted";
    case qtx::RunOutcome::Cancelled:
      return "cancelled";
  }
  return "corrupted";
}

// The corrections of a run besides the background: normalising and the temperature
// compensation (its coefficient in % per K and its reference, None for the scan's mean).
struct Corrections {
  bool Normalise = false;
  std::optional<double> TemperatureCoefficient;
  std::optional<double> ReferenceTemperature;
};

// A path from Python as the engine takes it. The system reads a path only as far as its
// first NUL, so that one holding a NUL would name another file than the one given, and a
// matrix would overwrite that file: it is refused as Python's open refuses it.
const std::string& WithoutNul(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return path;
}

// The settings of a run as the command line makes them from its options.
qtx::TransformSettings SettingsFor(const std::string& source, const py::object& background,
                                   const py::object& constant, const Corrections& corrections) {
  qtx::TransformSettings settings;
  settings.SourcePath = WithoutNul(source);
  settings.NormaliseField = corrections.Normalise;
  settings.TemperatureCoefficient = corrections.TemperatureCoefficient;
  settings.ReferenceTemperature = corrections.ReferenceTemperature;
  if (!background.is_none()) {
    settings.BackgroundMode = qtx::BackgroundMode::BackgroundFile;
    settings.BackgroundPath = WithoutNul(background.cast<std::string>());
  } else if (!constant.is_none()) {
    settings.BackgroundMode = qtx::BackgroundMode::ConstantValue;
    settings.ConstantFieldText = constant.cast<std::string>();
  }
  return settings;
}

// The outputs of a run besides its matrices, in the command line's order: the .npy files
// and the axes, the map files and the report.
struct FurtherOutputs {
  std::optional<qtx::NpyAndAxesOutputs> Files;
  std::optional<qtx::MapFileOutputs> Maps;
  qtx::ScanReport* Report = nullptr;

  void AddSinksTo(qtx::RunOptions& options) {
    if (Files) Files->AddSinksTo(options);
    if (Maps) Maps->AddSinksTo(options);
    if (Report) Report->AddSinksTo(options);
  }
  // What was not saved, each as (what it is, the cause).
  std::vector<std::pair<std::string, std::string>> Finish(qtx::RunOutcome outcome) {
    std::vector<std::pair<std::string, std::string>> unsaved;
    if (Files) {
      for (auto& each : Files->Finish(outcome)) unsaved.push_back(std::move(each));
    }
    if (Maps) {
      for (auto& each : Maps->Finish(outcome)) unsaved.push_back(std::move(each));
    }
    if (Report) {
      for (std::string& cause : Report->Finish(outcome)) unsaved.emplace_back("report", cause);
    }
    return unsaved;
  }
};

// Runs the conversion without the GIL, and gives its outcome, messages and causes.
py::dict RunWithoutTheGil(const qtx::TransformSettings& settings, qtx::RunOptions options,
                          const py::object& progress, FurtherOutputs* further = nullptr) {
  options.Progress.Interval = ProgressInterval;
  PythonHost host(progress);
  qtx::RunOutcome outcome = qtx::RunOutcome::Corrupted;
  {
    py::gil_scoped_release released;
    if (further) further->AddSinksTo(options);
    outcome = qtx::TransformRun(std::move(options)).Run(settings, host);
    if (further) {
      // As the command line ends a scan of which a further output was not saved.
      const auto unsaved = further->Finish(outcome);
      for (const auto& output : unsaved) host.NoteFailureCause(output.second);
      for (const auto& output : unsaved) {
        host.ShowMessage("The " + output.first + " has not been saved!", qtx::MessageKind::Warning);
      }
      if (!unsaved.empty()) outcome = qtx::RunOutcome::Corrupted;
    }
  }
  host.RaiseWhatStoppedTheRun();
  py::dict report;
  report["outcome"] = outcome == qtx::RunOutcome::Cancelled && host.StoppedByCallback()
                          ? "stopped"
                          : OutcomeName(outcome);
  // A message or a cause may quote the scan's bytes, in whatever encoding it was written,
  // beside the paths that came from Python in UTF-8.
  py::list messages;
  for (const auto& [kind, text] : host.Messages()) {
    messages.append(py::make_tuple(kind, qtx::MessageAsUtf8(text)));
  }
  py::list causes;
  for (const std::string& cause : host.Causes()) causes.append(qtx::MessageAsUtf8(cause));
  report["messages"] = messages;
  report["causes"] = causes;
  return report;
}

// The 26 values of a scan's header as Python values: None, a float or a str.
py::tuple HeaderValues(qtx::FieldReader& reader) {
  py::tuple values(qtx::ScanHeader::FieldCount);
  for (int position = 0; position < qtx::ScanHeader::FieldCount; ++position) {
    const qtx::FieldValue value = reader.ReadValue();
    py::object held = py::none();
    if (value.Kind == qtx::ValueKind::Number) held = py::float_(value.Number);
    // Older scanners write Latin-1; the field units among these texts read as field_units do.
    if (value.Kind == qtx::ValueKind::Text) held = py::str(qtx::UnitsAsUtf8(value.Text));
    values[static_cast<std::size_t>(position)] = held;
  }
  return values;
}

// The positions of the rows or columns, counted from the start by adding the step once a
// point, as the grid was counted and as the axes file lists them.
py::array_t<double> Positions(double start, double step, std::uint64_t count) {
  py::array_t<double> positions(static_cast<py::ssize_t>(count));
  double* out = positions.mutable_data();
  double position = start;
  for (std::uint64_t index = 0; index < count; ++index) {
    out[index] = position == 0 ? 0.0 : position;
    position += step;
  }
  return positions;
}

// Reads a scan into arrays: the run's report, with the matrices, their positions and
// counts and the header values when it has completed. `headerBytes` is the scan in memory
// when it is there already; otherwise its header is read from its file.
py::dict ReadIntoArrays(const qtx::TransformSettings& settings, unsigned threads,
                        const py::object& progress, std::string_view headerBytes = {}) {
  ArraySink field;
  ArraySink temperature;
  qtx::RunOptions options;
  options.FieldSinks.push_back(&field);
  options.TemperatureSinks.push_back(&temperature);
  options.Threads = threads;
  // The arrays are the run's only outputs: it writes no matrix file.
  options.MatrixFiles = false;
  py::dict report = RunWithoutTheGil(settings, std::move(options), progress);
  if (report["outcome"].cast<std::string>() != "completed") return report;

  const py::array_t<double> fieldArray = field.TakeArray();
  report["field"] = fieldArray;
  report["temperature"] = temperature.TakeArray();
  const qtx::MatrixShape& shape = field.Shape();
  report["x"] =
      Positions(shape.XStart, shape.ScanStep, static_cast<std::uint64_t>(fieldArray.shape(0)));
  report["y"] =
      Positions(shape.YStart, shape.ScanStep, static_cast<std::uint64_t>(fieldArray.shape(1)));
  report["x_start"] = shape.XStart;
  report["y_start"] = shape.YStart;
  report["scan_step"] = shape.ScanStep;
  report["field_units"] = qtx::UnitsAsUtf8(shape.FieldUnits);
  report["empty_field_points"] = field.EmptyPoints();
  report["text_field_points"] = field.TextPoints();
  report["empty_temperature_points"] = temperature.EmptyPoints();
  report["text_temperature_points"] = temperature.TextPoints();
  qtx::FieldReader reader;
  if (headerBytes.empty()) {
    reader.Open(settings.SourcePath);
  } else {
    reader.OpenMemory(headerBytes);
  }
  report["header"] = HeaderValues(reader);
  return report;
}

// Bytes handed over in memory, as a file of their own: the run reads every scan by its
// path, twice when it normalises, and checks it against the others by what it is. An
// anonymous file in memory (memfd_create) is such a file, reached through /proc/self/fd,
// and goes away with its last descriptor; nothing is written to any disk.
class MemoryFile {
 public:
  MemoryFile(const char* name, const void* bytes, std::size_t size) {
    descriptor_ = memfd_create(name, MFD_CLOEXEC);
    if (descriptor_ < 0) {
      throw std::system_error(errno, std::generic_category(), "memfd_create");
    }
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
      const ssize_t written = write(descriptor_, at, size);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) {
        const int cause = errno;
        close(descriptor_);
        throw std::system_error(cause, std::generic_category(), "writing a scan to memory");
      }
      at += written;
      size -= static_cast<std::size_t>(written);
    }
    path_ = "/proc/self/fd/" + std::to_string(descriptor_);
  }
  ~MemoryFile() { close(descriptor_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  int descriptor_ = -1;
  std::string path_;
};

py::dict Read(const std::string& source, const py::object& background, const py::object& constant,
              bool normalise, std::optional<double> coefficient, std::optional<double> reference,
              unsigned threads, const py::object& progress) {
  return ReadIntoArrays(
      SettingsFor(source, background, constant, Corrections{normalise, coefficient, reference}),
      threads, progress);
}

// The bytes of a buffer from Python, as bytes(memoryview(buffer)) gives them: its items in
// C order, each as its raw bytes, itemsize times the count of items. A buffer whose items
// do not follow each other in that order (a slice with a step, a reversed view, a
// transposed array) is copied into one place rather than refused: it holds a scan all the
// same, and the engine reads a scan from one stretch of memory. Taken and let go with the
// GIL held.
class BufferBytes {
 public:
  explicit BufferBytes(const py::buffer& buffer) {
    if (PyObject_GetBuffer(buffer.ptr(), &view_, PyBUF_FULL_RO) != 0) {
      throw py::error_already_set();
    }
    held_ = true;
    if (PyBuffer_IsContiguous(&view_, 'C') != 0) {
      bytes_ = std::string_view(static_cast<const char*>(view_.buf),
                                static_cast<std::size_t>(view_.len));
      return;
    }
    copy_.resize(static_cast<std::size_t>(view_.len));
    const int copied = PyBuffer_ToContiguous(copy_.data(), &view_, view_.len, 'C');
    Release();
    if (copied != 0) throw py::error_already_set();
    bytes_ = copy_;
  }
  ~BufferBytes() { Release(); }
  BufferBytes(const BufferBytes&) = delete;
  BufferBytes& operator=(const BufferBytes&) = delete;

  std::string_view Bytes() const { return bytes_; }

 private:
  void Release() {
    if (held_) PyBuffer_Release(&view_);
    held_ = false;
  }

  Py_buffer view_{};
  bool held_ = false;
  std::string copy_;
  std::string_view bytes_;
};

py::dict Parse(const py::buffer& data, const std::optional<py::buffer>& background,
               const py::object& constant, bool normalise, std::optional<double> coefficient,
               std::optional<double> reference, unsigned threads, const py::object& progress) {
  const BufferBytes scan(data);
  std::optional<BufferBytes> backgroundScan;
  if (background) backgroundScan.emplace(*background);
  std::optional<MemoryFile> scanFile;
  std::optional<MemoryFile> backgroundFile;
  {
    py::gil_scoped_release released;
    scanFile.emplace("qtx-scan", scan.Bytes().data(), scan.Bytes().size());
    if (backgroundScan) {
      backgroundFile.emplace("qtx-background", backgroundScan->Bytes().data(),
                             backgroundScan->Bytes().size());
    }
  }
  const py::object backgroundPath =
      backgroundFile ? py::object(py::str(backgroundFile->Path())) : py::object(py::none());
  py::dict report =
      ReadIntoArrays(SettingsFor(scanFile->Path(), backgroundPath, constant,
                                 Corrections{normalise, coefficient, reference}),
                     threads, progress, scan.Bytes());
  report["scan_path"] = scanFile->Path();
  report["background_path"] = backgroundFile ? backgroundFile->Path() : std::string();
  return report;
}

// The formats named, each once in the order first named, as --format takes them; a name
// that is no format this build writes is a ValueError that says which are.
std::vector<qtx::MapFormat> FormatsNamed(const std::vector<std::string>& names) {
  std::vector<qtx::MapFormat> formats;
  for (const std::string& name : names) {
    const std::optional<qtx::MapFormat> format = qtx::MapFormatNamed(name);
    if (!format || !qtx::ThisBuildWrites(*format)) {
      std::string known;
      for (const qtx::MapFormat each : qtx::FormatsThisBuildWrites()) {
        known += std::string(known.empty() ? "" : ", ") + qtx::NameOf(each).Name;
      }
      throw py::value_error((format ? "this build cannot write the format '" : "unknown format '") +
                            name + "' (known: " + known + ")");
    }
    if (std::find(formats.begin(), formats.end(), *format) == formats.end()) {
      formats.push_back(*format);
    }
  }
  return formats;
}

// The sinks of the formats written with other libraries, linked into this module.
const qtx::LibraryFormats* LibraryFormats() {
#ifdef QTX_LIBRARY_FORMATS
  static const std::unique_ptr<qtx::LibraryFormats> formats(qtx2matrix_formats_module());
  return formats.get();
#else
  return nullptr;
#endif
}

py::dict Convert(const std::string& source, const py::object& fieldMatrix,
                 const py::object& temperatureMatrix, const py::object& background,
                 const py::object& constant, bool normalise, std::optional<double> coefficient,
                 std::optional<double> reference, unsigned threads, bool npy, bool axes,
                 const std::vector<std::string>& formatNames, const py::object& progress) {
  const std::vector<qtx::MapFormat> formats = FormatsNamed(formatNames);
  qtx::TransformSettings settings =
      SettingsFor(source, background, constant, Corrections{normalise, coefficient, reference});
  const qtx::MatrixPaths defaults = qtx::DefaultMatrixPaths(source);
  settings.FieldMatrixPath = fieldMatrix.is_none() ? defaults.FieldMatrixPath
                                                  : WithoutNul(fieldMatrix.cast<std::string>());
  settings.TemperatureMatrixPath =
      temperatureMatrix.is_none() ? defaults.TemperatureMatrixPath
                                  : WithoutNul(temperatureMatrix.cast<std::string>());
  qtx::RunOptions options;
  options.Threads = threads;
  FurtherOutputs further;
  if (npy || axes) further.Files.emplace(settings, npy, axes);
  if (!formats.empty()) further.Maps.emplace(settings, formats, LibraryFormats());
  py::dict report = RunWithoutTheGil(settings, std::move(options), progress, &further);
  std::vector<std::string> written = {settings.FieldMatrixPath, settings.TemperatureMatrixPath};
  if (npy) {
    written.push_back(qtx::NpyPathOf(settings.FieldMatrixPath));
    written.push_back(qtx::NpyPathOf(settings.TemperatureMatrixPath));
  }
  if (axes) written.push_back(qtx::AxesPathOf(settings.FieldMatrixPath));
  for (std::string& map : qtx::MapFilePathsOf(settings, formats)) written.push_back(std::move(map));
  report["written"] = written;
  return report;
}

// The field-quality report of a scan, as --report makes it, from a run that writes no file:
// the run's outcome, messages and causes, and the report's JSON text once it has completed.
// Regions and tolerances are as --region and --tolerance take them; one that is not is a
// ValueError, before anything is read.
py::dict Report(const std::string& source, const py::object& background, const py::object& constant,
                bool normalise, std::optional<double> coefficient, std::optional<double> reference,
                const std::vector<std::string>& regions, const std::vector<std::string>& tolerances,
                const std::vector<std::string>& arguments, unsigned threads,
                const py::object& progress) {
  qtx::ReportRequest request;
  for (const std::string& text : regions) {
    std::optional<qtx::Region> region =
        qtx::ParseRegion(text, "region" + std::to_string(request.Regions.size() + 1));
    if (!region) {
      throw py::value_error("invalid region '" + text +
                            "' ([NAME=]circle:CX,CY,R or [NAME=]rect:X0,Y0,X1,Y1)");
    }
    for (const qtx::Region& other : request.Regions) {
      if (other.Name == region->Name) {
        throw py::value_error("two regions are called '" + region->Name + "'");
      }
    }
    request.Regions.push_back(std::move(*region));
  }
  for (const std::string& text : tolerances) {
    const std::optional<qtx::Tolerance> tolerance = qtx::ParseTolerance(text);
    if (!tolerance) {
      throw py::value_error("invalid tolerance '" + text +
                            "' (NAME:PPM or NAME:DEF:PPM, DEF one of mean, sum, centre, rms)");
    }
    const auto named = [&tolerance](const qtx::Region& region) {
      return region.Name == tolerance->Region;
    };
    if (std::none_of(request.Regions.begin(), request.Regions.end(), named)) {
      throw py::value_error("a tolerance names no region called '" + tolerance->Region + "'");
    }
    request.Tolerances.push_back(*tolerance);
  }
  request.Program = "qtx2matrix";
  request.Version = QTX2MATRIX_VERSION;
  request.Arguments = arguments;
  const qtx::TransformSettings settings =
      SettingsFor(source, background, constant, Corrections{normalise, coefficient, reference});
  qtx::ScanReport scanReport(settings, std::move(request));
  qtx::RunOptions options;
  options.Threads = threads;
  options.MatrixFiles = false;
  FurtherOutputs further;
  further.Report = &scanReport;
  py::dict report = RunWithoutTheGil(settings, std::move(options), progress, &further);
  if (report["outcome"].cast<std::string>() == "completed") {
    report["report"] = scanReport.Json(qtx::RunOutcome::Completed);
  }
  return report;
}

}  // namespace

PYBIND11_MODULE(_core, module) {
  module.doc() = "The conversion engine of qtx2matrix; use the qtx2matrix package instead.";
  // A conversion killed by SIGTERM or SIGHUP (as a Dask worker may be) leaves no temporary
  // file of its maps, unless the program has a handler of its own for the signal.
  qtx::RemovePendingFilesOnSignals(true);
  module.attr("UNEXPECTED_FAILURE_MESSAGE") = qtx::UnexpectedFailureMessage;
  module.attr("COMPLETED_MESSAGE") = qtx::CompletedMessage;
  module.attr("CORRUPTED_MESSAGE") = qtx::CorruptedMessage;
  module.attr("CANCELLED_MESSAGE") = qtx::CancelledMessage;
  module.attr("VERSION") = QTX2MATRIX_VERSION;
  module.def("read", &Read, py::arg("source"), py::arg("background"), py::arg("constant"),
             py::arg("normalise"), py::arg("temperature_coefficient"),
             py::arg("reference_temperature"), py::arg("threads"), py::arg("progress"));
  module.def("parse", &Parse, py::arg("data"), py::arg("background"), py::arg("constant"),
             py::arg("normalise"), py::arg("temperature_coefficient"),
             py::arg("reference_temperature"), py::arg("threads"), py::arg("progress"));
  module.def("convert", &Convert, py::arg("source"), py::arg("field_matrix"),
             py::arg("temperature_matrix"), py::arg("background"), py::arg("constant"),
             py::arg("normalise"), py::arg("temperature_coefficient"),
             py::arg("reference_temperature"), py::arg("threads"), py::arg("npy"), py::arg("axes"),
             py::arg("formats"), py::arg("progress"));
  module.def("report", &Report, py::arg("source"), py::arg("background"), py::arg("constant"),
             py::arg("normalise"), py::arg("temperature_coefficient"),
             py::arg("reference_temperature"), py::arg("regions"), py::arg("tolerances"),
             py::arg("arguments"), py::arg("threads"), py::arg("progress"));
  module.def("magnet_coefficient",
             [](const std::string& material) { return qtx::MagnetCoefficient(material); });
  module.def("map_formats", [] {
    std::vector<std::string> names;
    for (const qtx::MapFormat format : qtx::FormatsThisBuildWrites()) {
      names.emplace_back(qtx::NameOf(format).Name);
    }
    return names;
  });
  module.def("default_matrix_paths", [](const std::string& source) {
    const qtx::MatrixPaths paths = qtx::DefaultMatrixPaths(WithoutNul(source));
    return std::pair{paths.FieldMatrixPath, paths.TemperatureMatrixPath};
  });
}
