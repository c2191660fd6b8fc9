// Frame statistics: how long the host took for each game frame, how much of
// it went into physics updates and script code. The last 500 frames and the
// five worst of each measure are kept; the overlay shows them while the host
// draws its own frame-rate line. Host render thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hud {

// One point on the frame-time line: `closes` = 1 ends the interval opened
// by the previous event of the series, 0 opens the next one.
struct FrameTimingEvent {
  double timeMs;
  int series;  // 0 frame, 1 physics, 2 script
  int closes;
};

struct FrameRecord {
  double frameMs = 0;
  double physicsMs = 0;
  double scriptMs = 0;
  double physicsStepsX2 = 0;  // two per physics interval
  double swapTimeMs = 0;      // the last frame close: the start of this frame's swap
  double Value(int k) const;
};

constexpr int kFrameRingSize = 500;
constexpr int kWorstFrameCount = 5;
// Events held while no game frame takes them (before the game draws).
constexpr size_t kMaxFrameEvents = 10000;

extern std::vector<FrameTimingEvent> frameEvents;
extern FrameRecord currentFrameRecord;
extern FrameRecord frameRing[kFrameRingSize];
extern int frameRingNext;
extern int frameRingCount;
extern std::vector<FrameRecord> worstFrames[3];
extern bool worstFramesChanged[3];
extern std::string worstFramesText[3];
extern bool frameStatsRequested;
extern int frameStatsMode;  // 0 nothing, 1 text and graphs, 2 text, 3 counter, ruler, graphs
extern int lastStatsRequestFrame;
extern bool frameStatsIdle;

// Appends an event (a full list drops it).
void AddFrameEvent(const FrameTimingEvent& event);
void ReserveProfileSamples(unsigned n);

void InitFrameStats();
void FreeFrameStats();
// At game start: empty ring, worst lists and pending events.
void ResetFrameStats();
// Once per game frame: the frame's events become one record.
void EndFrameStats();
void AccumulateFrameTimes();
void RecordWorstFrame(int k);
void FormatWorstFrames(int k);
// Once per game frame, after the HUD.
void DrawFrameStats();

// What the overlay draws, as HUD coordinates relative to its origin.
struct StatsPoint {
  double x, y;
};
// Series c (0 frame, 1 physics, 2 script, 3 physics steps) newest first.
std::vector<StatsPoint> SeriesGraph(int c);
// The time between consecutive swaps, newest first (one point fewer).
std::vector<StatsPoint> FrameIntervalGraph();
// The ruler's lit cells for frame phase f: x from, x to.
std::vector<StatsPoint> StatsRulerCells(int f);

}  // namespace hud

// The frame-time record: a ring of the newest events.
inline constexpr int kProfileRingSize = 256;
void PushProfileSample(const hud::FrameTimingEvent& event);
// Events pushed so far (the ring keeps the newest kProfileRingSize).
int64_t ProfileSampleCount();
// The event pushed `back` events ago (0 = newest); false when there is none.
bool ProfileSampleAt(int back, hud::FrameTimingEvent* out);
