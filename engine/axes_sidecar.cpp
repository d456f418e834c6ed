#include "axes_sidecar.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "failures.h"
#include "system_file.h"
#include "system_path.h"
#include "text_encoding.h"

namespace qtx {

namespace {

// A zero is written without its sign, as in the matrices.
void AppendNumber(std::string& out, double number) {
  if (number == 0) number = 0.0;
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, result.ptr);
}

// A grid may have millions of rows: its positions go out in pieces, never as one text.
void WritePositions(std::string& out, double start, double step, std::uint64_t count,
                    const std::function<void(std::string_view)>& write) {
  constexpr std::size_t Piece = 16 * 1024;
  out += '[';
  double position = start;
  for (std::uint64_t index = 0; index < count; ++index) {
    if (index > 0) out += ", ";
    AppendNumber(out, position);
    position += step;
    if (out.size() >= Piece) {
      write(out);
      out.clear();
    }
  }
  out += ']';
}

void AppendEscaped(std::string& out, unsigned int codePoint) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", codePoint);
  out += escape;
}

}  // namespace

std::string AbsolutePathOf(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(PathFromUtf8(path), error);
  return error ? path : PathToUtf8(absolute.lexically_normal());
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      AppendEscaped(out, c);
    } else if (c >= 0x80) {
      const std::size_t length = Utf8SequenceLength(text.substr(i));
      if (length == 0) {
        AppendEscaped(out, c);  // a Latin-1 character
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
  return out;
}

namespace {

// Hands the text to `write` in pieces.
void WriteAxesJson(const MatrixShape& shape, const TransformSettings& settings,
                   const std::function<void(std::string_view)>& write) {
  const bool backgroundScan = settings.BackgroundMode == BackgroundMode::BackgroundFile;
  std::string out = "{\n";
  out += "  \"field_matrix\": " + JsonString(AbsolutePathOf(settings.FieldMatrixPath)) + ",\n";
  out += "  \"temperature_matrix\": " + JsonString(AbsolutePathOf(settings.TemperatureMatrixPath)) +
         ",\n";
  out += "  \"source_scan\": " + JsonString(AbsolutePathOf(settings.SourcePath)) + ",\n";
  out += "  \"background_scan\": " +
         (backgroundScan ? JsonString(AbsolutePathOf(settings.BackgroundPath)) : "null") + ",\n";
  out += "  \"corrections\": {\"background\": \"";
  out += BackgroundModeName(settings.BackgroundMode);
  out += '"';
  if (settings.BackgroundMode == BackgroundMode::ConstantValue) {
    out += ", \"constant\": " + JsonString(settings.ConstantFieldText);
  }
  out += ", \"normalise_to_highest_field\": ";
  out += settings.NormaliseField ? "true" : "false";
  out += "},\n";
  out += "  \"field_units\": " + JsonString(shape.FieldUnits) + ",\n";
  out += "  \"scan_step\": ";
  AppendNumber(out, shape.ScanStep);
  out += ",\n  \"x_start\": ";
  AppendNumber(out, shape.XStart);
  out += ",\n  \"y_start\": ";
  AppendNumber(out, shape.YStart);
  out += ",\n  \"rows\": " + std::to_string(shape.Rows) + ",\n";
  out += "  \"columns\": " + std::to_string(shape.ValuesPerRow) + ",\n";
  out += "  \"x\": ";
  WritePositions(out, shape.XStart, shape.ScanStep, shape.Rows, write);
  out += ",\n  \"y\": ";
  WritePositions(out, shape.YStart, shape.ScanStep, shape.ValuesPerRow, write);
  out += "\n}\n";
  write(out);
}

}  // namespace

std::string AxesJson(const MatrixShape& shape, const TransformSettings& settings) {
  std::string text;
  WriteAxesJson(shape, settings, [&](std::string_view piece) { text += piece; });
  return text;
}

AxesSidecar::AxesSidecar(std::string path, TransformSettings settings)
    : path_(std::move(path)), settings_(std::move(settings)) {}

void AxesSidecar::Begin(const MatrixShape& shape) {
  count_.Begin(shape);
  hasShape_ = true;
}

void AxesSidecar::Write() const {
  const MatrixShape shape = count_.Counted();
  if (shape.Rows == MatrixShape::Unknown || shape.ValuesPerRow == MatrixShape::Unknown) {
    throw UnexpectedFailure(path_ +
                            ": cannot list the Y positions: the grid has no row to count them");
  }
  SystemFile file;
  file.OpenForWriting(path_);
  file.Empty();
  WriteAxesJson(shape, settings_,
                [&file](std::string_view piece) { file.Write(piece.data(), piece.size()); });
  file.Close();
}

}  // namespace qtx
