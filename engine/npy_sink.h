#pragma once

#include <memory>
#include <string>

#include "matrix_sink.h"
#include "pending_file.h"
#include "system_file.h"

namespace qtx {

// Writes a matrix also as a NumPy .npy file, format 1.0: a header that names the type
// '<f8' (little-endian doubles), C order and the shape (rows, values per row), then the
// values row by row. A value that is no number (empty, or a text) is NaN, and a zero is
// written without its sign, so that the file holds exactly the doubles the matrix file
// reads back as.
//
// The file is written under a temporary name beside it (PendingFile), made at the first
// Begin and emptied at each, with the shape in its header, as the values arrive through a
// buffer of the sink's own; no matrix is held. Publish, once the run has completed, renames
// it over the file, so that a run that fails or is cancelled (Discard) leaves an earlier
// file as it was and no half file. A failure names the file, not its temporary name:
// "PATH: cannot write: REASON".
//
// A grid whose counts are known only as its records are read (MatrixShape::Unknown) begins
// with a header that has room for any shape (NpyHeaderWithRoom); the sink counts the rows
// and the values of a row as they come, and Close writes the counted shape over it.
class NpySink final : public MatrixSink {
 public:
  explicit NpySink(std::string path);
  ~NpySink() override;
  NpySink(const NpySink&) = delete;
  NpySink& operator=(const NpySink&) = delete;

  const std::string& Path() const { return pending_.Path(); }
  const std::string* WrittenFile() const override { return &pending_.Path(); }

  void Begin(const MatrixShape& shape) override;
  void Value(const FieldValue& value, std::string_view asRead) override;
  void EndRow() override { count_.EndRow(); }
  // Writes out what is buffered and closes the file; nothing when no pass has begun it.
  void Close() override;

  // After the run's last Close, once it has completed: the file written takes its name.
  void Publish();
  // After a run that has not completed: its file is removed.
  void Discard();

 private:
  void Append(const void* bytes, std::size_t size);
  void Flush();
  [[noreturn]] void Fail(const std::string& cause) const;
  // Calls `write`, which uses the temporary file; its failure, which names the temporary
  // file, is told as this file's.
  template <typename Write>
  void OnFile(const Write& write);
  // Closes the file after a failure, whose cause is reported already.
  void CloseQuietly();

  // The header of the shape as far as it is known.
  std::string Header() const;

  PendingFile pending_;
  SystemFile file_;
  GridCount count_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t used_ = 0;
};

// The header of a format 1.0 file of doubles in C order with this shape: the magic string,
// the version, the header's length and the dictionary, padded with blanks and ended by a
// line feed so that the data begin at a multiple of 64 bytes.
std::string NpyHeader(std::uint64_t rows, std::uint64_t columns);
// The same with its dictionary padded with blanks to the length of the largest shape's,
// (2^64 - 1, 2^64 - 1), as numpy's own writer pads a header for an array that grows: every
// such header has the same length, so that one may be written over another.
std::string NpyHeaderWithRoom(std::uint64_t rows, std::uint64_t columns);

}  // namespace qtx
