#include "tracking/shared_memory.h"

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/debug_log.h"
#include "tracking/filters.h"
#include "tracking/player.h"
#include "tracking/samples.h"
#include "tracking/stereo_calibration.h"
#include "win/mapped_view_io.h"

namespace tracking {

namespace {

// The block is shared with other processes: every field goes through
// word-sized atomic accesses so that a reader racing a write sees whole
// words, never a torn double.
constexpr std::size_t kBufferWords = sizeof(SharedPositionBuffer) / sizeof(uint64_t);
static_assert(sizeof(SharedPositionBuffer) % sizeof(uint64_t) == 0);

void LoadBuffer(const SharedPositionBuffer& from, SharedPositionBuffer& to) {
  uint64_t words[kBufferWords];
  auto* src = const_cast<uint64_t*>(reinterpret_cast<const uint64_t*>(&from));
  for (std::size_t i = 0; i < kBufferWords; ++i) words[i] = std::atomic_ref<uint64_t>(src[i]).load(std::memory_order_relaxed);
  std::memcpy(&to, words, sizeof words);
}

std::atomic_ref<uint32_t> Word(const uint32_t& w) { return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(w)); }

// A block in this process's memory: 4-byte fields as one word, the rest as
// 8-byte words; stores release, loads acquire.
class MemoryAccess final : public BlockAccess {
 public:
  explicit MemoryAccess(TrackerSharedBlock& block) : bytes_(reinterpret_cast<unsigned char*>(&block)) {}
  bool Load(std::size_t offset, void* out, std::size_t size) const override {
    if (size == 4) {
      const uint32_t v = Word(*reinterpret_cast<uint32_t*>(bytes_ + offset)).load(std::memory_order_acquire);
      std::memcpy(out, &v, 4);
      return true;
    }
    for (std::size_t i = 0; i < size; i += 8) {
      const uint64_t v =
          std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(bytes_ + offset + i)).load(std::memory_order_acquire);
      std::memcpy(static_cast<unsigned char*>(out) + i, &v, 8);
    }
    return true;
  }
  bool Store(std::size_t offset, const void* data, std::size_t size) const override {
    if (size == 4) {
      uint32_t v;
      std::memcpy(&v, data, 4);
      Word(*reinterpret_cast<uint32_t*>(bytes_ + offset)).store(v, std::memory_order_release);
      return true;
    }
    for (std::size_t i = 0; i < size; i += 8) {
      uint64_t v;
      std::memcpy(&v, static_cast<const unsigned char*>(data) + i, 8);
      std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(bytes_ + offset + i)).store(v, std::memory_order_release);
    }
    return true;
  }

 private:
  unsigned char* bytes_;
};

// The mapped block through its object's descriptor: a shrunk object answers
// false instead of faulting on a page past its end.
class MappedAccess final : public BlockAccess {
 public:
  explicit MappedAccess(const TrackerSharedBlock* block) : block_(block) {}
  bool Load(std::size_t offset, void* out, std::size_t size) const override {
    return win::ReadMappedView(block_, offset, out, size);
  }
  bool Store(std::size_t offset, const void* data, std::size_t size) const override {
    return win::WriteMappedView(block_, offset, data, size);
  }

 private:
  const TrackerSharedBlock* block_;
};

template <typename T>
bool StoreField(const BlockAccess& at, std::size_t offset, const T& value) {
  return at.Store(offset, &value, sizeof value);
}

// Block coordinates: (s x, -s z, s y).
void Reorder(const PlayerPosition& p, double s, double out[3]) {
  out[0] = s * p.x;
  out[1] = -s * p.z;
  out[2] = s * p.y;
}

struct WriterState {
  std::mutex mapLock;  // mapping and unmapping
  HANDLE mapping = nullptr;
  std::atomic<TrackerSharedBlock*> block{nullptr};
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
  std::atomic<double> scale{1.0};
  int32_t frame = 0;  // the writer's own frame counter (under busy)
  RateFilterState rate;  // the writer's own rate filter (under busy)
  SharedMemorySource source;
  std::string name = kSharedMemoryName;
  // The block could not be had whole once: no further tries (each may wait
  // on the block's maker) until it is unmapped or renamed.
  std::atomic<bool> gaveUp{false};
};
WriterState& W() {
  static WriterState* w = new WriterState;
  return *w;
}

SharedMemoryInputs DefaultInputs() {
  SharedMemoryInputs in;
  in.trackingMode = Inputs.trackingMode;
  in.activeTrackerId = Inputs.activeTrackerId;
  in.staticCam = Inputs.staticCam;
  return in;
}

// Without a source of JIX's the filters belong to whoever runs the frame:
// a write publishes the fresh tracked position or the static camera.
PlayerPosition DefaultPosition(const SharedMemoryInputs& in, int32_t) { return HostSharedMemoryPosition(in); }

}  // namespace

PlayerPosition HostSharedMemoryPosition(const SharedMemoryInputs& in) {
  const double last = LastPushMs.load(std::memory_order_relaxed);
  const PlayerPosition tracked = TrackedPosition.Load();
  if ((in.trackingMode == kTrackingWiiMote || in.trackingMode >= kTrackingFirstPlugin) && last != 0.0 &&
      GetTimeMs() - last <= 1000.0 && tracked.y > 5.0)
    return tracked;
  return in.staticCam;
}

namespace {

void UnmapAtExit() { UnmapSharedMemory(); }

void LogLine(const char* text) { WriteDebugLog((std::string(text) + "\n").c_str()); }

// Says why the block is given up; later writes leave it alone, so this is
// said once.
void GiveUp(WriterState& w, const char* why) {
  w.gaveUp = true;
  SharedMemoryMessage(("Tracker shared memory " + w.name + ": " + why + "; head positions are not published")
                          .c_str());
}

// Another process may have shrunk the block since the last look; a write
// past its end would kill this process. One try to grow it back.
enum class Backing { Whole, Regrown, Short };
Backing CheckBacking(const TrackerSharedBlock* block) {
  if (win::MappedViewBacking(block) >= kSharedMemorySize) return Backing::Whole;
  return win::RegrowMappedView(block) >= kSharedMemorySize ? Backing::Regrown : Backing::Short;
}

// The header: ring clock, the view's physical size, and the scale (a new
// block names buffer 1 as written last). False when the block is short.
bool FillHeader(WriterState& w, const BlockAccess& at);

// Unmaps and closes (mapLock held, no write running).
void DropBlock(WriterState& w) {
  if (TrackerSharedBlock* b = w.block.exchange(nullptr)) UnmapViewOfFile(b);
  if (w.mapping) CloseHandle(w.mapping);
  w.mapping = nullptr;
}

SharedMemoryInputs ReadInputs() {
  const SharedMemorySource& s = W().source;
  return s.inputs ? s.inputs() : DefaultInputs();
}

}  // namespace

bool WriteBlock(const BlockAccess& at, const SharedWrite& w) {
  // Announce the write before touching any buffer: a reader copying the
  // buffer about to be rewritten sees the sequence move and reads again.
  uint32_t seq = 0, index = 0;
  if (!at.Load(offsetof(TrackerSharedBlock, writeSequence), &seq, 4) ||
      !StoreField(at, offsetof(TrackerSharedBlock, writeSequence), uint32_t(seq + 1)) ||
      !at.Load(offsetof(TrackerSharedBlock, index), &index, 4))
    return false;
  const uint32_t b = index <= 1 ? 1 - index : 0;
  SharedPositionBuffer buf{};
  Reorder(w.point1, w.scale, buf.point1);
  buf.time1 = w.time1;
  Reorder(w.point2, w.scale, buf.point2);
  buf.time2 = w.time2;
  // The axis goes in with everything else, before the index names the buffer.
  const double ax = w.axis.x, ay = w.axis.y, az = w.axis.z;
  const double len = std::sqrt(ax * ax + ay * ay + az * az);
  if (len > 0.0 && std::isfinite(len)) {
    buf.axis[0] = ax / len;
    buf.axis[1] = -az / len;
    buf.axis[2] = ay / len;
  } else {
    buf.axis[0] = 1.0;
  }
  buf.counter = w.counter;
  return at.Store(offsetof(TrackerSharedBlock, buffer) + b * sizeof buf, &buf, sizeof buf) &&
         StoreField(at, offsetof(TrackerSharedBlock, index), b);
}

void WriteBlock(TrackerSharedBlock& block, const SharedWrite& w) { WriteBlock(MemoryAccess(block), w); }

bool ReadBlock(const TrackerSharedBlock& block, SharedPositionBuffer& out) {
  const uint32_t before = Word(block.writeSequence).load(std::memory_order_acquire);
  const uint32_t index = Word(block.index).load(std::memory_order_acquire);
  if (index > 1) return false;
  LoadBuffer(block.buffer[index], out);
  std::atomic_thread_fence(std::memory_order_acquire);
  return Word(block.writeSequence).load(std::memory_order_relaxed) == before;
}

bool ReadNewest(const TrackerSharedBlock& block, SharedPositionBuffer& out, int attempts) {
  for (int i = 0; i < attempts; ++i)
    if (ReadBlock(block, out)) return true;
  return false;
}

void PhysicalSizeMm(double widthPx, double heightPx, double diagonalIn, double& widthMm, double& heightMm) {
  const double d = std::sqrt(widthPx * widthPx + heightPx * heightPx);
  const double k = d > 0.0 ? diagonalIn * 25.4 / d : 0.0;
  widthMm = k * widthPx;
  heightMm = k * heightPx;
}

double BlockScale(double widthMm, double x0, double current) {
  const double d = std::abs(2.0 * x0);
  if (!(d > 1.0) || !std::isfinite(d)) return current;
  return widthMm * 1050.0 / 1080.0 / d;
}

void SetSharedMemorySource(const SharedMemorySource& source) { W().source = source; }

void SetSharedMemoryName(const char* name) {
  std::lock_guard<std::mutex> l(W().mapLock);
  W().name = name ? name : kSharedMemoryName;
  W().gaveUp = false;
}

void (*SharedMemoryMessage)(const char* text) = LogLine;

TrackerSharedBlock* MappedBlock() { return W().block.load(std::memory_order_acquire); }

double SharedBlockScale() { return W().scale.load(std::memory_order_relaxed); }

bool MapSharedMemory() {
  WriterState& w = W();
  std::lock_guard<std::mutex> l(w.mapLock);
  if (w.block.load(std::memory_order_relaxed)) return true;
  if (w.gaveUp.load()) return false;
  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                static_cast<DWORD>(kSharedMemorySize), w.name.c_str());
  if (!h) {
    GiveUp(w, "it cannot be made or opened (another process holds it without a size, or too small)");
    return false;
  }
  auto* block = static_cast<TrackerSharedBlock*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, kSharedMemorySize));
  // Found shorter than it is (another process made it smaller): the one try
  // to grow it back a write gets.
  if (!block && win::GrowMapping(h, kSharedMemorySize) >= kSharedMemorySize)
    block = static_cast<TrackerSharedBlock*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, kSharedMemorySize));
  if (!block) {
    CloseHandle(h);
    GiveUp(w, "it cannot be mapped whole (another process made it smaller) and it cannot be grown");
    return false;
  }
  w.mapping = h;
  // The name goes with the last handle of the process that created it.
  static const bool kUnmapAtExit = (std::atexit(UnmapAtExit), true);
  (void)kUnmapAtExit;
  if (CheckBacking(block) == Backing::Short || !FillHeader(w, MappedAccess(block))) {
    UnmapViewOfFile(block);
    CloseHandle(h);
    w.mapping = nullptr;
    GiveUp(w, "shorter than its 232 bytes and it cannot be grown");
    return false;
  }
  w.block.store(block, std::memory_order_release);
  return true;
}

namespace {
bool FillHeader(WriterState& w, const BlockAccess& at) {
  const SharedMemoryInputs in = ReadInputs();
  double widthMm = 0.0, heightMm = 0.0;
  PhysicalSizeMm(in.viewWidthPx, in.viewHeightPx, in.screenDiagonalIn, widthMm, heightMm);
  int64_t start = 0;
  double msPerTick = 0.0;
  RingClockOrigin(start, msPerTick);
  PlayerPosition p0;
  StereoCalibration::TransformToTable(in.screenPoint0, p0);
  w.scale.store(BlockScale(widthMm, p0.x, w.scale.load(std::memory_order_relaxed)), std::memory_order_relaxed);
  return StoreField(at, offsetof(TrackerSharedBlock, index), uint32_t(1)) &&
         StoreField(at, offsetof(TrackerSharedBlock, counterStart), start) &&
         StoreField(at, offsetof(TrackerSharedBlock, msPerTick), msPerTick) &&
         StoreField(at, offsetof(TrackerSharedBlock, widthMm), widthMm) &&
         StoreField(at, offsetof(TrackerSharedBlock, heightMm), heightMm);
}
}  // namespace

void UnmapSharedMemory() {
  WriterState& w = W();
  // Wait out a write in progress; later writes map again.
  while (w.busy.test_and_set(std::memory_order_acquire)) {
  }
  {
    std::lock_guard<std::mutex> l(w.mapLock);
    DropBlock(w);
    w.gaveUp = false;
  }
  w.busy.clear(std::memory_order_release);
}

void WriteSharedMemory() {
  WriterState& w = W();
  // The tracking code alone (without JIX's source) publishes nothing.
  if (!w.source.inputs) return;
  if (!MappedBlock()) MapSharedMemory();
  // One writer at a time: a write that finds another in progress is dropped.
  if (w.busy.test_and_set(std::memory_order_acquire)) return;
  TrackerSharedBlock* block = MappedBlock();
  if (!block) {
    w.busy.clear(std::memory_order_release);
    return;
  }
  const MappedAccess at(block);
  // Another process may have shrunk the block since the last look. Grown
  // back (empty): the header again before the position. False: given up.
  auto keep = [&](Backing b) {
    if (b == Backing::Whole) return true;
    std::lock_guard<std::mutex> l(w.mapLock);
    if (b == Backing::Regrown && FillHeader(w, at)) return true;
    DropBlock(w);
    GiveUp(w, "another process made it smaller and it cannot be grown back");
    return false;
  };
  if (!keep(CheckBacking(block))) {
    w.busy.clear(std::memory_order_release);
    return;
  }
  const SharedMemoryInputs in = ReadInputs();
  SharedWrite out;
  out.scale = w.scale.load(std::memory_order_relaxed);
  PlayerPosition input = in.staticCam;
  if (in.trackingMode >= kTrackingFirstPlugin) {
    if ((in.activeTrackerId == 138 || in.activeTrackerId == 142) && w.source.pluginHook) {
      w.source.pluginHook();
      input = ReadInputs().staticCam;
    }
    // The writer's own rate filter: the host's frame runs the other.
    FilterParams params = FilterConfig;
    RateFilter(w.rate, params, input);
    out.point1 = w.rate.start;
    out.time1 = w.rate.startTime;
    out.point2 = w.rate.target;
    out.time2 = w.rate.targetTime;
    out.counter = GetSmoothCount();
  } else {
    double heightMm = 0.0;
    if (in.trackingMode == kTrackingTovrin && at.Load(offsetof(TrackerSharedBlock, heightMm), &heightMm, 8))
      out.scale = heightMm / 1071.0;
    const int32_t counter = w.frame++;
    const PlayerPosition p = w.source.position ? w.source.position(in, counter) : DefaultPosition(in, counter);
    out.point1 = out.point2 = p;
    out.time1 = out.time2 = RingClockMs();
    out.counter = w.frame;
  }
  out.axis = in.eyeAxis;
  // Shrunk between the look and the write: the write stops where the bytes
  // are missing, and the block gets the same one try to grow (its header
  // lost either way).
  if (!WriteBlock(at, out)) {
    const Backing b = CheckBacking(block);
    if (keep(b == Backing::Whole ? Backing::Regrown : b) && !WriteBlock(at, out)) {
      std::lock_guard<std::mutex> l(w.mapLock);
      DropBlock(w);
      GiveUp(w, "another process keeps making it smaller");
    }
  }
  w.busy.clear(std::memory_order_release);
}

std::string TrackerListName(const std::string& titleLine) {
  const std::size_t hash = titleLine.find_last_of('#');
  return hash == std::string::npos ? titleLine : titleLine.substr(hash + 1);
}

std::size_t BuildTrackerList(const std::vector<TrackerListEntry>& plugins, char (&out)[kTrackerListSize],
                             std::vector<int32_t>* listed) {
  std::memset(out, 0, sizeof out);
  std::size_t at = 0;
  auto put = [&](const std::string& name, int32_t id, std::size_t keep) {
    // name, its NUL, 4 id bytes; `keep` bytes stay free behind it.
    const std::size_t need = name.size() + 1 + 4;
    if (at + need + keep > sizeof out) return;
    std::memcpy(out + at, name.data(), name.size());
    out[at + name.size()] = '\0';
    const uint32_t le = static_cast<uint32_t>(id);
    const unsigned char bytes[4] = {static_cast<unsigned char>(le), static_cast<unsigned char>(le >> 8),
                                    static_cast<unsigned char>(le >> 16), static_cast<unsigned char>(le >> 24)};
    std::memcpy(out + at + name.size() + 1, bytes, 4);
    at += need;
    if (listed) listed->push_back(id);
  };
  static const std::string kWii = "WiiMote Cam", kTovrin = "Tovrin";
  const std::size_t builtIn = (kWii.size() + 5) + (kTovrin.size() + 5) + 2;
  if (listed) listed->clear();
  for (const TrackerListEntry& p : plugins) {
    if (p.id < 0 || p.id > 0x3FFF || p.hasUpdateVP) continue;
    const std::string name = TrackerListName(p.titleLine);
    // An empty name would end the list early.
    if (name.empty()) continue;
    put(name, p.id, builtIn);
  }
  put(kWii, kWiiMoteCamId, kTovrin.size() + 5 + 2);
  put(kTovrin, kTovrinId, 2);
  out[at] = '\0';
  out[at + 1] = '\0';
  return at + 2;
}

}  // namespace tracking
