#include "tiff_sink.h"

#include <tiffio.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <mutex>

namespace qtx {

namespace {

// A tile's height: a tile is a band wide and this many image rows (along Y) high.
constexpr std::uint64_t TileLength = 256;
constexpr std::uint64_t TileMultiple = 16;  // TIFF's tiles are a multiple of 16 each way

// libtiff reports its errors to one handler for the whole process; each thread keeps the
// last of its own, for the cause of its failure. Otherwise libtiff keeps its state in each
// open file, so files on two threads need no lock.
thread_local std::string lastTiffError;

void KeepTiffError(const char* module, const char* format, va_list arguments) {
  char message[512];
  std::vsnprintf(message, sizeof message, format, arguments);
  lastTiffError = module != nullptr ? std::string(module) + ": " + message : message;
}

void IgnoreTiffWarning(const char*, const char*, va_list) {}

void TakeTiffMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(KeepTiffError);
    TIFFSetWarningHandler(IgnoreTiffWarning);
  });
}

}  // namespace

std::string ImageJDescription(const MatrixShape& shape, const MapQuantity& quantity,
                              std::uint64_t notANumber) {
  const double step = std::fabs(shape.ScanStep);
  std::string text = "ImageJ=1.11a\nimages=1\n";
  text += std::string("unit=") + PositionUnits + "\n";
  text += "spacing=" + MapNumberText(step) + "\n";
  text += "xorigin=" +
          MapNumberText(-LowestPosition(shape.XStart, shape.ScanStep, shape.Rows) / step) + "\n";
  text += "yorigin=" +
          MapNumberText(-LowestPosition(shape.YStart, shape.ScanStep, shape.ValuesPerRow) / step) +
          "\n";
  if (!quantity.Units.empty()) text += "vunit=" + OnOneLine(quantity.Units) + "\n";
  for (const MapAttribute& attribute : MapAttributes(quantity.Settings, shape)) {
    text += attribute.Key + "=" + OnOneLine(attribute.Text) + "\n";
  }
  text += "not_a_number_points=" + std::to_string(notANumber) + "\n";
  return text;
}

TiffFile::TiffFile(std::string path, MapQuantity quantity)
    : MapFile(std::move(path), {std::move(quantity)}) {}

TiffFile::~TiffFile() {
  StopWriting();
  if (tiff_ != nullptr) TIFFClose(tiff_);
}

void TiffFile::Fail(const char* what) {
  std::string cause = lastTiffError.empty() ? std::string(what) : what + (": " + lastTiffError);
  // libtiff's own words say that a write failed, not why: the system's cause is errno's.
  if (errno != 0) cause += std::string(": ") + std::strerror(errno);
  if (tiff_ != nullptr) TIFFClose(tiff_);
  tiff_ = nullptr;
  FailToWrite(cause);
}

std::uint64_t TiffFile::BandRows(const MatrixShape& shape) const {
  return MapBand::RowsFor(shape.Rows, shape.ValuesPerRow, TileMultiple);
}

bool TiffFile::Tiled() const { return BandRows(Shape()) < Shape().Rows; }

// Mirrored, the bands run from the image's right edge: the first is what is left over.
std::uint64_t TiffFile::FirstBandRows(const MatrixShape& shape) const {
  const std::uint64_t band = BandRows(shape);
  if (shape.ScanStep >= 0 || band >= shape.Rows) return 0;
  const std::uint64_t rest = shape.Rows % band;
  return rest == 0 ? band : rest;
}

void TiffFile::Open(const MatrixShape& shape) {
  TakeTiffMessages();
  lastTiffError.clear();
  errno = 0;
  if (tiff_ != nullptr) TIFFClose(tiff_);
  // Beyond 4 GiB a classic TIFF cannot reach its data: BigTIFF then ("w8").
  const std::uint64_t bytes = shape.Rows * shape.ValuesPerRow * 4;
  tiff_ = TIFFOpen(TemporaryPath().c_str(), bytes > (std::uint64_t{1} << 31) ? "w8" : "w");
  if (tiff_ == nullptr) Fail("cannot open");
  const double pixelsPerUnit = 1 / std::fabs(shape.ScanStep);
  const std::string description = ImageJDescription(shape, Quantity(0), 0);
  bool tagged =
      TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(shape.Rows)) &&
      TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(shape.ValuesPerRow)) &&
      TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, 32) &&
      TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, 1) &&
      TIFFSetField(tiff_, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP) &&
      TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
      TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
      TIFFSetField(tiff_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE) &&
      TIFFSetField(tiff_, TIFFTAG_XRESOLUTION, pixelsPerUnit) &&
      TIFFSetField(tiff_, TIFFTAG_YRESOLUTION, pixelsPerUnit) &&
      TIFFSetField(tiff_, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
  if (tagged && Tiled()) {
    tagged = TIFFSetField(tiff_, TIFFTAG_TILEWIDTH, static_cast<std::uint32_t>(BandRows(shape))) &&
             TIFFSetField(tiff_, TIFFTAG_TILELENGTH, static_cast<std::uint32_t>(TileLength));
  } else if (tagged) {
    tagged = TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff_, 0));
  }
  if (!tagged) Fail("the tags");
}

void TiffFile::WriteBand(std::size_t /*index*/, MapBand& band) {
  const MatrixShape& shape = Shape();
  const bool mirrored = shape.ScanStep < 0;
  const std::uint64_t count = band.Count();
  errno = 0;
  // The image columns of the band, from the left.
  const std::uint64_t left = mirrored ? shape.Rows - band.First() - count : band.First();
  const auto pixel = [&](std::uint64_t column, std::uint64_t k) {
    return static_cast<float>(band.Values()[column * band.Stride() + (mirrored ? count - 1 - k : k)]);
  };
  if (!Tiled()) {
    // The whole map: image row by image row, from the top.
    pixels_.resize(static_cast<std::size_t>(count));
    for (std::uint64_t row = 0; row < shape.ValuesPerRow; ++row) {
      const std::uint64_t column = ImageIndex(row, shape.ValuesPerRow, shape.ScanStep);
      for (std::uint64_t k = 0; k < count; ++k) pixels_[static_cast<std::size_t>(k)] = pixel(column, k);
      if (TIFFWriteScanline(tiff_, pixels_.data(), static_cast<std::uint32_t>(row), 0) != 1) {
        Fail("a row");
      }
    }
    return;
  }
  const std::uint64_t width = BandRows(shape);
  pixels_.assign(static_cast<std::size_t>(width * TileLength), std::nanf(""));
  for (std::uint64_t top = 0; top < shape.ValuesPerRow; top += TileLength) {
    const std::uint64_t rows = std::min(TileLength, shape.ValuesPerRow - top);
    for (std::uint64_t r = 0; r < rows; ++r) {
      const std::uint64_t column = ImageIndex(top + r, shape.ValuesPerRow, shape.ScanStep);
      float* line = pixels_.data() + r * width;
      for (std::uint64_t k = 0; k < count; ++k) line[k] = pixel(column, k);
    }
    const ttile_t tile = TIFFComputeTile(tiff_, static_cast<std::uint32_t>(left),
                                         static_cast<std::uint32_t>(top), 0, 0);
    const tmsize_t size = static_cast<tmsize_t>(pixels_.size() * sizeof(float));
    if (TIFFWriteEncodedTile(tiff_, tile, pixels_.data(), size) != size) Fail("a tile");
  }
}

void TiffFile::Finish(bool failed) {
  pixels_ = {};
  if (tiff_ == nullptr) return;
  if (failed) {
    TIFFClose(tiff_);
    tiff_ = nullptr;
    return;
  }
  errno = 0;
  const std::string description = ImageJDescription(Shape(), Quantity(0), Band(0).NotANumber());
  if (!TIFFSetField(tiff_, TIFFTAG_IMAGEDESCRIPTION, description.c_str())) Fail("the tags");
  // libtiff's close says nothing of a failure: the directory is written and flushed first.
  if (!TIFFFlush(tiff_)) Fail("the directory");
  TIFFClose(tiff_);
  tiff_ = nullptr;
}

// The file as libtiff reads it back: the image's size, and its last strip or tile, which
// lies nearest the end, there whole.
void TiffFile::Check() {
  lastTiffError.clear();
  errno = 0;
  tiff_ = TIFFOpen(TemporaryPath().c_str(), "r");
  if (tiff_ == nullptr) Fail("read back");
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (!TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height) || width != Shape().Rows ||
      height != Shape().ValuesPerRow) {
    Fail("read back: the image's size");
  }
  const bool tiled = TIFFIsTiled(tiff_) != 0;
  const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tiff_) : TIFFNumberOfStrips(tiff_);
  std::vector<unsigned char> piece(static_cast<std::size_t>(tiled ? TIFFTileSize(tiff_) : TIFFStripSize(tiff_)));
  for (const std::uint32_t index : {0u, pieces - 1}) {
    const tmsize_t read = tiled ? TIFFReadEncodedTile(tiff_, index, piece.data(), -1)
                                : TIFFReadEncodedStrip(tiff_, index, piece.data(), -1);
    if (read <= 0) Fail("read back: the data");
  }
  TIFFClose(tiff_);
  tiff_ = nullptr;
}

}  // namespace qtx
