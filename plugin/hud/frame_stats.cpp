#include "hud/frame_stats.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>

#include "core/debug_log.h"
#include "hud/draw_text.h"
#include "hud/host_links.h"

namespace hud {

std::vector<FrameTimingEvent> frameEvents;
FrameRecord currentFrameRecord;
FrameRecord frameRing[kFrameRingSize];
int frameRingNext = 0;
int frameRingCount = 0;
std::vector<FrameRecord> worstFrames[3];
bool worstFramesChanged[3] = {false, false, false};
std::string worstFramesText[3];
bool frameStatsRequested = false;
int frameStatsMode = 0;
int lastStatsRequestFrame = -2;
bool frameStatsIdle = true;

namespace {

constexpr double kUnitsPerMs = 5.0;
constexpr double kGraphBase = -180.0;
constexpr double kRulerCell = 850.0 / 36.0;

const char* const kColumnTitles[3] = {"#cfcc#Frame time:\n", "#ccfc#Physics time:\n", "#cccf#Script time:\n"};

int SwapCount() { return hostLinks.swapBufferCount ? hostLinks.swapBufferCount() : 0; }

void ScreenSize(int* w, int* h) {
  *w = 1024;
  *h = 768;
  if (hostLinks.hostScreenSize) hostLinks.hostScreenSize(w, h);
  if (*w <= 0) *w = 1024;
  if (*h <= 0) *h = 768;
}

// Ring records newest first.
template <typename Fn>
void ForEachNewest(Fn&& fn) {
  int slot = frameRingNext - 1;
  for (int j = 0; j < frameRingCount; ++j, --slot) {
    if (slot < 0) slot = frameRingCount - 1;
    fn(j, frameRing[slot]);
  }
}

void Quad(double x0, double y0, double x1, double y1) {
  glBegin(GL_QUADS);
  glVertex2d(x0, y0);
  glVertex2d(x1, y0);
  glVertex2d(x1, y1);
  glVertex2d(x0, y1);
  glEnd();
}

void LineStrip(const std::vector<StatsPoint>& points) {
  glBegin(GL_LINE_STRIP);
  for (const StatsPoint& p : points) glVertex2d(p.x, p.y);
  glEnd();
}

}  // namespace

double FrameRecord::Value(int k) const {
  switch (k) {
    case 0: return frameMs;
    case 1: return physicsMs;
    case 2: return scriptMs;
    case 3: return physicsStepsX2;
    case 4: return swapTimeMs;
    default: return 0;
  }
}

void AddFrameEvent(const FrameTimingEvent& event) {
  if (frameEvents.size() >= kMaxFrameEvents) return;
  const FrameTimingEvent copy = event;  // the argument may lie inside the list
  frameEvents.push_back(copy);
}

void ReserveProfileSamples(unsigned n) { frameEvents.reserve(n); }

void InitFrameStats() {
  frameEvents.clear();
  ReserveProfileSamples(1000);
  currentFrameRecord = FrameRecord{};
  std::fill(std::begin(frameRing), std::end(frameRing), FrameRecord{});
  frameRingNext = 0;
  frameRingCount = 0;
  for (int k = 0; k < 3; ++k) {
    worstFrames[k].clear();
    worstFramesChanged[k] = false;
    worstFramesText[k].clear();
  }
  frameStatsRequested = false;
  frameStatsMode = 0;
  lastStatsRequestFrame = -2;
  frameStatsIdle = true;
}

void FreeFrameStats() {
  std::vector<FrameTimingEvent>().swap(frameEvents);
  for (auto& list : worstFrames) std::vector<FrameRecord>().swap(list);
}

void ResetFrameStats() {
  frameRingNext = 0;
  frameRingCount = 0;
  for (int k = 0; k < 3; ++k) {
    worstFrames[k].clear();
    worstFramesChanged[k] = false;
  }
  // Closes piled up while the host had not started the game would become
  // the first frame's time.
  frameEvents.clear();
}

void AccumulateFrameTimes() {
  FrameRecord& r = currentFrameRecord;
  r = FrameRecord{};
  double open[3] = {0, 0, 0};
  bool isOpen[3] = {false, false, false};
  double* values[3] = {&r.frameMs, &r.physicsMs, &r.scriptMs};
  int physicsIntervals = 0;
  for (const FrameTimingEvent& e : frameEvents) {
    const int k = e.series;
    if (k < 0 || k > 2) continue;
    if (!e.closes) {
      open[k] = e.timeMs;
      isOpen[k] = true;
      continue;
    }
    if (k == 0) r.swapTimeMs = e.timeMs;
    // A close without its open in this frame has no interval to add.
    if (!isOpen[k]) continue;
    if (k == 1) ++physicsIntervals;
    *values[k] += e.timeMs - open[k];
    isOpen[k] = false;
  }
  r.physicsStepsX2 = 2.0 * physicsIntervals;
  frameEvents.clear();
}

void EndFrameStats() {
  AccumulateFrameTimes();
  frameRing[frameRingNext] = currentFrameRecord;
  frameRingCount = std::min(frameRingCount + 1, kFrameRingSize);
  frameRingNext = (frameRingNext + 1) % kFrameRingSize;
  for (int k = 0; k < 3; ++k) RecordWorstFrame(k);
}

void RecordWorstFrame(int k) {
  if (k < 0 || k > 2) return;
  std::vector<FrameRecord>& list = worstFrames[k];
  const FrameRecord& current = currentFrameRecord;
  const double x = current.Value(k);
  if (static_cast<int>(list.size()) < kWorstFrameCount) {
    list.push_back(current);
  } else if (!(x > list.back().Value(k))) {
    return;
  }
  for (int i = static_cast<int>(list.size()) - 2; i >= 0; --i) {
    if (x > list[i].Value(k)) {
      list[i + 1] = list[i];
      list[i] = current;
    } else {
      list[i + 1] = current;
      break;
    }
  }
  worstFramesChanged[k] = true;
}

void FormatWorstFrames(int k) {
  if (k < 0 || k > 2) return;
  std::string text = kColumnTitles[k];
  for (const FrameRecord& r : worstFrames[k]) {
    char row[1024];
    std::snprintf(row, sizeof row, "%0.1f#r70# %0.1f#r70# %.2f#r70#\n", r.frameMs, r.physicsMs, r.scriptMs);
    text += row;
  }
  worstFramesText[k] = text;
  worstFramesChanged[k] = false;
}

std::vector<StatsPoint> SeriesGraph(int c) {
  std::vector<StatsPoint> points;
  points.reserve(frameRingCount);
  ForEachNewest([&](int j, const FrameRecord& r) {
    points.push_back({1040.0 - 2.0 * (j + 1), kUnitsPerMs * r.Value(c) + kGraphBase});
  });
  return points;
}

std::vector<StatsPoint> FrameIntervalGraph() {
  std::vector<StatsPoint> points;
  double newer = 0;
  ForEachNewest([&](int j, const FrameRecord& r) {
    if (j >= 1) points.push_back({1040.0 - 2.0 * (j + 1), kUnitsPerMs * (newer - r.swapTimeMs) + kGraphBase});
    newer = r.swapTimeMs;
  });
  return points;
}

std::vector<StatsPoint> StatsRulerCells(int f) {
  std::vector<StatsPoint> cells;
  for (int n = 0; n <= 12; ++n) {
    const int a = 3 * n - f;
    const double b = kRulerCell * a;
    const double e = b + kRulerCell;
    if (e <= 0 || b >= 850) continue;
    cells.push_back({std::max(b, 0.0) + 190, std::min(e, 850.0) + 190});
  }
  return cells;
}

void DrawFrameStats() {
  if (!frameStatsRequested) {
    frameStatsIdle = true;
    return;
  }
  const int frame = SwapCount();
  if (lastStatsRequestFrame + 1 != frame) {
    frameStatsMode = frameStatsMode + 1 > 3 ? 0 : frameStatsMode + 1;
  }
  lastStatsRequestFrame = frame;
  if (frameStatsIdle) {
    frameStatsIdle = false;
    for (int k = 0; k < 3; ++k) {
      worstFrames[k].clear();
      worstFramesChanged[k] = false;
    }
  }
  for (int k = 0; k < 3; ++k)
    if (worstFramesChanged[k]) FormatWorstFrames(k);
  frameStatsRequested = false;
  if (frameStatsMode == 0) return;

  int w = 0, h = 0;
  ScreenSize(&w, &h);
  const double height = 1080.0 * h / w;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 1080, 0, height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_LIGHTING);
  glDepthFunc(GL_ALWAYS);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  glTranslatef(0.0f, static_cast<float>(height - 35.0 * w / 1080.0), 0.0f);

  glColor4ub(0, 0, 0, 128);
  Quad(0, 0, 1080, -210);
  glColor4ub(0, 96, 0, 128);
  Quad(40, kGraphBase, 1040, kUnitsPerMs * 11.11 + kGraphBase);
  glColor4ub(96, 96, 0, 128);
  Quad(40, kUnitsPerMs * 11.11 + kGraphBase, 1040, kUnitsPerMs * 16.66 + kGraphBase);

  if (frameStatsMode == 3) {
    glColor4ub(0, 255, 0, 255);
    char text[200];
    std::snprintf(text, sizeof text, "Frame: #+#+%02d#-#-", frame % 60);
    BeginTextBatch();
    DrawDebugText(10, -20, text);
    EndTextBatch();
    glColor4ub(255, 255, 255, 128);
    for (const StatsPoint& cell : StatsRulerCells(frame % 3)) Quad(cell.x, -40, cell.y, -10);
    glColor4ub(0, 255, 0, 255);
    LineStrip(SeriesGraph(3));
    glColor4ub(255, 0, 0, 255);
    LineStrip(FrameIntervalGraph());
  } else {
    // Each column's text in one draw, before its graph as always.
    for (int k = 0; k < 3; ++k) {
      BeginTextBatch();
      DrawDebugText(static_cast<float>(10 + 330 * k), -13, worstFramesText[k].c_str());
      EndTextBatch();
      if (frameStatsMode == 1) LineStrip(SeriesGraph(k));
    }
  }
  FlushText();
}

namespace {
// The statistics exist from load to unload.
struct FrameStatsLifetime {
  FrameStatsLifetime() { InitFrameStats(); }
  ~FrameStatsLifetime() { FreeFrameStats(); }
} g_frameStatsLifetime;
}  // namespace

}  // namespace hud

// ---- frame-time record -------------------------------------------------------

namespace {
hud::FrameTimingEvent g_profileRing[kProfileRingSize];
int64_t g_profileCount = 0;
}  // namespace

void PushProfileSample(const hud::FrameTimingEvent& event) {
  hud::AddFrameEvent(event);
  g_profileRing[g_profileCount % kProfileRingSize] = event;
  ++g_profileCount;
}

int64_t ProfileSampleCount() { return g_profileCount; }

bool ProfileSampleAt(int back, hud::FrameTimingEvent* out) {
  if (back < 0 || back >= kProfileRingSize || back >= g_profileCount || !out) return false;
  *out = g_profileRing[(g_profileCount - 1 - back) % kProfileRingSize];
  return true;
}
