// meshwright-reader: reads one model file for Meshwright, in a process of
// its own that Meshwright starts with bounds on its memory, CPU time and
// stack, and writes what it read as a transfer archive.
//
//   meshwright-reader --memory-mb N model FILE OUT [--optimize]
//   meshwright-reader --memory-mb N animations FILE SKELETON OUT
//
// Exit codes: 0 the transfer is in OUT; 2 refused, OUT holds the reason;
// 3 out of memory; 4 a memory error a sanitizer build found.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "model_reader.h"
#include "rejix/model.h"
#include "rejix/tools.h"

#if defined(__SANITIZE_ADDRESS__)
#define MESHWRIGHT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MESHWRIGHT_SANITIZED 1
#endif
#endif
#ifdef MESHWRIGHT_SANITIZED
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

using meshwright::kReaderMemoryError;
using meshwright::kReaderOutOfMemory;
using meshwright::kReaderRefused;
namespace RE = ReJIX::RE;
namespace Tools = ReJIX::Tools;

// An allocation the address-space bound refused: what the file asked for
// does not fit. Nothing is written: the tool words the reason.
void OutOfMemory() { _exit(kReaderOutOfMemory); }

#ifdef MESHWRIGHT_SANITIZED
// The runtime's report of the error it is about to die of, and the bound.
char g_report[512];
unsigned long g_memoryMb = 0;

void KeepReport(const char* text) {
  std::strncpy(g_report, text ? text : "", sizeof g_report - 1);
}

// Peak resident memory in MB, from /proc (no allocation).
unsigned long PeakMb() {
  char buf[4096];
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  unsigned long kb = 0;
  while (std::fgets(buf, sizeof buf, f))
    if (std::sscanf(buf, "VmHWM: %lu kB", &kb) == 1) break;
  std::fclose(f);
  return kb >> 10;
}

// The runtime dies of the heap bound (its report, or none for the resident
// bound its own thread watches) as of a memory error: the first is this
// reader running out of memory.
void OnDeath() {
  const bool memory = std::strstr(g_report, "out of memory") || std::strstr(g_report, "allocation-size-too-big") ||
                      std::strstr(g_report, "exceeds maximum supported size") ||
                      std::strstr(g_report, "RSS limit") || std::strstr(g_report, "rss limit");
  const bool noReport = g_report[0] == '\0';
  _exit(memory || (noReport && PeakMb() * 10 >= g_memoryMb * 9) ? kReaderOutOfMemory : kReaderMemoryError);
}
#endif

bool WriteFile(const char* path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

int Refuse(const char* out, const std::string& why) {
  WriteFile(out, why.data(), why.size());
  return kReaderRefused;
}

int Usage() {
  std::fprintf(stderr,
               "usage: meshwright-reader --memory-mb N model FILE OUT [--optimize]\n"
               "       meshwright-reader --memory-mb N animations FILE SKELETON OUT\n");
  return 64;
}

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2 || args[0] != "--memory-mb") return Usage();
#ifdef MESHWRIGHT_SANITIZED
  g_memoryMb = std::strtoul(args[1].c_str(), nullptr, 10);
#endif
  args.erase(args.begin(), args.begin() + 2);
  RE::Import::ImportedModel imported;
  std::vector<uint8_t> transfer;
  if (args.size() >= 3 && args[0] == "model" && (args.size() == 3 || (args.size() == 4 && args[3] == "--optimize"))) {
    const char* out = args[2].c_str();
    if (!imported.Load(args[1].c_str(), nullptr, nullptr, args.size() == 4)) return Refuse(out, imported.GetError());
    if (!imported.SaveTransfer(transfer)) return Refuse(out, imported.GetError());
    return WriteFile(out, transfer.data(), transfer.size()) ? 0 : Refuse(out, "the result cannot be written");
  }
  if (args.size() == 4 && args[0] == "animations") {
    const char* out = args[3].c_str();
    Tools::AlignedMemory skeleton;
    if (!Tools::LoadFileToMemory(skeleton, args[2].c_str()) || !imported.UseSkeleton(skeleton.data(), skeleton.size()))
      return Refuse(out, "the current model's skeleton was not handed over whole");
    if (!imported.LoadAnimation(args[1].c_str(), nullptr) && !imported.GetError().empty())
      return Refuse(out, imported.GetError());
    if (!imported.SaveTransfer(transfer)) return Refuse(out, imported.GetError());
    return WriteFile(out, transfer.data(), transfer.size()) ? 0 : Refuse(out, "the result cannot be written");
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(OutOfMemory);
#ifdef MESHWRIGHT_SANITIZED
  __asan_set_error_report_callback(KeepReport);
  __sanitizer_set_death_callback(OnDeath);
#endif
  const int code = Run(argc, argv);
  std::fflush(nullptr);
  // What the reader holds goes with the process: the scene of a large
  // file takes long to take apart.
  _exit(code);
}
