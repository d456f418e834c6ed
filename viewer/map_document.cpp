#include "map_document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "axes_file.h"
#include "failures.h"
#include "further_outputs.h"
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

std::shared_ptr<const MapDocument> ScanDocument(const QString& path, const QString& what,
                                                preview::PreviewSink& sink,
                                                const preview::MapCaption& caption,
                                                std::shared_ptr<const QTemporaryDir> folder,
                                                const std::string& matrixPath) {
  auto document = std::make_shared<MapDocument>();
  document->Path = path;
  document->Folder = std::move(folder);
  document->Points = preview::IndexMatrixFile(matrixPath);
  document->Map = sink.TakeMap();
  document->Picture = preview::MakeMapPicture(document->Map, sink.Axes(), caption);
  document->Description =
      QStringLiteral("%1: %2; X and Y in scan positions").arg(what, Counts(document->Map.Summary));
  return document;
}

OpenedFile OpenScan(const QString& path, std::uint32_t largestSide) {
  // The run always writes both matrices; here they go where nobody sees them.
  auto folder =
      std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qtx2matrix-view-XXXXXX"));
  if (!folder->isValid()) {
    throw UnexpectedFailure("cannot make a temporary folder: " +
                            folder->errorString().toStdString());
  }
  TransformSettings settings;
  settings.SourcePath = LocalPath(path);
  settings.FieldMatrixPath = LocalPath(folder->filePath(QStringLiteral("field.QTF")));
  settings.TemperatureMatrixPath = LocalPath(folder->filePath(QStringLiteral("field.QTT")));
  preview::PreviewSink field(largestSide);
  preview::PreviewSink temperature(largestSide);
  RunOptions options;
  options.FieldSinks.push_back(&field);
  options.TemperatureSinks.push_back(&temperature);
  CollectingHost host;
  if (TransformRun(options).Run(settings, host) != RunOutcome::Completed || !field.Complete() ||
      !temperature.Complete()) {
    std::string why = host.Warnings.empty() ? "it could not be converted" : host.Warnings.front();
    if (!host.Causes.empty()) why += " (" + host.Causes.front() + ")";
    throw UnexpectedFailure(why);
  }
  const QString name = QFileInfo(path).fileName();
  return {ScanDocument(path, QStringLiteral("Scan %1").arg(name), field,
                       preview::CaptionOfRun(settings, field.Shape().FieldUnits), folder,
                       settings.FieldMatrixPath),
          ScanDocument(path, QStringLiteral("Scan %1, temperature").arg(name), temperature,
                       preview::CaptionOfRunTemperatures(settings), folder,
                       settings.TemperatureMatrixPath)};
}

// The axes file that describes a matrix: the field matrix's own, and for a temperature
// matrix that of the field matrix beside it, its extension's last letter F for T in the
// same case (Field1.QTT: Field1.QTF.json), as the command line names them.
QString AxesPathOfMatrix(const QString& path, FileKind kind) {
  QString fieldMatrix = path;
  if (kind == FileKind::TemperatureMatrix) {
    const QChar last = fieldMatrix.back();
    fieldMatrix.back() = last.isLower() ? QLatin1Char('f') : QLatin1Char('F');
  }
  return QString::fromStdString(AxesPathOf(fieldMatrix.toStdString()));
}

OpenedFile OpenMatrix(const QString& path, FileKind kind, std::uint32_t largestSide) {
  auto document = std::make_shared<MapDocument>();
  document->Path = path;
  document->Map = preview::ReadMatrixFileMap(LocalPath(path), largestSide, &document->Points);
  const preview::FieldMapSummary& summary = document->Map.Summary;
  const bool temperatures = kind == FileKind::TemperatureMatrix;
  const QString name = QFileInfo(path).fileName();
  const QString axesPath = AxesPathOfMatrix(path, kind);
  const AxesFile axes = ReadAxesFile(axesPath, summary.Rows, summary.Columns);

  preview::MapCaption caption;
  if (!axes.Run) {
    caption = preview::CaptionOfMatrixAlone(
        name, temperatures ? preview::MapQuantity::Temperature : preview::MapQuantity::Field);
  } else if (temperatures) {
    caption = preview::CaptionOfRunTemperatures(axes.Run->Settings);
  } else {
    caption = preview::CaptionOfRun(axes.Run->Settings, axes.Run->FieldUnits);
  }
  document->Picture =
      preview::MakeMapPicture(document->Map, axes.Positions.value_or(preview::MapAxes{}), caption);

  const QString what = temperatures ? QStringLiteral("Temperature matrix %1").arg(name)
                                    : QStringLiteral("Matrix %1").arg(name);
  const QString axesName = QFileInfo(axesPath).fileName();
  if (axes.Positions) {
    document->Description = QStringLiteral("%1: %2; X and Y in scan positions, from %3")
                                .arg(what, Counts(summary), axesName);
  } else if (!QFileInfo::exists(axesPath)) {
    document->Description = QStringLiteral("%1: %2; axes in grid indices (no axes file %3)")
                                .arg(what, Counts(summary), axesName);
  } else {
    document->Description =
        QStringLiteral("%1: %2; axes in grid indices (no scan: %3 does not describe it)")
            .arg(what, Counts(summary), axesName);
  }
  if (temperatures) return {nullptr, std::move(document)};
  return {std::move(document), nullptr};
}

}  // namespace

FileKind KindOfFile(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  if (suffix.compare(QStringLiteral("qtx"), Qt::CaseInsensitive) == 0) return FileKind::Scan;
  if (suffix.compare(QStringLiteral("qtt"), Qt::CaseInsensitive) == 0) {
    return FileKind::TemperatureMatrix;
  }
  return FileKind::FieldMatrix;
}

OpenedFile OpenMapFile(const QString& path, std::uint32_t largestSide) {
  const FileKind kind = KindOfFile(path);
  return kind == FileKind::Scan ? OpenScan(path, largestSide) : OpenMatrix(path, kind, largestSide);
}

}  // namespace qtx::viewer
