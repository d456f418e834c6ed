#include "colour_maps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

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

}  // namespace

QRgb ViridisAt(double t) { return Interpolate(Viridis, t); }

QRgb DivergingAt(double t) { return Interpolate(BlueWhiteRed, t); }

}  // namespace qtx::preview
