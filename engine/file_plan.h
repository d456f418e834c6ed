#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qtx {

// Every file that a run, or a batch of runs, reads and writes, in one list, and the one rule
// over it: a file that is written is no other file of the list. Each file is identified
// once, by what it is rather than how it is named, so that no spelling, hard link or
// symbolic link lets a run write over a file it reads or writes under another name.
enum class FileUse { Read, Written };

struct PlannedFile {
  std::string Path;  // as typed, or as the program made it from what was typed
  FileUse Use = FileUse::Read;
  std::size_t Run = 0;  // which run of a batch the file belongs to
};

// Two entries of a plan that are one file, at least one of them written; Earlier comes
// before Later in the list.
struct FileClash {
  std::size_t Earlier = 0;
  std::size_t Later = 0;
};

// What a path names, compared by FindClash: the file there (its device and file number),
// or, where there is none yet, the place that creating it would take (its folder, as a
// file, and its name there), a dangling symbolic link being followed to the file it would
// create. Two paths with equal keys are, or would become, one file.
std::string FileKeyOf(const std::string& path);

// Which pairs of entries count: any two, as within one run; or only two of different runs,
// as for a batch whose runs each check their own files when they start.
enum class ClashScope { AnyTwo, BetweenRuns };

// The first clash in the list's order: the earliest entry that is one file with an entry
// before it, paired with the earliest such entry; none when the plan is sound.
std::optional<FileClash> FindClash(const std::vector<PlannedFile>& files,
                                   ClashScope scope = ClashScope::AnyTwo);

}  // namespace qtx
