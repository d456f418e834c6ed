#include "axes_file.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace qtx::viewer {

namespace {

// The axes file of the largest grid the command line lists, a million points along each
// axis, each position in its longest shortest form, is about 52 MB; a larger file is none,
// and is not read beyond this.
constexpr qint64 LargestAxesFile = 64 * 1024 * 1024;

bool IsCount(const QJsonValue& value, std::uint64_t count) {
  return value.isDouble() && value.toDouble() == static_cast<double>(count);
}

std::optional<double> FiniteNumber(const QJsonValue& value) {
  if (!value.isDouble() || !std::isfinite(value.toDouble())) return std::nullopt;
  return value.toDouble();
}

std::optional<preview::MapAxes> PositionsOf(const QJsonObject& file, std::uint64_t rows,
                                            std::uint64_t columns) {
  const std::optional<double> xStart = FiniteNumber(file.value(QStringLiteral("x_start")));
  const std::optional<double> yStart = FiniteNumber(file.value(QStringLiteral("y_start")));
  const std::optional<double> step = FiniteNumber(file.value(QStringLiteral("scan_step")));
  if (!xStart || !yStart || !step || *step == 0) return std::nullopt;
  // Positions that run out of the doubles have no place along an axis.
  const auto lastIsFinite = [&](double start, std::uint64_t count) {
    return count == 0 || std::isfinite(preview::PositionOf(start, *step, count - 1));
  };
  if (!lastIsFinite(*xStart, rows) || !lastIsFinite(*yStart, columns)) return std::nullopt;
  return preview::MapAxes{true, *xStart, *yStart, *step};
}

std::optional<RecordedRun> RunOf(const QJsonObject& file) {
  const QJsonValue source = file.value(QStringLiteral("source_scan"));
  const QJsonValue units = file.value(QStringLiteral("field_units"));
  const QJsonValue corrections = file.value(QStringLiteral("corrections"));
  if (!source.isString() || !units.isString() || !corrections.isObject()) return std::nullopt;
  const QJsonObject done = corrections.toObject();
  const QJsonValue background = done.value(QStringLiteral("background"));
  const QJsonValue normalise = done.value(QStringLiteral("normalise_to_highest_field"));
  if (!normalise.isBool()) return std::nullopt;

  RecordedRun run;
  run.Settings.SourcePath = source.toString().toStdString();
  run.Settings.NormaliseField = normalise.toBool();
  run.FieldUnits = units.toString().toStdString();
  if (background == QStringLiteral("none")) {
    run.Settings.BackgroundMode = BackgroundMode::None;
  } else if (background == QStringLiteral("constant")) {
    const QJsonValue constant = done.value(QStringLiteral("constant"));
    if (!constant.isString()) return std::nullopt;
    run.Settings.BackgroundMode = BackgroundMode::ConstantValue;
    run.Settings.ConstantFieldText = constant.toString().toStdString();
  } else if (background == QStringLiteral("scan")) {
    const QJsonValue scan = file.value(QStringLiteral("background_scan"));
    if (!scan.isString()) return std::nullopt;
    run.Settings.BackgroundMode = BackgroundMode::BackgroundFile;
    run.Settings.BackgroundPath = scan.toString().toStdString();
  } else {
    return std::nullopt;
  }
  return run;
}

}  // namespace

AxesFile ReadAxesFile(const QString& path, std::uint64_t rows, std::uint64_t columns) {
  // A FIFO or a device named like an axes file would keep the viewer waiting for its end.
  if (!QFileInfo(path).isFile()) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Read with a bound rather than by the file's size, which a device or a growing file
  // does not tell.
  const QByteArray text = file.read(LargestAxesFile + 1);
  if (text.size() > LargestAxesFile) return {};
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
  const QJsonObject object = document.object();
  if (!IsCount(object.value(QStringLiteral("rows")), rows) ||
      !IsCount(object.value(QStringLiteral("columns")), columns)) {
    return {};
  }
  return {PositionsOf(object, rows, columns), RunOf(object)};
}

}  // namespace qtx::viewer
