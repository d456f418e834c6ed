// The colour maps: what makes the thermal map one to read temperatures by.

#include "colour_maps.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qtx::preview {
namespace {

// The relative luminance of an sRGB colour, which orders colours by lightness.
double Luminance(QRgb colour) {
  const auto linear = [](int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
         0.0722 * linear(qBlue(colour));
}

TEST(ColourMaps, TheThermalMapRisesFromNearBlackToPaleYellowGrowingLighterAllTheWay) {
  // Every 32nd of the way is lighter than the one before, so that a lighter colour is
  // always a higher temperature, also in grey.
  for (int step = 1; step <= 32; ++step) {
    EXPECT_GT(Luminance(ThermalAt(step / 32.0)), Luminance(ThermalAt((step - 1) / 32.0)))
        << "at " << step << "/32";
  }
  EXPECT_LT(Luminance(ThermalAt(0)), 0.02);
  const QRgb top = ThermalAt(1);
  EXPECT_GT(Luminance(top), 0.85);
  EXPECT_GT(qRed(top), qBlue(top));
  EXPECT_GT(qGreen(top), qBlue(top));
  // Never the field's colours: at each end and in the middle it is another colour.
  for (const double t : {0.0, 0.5, 1.0}) {
    EXPECT_NE(ThermalAt(t), ViridisAt(t)) << t;
    EXPECT_NE(ThermalAt(t), DivergingAt(t)) << t;
  }
}

}  // namespace
}  // namespace qtx::preview
