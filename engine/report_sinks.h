#pragma once

// The two sinks of a field-quality report: the field matrix's figures, over the whole map
// and each region, and the temperature matrix's. The record step's threads compute the
// figures of whole blocks of the points they convert, and the sinks take those in scan
// order, so that a report costs the step's own thread little.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "field_figures.h"
#include "matrix_sink.h"

namespace qtx {

// Every point's position counted as the grid is, the whole map's figures and each region's.
class FieldFiguresSink final : public MatrixSink {
 public:
  // `reportPath` is the file the report goes to, which the sink names for the run's plan of
  // files ("-", standard output, and "", nowhere, name none); `beginning` is called when the
  // run first begins its records, before the sink takes any.
  FieldFiguresSink(const std::string& reportPath, const std::vector<Region>& regions,
                   std::function<void()> beginning = {})
      : reportPath_(reportPath), regions_(regions), beginning_(std::move(beginning)) {}

  void Begin(const MatrixShape& shape) override;
  void Value(const FieldValue& value, std::string_view) override;
  void EndRow() override;
  void Close() override {}
  const std::string* WrittenFile() const override {
    return reportPath_ == "-" || reportPath_.empty() ? nullptr : &reportPath_;
  }
  bool TakesNumbers() const override { return !xs_.empty(); }
  std::uint64_t NumbersBlockLength() const override { return FigureBlockLength; }
  bool ReadsNumbersOfWholeBlocks() const override { return false; }
  std::unique_ptr<NumbersPart> NewPart(std::uint32_t records) const override;
  void TakeNumbers(const NumbersPart& part, const RecordNumbers& numbers, std::uint32_t first,
                   std::uint32_t end) override;

  bool Begun() const { return begun_; }
  const MatrixShape& Shape() const { return shape_; }
  // The shape, each count that was Unknown replaced by the count of the points taken: the
  // rows ended, and the points of a row, as every row has as many, once a row has ended.
  // The grid's own counts once every record has been read.
  MatrixShape CountedShape() const;
  const FieldFigures& Figures() const { return figures_; }
  const std::vector<RegionFigures>& Regions() const { return regionFigures_; }
  // The points taken, and where the next one lies.
  std::uint64_t Points() const { return points_; }
  const GridPoint& NextPoint() const { return point_; }

 private:
  class FieldPart;

  void Number(double number);
  void Step();

  const std::string& reportPath_;
  const std::vector<Region>& regions_;
  const std::function<void()> beginning_;
  bool begun_ = false;
  MatrixShape shape_;
  FieldFigures figures_;
  std::vector<RegionFigures> regionFigures_;
  GridPoint point_;
  std::uint64_t points_ = 0;
  // Each row's and each column's position, when the sink takes numbers from parts.
  std::vector<double> xs_;
  std::vector<double> ys_;
};

class TemperatureFiguresSink final : public MatrixSink {
 public:
  void Begin(const MatrixShape& shape) override;
  void Value(const FieldValue& value, std::string_view) override;
  void EndRow() override;
  void Close() override {}
  bool TakesNumbers() const override { return takesNumbers_; }
  std::uint64_t NumbersBlockLength() const override { return FigureBlockLength; }
  bool ReadsNumbersOfWholeBlocks() const override { return false; }
  std::unique_ptr<NumbersPart> NewPart(std::uint32_t records) const override;
  void TakeNumbers(const NumbersPart& part, const RecordNumbers& numbers, std::uint32_t first,
                   std::uint32_t end) override;

  const TemperatureFigures& Figures() const { return figures_; }

 private:
  class TemperaturePart;

  TemperatureFigures figures_;
  std::uint64_t valuesPerRow_ = 0;
  std::uint64_t column_ = 0;
  bool takesNumbers_ = false;
};

}  // namespace qtx
