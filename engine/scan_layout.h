#pragma once

#include <array>

#include "field_value.h"

namespace qtx {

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

  const FieldValue& At(int position) const { return Values[position - 1]; }
  FieldValue& At(int position) { return Values[position - 1]; }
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

  const FieldValue& At(int number) const { return Values[number - 1]; }
  FieldValue& At(int number) { return Values[number - 1]; }
};

}  // namespace qtx
