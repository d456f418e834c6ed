#include "picture_font.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QStringList>
#include <mutex>
#include <string>

#include "failures.h"

namespace qtx::preview {

namespace {

// The faces as the build put them in the program's resources.
const char* const FaceFiles[] = {":/qtx2matrix/fonts/DejaVuSans.ttf",
                                 ":/qtx2matrix/fonts/DejaVuSans-Bold.ttf"};

std::mutex registrationMutex;
QList<int> registeredFaces;
QString registeredFamily;

// Qt forgets application fonts when its application goes; a program that draws under one
// offscreen application after another registers them again.
bool StillRegistered() {
  if (registeredFaces.isEmpty()) return false;
  for (const int face : registeredFaces) {
    if (QFontDatabase::applicationFontFamilies(face).isEmpty()) return false;
  }
  return true;
}

void RemoveFaces(const QList<int>& faces) {
  for (const int face : faces) QFontDatabase::removeApplicationFont(face);
}

// Registers both faces and returns their family; a failure leaves none registered.
QString RegisterFaces() {
  QList<int> faces;
  QString family;
  for (const char* const path : FaceFiles) {
    const QString name = QString::fromLatin1(path);
    if (!QFile::exists(name)) {
      RemoveFaces(faces);
      throw UnexpectedFailure(std::string("the program carries no font ") + path);
    }
    const int face = QFontDatabase::addApplicationFont(name);
    const QStringList families = QFontDatabase::applicationFontFamilies(face);
    if (face < 0 || families.isEmpty()) {
      RemoveFaces(faces);
      throw UnexpectedFailure(std::string("the font ") + path +
                              " that the program carries cannot be registered with Qt");
    }
    faces.append(face);
    // Both faces are of one family; the first one names it.
    if (family.isEmpty()) family = families.front();
  }
  // A font database that takes a font but gives another for its family would still draw in
  // a font of the machine's choosing.
  const QString drawnWith = QFontInfo(QFont(family)).family();
  if (drawnWith != family) {
    RemoveFaces(faces);
    throw UnexpectedFailure("Qt draws " + drawnWith.toStdString() + " for the carried font " +
                            family.toStdString());
  }
  registeredFaces = faces;
  return family;
}

}  // namespace

QString PictureFontFamily() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    throw UnexpectedFailure("a picture's texts are drawn only within a QGuiApplication");
  }
  const std::lock_guard<std::mutex> lock(registrationMutex);
  if (!StillRegistered()) {
    registeredFaces.clear();
    registeredFamily = RegisterFaces();
  }
  return registeredFamily;
}

QFont PictureFont(const QString& family, int pixelSize, bool bold) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::NoSubpixelAntialias);
  return font;
}

}  // namespace qtx::preview
