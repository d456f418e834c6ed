#pragma once

#include <cstdint>

#include "field_reader.h"
#include "record_chunk.h"
#include "record_step.h"

namespace qtx {

// The record step on several threads: the calling thread reads the record section in chunks
// cut at line ends (and, with a background, the background's lines for the same records),
// hands them to threads that convert them (ConvertChunk), and writes what they give to the
// files and the sinks in order, looking at the progress at every record boundary as reading
// the records in turn would. Memory is the chunks in hand, a few more than the threads.
//
// Takes records from the grid's record First on, up to the format's Records, and stops at the
// first line that is not a plain record, at a line longer than a chunk, or at the end of the
// file; returns the index of the record after the last it wrote, and leaves each reader just
// after that record. Readers not at a line start, or a chunk that cannot begin, leave
// everything to the reader: First.
struct ChunkInput {
  FieldReader& Source;
  FieldReader* Background;  // null without a background scan
  const ChunkFormat& Format;
  std::uint64_t First = 0;
};
std::uint64_t WriteRecordsInChunks(const ChunkInput& input, const RecordStepOutput& output,
                                   const RecordStepOptions& options);

}  // namespace qtx
