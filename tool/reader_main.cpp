// meshwright-reader: reads one model file for Meshwright, in a process of
// its own, and writes what it read as a transfer archive.
//
//   meshwright-reader --memory-mb N [--seconds S] model FILE OUT [--optimize]
//   meshwright-reader --memory-mb N [--seconds S] animations FILE SKELETON OUT
//
// Whoever starts it, it bounds itself first: its memory and each file it
// writes to N MB, its CPU time to S seconds (60 when not given), its stack.
// The model reads only files in its own folder.
//
// Exit codes: 0 the transfer is in OUT; 2 refused, OUT holds the reason;
// 3 out of memory; 4 a memory error a sanitizer build found; 5 a file it
// wrote passed the file size limit.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

using meshwright::kReaderFileTooLarge;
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

// 0 when written, else the error.
int WriteFile(const char* path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return errno;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  const int err = errno;
  if (std::fclose(f) != 0) return errno;
  return ok ? 0 : err;
}

int Refuse(const char* out, const std::string& why) {
  // The reason is not written past the limit either.
  return WriteFile(out, why.data(), why.size()) == EFBIG ? kReaderFileTooLarge : kReaderRefused;
}

int WriteResult(const char* out, const std::vector<uint8_t>& transfer) {
  const int err = WriteFile(out, transfer.data(), transfer.size());
  if (err == EFBIG) return kReaderFileTooLarge;
  return err == 0 ? 0 : Refuse(out, std::string("the result cannot be written (") + std::strerror(err) + ")");
}

int Usage() {
  std::fprintf(stderr,
               "usage: meshwright-reader --memory-mb N [--seconds S] model FILE OUT [--optimize]\n"
               "       meshwright-reader --memory-mb N [--seconds S] animations FILE SKELETON OUT\n");
  return 64;
}

// A whole number from 1 to `max`, else 0.
unsigned long Count(const std::string& text, unsigned long max) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
  return n <= max ? n : 0;
}

// A limit lowered to `soft` (and its ceiling to `hard`), never raised: one
// set lower by whoever started the reader holds.
void Lower(int resource, rlim_t soft, rlim_t hard) {
  rlimit now{};
  if (getrlimit(resource, &now) != 0) return;
  const rlimit lowered{std::min(now.rlim_cur, soft), std::min(now.rlim_max, hard)};
  setrlimit(resource, &lowered);
}

constexpr rlim_t kStackBytes = rlim_t(16) << 20;

// The reader's bounds on itself. The address space bounds its memory, except
// in a sanitizer build, whose shadow memory would pass it at start: there
// the runtime's own bound on its heap stands in, set by starting the reader
// again with it (the runtime reads its options at start only). True when
// the bounds hold; false when the reader could not be started again.
bool BoundSelf(char** argv, uint64_t memoryBytes, unsigned long seconds) {
  Lower(RLIMIT_CPU, rlim_t(seconds), rlim_t(seconds) + 1);
  Lower(RLIMIT_FSIZE, rlim_t(memoryBytes), rlim_t(memoryBytes));
  Lower(RLIMIT_CORE, 0, 0);
  Lower(RLIMIT_STACK, kStackBytes, kStackBytes);
#ifdef MESHWRIGHT_SANITIZED
  const std::string mb = std::to_string(memoryBytes >> 20);
  const std::string bound = "hard_rss_limit_mb=" + mb + ":max_allocation_size_mb=" + mb + ":allocator_may_return_null=0";
  const char* have = std::getenv("ASAN_OPTIONS");
  const std::string options = have ? have : "";
  if (options.size() >= bound.size() && options.compare(options.size() - bound.size(), bound.size(), bound) == 0)
    return true;
  setenv("ASAN_OPTIONS", (options.empty() ? bound : options + ":" + bound).c_str(), 1);
  execv("/proc/self/exe", argv);
  return false;
#else
  (void)argv;
  Lower(RLIMIT_AS, rlim_t(memoryBytes), rlim_t(memoryBytes));
  return true;
#endif
}

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2 || args[0] != "--memory-mb") return Usage();
  const unsigned long memoryMb = Count(args[1], 1ul << 20);
  if (memoryMb == 0) return Usage();
  args.erase(args.begin(), args.begin() + 2);
  unsigned long seconds = 60;
  if (args.size() >= 2 && args[0] == "--seconds") {
    if ((seconds = Count(args[1], 1ul << 20)) == 0) return Usage();
    args.erase(args.begin(), args.begin() + 2);
  }
  const bool model =
      args.size() >= 3 && args[0] == "model" && (args.size() == 3 || (args.size() == 4 && args[3] == "--optimize"));
  const bool animations = args.size() == 4 && args[0] == "animations";
  if (!model && !animations) return Usage();
#ifdef MESHWRIGHT_SANITIZED
  g_memoryMb = memoryMb;
#endif
  if (!BoundSelf(argv, uint64_t(memoryMb) << 20, seconds)) {
    std::fprintf(stderr, "meshwright-reader: cannot bound its memory (%s)\n", std::strerror(errno));
    return 126;
  }
  // Paths are made whole and the folder of the model becomes the current
  // one: names a model gives are tried there, never in the folder the
  // reader happened to start in.
  namespace fs = std::filesystem;
  std::error_code ec;
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] != "--optimize") args[i] = fs::absolute(args[i], ec).string();
  if (chdir(fs::path(args[1]).parent_path().c_str()) != 0) {
    // Assimp reports the missing file itself.
  }
  RE::Import::ImportedModel imported;
  std::vector<uint8_t> transfer;
  if (model) {
    const char* out = args[2].c_str();
    if (!imported.Load(args[1].c_str(), nullptr, nullptr, args.size() == 4)) return Refuse(out, imported.GetError());
    if (!imported.SaveTransfer(transfer)) return Refuse(out, imported.GetError());
    return WriteResult(out, transfer);
  }
  const char* out = args[3].c_str();
  Tools::AlignedMemory skeleton;
  if (!Tools::LoadFileToMemory(skeleton, args[2].c_str()) || !imported.UseSkeleton(skeleton.data(), skeleton.size()))
    return Refuse(out, "the current model's skeleton was not handed over whole");
  if (!imported.LoadAnimation(args[1].c_str(), nullptr) && !imported.GetError().empty())
    return Refuse(out, imported.GetError());
  if (!imported.SaveTransfer(transfer)) return Refuse(out, imported.GetError());
  return WriteResult(out, transfer);
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file size limit, or into a closed pipe, fails and is
  // told; it does not end the reader.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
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
