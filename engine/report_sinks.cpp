#include "report_sinks.h"

#include <algorithm>

namespace qtx {

namespace {

// The parts of the report's sinks are computed only where their memory stays small: for
// rows of at least this many points (a chunk then holds at most one block for as many of
// its records), and for a grid whose positions, tabled once, take at most a few MiB.
constexpr std::uint64_t FewestValuesPerRow = FigureBlockLength / 4;
constexpr std::uint64_t MostTabledPoints = std::uint64_t{1} << 17;

bool TakesNumbersIn(const MatrixShape& shape) {
  return shape.Rows != MatrixShape::Unknown && shape.ValuesPerRow != MatrixShape::Unknown &&
         shape.ValuesPerRow >= FewestValuesPerRow && shape.Rows <= MostTabledPoints &&
         shape.ValuesPerRow <= MostTabledPoints;
}

// A whole block of the map within a chunk: its first record, its place in the grid and its
// number of records.
struct BlockPlace {
  std::uint64_t Start;
  std::uint64_t Row;
  std::uint64_t Column;
  std::uint32_t Count;
};

// The most whole blocks that `records` records of rows of `valuesPerRow` points can hold.
std::size_t MostBlocks(std::uint32_t records, std::uint64_t valuesPerRow) {
  const std::uint64_t rows = records / valuesPerRow + 2;
  const std::uint64_t perRow = (valuesPerRow + FigureBlockLength - 1) / FigureBlockLength;
  return static_cast<std::size_t>(std::min<std::uint64_t>(records, rows * perRow));
}

// Calls `block` for each whole block of the numbers' records, in order.
template <typename Block>
void ForEachWholeBlock(const RecordNumbers& numbers, std::uint64_t valuesPerRow, Block block) {
  const std::uint64_t end = numbers.FirstRecord + numbers.Count;
  std::uint64_t row = numbers.FirstRecord / valuesPerRow;
  std::uint64_t column = numbers.FirstRecord % valuesPerRow;
  if (column % FigureBlockLength != 0) {
    column += FigureBlockLength - column % FigureBlockLength;
    if (column >= valuesPerRow) {
      ++row;
      column = 0;
    }
  }
  for (;;) {
    const std::uint64_t start = row * valuesPerRow + column;
    const std::uint64_t count = std::min(FigureBlockLength, valuesPerRow - column);
    if (start + count > end) return;
    block(BlockPlace{start, row, column, static_cast<std::uint32_t>(count)});
    column += count;
    if (column == valuesPerRow) {
      ++row;
      column = 0;
    }
  }
}

// Takes the records `first` to `end` - 1 of `numbers`: each whole block that `blocks` (of
// the part, in order, found by their places) holds at once with `whole`, and every other
// record by itself with `single`.
template <typename Blocks, typename Whole, typename Single>
void TakeInBlocks(const Blocks& blocks, const RecordNumbers& numbers, std::uint32_t first,
                  std::uint32_t end, Whole whole, Single single) {
  const std::uint64_t firstRecord = numbers.FirstRecord;
  auto next = std::partition_point(blocks.begin(), blocks.end(), [&](const auto& block) {
    return block.Place.Start < firstRecord + first;
  });
  for (std::uint32_t record = first; record < end;) {
    if (next != blocks.end() && next->Place.Start == firstRecord + record &&
        next->Place.Start + next->Place.Count <= firstRecord + end) {
      whole(*next, static_cast<std::size_t>(next - blocks.begin()));
      record += next->Place.Count;
      ++next;
      continue;
    }
    single(numbers[record]);
    ++record;
    if (next != blocks.end() && next->Place.Start < firstRecord + record) ++next;
  }
}

}  // namespace


void FieldFiguresSink::Begin(const MatrixShape& shape) {
  if (!begun_ && beginning_) beginning_();
  shape_ = shape;
  begun_ = true;
  figures_ = FieldFigures();
  regionFigures_.clear();
  for (const Region& region : regions_) regionFigures_.emplace_back(region);
  point_ = GridPoint{0, 0, shape.XStart, shape.YStart};
  points_ = 0;
  xs_.clear();
  ys_.clear();
  if (TakesNumbersIn(shape)) {
    // The positions the points have when they are counted one by one.
    for (double x = shape.XStart; xs_.size() <= shape.Rows; x += shape.ScanStep) xs_.push_back(x);
    for (double y = shape.YStart; ys_.size() <= shape.ValuesPerRow; y += shape.ScanStep) {
      ys_.push_back(y);
    }
  }
}

MatrixShape FieldFiguresSink::CountedShape() const {
  MatrixShape counted = shape_;
  if (counted.Rows == MatrixShape::Unknown) counted.Rows = point_.Row;
  if (counted.ValuesPerRow == MatrixShape::Unknown && point_.Row > 0) {
    counted.ValuesPerRow = points_ / point_.Row;
  }
  return counted;
}

void FieldFiguresSink::Value(const FieldValue& value, std::string_view) {
  if (value.Kind == ValueKind::Number) {
    Number(value.Number);
    return;
  }
  const bool isText = value.Kind == ValueKind::Text;
  if (isText) {
    figures_.AddText();
  } else {
    figures_.AddEmpty();
  }
  for (RegionFigures& region : regionFigures_) region.Add(nullptr, isText, point_);
  Step();
}

void FieldFiguresSink::EndRow() {
  ++point_.Row;
  point_.X += shape_.ScanStep;
  point_.Column = 0;
  point_.Y = shape_.YStart;
}

void FieldFiguresSink::Number(double number) {
  figures_.Add(number, point_);
  for (RegionFigures& region : regionFigures_) region.Add(&number, false, point_);
  Step();
}

void FieldFiguresSink::Step() {
  ++points_;
  ++point_.Column;
  point_.Y += shape_.ScanStep;
}

class FieldFiguresSink::FieldPart final : public NumbersPart {
 public:
  struct Block {
    BlockPlace Place;
    FieldBlock Field;
  };

  FieldPart(const FieldFiguresSink& sink, std::uint32_t records)
      : regions_(sink.regions_), xs_(sink.xs_), ys_(sink.ys_),
        valuesPerRow_(sink.shape_.ValuesPerRow) {
    const std::size_t most = MostBlocks(records, valuesPerRow_);
    blocks_.reserve(most);
    regionBlocks_.reserve(most * regions_.size());
  }

  void Clear() noexcept override {
    blocks_.clear();
    regionBlocks_.clear();
  }
  void Compute(const RecordNumbers& numbers) noexcept override {
    ForEachWholeBlock(numbers, valuesPerRow_, [&](const BlockPlace& place) {
      const std::size_t regionsAt = regionBlocks_.size();
      regionBlocks_.resize(regionsAt + regions_.size());
      const double x = xs_[place.Row];
      const std::uint32_t offset = static_cast<std::uint32_t>(place.Start - numbers.FirstRecord);
      blocks_.push_back(Block{place, BlockOf(numbers, offset, place, x)});
      if (regions_.empty()) return;
      for (std::uint32_t i = 0; i < place.Count; ++i) {
        const double value = numbers[offset + i];
        const std::uint64_t column = place.Column + i;
        const GridPoint at{place.Row, column, x, ys_[column]};
        for (std::size_t k = 0; k < regions_.size(); ++k) {
          regionBlocks_[regionsAt + k].Add(regions_[k], value, at);
        }
      }
    });
  }

  const std::vector<Block>& Blocks() const { return blocks_; }
  const RegionBlock& RegionBlockOf(std::size_t block, std::size_t region) const {
    return regionBlocks_[block * regions_.size() + region];
  }

 private:
  // The block's figures as FieldBlock::Add gives them point by point, to the last bit, with
  // the sums in registers and the places of the extremes as indices until the end: the
  // numbers are read through bytes, which could be the block's for all the compiler knows.
  FieldBlock BlockOf(const RecordNumbers& numbers, std::uint32_t offset, const BlockPlace& place,
                     double x) const {
    FieldBlock block;
    const double shift = numbers[offset];
    double lowest = shift;
    double highest = shift;
    double sum = 0;
    double squares = 0;
    std::uint32_t lowestAt = 0;
    std::uint32_t highestAt = 0;
    for (std::uint32_t i = 0; i < place.Count; ++i) {
      const double value = numbers[offset + i];
      // A new lowest is never a new highest, so that the two need no branch between them.
      const bool lower = value < lowest;
      const bool higher = value > highest;
      lowest = lower ? value : lowest;
      lowestAt = lower ? i : lowestAt;
      highest = higher ? value : highest;
      highestAt = higher ? i : highestAt;
      const double shifted = value - shift;
      sum += shifted;
      squares += shifted * shifted;
    }
    block.Numbers = place.Count;
    block.Shift = shift;
    block.Lowest = lowest;
    block.Highest = highest;
    block.LowestAt = {place.Row, place.Column + lowestAt, x, ys_[place.Column + lowestAt]};
    block.HighestAt = {place.Row, place.Column + highestAt, x, ys_[place.Column + highestAt]};
    block.Sum = sum;
    block.Squares = squares;
    return block;
  }

  const std::vector<Region>& regions_;
  const std::vector<double>& xs_;
  const std::vector<double>& ys_;
  const std::uint64_t valuesPerRow_;
  std::vector<Block> blocks_;
  std::vector<RegionBlock> regionBlocks_;  // each block's of every region, in turn
};

std::unique_ptr<NumbersPart> FieldFiguresSink::NewPart(std::uint32_t records) const {
  return std::make_unique<FieldPart>(*this, records);
}

void FieldFiguresSink::TakeNumbers(const NumbersPart& part, const RecordNumbers& numbers,
                                        std::uint32_t first, std::uint32_t end) {
  const FieldPart& computed = static_cast<const FieldPart&>(part);
  const auto rowEnd = [this] {
    if (point_.Column == shape_.ValuesPerRow) EndRow();
  };
  TakeInBlocks(
      computed.Blocks(), numbers, first, end,
      [&](const FieldPart::Block& block, std::size_t index) {
        figures_.AddBlock(block.Field);
        for (std::size_t k = 0; k < regionFigures_.size(); ++k) {
          regionFigures_[k].AddBlock(computed.RegionBlockOf(index, k));
        }
        points_ += block.Place.Count;
        point_.Column += block.Place.Count;
        point_.Y = ys_[point_.Column];
        rowEnd();
      },
      [&](double number) {
        Number(number);
        rowEnd();
      });
}

void TemperatureFiguresSink::Begin(const MatrixShape& shape) {
  figures_ = TemperatureFigures();
  valuesPerRow_ = shape.ValuesPerRow;
  column_ = 0;
  takesNumbers_ = TakesNumbersIn(shape);
}

void TemperatureFiguresSink::Value(const FieldValue& value, std::string_view) {
  if (value.Kind == ValueKind::Number) {
    figures_.Add(value.Number);
  } else {
    figures_.AddNoNumber();
  }
  ++column_;
}

void TemperatureFiguresSink::EndRow() {
  figures_.EndRow();
  column_ = 0;
}

class TemperatureFiguresSink::TemperaturePart final : public NumbersPart {
 public:
  struct Block {
    BlockPlace Place;
    TemperatureBlock Temperatures;
  };

  TemperaturePart(std::uint64_t valuesPerRow, std::uint32_t records)
      : valuesPerRow_(valuesPerRow) {
    blocks_.reserve(MostBlocks(records, valuesPerRow));
  }

  void Clear() noexcept override { blocks_.clear(); }
  void Compute(const RecordNumbers& numbers) noexcept override {
    ForEachWholeBlock(numbers, valuesPerRow_, [&](const BlockPlace& place) {
      TemperatureBlock temperatures;  // in registers, as a field block is
      temperatures.FirstRecord = place.Start;
      const std::uint32_t offset = static_cast<std::uint32_t>(place.Start - numbers.FirstRecord);
      for (std::uint32_t i = 0; i < place.Count; ++i) temperatures.Add(numbers[offset + i], i);
      blocks_.push_back(Block{place, temperatures});
    });
  }

  const std::vector<Block>& Blocks() const { return blocks_; }

 private:
  const std::uint64_t valuesPerRow_;
  std::vector<Block> blocks_;
};

std::unique_ptr<NumbersPart> TemperatureFiguresSink::NewPart(std::uint32_t records) const {
  return std::make_unique<TemperaturePart>(valuesPerRow_, records);
}

void TemperatureFiguresSink::TakeNumbers(const NumbersPart& part,
                                              const RecordNumbers& numbers, std::uint32_t first,
                                              std::uint32_t end) {
  const auto rowEnd = [this] {
    if (column_ == valuesPerRow_) EndRow();
  };
  TakeInBlocks(
      static_cast<const TemperaturePart&>(part).Blocks(), numbers, first, end,
      [&](const TemperaturePart::Block& block, std::size_t) {
        figures_.AddBlock(block.Temperatures, block.Place.Count);
        column_ += block.Place.Count;
        rowEnd();
      },
      [&](double number) {
        figures_.Add(number);
        ++column_;
        rowEnd();
      });
}

}  // namespace qtx
