// The false-colour picture of a field matrix: colours at the right places, the axes and
// the colour bar's range.

#include "map_picture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "colour_maps.h"
#include "map_caption.h"
#include "matrix_file.h"
#include "matrix_text.h"
#include "preview_sink.h"
#include "test_support.h"
#include "transform_run.h"

namespace qtx::preview {
namespace {

using testing::MapOf;
using testing::MatrixText;

// The published ends and middle of the maps.
constexpr QRgb DeepBlue = 0x053061;
constexpr QRgb White = 0xf7f7f7;
constexpr QRgb DeepRed = 0x67001f;
constexpr QRgb ViridisLow = 0x440154;
constexpr QRgb ViridisMiddle = 0x21918c;
constexpr QRgb ViridisHigh = 0xfde725;
constexpr QRgb Grey = 0x808080;

struct Drawn {
  MapPicture Picture;
  MapLayout Layout;
  QImage Image;

  // The colour at the middle of a cell, without its alpha.
  QRgb CellColour(std::uint32_t cellRow, std::uint32_t cellColumn) const {
    const QRect& map = Layout.Map;
    const double x = map.left() + (cellRow + 0.5) * map.width() / Picture.Summary.CellRows;
    const double y =
        map.top() + map.height() - (cellColumn + 0.5) * map.height() / Picture.Summary.CellColumns;
    return Image.pixel(static_cast<int>(x), static_cast<int>(y)) & 0xffffff;
  }
  std::vector<std::string> Texts(TextRole role) const {
    std::vector<std::string> texts;
    for (const PlacedText* text : Layout.TextsOf(role)) texts.push_back(text->Text.toStdString());
    return texts;
  }
};

Drawn Draw(const FieldMap& map, const MapAxes& axes = {}, const MapCaption& caption = {}) {
  Drawn drawn{MakeMapPicture(map, axes, caption), {}, {}};
  drawn.Layout = LayOutMapPicture(drawn.Picture, NaturalMapSize(drawn.Picture));
  drawn.Image = DrawMapPicture(drawn.Picture);
  return drawn;
}

::testing::AssertionResult Near(QRgb actual, QRgb expected, int tolerance) {
  for (const int shift : {16, 8, 0}) {
    const int a = static_cast<int>((actual >> shift) & 0xff);
    const int b = static_cast<int>((expected >> shift) & 0xff);
    if (std::abs(a - b) > tolerance) {
      return ::testing::AssertionFailure()
             << QString::number(actual, 16).toStdString() << " is not within " << tolerance
             << " of " << QString::number(expected, 16).toStdString();
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(MapPicture, ValuesOfBothSignsGoFromBlueThroughWhiteToRedWithZeroWhite) {
  // Rows are X positions, drawn across; values per row are Y positions, drawn upwards.
  const Drawn drawn = Draw(MapOf({{"-4", "0", "1"}, {"2", "", "4"}}));
  EXPECT_EQ(drawn.Image.size(), drawn.Layout.Size);
  EXPECT_EQ(drawn.Picture.Scale.Map, ColourMap::Diverging);
  EXPECT_EQ(drawn.CellColour(0, 0), DeepBlue);
  EXPECT_EQ(drawn.CellColour(0, 1), White);
  EXPECT_EQ(drawn.CellColour(1, 2), DeepRed);
  EXPECT_EQ(drawn.CellColour(1, 1), Grey);
  const QRgb one = drawn.CellColour(0, 2);  // a quarter of the way from white to red
  EXPECT_GT(qRed(one), qBlue(one) + 40);
  EXPECT_EQ(drawn.Texts(TextRole::BarTick).front(), "-4");
  EXPECT_EQ(drawn.Texts(TextRole::BarTick).back(), "4");
  EXPECT_EQ(drawn.Texts(TextRole::Legend), std::vector<std::string>{"empty or text: 1 point"});
  const QRect& bar = drawn.Layout.Bar;
  EXPECT_EQ(drawn.Image.pixel(bar.center().x(), bar.top()) & 0xffffff, DeepRed);
  EXPECT_EQ(drawn.Image.pixel(bar.center().x(), bar.bottom()) & 0xffffff, DeepBlue);
  EXPECT_EQ(drawn.Image.pixel(drawn.Layout.LegendSwatch.center()) & 0xffffff, Grey);
}

struct OneSignCase {
  std::string Name;
  MatrixText Matrix;
  std::uint32_t LowestRow, LowestColumn, HighestRow, HighestColumn;
  std::string Low, High;
};

void PrintTo(const OneSignCase& entry, std::ostream* out) { *out << entry.Name; }

class OneSign : public ::testing::TestWithParam<OneSignCase> {};

TEST_P(OneSign, IsDrawnInViridisFromTheLowestToTheHighestValue) {
  const OneSignCase& expected = GetParam();
  const Drawn drawn = Draw(MapOf(expected.Matrix));
  EXPECT_EQ(drawn.Picture.Scale.Map, ColourMap::Viridis);
  EXPECT_EQ(drawn.CellColour(expected.LowestRow, expected.LowestColumn), ViridisLow);
  EXPECT_EQ(drawn.CellColour(expected.HighestRow, expected.HighestColumn), ViridisHigh);
  EXPECT_EQ(drawn.Texts(TextRole::BarTick).front(), expected.Low);
  EXPECT_EQ(drawn.Texts(TextRole::BarTick).back(), expected.High);
  EXPECT_TRUE(drawn.Layout.LegendSwatch.isEmpty());
  EXPECT_TRUE(drawn.Texts(TextRole::Legend).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Maps, OneSign,
    ::testing::Values(
        OneSignCase{"PositiveWithZero", {{"0", "5"}, {"10", "2.5"}}, 0, 0, 1, 0, "0", "10"},
        OneSignCase{"Negative", {{"-1.25"}, {"-3e-05"}, {"-0.5"}}, 0, 0, 1, 0, "-1.25", "-3e-05"}),
    [](const ::testing::TestParamInfo<OneSignCase>& info) { return info.param.Name; });

TEST(MapPicture, TemperaturesAreDrawnInTheThermalMapFromTheLowestToTheHighestWhateverTheirSigns) {
  const MapCaption caption{"Field1.QTX", "temperature", "K", MapQuantity::Temperature};
  const Drawn drawn = Draw(MapOf({{"-2", "0"}, {"1", "6"}}), {}, caption);
  EXPECT_EQ(drawn.Picture.Scale.Map, ColourMap::Thermal);
  EXPECT_EQ(drawn.CellColour(0, 0), ThermalAt(0) & 0xffffff);
  EXPECT_EQ(drawn.CellColour(1, 1), ThermalAt(1) & 0xffffff);
  EXPECT_EQ(drawn.Texts(TextRole::BarTick).front(), "-2");
  EXPECT_EQ(drawn.Texts(TextRole::BarTick).back(), "6");
  EXPECT_EQ(drawn.Texts(TextRole::BarCaption), std::vector<std::string>{"K"});
  const QRect& bar = drawn.Layout.Bar;
  EXPECT_EQ(drawn.Image.pixel(bar.center().x(), bar.top()) & 0xffffff, ThermalAt(1) & 0xffffff);
  EXPECT_EQ(drawn.Image.pixel(bar.center().x(), bar.bottom()) & 0xffffff, ThermalAt(0) & 0xffffff);
}

TEST(MapPicture, ALargerGridIsDrawnInBlocksInTheColourOfTheirMean) {
  const Drawn drawn = Draw(MapOf(
      {{"0", "10", "0", ""}, {"10", "0", "", "\"t\""}, {"", "", "10", "10"}, {"", "", "10", "10"}},
      2));
  ASSERT_EQ(drawn.Picture.Summary.CellRows, 2u);
  EXPECT_TRUE(Near(drawn.CellColour(0, 0), ViridisMiddle, 3));
  EXPECT_EQ(drawn.CellColour(0, 1), ViridisLow);  // its one number, 0
  EXPECT_EQ(drawn.CellColour(1, 0), Grey);
  EXPECT_EQ(drawn.CellColour(1, 1), ViridisHigh);
  EXPECT_EQ(drawn.Texts(TextRole::Legend), std::vector<std::string>{"empty or text: 7 points"});
  // The axes still count the matrix's points: X from row 0 to row 3.
  EXPECT_EQ(drawn.Texts(TextRole::XTick).front(), "0");
  EXPECT_EQ(drawn.Texts(TextRole::XTick).back(), "3");
}

TEST(MapPicture, WithoutTheScanTheAxesAreTheGridIndices) {
  const Drawn drawn = Draw(MapOf({{"1", "2"}, {"3", "4"}, {"5", "6"}}));
  EXPECT_EQ(drawn.Texts(TextRole::XTick), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(drawn.Texts(TextRole::YTick), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(drawn.Texts(TextRole::XAxisTitle), std::vector<std::string>{"row"});
  EXPECT_EQ(drawn.Texts(TextRole::YAxisTitle), std::vector<std::string>{"column"});
}

// The sample scan, converted by the engine with a preview sink fed as the matrix is.
struct SampleRun {
  qtx::testing::TempDir Dir;
  TransformSettings Settings;
  Drawn Picture;
  double LargestMagnitude = 0;  // of the field matrix's numbers, read from its file
};

std::unique_ptr<SampleRun> ConvertSample(bool removeBackground) {
  auto run = std::make_unique<SampleRun>();
  run->Settings = qtx::testing::SettingsIn(run->Dir);
  std::filesystem::copy_file(QTX_EXAMPLES_DIR "/Field1.QTX", run->Settings.SourcePath);
  std::filesystem::copy_file(QTX_EXAMPLES_DIR "/B_Field1.QTX", run->Settings.BackgroundPath);
  if (removeBackground) run->Settings.BackgroundMode = BackgroundMode::BackgroundFile;
  PreviewSink sink;
  RunOptions options;
  options.FieldSinks.push_back(&sink);
  qtx::testing::RecordingHost host;
  if (TransformRun(options).Run(run->Settings, host) != RunOutcome::Completed) return nullptr;
  run->Picture = Draw(sink.TakeMap(), sink.Axes(), CaptionOfRun(run->Settings, "mT"));

  const std::string matrix = qtx::testing::ReadFile(run->Settings.FieldMatrixPath);
  const char* p = matrix.data();
  const char* const end = p + matrix.size();
  while (p < end) {
    double value = 0;
    const auto [next, error] = std::from_chars(p, end, value);
    if (error == std::errc())
      run->LargestMagnitude = std::max(run->LargestMagnitude, std::abs(value));
    p = next + 1;
  }
  return run;
}

class SampleScan : public ::testing::TestWithParam<bool> {};

TEST_P(SampleScan, HasItsAxesFromTheFirstToTheLastPositionAndTheScaleOfItsValues) {
  const std::unique_ptr<SampleRun> run = ConvertSample(GetParam());
  ASSERT_TRUE(run);
  const Drawn& drawn = run->Picture;
  const QRect& map = drawn.Layout.Map;
  const std::vector<const PlacedText*> x = drawn.Layout.TextsOf(TextRole::XTick);
  const std::vector<const PlacedText*> y = drawn.Layout.TextsOf(TextRole::YTick);
  ASSERT_GE(x.size(), 2u);
  ASSERT_GE(y.size(), 2u);
  // 21 positions from -5 to 5 along each axis; the end labels stand at the middle of the
  // first and last cells.
  const double cell = map.width() / 21.0;
  EXPECT_EQ(x.front()->Text, "-5");
  EXPECT_NEAR(x.front()->Box.center().x(), map.left() + cell / 2, 1.5);
  EXPECT_EQ(x.back()->Text, "5");
  EXPECT_NEAR(x.back()->Box.center().x(), map.left() + map.width() - cell / 2, 1.5);
  EXPECT_EQ(y.front()->Text, "-5");
  EXPECT_NEAR(y.front()->Box.center().y(), map.top() + map.height() - cell / 2, 1.5);
  EXPECT_EQ(y.back()->Text, "5");
  EXPECT_NEAR(y.back()->Box.center().y(), map.top() + cell / 2, 1.5);
  EXPECT_EQ(drawn.Texts(TextRole::XAxisTitle), std::vector<std::string>{"X"});

  // The scan's field takes both signs: a scale centred on zero, out to its largest value,
  // written to four digits.
  ASSERT_GT(run->LargestMagnitude, 100);
  EXPECT_EQ(QString::fromStdString(drawn.Texts(TextRole::BarTick).front()),
            QString::number(-run->LargestMagnitude, 'f', 1));
  EXPECT_EQ(QString::fromStdString(drawn.Texts(TextRole::BarTick).back()),
            QString::number(run->LargestMagnitude, 'f', 1));
  EXPECT_EQ(drawn.Texts(TextRole::BarCaption), std::vector<std::string>{"mT"});
  EXPECT_EQ(drawn.Texts(TextRole::Title), std::vector<std::string>{"Field1.QTX"});
  EXPECT_EQ(drawn.Texts(TextRole::Subtitle),
            GetParam() ? std::vector<std::string>{"background scan B_Field1.QTX removed"}
                       : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Background, SampleScan, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Removed" : "Kept";
                         });

// The sink sees the matrix as the file holds it: the map of the written file is the same.
TEST(PreviewSink, MapsTheFieldMatrixAsItsFileHoldsIt) {
  const std::unique_ptr<SampleRun> run = ConvertSample(true);
  ASSERT_TRUE(run);
  const FieldMap fromFile = ReadMatrixFileMap(run->Settings.FieldMatrixPath);
  const Drawn drawn = Draw(fromFile, run->Picture.Picture.Axes, run->Picture.Picture.Caption);
  EXPECT_EQ(drawn.Image, run->Picture.Image);
}

TEST(MapPicture, PointAtFindsTheMatrixPointUnderAPlace) {
  const Drawn drawn = Draw(MapOf({{"0", "1", "2", "3"},
                                  {"4", "5", "6", "7"},
                                  {"8", "9", "10", "11"},
                                  {"12", "13", "14", "15"}},
                                 2));
  const QRect& map = drawn.Layout.Map;
  const double quarter = map.width() / 4.0;
  struct Case {
    double Across, Up;  // in quarters of the map from its bottom left corner
    std::uint64_t Row, Column;
    std::uint32_t CellRow, CellColumn;
  };
  for (const Case& entry :
       std::vector<Case>{{0.5, 0.5, 0, 0, 0, 0}, {3.5, 3.5, 3, 3, 1, 1}, {1.5, 2.5, 1, 2, 0, 1}}) {
    const QPointF place(map.left() + entry.Across * quarter,
                        map.top() + map.height() - entry.Up * quarter);
    const std::optional<MapPoint> point = PointAt(drawn.Picture, drawn.Layout, place);
    ASSERT_TRUE(point) << entry.Across << "," << entry.Up;
    EXPECT_EQ(point->Row, entry.Row);
    EXPECT_EQ(point->Column, entry.Column);
    EXPECT_EQ(point->CellRow, entry.CellRow);
    EXPECT_EQ(point->CellColumn, entry.CellColumn);
  }
  EXPECT_FALSE(PointAt(drawn.Picture, drawn.Layout, QPointF(map.left() - 1, map.center().y())));
  EXPECT_FALSE(PointAt(drawn.Picture, drawn.Layout, QPointF(map.center().x(), map.top() - 1)));
}

TEST(MapPicture, FitsIntoAnAreaKeepingThePlanesProportions) {
  const MapPicture picture = MakeMapPicture(MapOf({{"1", "2"}, {"3", "4"}, {"5", "6"}}), {}, {});
  for (const QSize area : {QSize(900, 500), QSize(500, 900), QSize(1600, 1200)}) {
    const MapLayout layout = LayOutMapPictureToFit(picture, area);
    EXPECT_LE(layout.Map.right(), area.width()) << area.width() << "x" << area.height();
    EXPECT_LE(layout.Map.bottom(), area.height()) << area.width() << "x" << area.height();
    EXPECT_NEAR(static_cast<double>(layout.Map.width()) / layout.Map.height(), 3.0 / 2, 0.02);
    EXPECT_GT(layout.Map.width(), area.width() / 3);
  }
}

// The colour bar of a range: its ends to about four digits, and round values between them
// in steps of 1, 2 or 5 times a power of ten.
struct BarCase {
  double Low, High;
  std::vector<std::string> Labels;  // from the lowest up
};

TEST(MapPicture, TheColourBarHasRoundTicksAndEndsOfFourDigits) {
  const FieldMap map = MapOf({{"1", "2"}, {"3", "4"}});
  const std::vector<BarCase> cases = {
      {0,
       0.0019021920847460275,
       {"0", "2e-04", "4e-04", "6e-04", "8e-04", "0.001", "0.0012", "0.0014", "0.0016", "0.0018",
        "0.001902"}},
      {-170.3261, 170.3261, {"-170.3", "-150", "-100", "-50", "0", "50", "100", "150", "170.3"}},
      {-5, 5, {"-5", "-4", "-3", "-2", "-1", "0", "1", "2", "3", "4", "5"}},
      {296.28, 301.5, {"296.3", "297", "298", "299", "300", "301", "301.5"}},
      {1234567,
       2345678,
       {"1.235e+06", "1400000", "1600000", "1800000", "2e+06", "2200000", "2.346e+06"}},
      {-3e-05, -1e-06, {"-3e-05", "-2.5e-05", "-2e-05", "-1.5e-05", "-1e-05", "-5e-06", "-1e-06"}},
  };
  for (const BarCase& entry : cases) {
    const MapPicture picture =
        MakeMapPicture(map, {}, {}, {RangeKind::Typed, entry.Low, entry.High});
    const MapLayout layout = LayOutMapPicture(picture, NaturalMapSize(picture));
    std::vector<std::string> labels;
    for (const PlacedText* text : layout.TextsOf(TextRole::BarTick)) {
      labels.push_back(text->Text.toStdString());
    }
    EXPECT_EQ(labels, entry.Labels) << entry.Low << " to " << entry.High;
  }
}

TEST(MapPicture, FormatRoundedKeepsAboutFourSignificantDigits) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0019021920847460275, "0.001902"},
      {170.3261, "170.3"},
      {-2.0462, "-2.046"},
      {2, "2"},
      {12345.678, "12346"},
      {999999.4, "999999"},
      {0.0001, "0.0001"},
      {3.2e-05, "3.2e-05"},
      {-1.5e+20, "-1.5e+20"},
      {-0.00004, "-4e-05"},
      {0, "0"},
      {-0.0, "0"},
  };
  for (const auto& [number, text] : cases)
    EXPECT_EQ(FormatRounded(number).toStdString(), text) << number;
}

// Which range the colours span, by what is asked and what the values are.
struct RangeCase {
  std::string Name;
  double Lowest, Highest;
  MapQuantity Quantity;
  ColourRange Asked;
  ColourMap Map;
  double Low, High;
};

void PrintTo(const RangeCase& entry, std::ostream* out) { *out << entry.Name; }

class RangeChoice : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeChoice, SpansTheRangeAskedAndIsDivergingOnlyWhenCentredOnZero) {
  const RangeCase& expected = GetParam();
  FieldMapSummary summary;
  summary.Numbers = 2;
  summary.Lowest = expected.Lowest;
  summary.Highest = expected.Highest;
  const ColourScale scale = ChooseColourScale(summary, expected.Quantity, expected.Asked);
  EXPECT_EQ(scale.Map, expected.Map);
  EXPECT_EQ(scale.Low, expected.Low);
  EXPECT_EQ(scale.High, expected.High);
}

constexpr MapQuantity Field = MapQuantity::Field;
constexpr MapQuantity Temperature = MapQuantity::Temperature;

INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeChoice,
    ::testing::Values(
        RangeCase{"AutomaticBothSigns", -2, 5, Field, {}, ColourMap::Diverging, -5, 5},
        RangeCase{"AutomaticOneSign", 1, 5, Field, {}, ColourMap::Viridis, 1, 5},
        RangeCase{
            "SymmetricOfOneSign", 1, 5, Field, {RangeKind::Symmetric}, ColourMap::Diverging, -5, 5},
        RangeCase{"SymmetricReachesTheLargerMagnitude",
                  -7,
                  5,
                  Field,
                  {RangeKind::Symmetric},
                  ColourMap::Diverging,
                  -7,
                  7},
        RangeCase{"DataOfBothSigns", -2, 5, Field, {RangeKind::Data}, ColourMap::Viridis, -2, 5},
        RangeCase{
            "TypedOffCentre", -2, 5, Field, {RangeKind::Typed, -1, 3}, ColourMap::Viridis, -1, 3},
        RangeCase{
            "TypedCentred", -2, 5, Field, {RangeKind::Typed, -3, 3}, ColourMap::Diverging, -3, 3},
        RangeCase{"TemperatureAutomatic", 290, 300, Temperature, {}, ColourMap::Thermal, 290, 300},
        RangeCase{"TemperatureSymmetric",
                  290,
                  300,
                  Temperature,
                  {RangeKind::Symmetric},
                  ColourMap::Thermal,
                  -300,
                  300}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.Name; });

TEST(MapPicture, StatesTheDataRangeBelowTheBarWhateverTheColourRange) {
  const FieldMap map = MapOf({{"-0.0019021920847460275", "2"}, {"3", "170.3261"}});
  for (const ColourRange& range :
       {ColourRange{}, ColourRange{RangeKind::Data}, ColourRange{RangeKind::Typed, 0, 1}}) {
    const Drawn drawn = Draw(map);
    const MapPicture picture = MakeMapPicture(map, {}, {}, range);
    const MapLayout layout = LayOutMapPicture(picture, NaturalMapSize(picture));
    std::vector<std::string> texts;
    for (const PlacedText* text : layout.TextsOf(TextRole::DataRange)) {
      texts.push_back(text->Text.toStdString());
      EXPECT_GT(text->Box.top(), layout.Bar.bottom());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"data min -0.001902", "data max 170.3"}));
  }
}

// A zoomed region is drawn and labelled for what it shows: the cells it cuts, and over
// them the points read one by one.
TEST(MapPicture, ARegionShowsItsCellsAndThePointsOverThem) {
  MatrixText matrix(8, std::vector<std::string>(8, "0"));
  matrix[5][6] = "10";  // row 5, column 6: the highest, the one point of its block
  matrix[0][0] = "-10";
  MapPicture picture = MakeMapPicture(MapOf(matrix, 4), {}, {});  // blocks of 2 x 2
  picture.Region = {4, 8, 4, 8};                                  // the top right quarter
  MapLayout layout = LayOutMapPicture(picture, QSize(400, 400));
  const auto texts = [&](TextRole role) {
    std::vector<std::string> found;
    for (const PlacedText* text : layout.TextsOf(role)) found.push_back(text->Text.toStdString());
    return found;
  };
  EXPECT_EQ(texts(TextRole::XTick).front(), "4");
  EXPECT_EQ(texts(TextRole::XTick).back(), "7");
  EXPECT_EQ(texts(TextRole::YTick).front(), "4");
  EXPECT_EQ(texts(TextRole::YTick).back(), "7");
  const auto colourAt = [&](const MapPicture& drawn, double row, double column) {
    QImage image(layout.Size, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintMapPicture(painter, drawn, layout);
    painter.end();
    const QRect& map = layout.Map;
    return image.pixel(static_cast<int>(map.left() + (row - 4) * map.width() / 4),
                       static_cast<int>(map.bottom() + 1 - (column - 4) * map.height() / 4)) &
           0xffffff;
  };
  // The block of rows 4-5 and columns 6-7 has the mean 2.5; its point (5, 6) is 10.
  const QRgb mean = DivergingAt(0.5 + 2.5 / 20) & 0xffffff;
  EXPECT_TRUE(Near(colourAt(picture, 5.5, 6.5), mean, 2));
  picture.Points = {5, 6, ColourPoints(picture.Scale, 1, 1, [](auto, auto) { return 10.0; })};
  EXPECT_EQ(colourAt(picture, 5.5, 6.5), DeepRed);
  EXPECT_TRUE(Near(colourAt(picture, 4.5, 6.5), mean, 2));
  const std::optional<MapPoint> point =
      PointAt(picture, layout,
              QPointF(layout.Map.left() + 1.5 * layout.Map.width() / 4,
                      layout.Map.bottom() - 2.5 * layout.Map.height() / 4));
  ASSERT_TRUE(point);
  EXPECT_EQ(point->Row, 5u);
  EXPECT_EQ(point->Column, 6u);
}

}  // namespace
}  // namespace qtx::preview
