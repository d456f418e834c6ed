// What a preview costs a run: the same conversion of a generated scan with and without the
// false-colour picture of its field matrix, in time and in memory.
//
//   qtx-preview-benchmarks [--size N] [Google Benchmark flags]
//
// The scan is N x N (2000 unless given), generated into a temporary folder removed at exit.
// Each run reports `peak_rss_growth_MiB`: how far the process's resident memory rose above
// what it held before the run (Linux's peak resident size, reset before each run). The
// QGuiApplication that drawing text needs is made once, before the runs, as the command
// line makes it once; what it and its fonts take is reported in the context as
// `qt_startup_MiB`.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "cli_outputs.h"
#include "field_map.h"
#include "map_caption.h"
#include "map_picture.h"
#include "offscreen_gui.h"
#include "preview_sink.h"
#include "scan_generator.h"
#include "transform_run.h"

namespace {

struct BenchFolder {
  std::filesystem::path Path;
  ~BenchFolder() {
    std::error_code ignored;
    if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
  }
};

BenchFolder* Folder = nullptr;
qtx::TransformSettings Settings;

// Kibibytes of a line of /proc/self/status ("VmRSS:", "VmHWM:").
double StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key)));
  }
  return 0;
}

double ResidentMiB() { return StatusKiB("VmRSS:") / 1024; }

// Starts a measurement of peak memory: what was freed goes back to the system, and the peak
// is set to what is resident now.
double StartPeakMeasurement() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return ResidentMiB();
}

double PeakGrowthMiB(double startMiB) { return StatusKiB("VmHWM:") / 1024 - startMiB; }

void RunConversion(benchmark::State& state, bool preview) {
  double largestGrowth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double start = StartPeakMeasurement();
    state.ResumeTiming();

    qtx::preview::WantedOutputs wanted;
    if (preview) wanted.PreviewPath = (Folder->Path / "preview.png").string();
    qtx::preview::CliOutputs outputs(Settings, wanted);
    qtx::RunOptions options;
    outputs.AddSinksTo(options);
    qtx::CollectingHost host;
    const qtx::RunOutcome outcome = qtx::TransformRun(options).Run(Settings, host);
    if (outcome != qtx::RunOutcome::Completed || !outputs.Finish(outcome).empty()) {
      state.SkipWithError("the run did not complete");
      break;
    }

    state.PauseTiming();
    largestGrowth = std::max(largestGrowth, PeakGrowthMiB(start));
    state.ResumeTiming();
  }
  state.counters["peak_rss_growth_MiB"] = largestGrowth;
  state.SetBytesProcessed(static_cast<std::int64_t>(
      state.iterations() * 2 * std::filesystem::file_size(Settings.SourcePath)));
}

void BM_RunWithoutPreview(benchmark::State& state) { RunConversion(state, false); }
void BM_RunWithPreview(benchmark::State& state) { RunConversion(state, true); }

BENCHMARK(BM_RunWithoutPreview)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_RunWithPreview)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// The two parts of what a preview adds, each alone and so with less noise than the
// difference of two runs: the sink fed with the values of both passes of an N x N run,
// and the picture of its map drawn and saved.
int GridSize = 2000;

void BM_PreviewSinkOfBothPasses(benchmark::State& state) {
  qtx::MatrixShape shape;
  shape.Rows = shape.ValuesPerRow = static_cast<std::uint64_t>(GridSize);
  qtx::FieldValue value = qtx::FieldValue::MakeNumber(0);
  qtx::preview::PreviewSink sink;
  // Called through the interface, as the run calls it.
  qtx::MatrixSink* target = &sink;
  benchmark::DoNotOptimize(target);
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      target->Begin(shape);
      for (std::uint64_t row = 0; row < shape.Rows; ++row) {
        for (std::uint64_t column = 0; column < shape.ValuesPerRow; ++column) {
          value.Number = static_cast<double>(row) - static_cast<double>(column) * 0.5;
          target->Value(value, {});
        }
        target->EndRow();
      }
      target->Close();
    }
    benchmark::DoNotOptimize(sink.Complete());
  }
  state.counters["values"] = 2.0 * static_cast<double>(shape.Rows * shape.ValuesPerRow);
}

void BM_DrawAndSavePicture(benchmark::State& state) {
  qtx::preview::FieldMapBuilder builder;
  const auto size = static_cast<std::uint64_t>(GridSize);
  builder.Begin(size, size);
  for (std::uint64_t row = 0; row < size; ++row) {
    for (std::uint64_t column = 0; column < size; ++column) {
      builder.Add(qtx::FieldValue::MakeNumber(std::sin(row * 0.01) * std::cos(column * 0.013)));
    }
    builder.EndRow();
  }
  const qtx::preview::FieldMap map = builder.Take();
  const std::string path = (Folder->Path / "picture.png").string();
  for (auto _ : state) {
    const qtx::preview::MapPicture picture =
        qtx::preview::MakeMapPicture(map, {true, 0, 0, 1}, {"scan.QTX", {}, "mT"});
    if (qtx::preview::SavePng(qtx::preview::DrawMapPicture(picture), path)) {
      state.SkipWithError("the picture was not saved");
      break;
    }
  }
}

BENCHMARK(BM_PreviewSinkOfBothPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawAndSavePicture)->Unit(benchmark::kMillisecond);

void PrepareScan(int size) {
  std::random_device random;
  Folder->Path = std::filesystem::temp_directory_path() /
                 ("qtx-preview-bench-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directory(Folder->Path);
  Settings.SourcePath = (Folder->Path / "source.QTX").string();
  Settings.FieldMatrixPath = (Folder->Path / "source.QTF").string();
  Settings.TemperatureMatrixPath = (Folder->Path / "source.QTT").string();
  std::ofstream scan(Settings.SourcePath, std::ios::binary);
  qtx::bench::ScanShape shape;
  shape.XCount = shape.YCount = size;
  qtx::bench::GenerateScan(shape, [&](std::string_view piece) {
    scan.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  });
  if (!scan.flush()) throw std::runtime_error("cannot write " + Settings.SourcePath);
}

}  // namespace

int main(int argc, char** argv) {
  int& size = GridSize;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--size") == 0) {
      size = std::stoi(argv[i + 1]);
      for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
      argc -= 2;
      break;
    }
  }
  BenchFolder folder;
  Folder = &folder;
  PrepareScan(size);

  // The start-up of the command line with a preview: Qt and, at the first text drawn, its
  // fonts.
  const double before = ResidentMiB();
  const double beforeFile = StatusKiB("RssFile:") / 1024;
  const double beforeAnonymous = StatusKiB("RssAnon:") / 1024;
  qtx::preview::OffscreenGui gui;
  qtx::preview::FieldMapBuilder builder;
  builder.Begin(1, 1);
  builder.Add(qtx::FieldValue::MakeNumber(1));
  builder.EndRow();
  (void)qtx::preview::DrawMapPicture(qtx::preview::MakeMapPicture(builder.Take(), {}, {}));
  benchmark::AddCustomContext("qt_startup_MiB", std::to_string(ResidentMiB() - before));
  // Of which mapped files (Qt's libraries, fonts and font caches) and memory of its own.
  benchmark::AddCustomContext("qt_startup_file_MiB",
                              std::to_string(StatusKiB("RssFile:") / 1024 - beforeFile));
  benchmark::AddCustomContext("qt_startup_anonymous_MiB",
                              std::to_string(StatusKiB("RssAnon:") / 1024 - beforeAnonymous));
  benchmark::AddCustomContext("grid", std::to_string(size) + " x " + std::to_string(size));

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
