// A second process writing the tracker block as fast as it can: opens the
// named block, publishes the pattern of counters 1, 2, 3... for the given
// milliseconds, then the last counter, holds it a moment and exits.
//   shm_writer <name> <milliseconds>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "shm_pattern.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 232, argv[1]);
  if (!h) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  auto* block = static_cast<TrackerSharedBlock*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 232));
  if (!block) return 1;
  block->index = 1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(argv[2]));
  int32_t k = 1;
  while (std::chrono::steady_clock::now() < end && k < shm_pattern::kLastCounter - 1)
    for (int i = 0; i < 64; ++i) tracking::WriteBlock(*block, shm_pattern::Pattern(k++));
  tracking::WriteBlock(*block, shm_pattern::Pattern(shm_pattern::kLastCounter));
  std::printf("writes %d\n", k);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  UnmapViewOfFile(block);
  CloseHandle(h);
  return 0;
}
