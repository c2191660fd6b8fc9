// The tracker shared-memory block: the newest head position published for
// other processes (the tracker program and whoever reads its block), written
// after every sample push and on each ZQ::GetData.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/player_position.h"

// One position buffer of the block.
struct SharedPositionBuffer {
  double point1[3];
  double time1;  // ring-clock milliseconds
  double point2[3];
  double time2;
  double axis[3];  // unit eye axis
  int32_t counter;
  uint32_t unused92;
};
static_assert(sizeof(SharedPositionBuffer) == 96);
static_assert(offsetof(SharedPositionBuffer, time1) == 24);
static_assert(offsetof(SharedPositionBuffer, point2) == 32);
static_assert(offsetof(SharedPositionBuffer, time2) == 56);
static_assert(offsetof(SharedPositionBuffer, axis) == 64);
static_assert(offsetof(SharedPositionBuffer, counter) == 88);

// The 232-byte block, little-endian, no pointers.
struct TrackerSharedBlock {
  int64_t counterStart;  // performance counter at the ring clock's start
  double msPerTick;
  double widthMm;  // the host view's physical size
  double heightMm;
  SharedPositionBuffer buffer[2];
  uint32_t index;  // buffer written last; 1 in a new block
  // Writes begun so far. Readers that know it can tell a buffer rewritten
  // under them; readers that don't ignore it.
  uint32_t writeSequence;
};
static_assert(sizeof(TrackerSharedBlock) == 232);
static_assert(offsetof(TrackerSharedBlock, msPerTick) == 8);
static_assert(offsetof(TrackerSharedBlock, widthMm) == 16);
static_assert(offsetof(TrackerSharedBlock, heightMm) == 24);
static_assert(offsetof(TrackerSharedBlock, buffer) == 32);
static_assert(offsetof(TrackerSharedBlock, index) == 224);
static_assert(offsetof(TrackerSharedBlock, writeSequence) == 228);

namespace tracking {

constexpr const char* kSharedMemoryName = "JIX-Tracker-Shared-Memory";
constexpr std::size_t kSharedMemorySize = sizeof(TrackerSharedBlock);

// What one write publishes, in table units before reordering and scaling.
struct SharedWrite {
  PlayerPosition point1, point2;
  double time1 = 0.0, time2 = 0.0;
  PlayerPosition axis{1.0, 0.0, 0.0};
  int32_t counter = 0;
  double scale = 1.0;
};

// Where the protocol reads and writes the block's bytes, by offset: the
// block in this process's memory (word-sized atomic accesses), or a mapped
// block through its object's descriptor, which another process may shrink
// under the mapping. False when the bytes are not there.
class BlockAccess {
 public:
  virtual bool Load(std::size_t offset, void* out, std::size_t size) const = 0;
  virtual bool Store(std::size_t offset, const void* data, std::size_t size) const = 0;

 protected:
  ~BlockAccess() = default;
};

// The protocol on a block the caller holds. WriteBlock fills the buffer the
// index does not name (buffer 0 when the index is damaged), axis included,
// and only then names it. Not for two writers at once. False (the write
// left off where the bytes were missing) when `at` fails.
bool WriteBlock(const BlockAccess& at, const SharedWrite& w);
void WriteBlock(TrackerSharedBlock& block, const SharedWrite& w);
// Copies the buffer the index names; false when the index is damaged or a
// write began while copying (the copy may be mixed: read again).
bool ReadBlock(const TrackerSharedBlock& block, SharedPositionBuffer& out);
// ReadBlock until a clean copy, at most `attempts` times.
bool ReadNewest(const TrackerSharedBlock& block, SharedPositionBuffer& out, int attempts = 1000);

// Millimetres per pixel from the screen diagonal: width and height in mm.
void PhysicalSizeMm(double widthPx, double heightPx, double diagonalIn, double& widthMm, double& heightMm);
// The block scale from the three-point set-up: x0 is the table x of screen
// point 0; the scale stays `current` when |2 x0| <= 1.
double BlockScale(double widthMm, double x0, double current);

// What the writer reads from the rest of JIX. JIX sets the source; the
// tracking code alone uses the player-position inputs.
struct SharedMemoryInputs {
  int32_t trackingMode = kTrackingHostCamera;
  int32_t activeTrackerId = -1;
  PlayerPosition staticCam;
  double viewWidthPx = 0.0, viewHeightPx = 0.0;  // after rotation
  double screenDiagonalIn = 0.0;
  PlayerPosition screenPoint0;  // of the board record, tracker coordinates
  PlayerPosition eyeAxis{1.0, 0.0, 0.0};
};
struct SharedMemorySource {
  SharedMemoryInputs (*inputs)() = nullptr;
  // The position of a write in modes below 5; `counter` is the writer's own
  // frame number. Null: the player position with that frame number.
  PlayerPosition (*position)(const SharedMemoryInputs& in, int32_t counter) = nullptr;
  // A tracker plug-in's position hook (ids 138 and 142).
  void (*pluginHook)() = nullptr;
};
void SetSharedMemorySource(const SharedMemorySource& source);
// The position a write takes without running any filter: the fresh tracked
// position (WiiMote and tracker modes) or the static camera.
PlayerPosition HostSharedMemoryPosition(const SharedMemoryInputs& in);

// Creates or opens the block and fills its header; false when it cannot.
// A block found shorter than its size gets one try to grow, as in a write.
// A block that cannot be had whole is given up after that try (reported
// once): later calls return false at once until it is unmapped or renamed.
bool MapSharedMemory();
// Publishes one position (see the .cpp); a write that finds another in
// progress returns at once. It writes through the block's descriptor, so a
// block another process shrinks, before or during the write, costs no fault:
// it is grown back once (header again), else given up as above.
void WriteSharedMemory();
// Unmaps the block and closes the mapping; the next write tries again.
void UnmapSharedMemory();
// Where giving up the block is reported (the debug log unless replaced).
extern void (*SharedMemoryMessage)(const char* text);
// The mapped block, null when none.
TrackerSharedBlock* MappedBlock();
double SharedBlockScale();
// The name the block is created under (tests give their own).
void SetSharedMemoryName(const char* name);

// The tracker list the tracker program chooses from: entries of a
// NUL-terminated name and, right after it, the id as 4 unaligned
// little-endian bytes; an empty name and one more zero byte end it.
constexpr std::size_t kTrackerListSize = 2048;
constexpr int32_t kWiiMoteCamId = 0x8001;
constexpr int32_t kTovrinId = 0x8002;
struct TrackerListEntry {
  int32_t id = -1;
  std::string titleLine;  // listed from the character after its last '#'
  bool hasUpdateVP = false;
};
// Lists the tracker plug-ins (ids up to 0x3FFF) without JIX_updateVP, in the
// given order, then "WiiMote Cam" and "Tovrin". A plug-in entry that would
// not fit is left out whole, so the list always ends well-formed with both
// built-in trackers. Returns the bytes used; `listed` receives the ids.
std::size_t BuildTrackerList(const std::vector<TrackerListEntry>& plugins, char (&out)[kTrackerListSize],
                             std::vector<int32_t>* listed = nullptr);
// The name a title line is listed under.
std::string TrackerListName(const std::string& titleLine);

}  // namespace tracking
