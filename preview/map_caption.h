#pragma once

#include <QString>
#include <optional>
#include <string>

#include "map_picture.h"
#include "transform_settings.h"

namespace qtx::preview {

// A text of a scan file (its field units) or a path as a QString: UTF-8 where it is that,
// otherwise Latin-1, as older scanner software writes µ.
QString FromScanText(const std::string& text);

// The texts around the map of a run's field matrix: the source scan's file name, what was
// done to the values, and the field units (or, when normalised, that the values are
// fractions of the highest field value).
MapCaption CaptionOfRun(const TransformSettings& settings, const std::string& fieldUnits);
// The texts around the map of a run's temperature matrix, which no correction changes: the
// source scan's file name, that these are its temperatures, and kelvins.
MapCaption CaptionOfRunTemperatures(const TransformSettings& settings);
// The texts around the map of a matrix file that nothing describes, titled by its name: for
// temperatures as above; for field values, that their units are unknown.
MapCaption CaptionOfMatrixAlone(const QString& matrixName, MapQuantity quantity);

// Saves `image` as a PNG file at `path`. Returns the cause of a failure,
// "PATH: cannot write: REASON", or nothing.
std::optional<std::string> SavePng(const QImage& image, const std::string& path);

}  // namespace qtx::preview
