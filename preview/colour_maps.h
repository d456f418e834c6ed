#pragma once

#include <QRgb>

namespace qtx::preview {

// The colour maps, each taken at t from 0 (the lowest value of the scale) to 1 (the
// highest); t outside that range is taken at its nearer end.
//
// Viridis, perceptually uniform and readable in grey and by colour-blind readers, for field
// maps whose values keep one sign.
QRgb ViridisAt(double t);
// Blue through white to red, for field maps whose values take both signs: the scale is
// centred on zero, so that white is zero, and blue and red are the two signs.
QRgb DivergingAt(double t);
// A thermal map for temperatures: from near black through violet, magenta, red and orange
// to pale yellow, its CIE lightness rising evenly from 8 to 96, so that it reads in grey as
// well and is never mistaken for a field map.
QRgb ThermalAt(double t);

// Points that hold no number (an empty value or a text): a neutral grey that no map
// contains.
inline constexpr QRgb NoNumberGrey = 0xff808080;

}  // namespace qtx::preview
