// Any 232 bytes as the tracker shared-memory block, in a real POSIX shared
// mapping, read as another process reads it: the newest buffer comes back
// exactly when the index names one, never otherwise. A write over the
// damaged block then names the buffer it filled, and a read returns it.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tracking/shared_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TrackerSharedBlock* block = [] {
    const std::string name = "/jix_fuzz_block_" + std::to_string(getpid());
    const int fd = shm_open(name.c_str(), O_CREAT | O_RDWR | O_EXCL, 0600);
    if (fd < 0 || ftruncate(fd, sizeof(TrackerSharedBlock)) != 0) std::abort();
    void* p = mmap(nullptr, sizeof(TrackerSharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    shm_unlink(name.c_str());
    if (p == MAP_FAILED) std::abort();
    return static_cast<TrackerSharedBlock*>(p);
  }();
  std::memset(block, 0, sizeof *block);
  std::memcpy(block, data, size < sizeof *block ? size : sizeof *block);
  const uint32_t index = block->index;
  SharedPositionBuffer out;
  const bool read = tracking::ReadNewest(*block, out, 3);
  if (read != (index <= 1)) __builtin_trap();
  if (read && std::memcmp(&out, &block->buffer[index], sizeof out) != 0) __builtin_trap();

  tracking::SharedWrite w;
  w.point1 = {1, 2, 3};
  w.point2 = {4, 5, 6};
  w.time1 = 7;
  w.time2 = 8;
  w.counter = 9;
  tracking::WriteBlock(*block, w);
  if (block->index > 1 || (index <= 1 && block->index == index)) __builtin_trap();
  if (!tracking::ReadNewest(*block, out, 3) || out.counter != 9 || out.time2 != 8) __builtin_trap();
  return 0;
}
