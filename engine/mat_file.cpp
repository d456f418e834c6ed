#include "mat_file.h"

#include <cstring>

#include "failures.h"
#include "text_encoding.h"

namespace qtx {

namespace {

// The data types and array classes of version 5 that these files use.
enum : std::uint32_t { MiInt8 = 1, MiInt32 = 5, MiUint32 = 6, MiDouble = 9, MiMatrix = 14, MiUtf8 = 16 };
enum : std::uint32_t { StructClass = 2, CharClass = 4, DoubleClass = 6 };

// The header's text names the program and no time: the same scan gives the same bytes
// whenever it is converted.
constexpr char HeaderText[] = "MATLAB 5.0 MAT-file, written by qtx2matrix";

void PutUint32(std::string& out, std::uint32_t value) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>(value >> (8 * b)));
}

void PutDouble(std::string& out, double value) {
  unsigned char bytes[8];
  PutLittleEndian(value == 0 ? 0.0 : value, bytes);
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

void PadTo8(std::string& out) { out.append((8 - out.size() % 8) % 8, '\0'); }

// A data element: its tag (type, bytes) and its bytes, padded to a multiple of eight.
std::string Element(std::uint32_t type, const std::string& data) {
  std::string out;
  PutUint32(out, type);
  PutUint32(out, static_cast<std::uint32_t>(data.size()));
  out += data;
  PadTo8(out);
  return out;
}

// The beginning of an array: flags and class, dimensions and name.
std::string ArrayHead(std::uint32_t arrayClass, std::uint64_t rows, std::uint64_t columns,
                      const std::string& name) {
  std::string flags;
  PutUint32(flags, arrayClass);
  PutUint32(flags, 0);
  std::string dimensions;
  PutUint32(dimensions, static_cast<std::uint32_t>(rows));
  PutUint32(dimensions, static_cast<std::uint32_t>(columns));
  return Element(MiUint32, flags) + Element(MiInt32, dimensions) + Element(MiInt8, name);
}

// A whole array element around its body; `bodyBytes` where the body follows later.
std::string Array(const std::string& headAndBody, std::uint64_t bodyBytes = 0) {
  std::string out;
  PutUint32(out, MiMatrix);
  PutUint32(out, static_cast<std::uint32_t>(headAndBody.size() + bodyBytes));
  return out + headAndBody;
}

// A text as UTF-8, its dimensions counting its characters, as MATLAB, Octave and scipy
// read such an array.
std::string Text(const std::string& name, const std::string& text) {
  const std::string utf8 = MessageAsUtf8(text);
  std::size_t characters = 0;
  for (std::size_t at = 0; at < utf8.size(); at += std::max<std::size_t>(Utf8SequenceLength(utf8.substr(at)), 1)) {
    ++characters;
  }
  return Array(ArrayHead(CharClass, 1, characters, name) + Element(MiUtf8, utf8));
}

std::string Doubles(const std::string& name, const std::vector<double>& values) {
  std::string data;
  for (const double value : values) PutDouble(data, value);
  return Array(ArrayHead(DoubleClass, 1, values.size(), name) + Element(MiDouble, data));
}

// A 1 x 1 struct of the fields given as arrays without names.
std::string Struct(const std::string& name,
                   const std::vector<std::pair<std::string, std::string>>& fields) {
  std::size_t longest = 0;
  for (const auto& field : fields) longest = std::max(longest, field.first.size());
  const std::size_t length = longest + 1;  // each name ends with a NUL
  std::string body = ArrayHead(StructClass, 1, 1, name);
  // The names' length, as a small element: its bytes in the tag's upper half.
  PutUint32(body, MiInt32 | (4u << 16));
  PutUint32(body, static_cast<std::uint32_t>(length));
  std::string names;
  for (const auto& field : fields) {
    names += field.first;
    names.append(length - field.first.size(), '\0');
  }
  body += Element(MiInt8, names);
  for (const auto& field : fields) body += field.second;
  return Array(body);
}

// The array of map `name` before its values: what precedes them in the file.
std::string MapHead(const std::string& name, const MatrixShape& shape) {
  const std::uint64_t bytes = shape.Rows * shape.ValuesPerRow * 8;
  std::string head = ArrayHead(DoubleClass, shape.ValuesPerRow, shape.Rows, name);
  PutUint32(head, MiDouble);
  PutUint32(head, static_cast<std::uint32_t>(bytes));
  return Array(head, bytes);
}

}  // namespace

MatFile::MatFile(std::string path, const TransformSettings& settings)
    : MapFile(std::move(path), {FieldQuantity(settings), TemperatureQuantity(settings)}) {}

MatFile::~MatFile() {
  StopWriting();
  try {
    if (file_.IsOpen()) file_.Close();
  } catch (const UnexpectedFailure&) {
  }
}

std::optional<std::string> MatFile::Refusal(const MatrixShape& shape) const {
  if (auto refusal = MapFile::Refusal(shape)) return refusal;
  // A version 5 file counts each array's bytes in 32 bits, which readers take as signed.
  constexpr std::uint64_t Most = (std::uint64_t{1} << 31) / 8 - 1024;
  if (shape.Rows > Most || shape.ValuesPerRow > Most || shape.Rows * shape.ValuesPerRow > Most) {
    return "a map of more than 2 GiB does not fit in a version 5 MAT file";
  }
  return std::nullopt;
}

void MatFile::Open(const MatrixShape& shape) {
  if (file_.IsOpen()) file_.Close();
  file_.OpenForWriting(TemporaryPath());
  file_.Empty();
  std::string header = HeaderText;
  header.append(116 - header.size(), ' ');
  header.append(8, '\0');  // no subsystem data
  header += std::string("\x00\x01", 2);
  header += "IM";  // written little-endian
  std::uint64_t at = 0;
  file_.WriteAt(at, header.data(), header.size());
  at += header.size();
  const std::uint64_t bytes = shape.Rows * shape.ValuesPerRow * 8;
  for (std::size_t index = 0; index < 2; ++index) {
    const std::string head = MapHead(Quantity(index).Name, shape);
    file_.WriteAt(at, head.data(), head.size());
    dataOffsets_[index] = at + head.size();
    at = dataOffsets_[index] + bytes;  // a multiple of 8 already
  }
  end_ = at;
}

void MatFile::WriteBand(std::size_t index, MapBand& band) {
  const std::uint64_t values = band.Count() * band.Columns();
  bytes_.resize(static_cast<std::size_t>(values) * 8);
  for (std::uint64_t i = 0; i < values; ++i) PutLittleEndian(band.Values()[i], bytes_.data() + 8 * i);
  file_.WriteAt(dataOffsets_[index] + band.First() * band.Columns() * 8,
                reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
}

void MatFile::Finish(bool failed) {
  bytes_ = {};
  if (failed) {
    if (file_.IsOpen()) file_.Close();
    return;
  }
  const MatrixShape& shape = Shape();
  std::string tail = Doubles("x", MapPositions(shape.XStart, shape.ScanStep, shape.Rows));
  tail += Doubles("y", MapPositions(shape.YStart, shape.ScanStep, shape.ValuesPerRow));
  std::vector<std::pair<std::string, std::string>> info = {
      {"x_units", Text("", PositionUnits)},
      {"y_units", Text("", PositionUnits)},
  };
  for (const MapAttribute& attribute : MapAttributes(Quantity(0).Settings, shape)) {
    info.emplace_back(attribute.Key, attribute.Number
                                         ? Doubles("", {*attribute.Number})
                                         : Text("", attribute.Text));
  }
  for (std::size_t index = 0; index < 2; ++index) {
    const MapQuantity& quantity = Quantity(index);
    info.emplace_back(
        quantity.Name,
        Struct("", {{"units", Text("", quantity.Units)},
                    {"long_name", Text("", quantity.LongName)},
                    {"not_a_number_points",
                     Doubles("", {static_cast<double>(Band(index).NotANumber())})}}));
  }
  tail += Struct("info", info);
  file_.WriteAt(end_, tail.data(), tail.size());
  CloseWhole(file_, end_ + tail.size());
}

}  // namespace qtx
