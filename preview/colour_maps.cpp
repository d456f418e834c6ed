#include "colour_maps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

namespace qtx::preview {

namespace {

// Viridis, by Stéfan van der Walt and Nathaniel Smith, as published for matplotlib (CC0):
// every fifth of its 256 colours, 0 to 255, rounded to 8 bits. Linear interpolation
// between them stays within one unit of 8 bits of the published colours.
constexpr std::array<QRgb, 52> Viridis = {
    0x440154, 0x46085c, 0x471063, 0x481769, 0x481d6f, 0x482475, 0x472a7a, 0x46307e, 0x453781,
    0x433d84, 0x414287, 0x3f4889, 0x3d4e8a, 0x3a538b, 0x38598c, 0x355e8d, 0x33638d, 0x31688e,
    0x2e6d8e, 0x2c718e, 0x2a768e, 0x297b8e, 0x27808e, 0x25848e, 0x23898e, 0x218e8d, 0x20928c,
    0x1f978b, 0x1e9c89, 0x1fa188, 0x21a585, 0x24aa83, 0x28ae80, 0x2eb37c, 0x35b779, 0x3dbc74,
    0x46c06f, 0x50c46a, 0x5ac864, 0x65cb5e, 0x70cf57, 0x7cd250, 0x89d548, 0x95d840, 0xa2da37,
    0xb0dd2f, 0xbddf26, 0xcae11f, 0xd8e219, 0xe5e419, 0xf1e51d, 0xfde725,
};

// ColorBrewer's diverging RdBu of eleven classes (Cynthia Brewer), from blue to red so
// that negative values are blue.
constexpr std::array<QRgb, 11> BlueWhiteRed = {
    0x053061, 0x2166ac, 0x4393c3, 0x92c5de, 0xd1e5f0, 0xf7f7f7,
    0xfddbc7, 0xf4a582, 0xd6604d, 0xb2182b, 0x67001f,
};

template <std::size_t Count>
QRgb Interpolate(const std::array<QRgb, Count>& colours, double t) {
  if (!(t > 0)) return 0xff000000 | colours.front();  // also NaN
  if (t >= 1) return 0xff000000 | colours.back();
  const double place = t * static_cast<double>(Count - 1);
  const auto below = static_cast<std::size_t>(place);
  const double fraction = place - static_cast<double>(below);
  const QRgb low = colours[below];
  const QRgb high = colours[std::min(below + 1, Count - 1)];
  const auto channel = [&](int shift) {
    const double a = (low >> shift) & 0xff;
    const double b = (high >> shift) & 0xff;
    return static_cast<QRgb>(std::lround(a + (b - a) * fraction)) << shift;
  };
  return 0xff000000 | channel(16) | channel(8) | channel(0);
}

// A colour of CIE L*C*h (D65) in sRGB, 8 bits a channel, or nothing when sRGB cannot show
// it.
std::optional<QRgb> SrgbOfLch(double lightness, double chroma, double hueDegrees) {
  constexpr double Pi = 3.14159265358979323846;
  const double hue = hueDegrees * Pi / 180;
  const double fy = (lightness + 16) / 116;
  const double fx = fy + chroma * std::cos(hue) / 500;
  const double fz = fy - chroma * std::sin(hue) / 200;
  const auto inverse = [](double f) {
    constexpr double Delta = 6.0 / 29;
    return f > Delta ? f * f * f : 3 * Delta * Delta * (f - 4.0 / 29);
  };
  const double x = 0.95047 * inverse(fx);
  const double y = inverse(fy);
  const double z = 1.08883 * inverse(fz);
  const std::array<double, 3> linear = {3.2406 * x - 1.5372 * y - 0.4986 * z,
                                        -0.9689 * x + 1.8758 * y + 0.0415 * z,
                                        0.0557 * x - 0.2040 * y + 1.0570 * z};
  QRgb colour = 0;
  for (const double channel : linear) {
    if (channel < -1e-9 || channel > 1 + 1e-9) return std::nullopt;
    const double clamped = std::clamp(channel, 0.0, 1.0);
    const double encoded =
        clamped <= 0.0031308 ? 12.92 * clamped : 1.055 * std::pow(clamped, 1 / 2.4) - 0.055;
    colour = (colour << 8) | static_cast<QRgb>(std::lround(encoded * 255));
  }
  return 0xff000000 | colour;
}

// The thermal map's colour at t: its lightness rises evenly from near black to near white,
// so that equal steps of temperature look like equal steps, while its hue turns from
// blue-violet through magenta, red and orange to yellow, and its chroma swells in the
// middle. Where sRGB cannot show the colour, the chroma gives way, never the lightness or
// the hue.
QRgb ThermalColour(double t) {
  const double lightness = 8 + 88 * t;
  const double hue = std::fmod(290 + 170 * t, 360);
  // Chroma at t = 0, 1/4, 1/2, 3/4 and 1, linearly between.
  constexpr std::array<double, 5> Chroma = {25, 60, 75, 80, 50};
  const double place = t * 4;
  const auto below = std::min<std::size_t>(static_cast<std::size_t>(place), 3);
  const double wanted =
      Chroma[below] + (Chroma[below + 1] - Chroma[below]) * (place - static_cast<double>(below));
  if (const std::optional<QRgb> colour = SrgbOfLch(lightness, wanted, hue)) return *colour;
  double shown = 0;  // a grey of any lightness is in sRGB
  double refused = wanted;
  for (int halving = 0; halving < 40; ++halving) {
    const double middle = (shown + refused) / 2;
    (SrgbOfLch(lightness, middle, hue) ? shown : refused) = middle;
  }
  return *SrgbOfLch(lightness, shown, hue);
}

// The thermal map at 65 places from t = 0 to 1, computed once; between them, as the other
// maps, it is interpolated.
const std::array<QRgb, 65>& Thermal() {
  static const std::array<QRgb, 65> colours = [] {
    std::array<QRgb, 65> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
      table[i] = ThermalColour(static_cast<double>(i) / (table.size() - 1)) & 0xffffff;
    }
    return table;
  }();
  return colours;
}

}  // namespace

QRgb ViridisAt(double t) { return Interpolate(Viridis, t); }

QRgb DivergingAt(double t) { return Interpolate(BlueWhiteRed, t); }

QRgb ThermalAt(double t) { return Interpolate(Thermal(), t); }

}  // namespace qtx::preview
