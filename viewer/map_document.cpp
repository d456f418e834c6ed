#include "map_document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "failures.h"
#include "map_caption.h"
#include "matrix_file.h"
#include "preview_sink.h"
#include "transform_run.h"

namespace qtx::viewer {

namespace {

// Paths go to the engine in the file system's own encoding of names; on Windows in UTF-8,
// which the engine turns into the system's UTF-16 names.
#ifdef _WIN32
std::string LocalPath(const QString& path) { return path.toStdString(); }
#else
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }
#endif

QString Counts(const preview::FieldMapSummary& summary) {
  QString counts = QStringLiteral("%1 × %2 points").arg(summary.Rows).arg(summary.Columns);
  if (summary.Block > 1) {
    counts += QStringLiteral(", drawn in means of %1 × %1").arg(summary.Block);
  }
  return counts;
}

MapDocument OpenScan(const QString& path, std::uint32_t largestSide) {
  // The run always writes both matrices; here they go where nobody sees them.
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/qtx2matrix-view-XXXXXX"));
  if (!folder.isValid()) {
    throw UnexpectedFailure("cannot make a temporary folder: " +
                            folder.errorString().toStdString());
  }
  TransformSettings settings;
  settings.SourcePath = LocalPath(path);
  settings.FieldMatrixPath = LocalPath(folder.filePath(QStringLiteral("field.QTF")));
  settings.TemperatureMatrixPath = LocalPath(folder.filePath(QStringLiteral("field.QTT")));
  preview::PreviewSink sink(largestSide);
  RunOptions options;
  options.FieldSinks.push_back(&sink);
  CollectingHost host;
  if (TransformRun(options).Run(settings, host) != RunOutcome::Completed || !sink.Complete()) {
    std::string why = host.Warnings.empty() ? "it could not be converted" : host.Warnings.front();
    if (!host.Causes.empty()) why += " (" + host.Causes.front() + ")";
    throw UnexpectedFailure(why);
  }
  MapDocument document;
  document.Path = path;
  document.Map = sink.TakeMap();
  document.Picture = preview::MakeMapPicture(
      document.Map, sink.Axes(), preview::CaptionOfRun(settings, sink.Shape().FieldUnits));
  document.Description = QStringLiteral("Scan %1: %2; X and Y in scan positions")
                             .arg(QFileInfo(path).fileName(), Counts(document.Map.Summary));
  return document;
}

// The axes and texts that a sidecar gives a matrix of this size, if it describes one.
bool ReadSidecar(const QString& path, const preview::FieldMapSummary& summary,
                 preview::MapAxes& axes, preview::MapCaption& caption) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QJsonObject sidecar = QJsonDocument::fromJson(file.readAll()).object();
  const auto count = [&](const char* key) {
    return static_cast<std::uint64_t>(sidecar.value(QLatin1String(key)).toDouble(-1));
  };
  if (sidecar.isEmpty() || count("rows") != summary.Rows || count("columns") != summary.Columns ||
      !sidecar.value(QStringLiteral("scan_step")).isDouble()) {
    return false;
  }
  axes.ScanPositions = true;
  axes.XStart = sidecar.value(QStringLiteral("x_start")).toDouble();
  axes.YStart = sidecar.value(QStringLiteral("y_start")).toDouble();
  axes.Step = sidecar.value(QStringLiteral("scan_step")).toDouble();
  caption.ValueLabel = sidecar.value(QStringLiteral("field_units")).toString();
  const QString source = sidecar.value(QStringLiteral("source_scan")).toString();
  if (!source.isEmpty()) caption.Title = QFileInfo(source).fileName();
  return true;
}

MapDocument OpenMatrix(const QString& path, std::uint32_t largestSide) {
  MapDocument document;
  document.Path = path;
  document.Map = preview::ReadMatrixFileMap(LocalPath(path), largestSide);
  const QString name = QFileInfo(path).fileName();
  preview::MapAxes axes;
  preview::MapCaption caption{name, {}, {}};
  const QString sidecar = path + QStringLiteral(".json");
  if (ReadSidecar(sidecar, document.Map.Summary, axes, caption)) {
    document.Description =
        QStringLiteral("Matrix %1: %2; X and Y in scan positions, from %3")
            .arg(name, Counts(document.Map.Summary), QFileInfo(sidecar).fileName());
    if (caption.Title != name) caption.Subtitle = name;
  } else {
    document.Description =
        QStringLiteral("Matrix %1: %2; axes in grid indices (no scan: %3 does not describe it)")
            .arg(name, Counts(document.Map.Summary), QFileInfo(sidecar).fileName());
  }
  document.Picture = preview::MakeMapPicture(document.Map, axes, caption);
  return document;
}

}  // namespace

bool IsScanFile(const QString& path) {
  return QFileInfo(path).suffix().compare(QStringLiteral("qtx"), Qt::CaseInsensitive) == 0;
}

MapDocument OpenMapDocument(const QString& path, std::uint32_t largestSide) {
  return IsScanFile(path) ? OpenScan(path, largestSide) : OpenMatrix(path, largestSide);
}

}  // namespace qtx::viewer
