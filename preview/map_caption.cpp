#include "map_caption.h"

#include <QFile>
#include <QImageWriter>
#include <QStringList>
#include <filesystem>

namespace qtx::preview {

QString FromScanText(const std::string& text) {
  const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // A replacement character that the bytes do not spell marks bytes that are not UTF-8.
  if (decoded.contains(QChar::ReplacementCharacter) &&
      text.find("\xef\xbf\xbd") == std::string::npos) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  }
  return decoded;
}

MapCaption CaptionOfRun(const TransformSettings& settings, const std::string& fieldUnits) {
  MapCaption caption;
  caption.Title = FromScanText(std::filesystem::path(settings.SourcePath).filename().string());
  const QString units = FromScanText(fieldUnits);
  QStringList done;
  switch (settings.BackgroundMode) {
    case BackgroundMode::None:
      break;
    case BackgroundMode::ConstantValue:
      done << QStringLiteral("constant background %1 %2 removed")
                  .arg(FromScanText(settings.ConstantFieldText), units)
                  .simplified();
      break;
    case BackgroundMode::BackgroundFile:
      done << QStringLiteral("background scan %1 removed")
                  .arg(FromScanText(
                      std::filesystem::path(settings.BackgroundPath).filename().string()));
      break;
  }
  if (settings.NormaliseField) done << QStringLiteral("normalised to the highest field value");
  caption.Subtitle = done.join(QStringLiteral(", "));
  caption.ValueLabel = settings.NormaliseField ? QStringLiteral("field / highest field") : units;
  return caption;
}

std::optional<std::string> SavePng(const QImage& image, const std::string& path) {
  QFile file(QFile::decodeName(path.c_str()));
  const auto failure = [&](const QString& reason) {
    return std::optional<std::string>(path + ": cannot write: " + reason.toStdString());
  };
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return failure(file.errorString());
  QImageWriter writer(&file, "png");
  if (!writer.write(image)) {
    // A failed write of the file itself says more than the writer.
    return failure(file.error() != QFileDevice::NoError ? file.errorString()
                                                        : writer.errorString());
  }
  if (!file.flush()) return failure(file.errorString());
  file.close();
  if (file.error() != QFileDevice::NoError) return failure(file.errorString());
  return std::nullopt;
}

}  // namespace qtx::preview
