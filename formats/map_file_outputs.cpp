#include "map_file_outputs.h"

#include <algorithm>

#include "failures.h"
#include "gsf_sink.h"
#include "mat_file.h"

namespace qtx {

const std::vector<MapFormat>& FormatsThisBuildWrites() {
#ifdef QTX_LIBRARY_FORMATS
  static const std::vector<MapFormat> formats = {MapFormat::Gsf, MapFormat::NetCdf,
                                                 MapFormat::Tiff, MapFormat::Mat};
#else
  static const std::vector<MapFormat> formats = {MapFormat::Gsf, MapFormat::Mat};
#endif
  return formats;
}

bool ThisBuildWrites(MapFormat format) {
  const std::vector<MapFormat>& formats = FormatsThisBuildWrites();
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

bool NeedsLibraryFormats(const std::vector<MapFormat>& formats) {
  return std::any_of(formats.begin(), formats.end(), [](MapFormat format) {
    return format == MapFormat::NetCdf || format == MapFormat::Tiff;
  });
}

MapFileOutputs::MapFileOutputs(const TransformSettings& settings,
                               const std::vector<MapFormat>& formats,
                               const LibraryFormats* library) {
  for (const MapFormat format : formats) {
    std::vector<std::unique_ptr<MapFile>> made;
    switch (format) {
      case MapFormat::Gsf:
        made.push_back(std::make_unique<GsfFile>(MapFilePathOf(settings, format, true),
                                                 FieldQuantity(settings)));
        made.push_back(std::make_unique<GsfFile>(MapFilePathOf(settings, format, false),
                                                 TemperatureQuantity(settings)));
        break;
      case MapFormat::Mat:
        made.push_back(std::make_unique<MatFile>(MapFilePathOf(settings, format, true), settings));
        break;
      case MapFormat::NetCdf:
      case MapFormat::Tiff:
        if (library != nullptr) made = library->MakeFiles(format, settings);
        break;
    }
    for (std::unique_ptr<MapFile>& file : made) {
      files_.push_back({std::move(file), NameOf(format).Output});
    }
  }
}

MapFileOutputs::~MapFileOutputs() = default;

void MapFileOutputs::AddSinksTo(RunOptions& options) {
  for (Written& written : files_) {
    MapFile& file = *written.File;
    for (std::size_t index = 0; index < file.Maps(); ++index) {
      const bool field = file.Quantity(index).Name == FieldQuantity({}).Name;
      (field ? options.FieldSinks : options.TemperatureSinks).push_back(&file.Sink(index));
    }
  }
}

std::vector<std::pair<std::string, std::string>> MapFileOutputs::Finish(RunOutcome outcome) {
  std::vector<std::pair<std::string, std::string>> unsaved;
  for (Written& written : files_) {
    if (outcome != RunOutcome::Completed) {
      written.File->Discard();
      continue;
    }
    try {
      written.File->Save();
    } catch (const UnexpectedFailure& failure) {
      unsaved.emplace_back(written.Output, failure.what());
    }
  }
  return unsaved;
}

}  // namespace qtx
