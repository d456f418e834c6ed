#pragma once

#include <array>
#include <cstddef>

#include "field_value.h"

namespace qtx {

// The index of the value that a layout numbers `number`, counting from 1.
constexpr std::size_t IndexOf(int number) { return static_cast<std::size_t>(number - 1); }

// The header of a scan file: 26 fields, numbered from 1 as the scanner documents them.
struct ScanHeader {
  static constexpr int FieldCount = 26;

  static constexpr int FormatTag = 1;
  static constexpr int Version = 2;
  static constexpr int Compression = 6;
  static constexpr int XLength = 7;
  static constexpr int YLength = 8;
  static constexpr int ZLength = 9;
  static constexpr int FieldUnits = 14;
  static constexpr int ScanStep = 17;
  static constexpr int XStart = 18;
  static constexpr int YStart = 19;
  static constexpr int ZStart = 20;
  static constexpr int XEnd = 21;
  static constexpr int YEnd = 22;
  static constexpr int ZEnd = 23;
  static constexpr int StartFlag = 26;

  std::array<FieldValue, FieldCount> Values;

  const FieldValue& At(int position) const { return Values[IndexOf(position)]; }
  FieldValue& At(int position) { return Values[IndexOf(position)]; }
};

// One grid point: five values, of which only the field and the temperature are used.
struct ScanRecord {
  static constexpr int FieldCount = 5;

  std::array<FieldValue, FieldCount> Values;

  const FieldValue& Field() const { return Values[3]; }
  FieldValue& Field() { return Values[3]; }
  const FieldValue& Temperature() const { return Values[4]; }
};

// The seven values after the end flag; the second is the scan's highest field value.
struct ScanFooter {
  static constexpr int FieldCount = 7;
  static constexpr int HighestField = 2;

  std::array<FieldValue, FieldCount> Values;

  const FieldValue& At(int number) const { return Values[IndexOf(number)]; }
  FieldValue& At(int number) { return Values[IndexOf(number)]; }
};

}  // namespace qtx
