#include "parallel_records.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "failures.h"
#include "record_source.h"
#include "worker_pool.h"

namespace qtx {

namespace {

// The chunks in hand at once are a few more than the threads, so that each thread has one
// while the calling thread writes another; their size is chosen so that all of them,
// with what they give, fit in about this much memory however many threads there are.
constexpr std::size_t ChunkMemory = 1536 * 1024;
constexpr std::size_t SmallestChosenChunk = 16 * 1024;
constexpr std::size_t LargestChosenChunk = 256 * 1024;
constexpr unsigned ChunksBeyondThreads = 2;
// The calling thread reads, cuts and writes every chunk, and on many cores the run waits for
// it: each chunk costs it a wake of a thread and its share of the bookkeeping. More than
// this many converting threads only made the chunks smaller, and the run slower: on 15
// cores, eight took 10 to 14 % off every mode against fifteen.
constexpr unsigned MostConvertingThreads = 8;
// A run on one thread converts each chunk as soon as it has cut it, and so holds one, of
// this size: large enough that what a chunk costs besides its records is small, and small
// enough that scans converted side by side, each on one thread, hold little.
constexpr std::size_t OneThreadChunk = 64 * 1024;
// A chunk holds at most one line for this many of its bytes, so that what its records
// give is bounded by its size: the scan's records are longer, and a chunk of shorter ones
// is cut by its number of lines.
constexpr std::size_t BytesPerLine = 16;
// A chunk whose values only the parts of its sinks read is converted this many records at a
// time, ending where a block begins, each stretch's values kept in a buffer of the chunk's
// that stays in the thread's cache while the parts read it.
constexpr std::uint32_t StretchLines = 256;

std::size_t ChosenChunkBytes(unsigned chunks, bool withBackground, bool keepValues) {
  // A chunk's bytes, about as many again for its matrix text and record ends, the
  // background's bytes, and about as many as a line for each record's values kept for the
  // sinks.
  const std::size_t perByteOfChunk = 3 + std::size_t{withBackground} + std::size_t{keepValues};
  return std::clamp(ChunkMemory / (chunks * perByteOfChunk), SmallestChosenChunk,
                    LargestChosenChunk);
}

// A sink of the step, in the order in which reading the records in turn gives each value to
// the sinks: the field matrix's, then the temperature matrix's.
struct Receiver {
  MatrixSink* Sink;
  bool Temperature;  // a sink of the temperature matrix
  bool Written;      // takes the records in their written form (TakesWrittenRecords)
  bool Numbers;      // takes their numbers from parts computed with the chunk (TakesNumbers)
  // Reads the numbers of the records that make whole blocks (ReadsNumbersOfWholeBlocks).
  bool WholeBlocksNumbers;
};

// The numbers a sink of the matrix takes of `count` records whose values are kept at
// `values`, the first of them the grid's record `firstRecord`.
RecordNumbers NumbersOf(const RecordValues* values, std::uint64_t firstRecord, std::uint32_t count,
                        bool temperature) {
  RecordNumbers numbers;
  numbers.Base =
      reinterpret_cast<const unsigned char*>(values) +
      (temperature ? offsetof(RecordValues, Temperature) : offsetof(RecordValues, Field));
  numbers.Stride = sizeof(RecordValues);
  numbers.FirstRecord = firstRecord;
  numbers.Count = count;
  return numbers;
}

// How many of `lines` records from the grid's record `first` on lie in a block that the
// record after them does not begin, of rows of `valuesPerRow` records cut into blocks of
// `blockLength` from their first; 0 when every one of them does.
std::uint32_t IntoLastBlock(std::uint64_t first, std::uint32_t lines, std::uint64_t valuesPerRow,
                            std::uint64_t blockLength) {
  const std::uint64_t into = (first + lines) % valuesPerRow % blockLength;
  return into < lines ? static_cast<std::uint32_t>(into) : 0;
}

// One chunk with every buffer it needs, reused from chunk to chunk, and the parts its
// receivers compute of it, one a receiver that takes numbers (null for the others).
struct ChunkSlot final : PoolJob {
  ChunkSlot(std::size_t chunkBytes, std::uint32_t lines, bool withBackground, bool keepValues)
      : Buffers(chunkBytes, lines, withBackground, keepValues) {}

  void Run() noexcept override {
    for (const auto& part : Parts) {
      if (part) part->Clear();
    }
    if (!StretchValues) {
      ConvertChunk(Chunk, *Format);
      Compute(Chunk.Values, 0);
      return;
    }
    Chunk.Records = 0;
    while (Chunk.Records < Chunk.Lines) {
      const std::uint32_t first = Chunk.Records;
      std::uint32_t end = Chunk.Lines;
      if (end - first > StretchLines) {
        end = first + StretchLines;
        end -= IntoLastBlock(Chunk.FirstRecord + first, StretchLines, Format->ValuesPerRow,
                             BlockLength);
      }
      ConvertChunkOn(Chunk, *Format, end, StretchValues.get());
      Compute(StretchValues.get(), first);
      if (Chunk.Records < end) break;
    }
  }

  // The parts' share of the records from `first` on that were converted last, kept at `values`.
  void Compute(const RecordValues* values, std::uint32_t first) {
    for (std::size_t i = 0; i < Parts.size(); ++i) {
      if (!Parts[i]) continue;
      Parts[i]->Compute(NumbersOf(values, Chunk.FirstRecord + first, Chunk.Records - first,
                                  (*Receivers)[i].Temperature));
    }
  }

  const ChunkFormat* Format = nullptr;
  const std::vector<Receiver>* Receivers = nullptr;
  std::vector<std::unique_ptr<NumbersPart>> Parts;
  // The values of the stretch being converted, for a chunk whose values are not kept.
  std::unique_ptr<RecordValues[]> StretchValues;
  std::uint64_t BlockLength = 1;
  ChunkBuffers Buffers;
  RecordChunk& Chunk = Buffers.Chunk;
  std::uint64_t SourceOffset = 0;  // in the file, of the chunk's first byte
  std::uint64_t BackgroundOffset = 0;
  // Cutting the chunk failed: this is reported in its place.
  std::exception_ptr ReadFailure;
};

// A sink that takes values one by one, and its place in the receivers.
struct ValueReceiver {
  MatrixSink* Sink;
  std::size_t Position;
};

std::vector<ValueReceiver> ValueReceiversOf(const std::vector<Receiver>& receivers,
                                            bool temperature) {
  std::vector<ValueReceiver> values;
  for (std::size_t i = 0; i < receivers.size(); ++i) {
    if (!receivers[i].Written && !receivers[i].Numbers && receivers[i].Temperature == temperature) {
      values.push_back({receivers[i].Sink, i});
    }
  }
  return values;
}

// One value to a sink that takes values one by one, and the row's end after the last of a
// row. The chunks know no written form of what was read, so that Value takes it as Take.
inline void GiveValue(MatrixSink& sink, const FieldValue& value, std::string_view asRead,
                      bool rowEnd) {
  sink.Value(value, asRead);
  if (rowEnd) sink.EndRow();
}

std::vector<Receiver> ReceiversOf(const RecordStepOutput& output) {
  std::vector<Receiver> receivers;
  for (const bool temperature : {false, true}) {
    for (MatrixSink* sink : temperature ? output.TemperatureSinks : output.FieldSinks) {
      if (sink->TakesValues()) {
        const bool numbers = sink->TakesNumbers();
        receivers.push_back({sink, temperature, sink->TakesWrittenRecords(), numbers,
                             numbers && sink->ReadsNumbersOfWholeBlocks()});
      }
    }
  }
  return receivers;
}

std::uint64_t BlockLengthOf(const std::vector<Receiver>& receivers) {
  std::uint64_t length = 1;
  for (const Receiver& receiver : receivers) {
    if (receiver.Numbers) length = std::max(length, receiver.Sink->NumbersBlockLength());
  }
  return length;
}

class ChunkedRecordStep {
 public:
  ChunkedRecordStep(const ChunkInput& input, const RecordStepOutput& output)
      : source_(input.Source),
        background_(input.Background != nullptr ? std::make_unique<RecordSource>(*input.Background)
                                                : nullptr),
        format_(input.Format),
        records_(input.Format.Records),
        receivers_(ReceiversOf(output)),
        fieldValues_(ValueReceiversOf(receivers_, false)),
        temperatureValues_(ValueReceiversOf(receivers_, true)),
        progress_(output.Progress),
        byValue_(!fieldValues_.empty() || !temperatureValues_.empty()),
        blockLength_(BlockLengthOf(receivers_)),
        keepValues_(KeepsValues(receivers_, blockLength_)),
        stretches_(!keepValues_ &&
                   std::any_of(receivers_.begin(), receivers_.end(),
                               [](const Receiver& receiver) { return receiver.Numbers; })),
        first_(input.First),
        handedOut_(input.First),
        written_(input.First) {}

  bool AtLineStart() const {
    return source_.AtLineStart() && (background_ == nullptr || background_->AtLineStart());
  }
  std::uint64_t Run(const RecordStepOptions& options);

 private:
  bool CutNext(ChunkSlot& slot);
  void Write(const ChunkSlot& slot);
  std::uint32_t FirstWritingRecord(const ChunkSlot& slot, std::uint32_t first,
                                   std::uint32_t end) const;
  void GiveStretch(const ChunkSlot& slot, std::uint32_t first, std::uint32_t end);
  void GiveRecord(const ChunkSlot& slot, std::uint32_t record);
  void GiveAtOnce(const ChunkSlot& slot, std::size_t position, std::uint32_t first,
                  std::uint32_t end);
  void Given(const ChunkSlot& slot, std::uint32_t last);
  void GiveOwedNumbers(const ChunkSlot& slot);
  void GiveNumbersReadAgain(const ChunkSlot& slot, std::size_t position, std::uint32_t first,
                            std::uint32_t end);
  std::string_view FieldAsRead(const RecordChunk& chunk, std::uint32_t record) const;
  WrittenRecords Stretch(const Receiver& receiver, const RecordChunk& chunk,
                         std::uint32_t first, std::uint32_t end) const;
  std::uint32_t FirstToLookAt(const ChunkSlot& slot, std::uint32_t first, std::uint32_t end) const;
  void Look(const ChunkSlot& slot, std::uint32_t record);

  RecordSource source_;
  const std::unique_ptr<RecordSource> background_;
  const ChunkFormat& format_;
  const std::uint64_t records_;
  const std::vector<Receiver> receivers_;
  // Of them, those that take values one by one, of each matrix.
  const std::vector<ValueReceiver> fieldValues_;
  const std::vector<ValueReceiver> temperatureValues_;
  ProgressMeter* const progress_;
  // Some sink takes the values one by one.
  const bool byValue_;
  // The chunks end where the blocks of the sinks that take numbers begin.
  const std::uint64_t blockLength_;
  // Some sink reads the values on this thread, so that the chunks keep them.
  const bool keepValues_;
  // Otherwise, some sink takes numbers from parts: the chunks are converted in stretches, and
  // the numbers of the records outside whole blocks are read again when they are given.
  const bool stretches_;
  const std::uint64_t first_;  // the first record the step takes
  std::size_t chunkBytes_ = 0;
  std::uint32_t linesPerChunk_ = 0;

  std::uint64_t handedOut_;  // the record after the chunks handed out
  std::uint64_t written_;    // the record after those written
  // The records of the chunk being written that each sink of numbers has been given but
  // not yet taken, first and end: such a sink never fails and nothing looks at it before
  // the step is done, so it takes them in one stretch at the chunk's end (or when the step
  // stops), not split into single points at every record where another sink writes.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> owedNumbers_ =
      std::vector<std::pair<std::uint32_t, std::uint32_t>>(receivers_.size());
  FieldValue fieldValue_;  // for the sinks of values, reused
  FieldValue temperature_;
  // The values of records outside whole blocks, read again: fewer than a block's.
  std::vector<RecordValues> valuesReadAgain_ =
      std::vector<RecordValues>(stretches_ ? blockLength_ : 0);

  static bool KeepsValues(const std::vector<Receiver>& receivers, std::uint64_t blockLength) {
    return std::any_of(receivers.begin(), receivers.end(), [&](const Receiver& receiver) {
      if (receiver.Written) return false;
      return !receiver.Numbers || receiver.WholeBlocksNumbers ||
             receiver.Sink->NumbersBlockLength() != blockLength || blockLength > StretchLines;
    });
  }
};

std::uint64_t ChunkedRecordStep::Run(const RecordStepOptions& options) {
  const unsigned threads = std::max(options.Threads, 1u);
  const unsigned workers = threads > 1 ? std::min(threads, MostConvertingThreads) : 0;
  const unsigned chunksInHand = workers > 0 ? workers + ChunksBeyondThreads : 1;
  if (options.ChunkBytes != 0) {
    chunkBytes_ = options.ChunkBytes;
  } else {
    chunkBytes_ = workers > 0 ? ChosenChunkBytes(chunksInHand, background_ != nullptr, keepValues_)
                              : OneThreadChunk;
  }
  // A field in a chunk is shorter than the chunk; no longer than the reader's limit, so
  // that a field the reader refuses never fits in one.
  chunkBytes_ = std::min(chunkBytes_, FieldReader::MaxFieldLength);
  linesPerChunk_ = static_cast<std::uint32_t>(
      std::clamp<std::size_t>(chunkBytes_ / BytesPerLine, 1, std::size_t{1} << 30));

  // No more chunks, and no more threads, than the records can fill.
  const std::uint64_t total = source_.TotalBytes();
  const std::uint64_t section = total > source_.Next() ? total - source_.Next() : 0;
  const std::uint64_t chunksAtMost = section / chunkBytes_ + 1;
  std::vector<std::unique_ptr<ChunkSlot>> slots;
  std::vector<ChunkSlot*> unused;
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(chunksInHand, chunksAtMost); ++i) {
    slots.push_back(std::make_unique<ChunkSlot>(chunkBytes_, linesPerChunk_, background_ != nullptr,
                                                keepValues_));
    slots.back()->Format = &format_;
    slots.back()->Receivers = &receivers_;
    slots.back()->BlockLength = blockLength_;
    if (stretches_) slots.back()->StretchValues = std::make_unique<RecordValues[]>(StretchLines);
    for (const Receiver& receiver : receivers_) {
      slots.back()->Parts.push_back(receiver.Numbers ? receiver.Sink->NewPart(linesPerChunk_)
                                                     : nullptr);
    }
    unused.push_back(slots.back().get());
  }
  // As many threads convert as the threads asked for, up to MostConvertingThreads, while this
  // one reads and writes, which takes a fraction of a thread's time; a scan of a few chunks
  // needs fewer, and of one chunk none, which this thread then converts itself, as it
  // converts every chunk of a run on one thread. Declared after the slots, so that it has
  // stopped before they go.
  WorkerPool pool(static_cast<unsigned>(std::min<std::uint64_t>(workers, chunksAtMost - 1)));

  // The chunks in the scan's order, each converted or converting, and last, when cutting
  // failed, the failure in place of the chunk it would have been: it lands after every
  // record before it, as reading in turn would have it.
  std::deque<ChunkSlot*> inHand;
  bool cutting = true;
  std::exception_ptr failure;
  for (;;) {
    while (cutting && !unused.empty()) {
      ChunkSlot* const slot = unused.back();
      slot->ReadFailure = nullptr;
      try {
        cutting = CutNext(*slot);
        if (!cutting) break;
        pool.Submit(*slot);
      } catch (const UnexpectedFailure&) {
        slot->ReadFailure = std::current_exception();
        cutting = false;
      }
      unused.pop_back();
      inHand.push_back(slot);
    }
    if (inHand.empty()) break;
    ChunkSlot* const slot = inHand.front();
    inHand.pop_front();
    if (slot->ReadFailure) {
      failure = slot->ReadFailure;
      break;
    }
    pool.WaitFor(*slot);
    Write(*slot);
    // The chunk stopped at a line that is no plain record, which the reader reads next.
    if (slot->Chunk.Records < slot->Chunk.Lines) break;
    unused.push_back(slot);
  }

  if (options.RecordsInChunks != nullptr) *options.RecordsInChunks += written_ - first_;
  // The reader reads on from the line the chunks stopped at, and meets there whatever made
  // them stop but a read that failed.
  source_.HandBack();
  if (background_ != nullptr) background_->HandBack();
  if (failure) std::rethrow_exception(failure);
  return written_;
}

// Fills `slot` with the next chunk: the whole lines in a chunk's bytes, as many as records
// remain at most, and the background's bytes for as many lines. False when no chunk can
// begin: the records are all handed out, or a line is longer than a chunk, or the file ends.
bool ChunkedRecordStep::CutNext(ChunkSlot& slot) {
  for (;;) {
    if (handedOut_ == records_) return false;
    char* const bytes = slot.Buffers.Source();
    const std::size_t filled = source_.Fill(bytes, chunkBytes_);
    std::size_t cut = AfterLastLineEnd(bytes, filled);
    if (cut == 0) return false;
    std::uint32_t lines = CountLines(bytes, cut);
    const bool hadLines = lines > 0;
    const std::uint64_t wanted = std::min<std::uint64_t>(linesPerChunk_, records_ - handedOut_);
    if (lines > wanted) {
      lines = static_cast<std::uint32_t>(wanted);
      cut = AfterLines(bytes, cut, lines);
    }
    std::size_t backgroundCut = 0;
    char* const backgroundBytes = slot.Buffers.Background();
    if (background_ != nullptr) {
      const std::size_t backgroundFilled = background_->Fill(backgroundBytes, chunkBytes_);
      std::uint32_t backgroundLines = lines;
      backgroundCut = AfterLines(backgroundBytes, backgroundFilled, backgroundLines);
      if (backgroundLines < lines) {
        lines = backgroundLines;
        cut = AfterLines(bytes, cut, lines);
      }
    }
    // Where the background's lines cut the chunk short too, so that the next chunk begins a
    // block even when they are the longer.
    if (blockLength_ > 1 && handedOut_ + lines < records_) {
      const std::uint32_t intoBlock =
          IntoLastBlock(handedOut_, lines, format_.ValuesPerRow, blockLength_);
      if (intoBlock > 0) {
        lines -= intoBlock;
        cut = BeforeLastLines(bytes, cut, intoBlock);
        if (background_ != nullptr) {
          backgroundCut = BeforeLastLines(backgroundBytes, backgroundCut, intoBlock);
        }
      }
    }
    if (lines == 0) {
      if (hadLines) return false;  // a background line longer than a chunk
      // Nothing but line ends, which the next chunk need not hold.
      source_.Cut(cut);
      if (background_ != nullptr) background_->Cut(backgroundCut);
      continue;
    }

    RecordChunk& chunk = slot.Chunk;
    chunk.SourceSize = cut;
    chunk.BackgroundSize = backgroundCut;
    chunk.FirstRecord = handedOut_;
    chunk.Lines = lines;
    chunk.Records = 0;
    slot.SourceOffset = source_.Next();
    source_.Cut(cut);
    if (background_ != nullptr) {
      slot.BackgroundOffset = background_->Next();
      background_->Cut(backgroundCut);
    }
    handedOut_ += lines;
    return true;
  }
}

// Gives the records a chunk converted to the sinks, in stretches that no sink writes to its
// file but at their last record, where a write (and a failure to write) or a look at the
// progress comes after the record as it comes when the records are read in turn. The record
// that makes a sink write goes to every sink in turn's order.
void ChunkedRecordStep::Write(const ChunkSlot& slot) {
  const std::uint32_t count = slot.Chunk.Records;
  std::uint32_t next = 0;
  try {
    while (next < count) {
      const std::uint32_t writing = FirstWritingRecord(slot, next, count);
      const std::uint32_t looking = FirstToLookAt(slot, next, count);
      if (looking < writing) {
        GiveStretch(slot, next, looking + 1);
        Look(slot, looking);
        next = looking + 1;
        continue;
      }
      if (writing > next) GiveStretch(slot, next, writing);
      if (writing == count) break;
      GiveRecord(slot, writing);
      if (looking == writing) Look(slot, writing);
      next = writing + 1;
    }
  } catch (...) {
    GiveOwedNumbers(slot);
    throw;
  }
  GiveOwedNumbers(slot);
}

void ChunkedRecordStep::GiveOwedNumbers(const ChunkSlot& slot) {
  const RecordChunk& chunk = slot.Chunk;
  for (std::size_t i = 0; i < receivers_.size(); ++i) {
    auto& [first, end] = owedNumbers_[i];
    if (first == end) continue;
    const Receiver& receiver = receivers_[i];
    if (!stretches_) {
      receiver.Sink->TakeNumbers(
          *slot.Parts[i],
          NumbersOf(chunk.Values, chunk.FirstRecord, chunk.Records, receiver.Temperature), first,
          end);
      first = end = 0;
      continue;
    }
    // The whole blocks from the first block that begins in the stretch to the last that ends
    // in it, with no numbers, and what lies before and after them with numbers read again.
    const std::uint64_t valuesPerRow = format_.ValuesPerRow;
    const std::uint64_t firstColumn = (chunk.FirstRecord + first) % valuesPerRow;
    std::uint32_t wholeFirst = first;
    if (firstColumn % blockLength_ != 0) {
      const std::uint64_t nextBlock =
          std::min(firstColumn - firstColumn % blockLength_ + blockLength_, valuesPerRow);
      wholeFirst = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(first + (nextBlock - firstColumn), end));
    }
    const std::uint32_t intoLast =
        static_cast<std::uint32_t>((chunk.FirstRecord + end) % valuesPerRow % blockLength_);
    const std::uint32_t wholeEnd = std::max(wholeFirst, end - std::min(intoLast, end));
    GiveNumbersReadAgain(slot, i, first, wholeFirst);
    if (wholeFirst < wholeEnd) {
      RecordNumbers none;
      none.FirstRecord = chunk.FirstRecord;
      none.Count = chunk.Records;
      receiver.Sink->TakeNumbers(*slot.Parts[i], none, wholeFirst, wholeEnd);
    }
    GiveNumbersReadAgain(slot, i, wholeEnd, end);
    first = end = 0;
  }
}

// Records `first` to `end` - 1, fewer than a block's, to the receiver at `position` with
// their numbers read again.
void ChunkedRecordStep::GiveNumbersReadAgain(const ChunkSlot& slot, std::size_t position,
                                             std::uint32_t first, std::uint32_t end) {
  if (first == end) return;
  const RecordChunk& chunk = slot.Chunk;
  ReadValuesAgain(chunk, format_, first, end, valuesReadAgain_.data());
  const Receiver& receiver = receivers_[position];
  receiver.Sink->TakeNumbers(*slot.Parts[position],
                             NumbersOf(valuesReadAgain_.data(), chunk.FirstRecord + first,
                                       end - first, receiver.Temperature),
                             0, end - first);
}

// The first record from `first` on (before `end`) that a sink of written records cannot take
// without writing to its file; `end` when there is none.
std::uint32_t ChunkedRecordStep::FirstWritingRecord(const ChunkSlot& slot, std::uint32_t first,
                                                    std::uint32_t end) const {
  std::uint32_t writing = end;
  for (const Receiver& receiver : receivers_) {
    if (!receiver.Written) continue;
    const WrittenRecords stretch = Stretch(receiver, slot.Chunk, first, end);
    writing = std::min(writing, first + receiver.Sink->QuietRecords(stretch));
  }
  return writing;
}

// Records `first` to `end` - 1, which no sink of written records writes to its file: the
// sinks of values take them first, record by record in turn's order, and the others then
// take them at once, in their written form or as numbers. Nothing tells this order from
// reading in turn but a sink that fails; the others then take what they would have had by
// then: the failing record when they come before the failing sink in turn's order, and the
// records before it otherwise.
void ChunkedRecordStep::GiveStretch(const ChunkSlot& slot, std::uint32_t first,
                                    std::uint32_t end) {
  const RecordChunk& chunk = slot.Chunk;
  if (byValue_) {
    // Counted down to each row's end instead of dividing the index at every record.
    std::uint64_t untilRowEnd =
        format_.ValuesPerRow - (chunk.FirstRecord + first) % format_.ValuesPerRow;
    std::uint32_t record = first;
    std::size_t failing = 0;  // the place of the sink given a value
    try {
      for (; record < end; ++record) {
        const RecordValues& values = chunk.Values[record];
        const bool rowEnd = --untilRowEnd == 0;
        if (rowEnd) untilRowEnd = format_.ValuesPerRow;
        fieldValue_.SetNumber(values.Field);
        temperature_.SetNumber(values.Temperature);
        const std::string_view fieldAsRead = FieldAsRead(chunk, record);
        for (const ValueReceiver& receiver : fieldValues_) {
          failing = receiver.Position;
          GiveValue(*receiver.Sink, fieldValue_, fieldAsRead, rowEnd);
        }
        const std::string_view temperatureAsRead = TemperatureCharacters(chunk, record);
        for (const ValueReceiver& receiver : temperatureValues_) {
          failing = receiver.Position;
          GiveValue(*receiver.Sink, temperature_, temperatureAsRead, rowEnd);
        }
      }
    } catch (...) {
      for (std::size_t i = 0; i < receivers_.size(); ++i) {
        GiveAtOnce(slot, i, first, i < failing ? record + 1 : record);
      }
      throw;
    }
  }
  for (std::size_t i = 0; i < receivers_.size(); ++i) GiveAtOnce(slot, i, first, end);
  Given(slot, end - 1);
}

// Records `first` to `end` - 1 to the receiver at `position` when it takes records at once, in
// their written form or as numbers.
void ChunkedRecordStep::GiveAtOnce(const ChunkSlot& slot, std::size_t position, std::uint32_t first,
                                   std::uint32_t end) {
  const Receiver& receiver = receivers_[position];
  if (receiver.Written) {
    receiver.Sink->TakeWritten(Stretch(receiver, slot.Chunk, first, end));
  } else if (receiver.Numbers && first < end) {
    auto& owed = owedNumbers_[position];
    if (owed.first == owed.second) owed.first = first;
    owed.second = end;
  }
}

// One record to every sink in turn's order: for the record that makes a sink write.
void ChunkedRecordStep::GiveRecord(const ChunkSlot& slot, std::uint32_t record) {
  const RecordChunk& chunk = slot.Chunk;
  const bool rowEnd = (chunk.FirstRecord + record + 1) % format_.ValuesPerRow == 0;
  for (std::size_t i = 0; i < receivers_.size(); ++i) {
    const Receiver& receiver = receivers_[i];
    if (receiver.Written || receiver.Numbers) {
      GiveAtOnce(slot, i, record, record + 1);
    } else if (receiver.Temperature) {
      temperature_.SetNumber(chunk.Values[record].Temperature);
      GiveValue(*receiver.Sink, temperature_, TemperatureCharacters(chunk, record), rowEnd);
    } else {
      fieldValue_.SetNumber(chunk.Values[record].Field);
      GiveValue(*receiver.Sink, fieldValue_, FieldAsRead(chunk, record), rowEnd);
    }
  }
  Given(slot, record);
}

// The records up to `last` are written: the readers go on after it.
void ChunkedRecordStep::Given(const ChunkSlot& slot, std::uint32_t last) {
  const RecordChunk& chunk = slot.Chunk;
  written_ = chunk.FirstRecord + last + 1;
  source_.Reached(slot.SourceOffset + chunk.SourceEnds[last]);
  if (background_ != nullptr) {
    background_->Reached(slot.BackgroundOffset + chunk.BackgroundEnds[last]);
  }
}

// A corrected field value was read from no characters of its own.
std::string_view ChunkedRecordStep::FieldAsRead(const RecordChunk& chunk,
                                                std::uint32_t record) const {
  return format_.Formula.Corrects() ? std::string_view() : FieldCharacters(chunk, record);
}

WrittenRecords ChunkedRecordStep::Stretch(const Receiver& receiver, const RecordChunk& chunk,
                                          std::uint32_t first, std::uint32_t end) const {
  if (receiver.Temperature) return {chunk.TemperatureText, chunk.TemperatureEnds, first, end};
  return {chunk.FieldText, chunk.FieldEnds, first, end};
}

// The first record from `first` on (before `end`) after which the progress is looked at.
std::uint32_t ChunkedRecordStep::FirstToLookAt(const ChunkSlot& slot, std::uint32_t first,
                                               std::uint32_t end) const {
  if (progress_ == nullptr) return end;
  const std::uint64_t look = progress_->NextLook();
  const std::uint32_t* const ends = slot.Chunk.SourceEnds;
  const std::uint32_t* const found = std::partition_point(
      ends + first, ends + end,
      [&](std::uint32_t recordEnd) { return slot.SourceOffset + recordEnd < look; });
  return static_cast<std::uint32_t>(found - ends);
}

void ChunkedRecordStep::Look(const ChunkSlot& slot, std::uint32_t record) {
  const RecordChunk& chunk = slot.Chunk;
  progress_->AtRecordBoundary(
      slot.SourceOffset + chunk.SourceEnds[record],
      background_ != nullptr ? slot.BackgroundOffset + chunk.BackgroundEnds[record] : 0);
}

}  // namespace

std::uint64_t WriteRecordsInChunks(const ChunkInput& input, const RecordStepOutput& output,
                                   const RecordStepOptions& options) {
  // A chunk begins at a line start; records after a comma are left to the reader.
  ChunkedRecordStep step(input, output);
  if (!step.AtLineStart()) return input.First;
  return step.Run(options);
}

}  // namespace qtx
