// The font of the pictures: the one the program carries, for every text a picture writes.

#include "picture_font.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <string>
#include <vector>

#include "map_caption.h"
#include "map_picture.h"
#include "matrix_text.h"

namespace qtx::preview {
namespace {

TEST(PictureFont, IsTheCarriedDejaVuSansInBothItsFaces) {
  const QString family = PictureFontFamily();
  EXPECT_EQ(family.toStdString(), "DejaVu Sans");
  for (const bool bold : {false, true}) {
    // QFontInfo tells which font Qt resolved, not which was asked for, so a substituted family
    // shows up here.
    const QFontInfo drawn(PictureFont(family, 13, bold));
    EXPECT_EQ(drawn.family().toStdString(), "DejaVu Sans");
    EXPECT_EQ(drawn.bold(), bold);
    // DejaVu Sans calls its upright normal face Book, not Regular.
    EXPECT_EQ(drawn.styleName().toStdString(), bold ? "Bold" : "Book");
  }
}

// A text as a paint engine is given it: what it says and the font it is drawn in.
struct DrawnText {
  std::string Text;
  QFont Font;
};

// A paint device that draws nothing and keeps each text it is given.
class TextRecorder final : public QPaintDevice {
 public:
  std::vector<DrawnText> Texts;

  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  // A fixed 2000 by 2000 surface at 96 dpi, so the device looks the same on whatever screen or
  // platform the test runs.
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
      case PdmHeight:
        return 2000;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        // The metric is an int, so Qt carries the ratio multiplied by a fixed scale; returning the
        // scale itself means a ratio of 1.
        return static_cast<int>(devicePixelRatioFScale());
      default:
        return QPaintDevice::metric(metric);
    }
  }

 private:
  class Engine final : public QPaintEngine {
   public:
    // Claiming all features leaves QPainter nothing to emulate, so texts arrive as text items.
    explicit Engine(TextRecorder& recorder) : QPaintEngine(AllFeatures), recorder_(recorder) {}
    // QPainter becomes active only if the engine's begin succeeds, though there is nothing to
    // prepare.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    }
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& text) override {
      // The item is lent for this call only, so its text and font are copied out.
      recorder_.Texts.push_back({text.text().toStdString(), text.font()});
    }
    Type type() const override { return User; }

   private:
    TextRecorder& recorder_;
  };
  // Mutable because the const paintEngine() hands out a pointer through which the painter changes
  // the engine.
  mutable Engine engine_{*this};
};

TEST(PictureFont, WritesEveryTextOfAPictureTheTitleInBold) {
  const MapPicture picture =
      MakeMapPicture(testing::MapOf({{"-4", "0", "1"}, {"2", "", "4"}}), {true, -1, 2, 0.5},
                     {"Field1.QTX", "background removed", "mT", MapQuantity::Field});
  // The same layout is painted and then read for the expected texts, so the two lists can differ
  // only through the painting.
  const MapLayout layout = LayOutMapPicture(picture, NaturalMapSize(picture));
  TextRecorder recorder;
  QPainter painter(&recorder);
  PaintMapPicture(painter, picture, layout);
  painter.end();

  std::vector<std::string> placed;
  for (const PlacedText& text : layout.Texts) placed.push_back(text.Text.toStdString());
  std::vector<std::string> drawn;
  for (const DrawnText& text : recorder.Texts) drawn.push_back(text.Text);
  // Comparing whole lists catches a text that is missing, painted twice or painted out of order.
  EXPECT_EQ(drawn, placed);
  const QString family = PictureFontFamily();
  for (const DrawnText& text : recorder.Texts) {
    SCOPED_TRACE(text.Text);
    // First the family the painter was asked for, then the one Qt resolves it to; a fallback would
    // pass the first check and fail the second.
    EXPECT_EQ(text.Font.family(), family);
    EXPECT_EQ(QFontInfo(text.Font).family(), family);
    // The title is known by its words alone, the first string of the caption above; the other
    // texts must be plain and 13 pixels high.
    const bool title = text.Text == "Field1.QTX";
    EXPECT_EQ(text.Font.bold(), title);
    EXPECT_EQ(text.Font.pixelSize(), title ? 17 : 13);
  }
}

}  // namespace
}  // namespace qtx::preview
