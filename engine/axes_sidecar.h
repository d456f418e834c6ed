#pragma once

#include <string>

#include "matrix_sink.h"
#include "transform_settings.h"

namespace qtx {

// The positions of a field matrix's rows and columns in the scanned plane, and what the
// matrix was made from, as a small JSON file beside it. As a sink of the field matrix it
// keeps only the shape of the pass being written, and takes values only to count a grid
// whose counts are known only as its records are read (GridCount); Write, once the run has
// completed, writes the file.
class AxesSidecar final : public MatrixSink {
 public:
  AxesSidecar(std::string path, TransformSettings settings);

  const std::string& Path() const { return path_; }
  const std::string* WrittenFile() const override { return &path_; }
  // Whether a pass has begun, so that there is a shape to describe.
  bool HasShape() const { return hasShape_; }

  void Begin(const MatrixShape& shape) override;
  void Value(const FieldValue&, std::string_view) override { count_.Value(); }
  void EndRow() override { count_.EndRow(); }
  bool TakesValues() const override { return count_.Counts(); }
  void Close() override {}

  // Creates or replaces the file. A failure is an UnexpectedFailure naming the path; a grid
  // without rows whose Y positions are beyond a million, which were never counted, is one.
  void Write() const;

 private:
  std::string path_;
  TransformSettings settings_;
  GridCount count_;
  bool hasShape_ = false;
};

// The sidecar's text: the matrices and scans (as absolute paths), the corrections asked
// for, the field units, the step, the counts and the positions of the rows (x) and
// columns (y). Positions are counted from the start by adding the step once per point, as
// the grid was counted, and written, like every number here, in the shortest form that
// reads back as the same double.
std::string AxesJson(const MatrixShape& shape, const TransformSettings& settings);

// `text` as a JSON string, quotes included. Bytes that are not UTF-8 are taken as
// Latin-1 characters, as older scanner files write them, so that the result is always
// valid JSON.
std::string JsonString(std::string_view text);

// `path` made absolute and normal, as the sidecar and the report name files; as given when
// the system cannot tell its absolute form.
std::string AbsolutePathOf(const std::string& path);

}  // namespace qtx
