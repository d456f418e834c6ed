#include "map_caption.h"

#include <QIODevice>
#include <QImageWriter>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "system_path.h"

namespace qtx::preview {

namespace {

// The PNG encoder's output: a file whose failed write is noted, not passed on. The encoder
// is never told of a failure, since it then abandons its work without freeing it; the
// first failure is reported once the picture is encoded.
class FileOutput : public QIODevice {
 public:
  explicit FileOutput(std::FILE* file) : file_(file) {}
  int Error() const { return error_; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    if (error_ == 0) {
      errno = 0;
      const auto length = static_cast<std::size_t>(size);
      if (std::fwrite(data, 1, length, file_) != length) error_ = errno != 0 ? errno : EIO;
    }
    return size;
  }

 private:
  std::FILE* file_;
  int error_ = 0;
};

}  // namespace

QString FromScanText(const std::string& text) {
  const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // A replacement character that the bytes do not spell marks bytes that are not UTF-8.
  if (decoded.contains(QChar::ReplacementCharacter) &&
      text.find("\xef\xbf\xbd") == std::string::npos) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  }
  return decoded;
}

namespace {

QString FileNameOf(const std::string& path) {
  return FromScanText(PathToUtf8(PathFromUtf8(path).filename()));
}

const QString TemperatureSubtitle = QStringLiteral("temperature");
const QString Kelvin = QStringLiteral("K");

}  // namespace

MapCaption CaptionOfRun(const TransformSettings& settings, const std::string& fieldUnits) {
  MapCaption caption;
  caption.Title = FileNameOf(settings.SourcePath);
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
      done << QStringLiteral("background scan %1 removed").arg(FileNameOf(settings.BackgroundPath));
      break;
  }
  if (settings.NormaliseField) done << QStringLiteral("normalised to the highest field value");
  caption.Subtitle = done.join(QStringLiteral(", "));
  caption.ValueLabel = settings.NormaliseField ? QStringLiteral("field / highest field") : units;
  return caption;
}

MapCaption CaptionOfRunTemperatures(const TransformSettings& settings) {
  return {FileNameOf(settings.SourcePath), TemperatureSubtitle, Kelvin, MapQuantity::Temperature};
}

MapCaption CaptionOfMatrixAlone(const QString& matrixName, MapQuantity quantity) {
  if (quantity == MapQuantity::Temperature) {
    return {matrixName, TemperatureSubtitle, Kelvin, MapQuantity::Temperature};
  }
  // Without its run, a field matrix may hold millitesla, another unit, or fractions of the
  // highest field: the label names the quantity and says that its units are unknown rather
  // than guess one.
  return {matrixName, {}, QStringLiteral("field (units unknown)"), MapQuantity::Field};
}

std::optional<std::string> SavePng(const QImage& image, const std::string& path) {
  const auto failure = [&](int error) {
    return std::optional<std::string>(path +
                                      ": cannot write: " + std::generic_category().message(error));
  };
  std::string cause;
  std::FILE* const file = OpenStream(path, StreamUse::WriteFile, cause);
  if (file == nullptr) return path + ": " + cause;
  FileOutput output(file);
  output.open(QIODevice::WriteOnly);
  QImageWriter writer(&output, "png");
  // Qt takes a quality of 85 as zlib's fastest compression, level 1: on a map of a million
  // cells less than half the default's time, for a file about a third larger.
  writer.setQuality(85);
  const bool encoded = writer.write(image);
  output.close();
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  if (output.Error() != 0) return failure(output.Error());
  if (!closed) return failure(errno != 0 ? errno : EIO);
  if (!encoded) return path + ": cannot write: " + writer.errorString().toStdString();
  return std::nullopt;
}

}  // namespace qtx::preview
