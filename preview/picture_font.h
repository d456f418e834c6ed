#pragma once

#include <QFont>
#include <QString>

namespace qtx::preview {

// Every text of a picture is written in DejaVu Sans, which the programs carry in themselves
// (its regular and bold faces), so that a picture is laid out alike on every machine that
// draws it, whatever fonts that machine has.

// The family under which the carried font is known to Qt's font database: registered there
// the first time it is asked for, and again whenever the application that held it has gone.
// Needs a QGuiApplication. Throws UnexpectedFailure with the cause when the font cannot be
// registered, so that no picture is drawn in boxes for want of a font.
QString PictureFontFamily();

// The font of a text of a picture, `family` being PictureFontFamily(). Drawn without hinting
// and subpixel colours, which each platform would choose in its own way.
QFont PictureFont(const QString& family, int pixelSize, bool bold);

}  // namespace qtx::preview
