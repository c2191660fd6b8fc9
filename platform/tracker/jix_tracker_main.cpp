// The tracker program: loads JIX from the given path, prints the tracker
// list, selects a tracker and asks JIX for the head position a number of
// times, each time reading the newest buffer of the shared block as any
// reader would (the buffer the index names).
//
//   JIX-Tracker.exe <JIX library> <tracker id> <writes> [pause in microseconds]
//
// Prints "tracker|<name>|<id>" per list entry, "select|<id>|<0 or 1>", then
// after the writes "last|<counter>|x|y|z|time" for the newest buffer,
// "buffers|<a>|<b>" (whether a camera tracker finds image 0's buffer after
// the list and after Kill, 1 or 0) and "done". Exit code 0 on success, 2 on a usage or loading error.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>

namespace {

// The mangled names of ZQ's static methods.
using ListProc = const char* (*)();
using SelectProc = bool (*)(int);
using VoidProc = void (*)();

template <typename T>
T Find(HMODULE m, const char* name) {
  auto f = reinterpret_cast<T>(GetProcAddress(m, name));
  if (!f) std::fprintf(stderr, "JIX has no %s\n", name);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <JIX library> <tracker id> <writes> [pause us]\n", argv[0]);
    return 2;
  }
  const int id = std::atoi(argv[2]);
  const long writes = std::atol(argv[3]);
  const long pauseUs = argc > 4 ? std::atol(argv[4]) : 0;
  HMODULE jix = LoadLibraryA(argv[1]);
  if (!jix) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 2;
  }
  auto list = Find<ListProc>(jix, "_ZN2ZQ15GetTrackersListEv");
  auto select = Find<SelectProc>(jix, "_ZN2ZQ10SetTrackerEi");
  auto data = Find<VoidProc>(jix, "_ZN2ZQ7GetDataEv");
  auto kill = Find<VoidProc>(jix, "_ZN2ZQ4KillEv");
  if (!list || !select || !data || !kill) return 2;

  const char* l = list();
  using BufferProc = void* (*)(int);
  const auto camBuffer = reinterpret_cast<BufferProc>(GetProcAddress(jix, "JIX_get_cam_buffer"));
  const bool bufferListed = camBuffer && camBuffer(0);
  // Entries: name, NUL, 4 id bytes; an empty name ends the list.
  for (int n = 0; n < 256 && *l; ++n) {
    const std::size_t len = std::strlen(l);
    unsigned char b[4];
    std::memcpy(b, l + len + 1, 4);
    const int32_t entryId = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    std::printf("tracker|%s|%d\n", l, entryId);
    l += len + 5;
  }
  const bool selected = select(id);
  std::printf("select|%d|%d\n", id, selected ? 1 : 0);
  std::fflush(stdout);

  for (long i = 0; i < writes; ++i) {
    data();
    if (pauseUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
  }

  HANDLE h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "JIX-Tracker-Shared-Memory");
  if (h) {
    if (auto* block = static_cast<const unsigned char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 232))) {
      uint32_t index = 2;
      // Another process may have shrunk it under the view: then it is not read.
      if (win::MappedViewBacking(block) >= 232) std::memcpy(&index, block + 224, 4);
      if (index <= 1) {
        const unsigned char* buf = block + 32 + 96 * index;
        double v[4];
        int32_t counter;
        std::memcpy(v, buf, sizeof v);
        std::memcpy(&counter, buf + 88, 4);
        std::printf("last|%d|%.6f|%.6f|%.6f|%.3f\n", counter, v[0], v[1], v[2], v[3]);
      }
      UnmapViewOfFile(block);
    }
    CloseHandle(h);
  }
  kill();
  std::printf("buffers|%d|%d\n", bufferListed ? 1 : 0, camBuffer && camBuffer(0) ? 1 : 0);
  std::printf("done\n");
  std::fflush(stdout);
  FreeLibrary(jix);
  return 0;
}
