#pragma once

// What the command-line program needs of the operating system beyond files: its standard
// descriptors, its signals and its terminal. On Windows: no signals but the console's Ctrl-C
// and Ctrl-Break, and its console for a terminal.

#include <cstddef>

namespace qtx::cli {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that the first files
// the program opens cannot become its standard error and receive its messages. Call it
// before anything else opens a file.
void OpenMissingStandardDescriptors();

// A write to a closed pipe or beyond the file-size limit then fails with EPIPE or EFBIG,
// which the run reports, instead of ending the program by a signal.
void IgnoreWriteSignals();

// From here on the first SIGINT only sets a flag that InterruptRequested reads; the next one
// ends the program at once, as SIGINT does by default. A SIGINT that the program was
// started ignoring (as a background job of a shell without job control) stays ignored. On
// Windows the same holds for Ctrl-C and Ctrl-Break at the console.
void CatchInterrupt();
bool InterruptRequested();

bool StandardErrorIsTerminal();
// The width of standard error's terminal in columns; 80 when it cannot be told.
std::size_t TerminalColumns();

// Readies the memory allocator for scans converted on several threads at once; call it
// before they start.
void PrepareMemoryForScansSideBySide();

// How many scans can be converted at once within the process's limit of open files, each
// run holding at most `filesPerScan` of them; at least 1.
unsigned ScansWithinTheDescriptorLimit(unsigned filesPerScan);

}  // namespace qtx::cli
