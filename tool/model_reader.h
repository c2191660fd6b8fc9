// The model reader: model files are read by a process of their own
// (meshwright-reader, beside the program), which no file can take the tool
// down with. It bounds its own memory, CPU time, stack and output files,
// reads only files in the model's folder, and hands back what it read as a
// transfer archive (the rendering library's package with what a package
// does not keep), which the tool reads with the package's own bounded
// readers. A reader that crashes, runs out of its memory or time, or is
// cancelled is a file refused with its reason. Each read has a folder of
// its own in the temporary folder, named after the tool's process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace meshwright {

struct ReaderLimits {
  uint64_t memoryBytes = uint64_t(2) << 30;  // address space (heap in sanitizer builds), each file written
  int seconds = 60;                          // wall clock and CPU time
};

// The reader's exit codes beyond 0 (its transfer written).
enum ReaderExit : int {
  kReaderRefused = 2,      // the output holds the reason, in words
  kReaderOutOfMemory = 3,  // an allocation failed or passed the bound
  kReaderMemoryError = 4,  // a sanitizer build found a memory error
  kReaderFileTooLarge = 5, // a file it wrote passed the file size limit
};

struct ReaderRequest {
  std::string mode;                  // "model" or "animations"
  std::string file;                  // the model file
  bool optimize = false;             // "model": reorder triangles for the vertex cache
  std::vector<uint8_t> skeleton;     // "animations": the current model's skeleton
};

struct ReaderResult {
  bool ok = false;                   // `transfer` holds what was read
  bool cancelled = false;
  std::string error;                 // why not, for the user ("" when cancelled)
  std::vector<uint8_t> transfer;
};

// The reader program: `program` when not empty, else meshwright-reader
// beside the running program.
std::string ReaderProgram(const std::string& program = {});

// Runs the reader and waits for it, calling `keepWaiting` (when set) every
// few milliseconds meanwhile: false from it cancels the read (the reader is
// killed).
ReaderResult RunReader(const ReaderRequest& request, const ReaderLimits& limits, const std::string& program,
                       const std::function<bool()>& keepWaiting);

// "2 GB", or "768 MB" for a size that is not whole gigabytes, or "50 KB"
// below a megabyte.
std::string SizeInWords(uint64_t bytes);

// Removes the folders of reads whose tool has gone (killed while it read):
// only those named after a process that no longer runs, so the reads of
// other running tools keep theirs. How many were removed.
int RemoveStaleReadFolders();

}  // namespace meshwright
