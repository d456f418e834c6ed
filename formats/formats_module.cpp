// The module of the map formats written with other libraries: its one entry gives their
// files.

#include "library_formats.h"
#include "netcdf_sink.h"
#include "pending_file.h"
#include "tiff_sink.h"

namespace {

class Formats final : public qtx::LibraryFormats {
 public:
  std::vector<std::unique_ptr<qtx::MapFile>> MakeFiles(
      qtx::MapFormat format, const qtx::TransformSettings& settings) const override {
    std::vector<std::unique_ptr<qtx::MapFile>> files;
    switch (format) {
      case qtx::MapFormat::NetCdf:
        files.push_back(std::make_unique<qtx::NetCdfFile>(
            qtx::MapFilePathOf(settings, format, true), settings));
        break;
      case qtx::MapFormat::Tiff:
        files.push_back(std::make_unique<qtx::TiffFile>(
            qtx::MapFilePathOf(settings, format, true), qtx::FieldQuantity(settings)));
        files.push_back(std::make_unique<qtx::TiffFile>(
            qtx::MapFilePathOf(settings, format, false), qtx::TemperatureQuantity(settings)));
        break;
      case qtx::MapFormat::Gsf:
      case qtx::MapFormat::Mat:
        break;
    }
    return files;
  }
};

}  // namespace

extern "C" qtx::LibraryFormats* qtx2matrix_formats_module() {
  // The module's files are kept in its own copy of the engine's table of temporary files.
  qtx::RemovePendingFilesOnSignals();
  return new Formats;
}
