#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "failures.h"
#include "field_map.h"
#include "map_picture.h"
#include "matrix_sink.h"

namespace qtx::preview {

// Builds the field map of the matrix being written, as one more sink of the field matrix:
// begun again by each pass, it ends holding the map of the last one, which is what the
// field matrix holds. Its memory is that of the map, however large the matrix.
class PreviewSink final : public MatrixSink {
 public:
  explicit PreviewSink(std::uint32_t largestSide = 1024) : builder_(largestSide) {}

  // A grid whose counts are known only as its records are read cannot be reduced to a map
  // before them, and fails.
  void Begin(const MatrixShape& shape) override {
    if (shape.Rows == MatrixShape::Unknown || shape.ValuesPerRow == MatrixShape::Unknown) {
      throw UnexpectedFailure("a grid of more than a million points along an axis has no preview");
    }
    shape_ = shape;
    builder_.Begin(shape.Rows, shape.ValuesPerRow);
  }
  void Value(const FieldValue& value, std::string_view /*asRead*/) override { builder_.Add(value); }
  void EndRow() override { builder_.EndRow(); }
  void Close() override {}
  const std::string* WrittenFile() const override { return savedAs_.empty() ? nullptr : &savedAs_; }

  // The file the picture of the map is saved to once the run has completed, if it is.
  void SaveAs(std::string path) { savedAs_ = std::move(path); }

  // Whether the last pass gave every row of its matrix.
  bool Complete() const { return builder_.Complete(); }
  const MatrixShape& Shape() const { return shape_; }
  MapAxes Axes() const { return {true, shape_.XStart, shape_.YStart, shape_.ScanStep}; }
  FieldMap TakeMap() { return builder_.Take(); }

 private:
  FieldMapBuilder builder_;
  MatrixShape shape_;
  std::string savedAs_;
};

}  // namespace qtx::preview
