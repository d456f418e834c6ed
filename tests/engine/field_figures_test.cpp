// The figures of a map, its regions and its temperatures, against closed forms.

#include "field_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qtx {
namespace {

// A field B0 (1 + eps x^2) on the grid -10..10 by -10..10 (step 1), fed to a region as a
// run feeds it: row by row along X, each row's columns along Y; its positions multiplied by
// `unit`.
RegionFigures ParabolicFieldOver(const Region& region, double b0, double eps, double unit = 1) {
  RegionFigures figures(region);
  std::uint64_t row = 0;
  for (int x = -10; x <= 10; ++x, ++row) {
    std::uint64_t column = 0;
    for (int y = -10; y <= 10; ++y, ++column) {
      const double value = b0 * (1 + eps * x * x);
      figures.Add(&value, false, {row, column, x * unit, y * unit});
    }
  }
  return figures;
}

// The region with every number multiplied by `unit`.
Region InUnitsOf(Region region, double unit) {
  for (double* number : {&region.CentreX, &region.CentreY, &region.Radius, &region.X0, &region.Y0,
                         &region.X1, &region.Y1}) {
    *number *= unit;
  }
  return region;
}

TEST(RegionFigures, HomogeneityOfAParabolicFieldMatchesEachDefinitionsClosedForm) {
  const double b0 = 1234.5;
  const double eps = 3e-6;
  struct Case {
    const char* Text;
    int Reach;  // the largest |x| of a grid point in the region
  } cases[] = {{"circle:0,0,7.5", 7}, {"rect:-4,-9,4,2", 4}};
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.Text);
    const Region region = *ParseRegion(entry.Text, "r");
    // The region's points, and the mean and spread of x^2 over them, in exact integers.
    std::int64_t count = 0, sumSquares = 0, sumFourth = 0;
    for (int x = -10; x <= 10; ++x) {
      for (int y = -10; y <= 10; ++y) {
        if (!region.Contains(x, y)) continue;
        ++count;
        sumSquares += x * x;
        sumFourth += std::int64_t{x} * x * x * x;
      }
    }
    const double meanSquare = double(sumSquares) / double(count);
    const double varianceSquare = double(sumFourth) / double(count) - meanSquare * meanSquare;
    const double reach = double(entry.Reach) * entry.Reach;
    const RegionFigures figures = ParabolicFieldOver(region, b0, eps);
    ASSERT_EQ(figures.Points(), std::uint64_t(count));
    const std::pair<HomogeneityDefinition, double> expected[] = {
        {HomogeneityDefinition::OverMean, eps * reach / (1 + eps * meanSquare) * 1e6},
        {HomogeneityDefinition::OverSum, eps * reach / (2 + eps * reach) * 1e6},
        {HomogeneityDefinition::FromCentre, eps * reach * 1e6},
        {HomogeneityDefinition::RmsOverMean,
         eps * std::sqrt(varianceSquare) / (1 + eps * meanSquare) * 1e6},
    };
    for (const auto& [definition, ppm] : expected) {
      SCOPED_TRACE(FormulaOf(definition));
      const std::optional<double> found = figures.Homogeneity(definition);
      ASSERT_TRUE(found);
      EXPECT_NEAR(*found, ppm, std::fabs(ppm) * 1e-9);
    }
  }
}

TEST(RegionFigures, CentreIsTheRegionsPointNearestItsCentre) {
  // A rectangle whose middle (2.4, -0.6) lies between grid points: (2, -1) is the nearest.
  const RegionFigures figures = ParabolicFieldOver(*ParseRegion("rect:0,-3,4.8,1.8", "r"), 1, 0);
  EXPECT_EQ(figures.Centre().X, 2);
  EXPECT_EQ(figures.Centre().Y, -1);
  EXPECT_EQ(figures.Centre().Row, 12u);
  EXPECT_EQ(figures.Centre().Column, 9u);
}

// Whatever the unit of the positions, however far from 1, a region holds the same grid
// points and has the same centre: its squares neither overflow (which made a circle of
// radius 1e300 hold every point) nor vanish, and a rectangle's middle is no infinite sum.
TEST(RegionFigures, HoldTheSamePointsAndCentreInAnyUnitOfPosition) {
  const struct Case {
    const char* Text;
    double Unit;
  } cases[] = {{"circle:2,-1,3.5", 1e300},
               {"circle:2,-1,3.5", 1e-200},
               {"rect:0,-3,4.8,1.8", 1e300},
               {"rect:0,-3,4.8,1.8", 1e-200},
               {"rect:9,0,10.4,2", 1e307}};  // its corners' sum beyond the doubles
  for (const Case& entry : cases) {
    SCOPED_TRACE(::testing::Message() << entry.Text << " in units of " << entry.Unit);
    const Region region = *ParseRegion(entry.Text, "r");
    const RegionFigures plain = ParabolicFieldOver(region, 1, 0);
    const RegionFigures scaled =
        ParabolicFieldOver(InUnitsOf(region, entry.Unit), 1, 0, entry.Unit);
    EXPECT_GT(plain.Points(), 0u);
    EXPECT_EQ(scaled.Points(), plain.Points());
    EXPECT_EQ(scaled.Centre().Row, plain.Centre().Row);
    EXPECT_EQ(scaled.Centre().Column, plain.Centre().Column);
  }
}

TEST(FieldFigures, GiveTheFirstExtremesWhereTheyLieAndAParsPerMillionSpreadOfALargeMean) {
  FieldFigures figures;
  // 1e5 values about a mean of 1e4 with a spread of 1e-3: a plain sum of squares would lose it.
  const int count = 100000;
  for (int i = 0; i < count; ++i) {
    const double value = 1e4 + (i % 2 == 0 ? 1e-3 : -1e-3);
    figures.Add(
        value, {std::uint64_t(i / 100), std::uint64_t(i % 100), 0.5 * (i / 100), 0.25 * (i % 100)});
  }
  const double peak = 1e4 + 5;
  figures.Add(peak, {7, 3, 3.5, 0.75});
  figures.Add(peak, {8, 3, 4, 0.75});  // the same again later: the first stays
  figures.Add(1e4 - 5, {9, 9, 4.5, 2.25});
  figures.AddEmpty();
  figures.AddText();
  figures.AddText();
  EXPECT_EQ(figures.Highest(), peak);
  EXPECT_EQ(figures.HighestAt().X, 3.5);
  EXPECT_EQ(figures.HighestAt().Row, 7u);
  EXPECT_EQ(figures.LowestAt().Column, 9u);
  EXPECT_EQ(figures.LowestAt().Y, 2.25);
  EXPECT_EQ(figures.PeakToPeak(), 10);
  EXPECT_EQ(figures.Numbers(), std::uint64_t(count + 3));
  EXPECT_EQ(figures.EmptyPoints(), 1u);
  EXPECT_EQ(figures.TextPoints(), 2u);
  const double n = count + 3;
  const double mean = 1e4 + 5 / n;
  const double variance = (count * 1e-6 + 2 * 25 + 25) / n - (5 / n) * (5 / n);
  EXPECT_NEAR(figures.Mean(), mean, 1e-12 * mean);
  EXPECT_NEAR(figures.StandardDeviation(), std::sqrt(variance), 1e-9 * std::sqrt(variance));
  EXPECT_NEAR(figures.Rms(), std::sqrt(mean * mean + variance), 1e-12 * mean);
}

TEST(TemperatureFigures, DriftOfARampIsItsSlopeAndItsRowsDifference) {
  // 50 rows of 40 points rising by 1 K over the whole scan, one point without a number.
  TemperatureFigures figures;
  const int rows = 50, columns = 40, records = rows * columns;
  for (int i = 0; i < records; ++i) {
    if (i == 77) {
      figures.AddNoNumber();
    } else {
      figures.Add(295 + double(i) / (records - 1));
    }
    if (i % columns == columns - 1) figures.EndRow();
  }
  ASSERT_TRUE(figures.SlopePerRecord());
  EXPECT_NEAR(*figures.SlopePerRecord(), 1.0 / (records - 1), 1e-12);
  // Each row's mean is its middle's temperature: the last less the first is 49 rows.
  EXPECT_NEAR(*figures.LastRowLessFirst(), 49.0 * columns / (records - 1), 1e-11);
  EXPECT_EQ(figures.Lowest(), 295);
  EXPECT_EQ(figures.Highest(), 296);
  EXPECT_EQ(figures.Numbers(), std::uint64_t(records - 1));
}

TEST(Regions, AreReadFromTheirTextAndRefusedWhenMalformed) {
  const Region circle = *ParseRegion("pole=circle:1.5,-2,3", "region1");
  EXPECT_EQ(circle.Name, "pole");
  EXPECT_EQ(circle.Description(), "circle:1.5,-2,3");
  const Region rectangle = *ParseRegion("rect:4,3,-1,0.5", "region2");
  EXPECT_EQ(rectangle.Name, "region2");
  EXPECT_EQ(rectangle.Description(), "rect:-1,0.5,4,3");
  for (const char* bad : {"circle:1,2", "circle:1,2,-1", "rect:1,2,3", "ellipse:1,2,3",
                          "=circle:1,2,3", "circle:1,2,3,4", "circle:a,2,3", "circle:1,2,inf"}) {
    EXPECT_FALSE(ParseRegion(bad, "r")) << bad;
  }
}

// Which points a region holds: a circle's edge and a rectangle's are inside, exactly, at any
// size. `Exponent` multiplies the region's numbers and the point's by that power of two,
// which keeps every number exact, so that a point exactly on the edge is on it still.
TEST(Regions, HoldThePointsWithinTheirEdgesAtAnySize) {
  const struct Case {
    const char* Text;
    double X, Y;
    bool Inside;
    int Exponent = 0;
  } cases[] = {
      {"circle:0,0,5", 3, 4, true},
      {"circle:0,0,5", 3, 4.000000000000001, false},
      {"circle:0,0,5", 3, 4, true, 1000},
      {"circle:0,0,5", 3, 4.000000000000001, false, 1000},
      {"circle:0,0,5", 3, 4, true, -1000},
      {"circle:0,0,5", 3, 4.000000000000001, false, -1000},
      {"circle:0,0,5", 100, 0, false, 1000},
      {"circle:0,0,5", 100, 0, false, -1000},
      // Squares of 1e600: once infinite, they made every point inside.
      {"far=circle:2e300,0,1e300", 0, 0, false},
      {"far=circle:2e300,0,1e300", 2.5e300, -5e299, true},
      {"far=circle:2e300,0,1e300", -1.7e308, 0, false},  // an offset beyond the doubles
      {"circle:0,0,1.5e308", 1e308, 1e308, true},
      {"circle:0,0,1.5e308", 1.1e308, 1.1e308, false},
      // Squares of 1e-400: once 0, they made every point inside.
      {"circle:0,0,1e-200", 2e-200, 0, false},
      {"circle:0,0,1e-200", 6e-201, 7e-201, true},
      {"circle:1,-1,0", 1, -1, true},
      {"circle:0,0,0", 1e-200, 0, false},
      {"rect:-1,0.5,4,3", 4, 3, true},
      {"rect:-1,0.5,4,3", 4.000000000000001, 3, false},
      {"rect:-1,0.5,4,3", 4, 3, true, 1000},
      {"rect:-1,0.5,4,3", 4, 3, true, -1000},
      {"rect:-1.7e308,-1.7e308,1.7e308,1.7e308", 1.7e308, -1e308, true},
      {"rect:1e308,1e308,1.7e308,1.7e308", 1.7e308, 9.9e307, false},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(::testing::Message() << entry.Text << " (" << entry.X << ", " << entry.Y
                                      << ") times 2^" << entry.Exponent);
    const double unit = std::ldexp(1.0, entry.Exponent);
    const Region region = InUnitsOf(*ParseRegion(entry.Text, "r"), unit);
    EXPECT_EQ(region.Contains(entry.X * unit, entry.Y * unit), entry.Inside);
  }
}

}  // namespace
}  // namespace qtx
