#pragma once

#include <cstdint>

#include "field_reader.h"
#include "matrix_output.h"
#include "progress_meter.h"
#include "record_chunk.h"

namespace qtx {

// The record step on several threads: the calling thread reads the record section in chunks
// cut at line ends (and, with a background, the background's lines for the same records),
// hands them to threads that convert them (ConvertChunk), and writes what they give to the
// files and the sinks in order, looking at the progress at every record boundary as reading
// the records in turn would. Memory is the chunks in hand, a few more than the threads.
//
// Takes records from the grid's first on, up to `records`, and stops at the first line that
// is not a plain record, at a line longer than a chunk, or at the end of the file; returns
// how many it wrote, and leaves each reader just after the last of them. Readers not at a
// line start, or a chunk that cannot begin, leave everything to the reader: 0.
std::uint64_t WriteRecordsInChunks(FieldReader& source, FieldReader* background,
                                   const ChunkFormat& format, std::uint64_t records,
                                   const MatrixSinks& fieldMatrix,
                                   const MatrixSinks& temperatureMatrix, ProgressMeter* progress,
                                   const RecordStepOptions& options);

}  // namespace qtx
