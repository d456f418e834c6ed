#include "scan_generator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace qtx::bench {

namespace {

constexpr std::size_t PieceSize = 64 * 1024;

// A small, fast generator of noise: a whole scan of four million records is written in a
// second or two, and the same seed always gives the same bytes.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t NextBits() {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [-1, 1).
  double Next() { return static_cast<double>(NextBits() >> 11) * 0x1p-52 - 1.0; }

 private:
  std::uint64_t state_;
};

class PieceWriter {
 public:
  explicit PieceWriter(const std::function<void(std::string_view)>& sink) : sink_(sink) {
    text_.reserve(PieceSize + 256);
  }
  ~PieceWriter() { Flush(); }

  void Text(std::string_view text) {
    text_.append(text);
    if (text_.size() >= PieceSize) Flush();
  }
  void Integer(long long value) {
    char digits[24];
    text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }
  // The way the scanner writes a field value: %g with six or seven significant digits.
  void Significant(double value, int digits) {
    char text[32];
    text_.append(
        text,
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr);
  }
  // The shortest text that reads back as the value, as for 296.15.
  void Shortest(double value) {
    char text[32];
    text_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
  }
  void Flush() {
    if (text_.empty()) return;
    sink_(text_);
    text_.clear();
  }

 private:
  const std::function<void(std::string_view)>& sink_;
  std::string text_;
};

// A field that looks like a magnet's: a broad peak with a ring around it, in mT.
double MagnetField(int row, int column, const ScanShape& shape) {
  const double u = (row - shape.XCount / 2.0) / (shape.XCount / 4.0 + 1.0);
  const double v = (column - shape.YCount / 2.0) / (shape.YCount / 4.0 + 1.0);
  const double r2 = u * u + v * v;
  return 172.0 * std::exp(-r2 / 2.0) * std::cos(1.1 * std::sqrt(r2)) - 2.7;
}

}  // namespace

void GenerateScan(const ScanShape& shape, const std::function<void(std::string_view)>& sink) {
  PieceWriter out(sink);
  Noise noise(shape.Seed * 2 + (shape.Background ? 1 : 0));

  out.Text(shape.Background
               ? "\"QTX\",1,\"2026-12-14\",\"10:41:07\",\"Hall probe HP-3 #1127\",0\r\n"
               : "\"QTX\",1,\"2026-12-14\",\"10:12:31\",\"Hall probe HP-3 #1127\",0\r\n");
  out.Integer(shape.XCount);
  out.Text(",");
  out.Integer(shape.YCount);
  out.Text(",1,\"Gaussmeter 5180\",3,\"DC\",16\r\n\"mT\",0.001,\"K\"\r\n1,0,0,0,");
  out.Integer(shape.XCount - 1);
  out.Text(",");
  out.Integer(shape.YCount - 1);
  out.Text(
      shape.Background
          ? ",0\r\n\"XY plane at Z=0, magnet unpowered\",\"Operator: M. Papadakis\",\"START\"\r\n"
          : ",0\r\n\"XY plane at Z=0, magnet at 12.0 A\",\"Operator: M. Papadakis\",\"START\"\r\n");

  double lowestField = std::numeric_limits<double>::max();
  double highestField = std::numeric_limits<double>::lowest();
  double fieldSum = 0.0;
  double lowestTemperature = std::numeric_limits<double>::max();
  double highestTemperature = std::numeric_limits<double>::lowest();
  const long long records = static_cast<long long>(shape.XCount) * shape.YCount;
  for (int row = 0; row < shape.XCount; ++row) {
    for (int column = 0; column < shape.YCount; ++column) {
      const double exact = shape.Background ? 0.0473 + 0.0009 * noise.Next()
                                            : MagnetField(row, column, shape) + 0.02 * noise.Next();
      const int digits = (noise.NextBits() & 3) == 0 ? 6 : 7;
      // Min, max and mean are those of the values as written, as the scanner reports them.
      char text[32];
      double field = 0.0;
      const auto written =
          std::to_chars(text, text + sizeof text, exact, std::chars_format::general, digits);
      std::from_chars(text, written.ptr, field);
      const double drift = 0.3 * std::sin(6.0 * (row * shape.YCount + column) / (records + 1.0));
      const double temperature = std::round((296.15 + drift + 0.04 * noise.Next()) * 100.0) / 100.0;

      lowestField = std::min(lowestField, field);
      highestField = std::max(highestField, field);
      fieldSum += field;
      lowestTemperature = std::min(lowestTemperature, temperature);
      highestTemperature = std::max(highestTemperature, temperature);

      out.Integer(row);
      out.Text(",");
      out.Integer(column);
      out.Text(",0,");
      out.Text(std::string_view(text, static_cast<std::size_t>(written.ptr - text)));
      out.Text(",");
      out.Shortest(temperature);
      out.Text("\r\n");
    }
  }

  out.Text("\"END\"\r\n");
  out.Significant(lowestField, 7);
  out.Text(",");
  out.Significant(highestField, 7);
  out.Text(",");
  out.Significant(records > 0 ? fieldSum / static_cast<double>(records) : 0.0, 7);
  out.Text(",");
  out.Shortest(records > 0 ? lowestTemperature : 0.0);
  out.Text(",");
  out.Shortest(records > 0 ? highestTemperature : 0.0);
  out.Text(",");
  out.Integer(records / 5 + 7);  // the duration of the scan in seconds
  out.Text(",");
  out.Integer(records);
  out.Text("\r\n");
}

std::string GenerateScanText(const ScanShape& shape) {
  std::string text;
  GenerateScan(shape, [&text](std::string_view piece) { text.append(piece); });
  return text;
}

}  // namespace qtx::bench
