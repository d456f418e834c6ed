#pragma once

#include "record_step.h"

namespace qtx {

// The record step of one pass: XCount rows of YCount records (of one record when YCount
// is 0 or 1), each field value corrected and written to the field matrix and each
// temperature written unchanged to the temperature matrix, record by record. The counts
// come from the two axes as the rows and columns are reached. Every sink is begun with
// `shape`. `background` is null unless the run removes a background scan; `progress` is
// looked at after every record and may be null.
//
// With more than one thread and both counts known before the records, the records are
// converted in chunks on several threads (WriteRecordsInChunks) as long as they are plain;
// the files, the sinks and the progress get exactly what reading them in turn gives.
void WriteMatrices(const RecordStepInput& input, const RecordStepOutput& output,
                   const RecordStepOptions& options = {});

}  // namespace qtx
