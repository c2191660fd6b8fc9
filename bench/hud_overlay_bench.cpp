// The frame statistics overlay (the worst frames' three columns and their
// graphs, drawn while the host shows its frame-rate line) against the
// host's own frame-rate line, both through the host's glyph lists on Mesa
// with the rasteriser on this thread: the thread's CPU per frame, including
// the driver's finishing of the frame, in rounds taken in turn, median and
// spread. The overlay is measured twice: its glyphs drawn as batches of
// triangles read from the lists, and by calling the lists for every segment
// (the drawing before), and its text alone both ways. Aims: the whole
// overlay (panels, graphs and text, what a user who asks for it pays every
// frame) under 1 ms of CPU a frame, a sixteenth of a 60 Hz frame; and its
// text no dearer per glyph than the host's line; each beaten by more than
// the spreads.
// Usage: bench_hud_overlay [frames per sample, 60]
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_aim.h"
#include "bench_gl.h"
#include "core/debug_log.h"
#include "hud/draw_text.h"
#include "hud/frame_stats.h"
#include "hud/host_links.h"
#include "hud/hud_draw.h"
#include "settings/host_player_settings.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr float kCell = 16, kAdvance = 9;
int g_swaps = 0;

// The host's font as the stand-in host builds it: lists 1..224 for
// characters 32..255, each a textured cell of a 16 x 16 atlas that moves the
// pen on; texture object 1 holds the atlas.
bool BuildHostFont() {
  std::vector<unsigned char> atlas(256 * 256 * 4);
  for (std::size_t i = 0; i < atlas.size(); i += 4) {
    const std::size_t t = i / 4;
    atlas[i] = atlas[i + 1] = atlas[i + 2] = 255;
    atlas[i + 3] = (t * 7 + t / 256 * 3) % 5 < 2 ? 0 : 255;
  }
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, atlas.data());
  const GLuint first = glGenLists(224);
  if (tex != 1 || first != 1) return false;
  const float step = 1.0f / 16;
  for (int c = 32; c < 256; ++c) {
    const int cell = c - 32;
    const float u0 = float(cell % 16) * step, v0 = float(cell / 16) * step;
    glNewList(first + GLuint(cell), GL_COMPILE);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0 + step);
    glVertex2f(0, 0);
    glTexCoord2f(u0 + step, v0 + step);
    glVertex2f(kCell, 0);
    glTexCoord2f(u0 + step, v0);
    glVertex2f(kCell, kCell);
    glTexCoord2f(u0, v0);
    glVertex2f(0, kCell);
    glEnd();
    glTranslatef(kAdvance, 0, 0);
    glEndList();
  }
  return true;
}

// The host's frame-rate line, drawn as the host draws it.
const char kHostLine[] = "Fps:   60.00";
void HostLine() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, 0, kHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 1);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(1, 1, 0.4f, 1);
  glPushMatrix();
  glTranslatef(8, kHeight - 20, 0);
  glListBase(GLuint(1 - 32));
  glCallLists(GLsizei(std::strlen(kHostLine)), GL_UNSIGNED_BYTE, kHostLine);
  glPopMatrix();
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
}

// A game's frames with varied times, so that each column lists five.
void FillStats() {
  hud::frameStatsRequested = true;
  hud::DrawFrameStats();  // the first request starts the lists afresh
  double t = 0;
  for (int f = 0; f < hud::kFrameRingSize; ++f) {
    const double frame = 12 + (f * 37 % 23) * 0.41, physics = 2 + (f * 11 % 17) * 0.13, script = (f * 5 % 13) * 0.07;
    hud::AddFrameEvent({t, 1, 0});
    hud::AddFrameEvent({t + physics, 1, 1});
    hud::AddFrameEvent({t + physics, 2, 0});
    hud::AddFrameEvent({t + physics + script, 2, 1});
    hud::AddFrameEvent({t, 0, 0});
    hud::AddFrameEvent({t + frame, 0, 1});
    hud::EndFrameStats();
    t += frame;
  }
}

// The overlay's three columns of text alone, placed as the overlay places
// them (its panels and graphs left out).
void OverlayText() {
  const double height = 1080.0 * kHeight / kWidth;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 1080, 0, height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0.0f, static_cast<float>(height - 35.0 * kWidth / 1080.0), 0.0f);
  for (int k = 0; k < 3; ++k) {
    hud::BeginTextBatch();
    DrawDebugText(static_cast<float>(10 + 330 * k), -13, hud::worstFramesText[k].c_str());
    hud::EndTextBatch();
  }
}

void Overlay() {
  ++g_swaps;
  hud::frameStatsRequested = true;
  hud::DrawFrameStats();
}

// The thread's CPU per frame over `frames` frames of `draw`, the driver's
// work finished.
template <typename F>
double PerFrameUs(int frames, F&& draw) {
  glFinish();
  const double t0 = bench::ThreadCpuUs();
  for (int i = 0; i < frames; ++i) {
    glClear(GL_COLOR_BUFFER_BIT);
    draw();
    glFinish();
  }
  return (bench::ThreadCpuUs() - t0) / frames;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("LP_NUM_THREADS", "0", 1);  // the rasteriser's work on this thread's clock
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench::Count(60, 2);
  if (!bench::MakeGlContext("bench_hud_overlay", kWidth, kHeight) || !BuildHostFont()) {
    std::fprintf(stderr, "no GL context with the host's font\n");
    return 1;
  }
  HostPlayerSettings.Width = kWidth;
  HostPlayerSettings.Height = kHeight;
  hud::hostLinks.swapBufferCount = [] { return g_swaps; };
  hud::useEngineFont = false;
  SetDebugTextOutput(hud::DebugTextLine, hud::DebugTextColour);
  glViewport(0, 0, kWidth, kHeight);
  FillStats();
  Overlay();  // formats the columns and reads the glyphs
  std::size_t glyphs = 0;
  for (const std::string& column : hud::worstFramesText)
    for (std::size_t i = 0; i < column.size(); ++i)
      if (column[i] == '#') i = column.find('#', i + 2) == std::string::npos ? column.size() : column.find('#', i + 2);
      else if (column[i] != '\n' && column[i] != ' ') ++glyphs;
  const std::size_t hostGlyphs = std::strlen(kHostLine) - 3;  // the blanks draw no ink

  // Each drawn with its glyphs batched or by calling the lists for every
  // segment (the drawing before).
  const auto drawn = [&](void (*draw)(), bool batched) {
    hud::batchListGlyphs = batched;
    const double us = PerFrameUs(frames, draw);
    hud::batchListGlyphs = true;
    return us;
  };
  const auto empty = [&] { return PerFrameUs(frames, [] {}); };
  // Rounds of the six in turn, the order reversed every other round; each
  // is less the empty frame of its round (clearing and finishing).
  const int rounds = bench::Count(15, 1);
  enum { kHost, kText, kTextLists, kOverlay, kOverlayLists, kRows };
  std::vector<double> samples[kRows];
  for (int r = 0; r < rounds; ++r) {
    double us[kRows + 1] = {};
    const auto take = [&](int i) {
      switch (i) {
        case kHost: us[i] = PerFrameUs(frames, HostLine); break;
        case kText: us[i] = drawn(OverlayText, true); break;
        case kTextLists: us[i] = drawn(OverlayText, false); break;
        case kOverlay: us[i] = drawn(Overlay, true); break;
        case kOverlayLists: us[i] = drawn(Overlay, false); break;
        default: us[i] = empty(); break;
      }
    };
    for (int k = 0; k <= kRows; ++k) take(r % 2 == 0 ? k : kRows - k);
    for (int i = 0; i < kRows; ++i) samples[i].push_back(us[i] - us[kRows]);
  }
  bench::Figure f[kRows];
  for (int i = 0; i < kRows; ++i) f[i] = bench::MedianAndSpread(samples[i]);
  std::printf("the frame statistics overlay against the host's frame-rate line (CPU us a frame, %d frames a sample, "
              "median +- spread of %d rounds, the empty frame taken off)\n",
              frames, rounds);
  const struct {
    const char* name;
    std::size_t glyphs;
  } rows[kRows] = {{"host's line", hostGlyphs},
                   {"overlay's text, batched", glyphs},
                   {"overlay's text, lists called (before)", glyphs},
                   {"whole overlay, batched", glyphs},
                   {"whole overlay, lists called (before)", glyphs}};
  for (int i = 0; i < kRows; ++i)
    std::printf("  %-38s %3zu glyphs %9.1f +- %7.1f   %7.2f a glyph\n", rows[i].name, rows[i].glyphs, f[i].value,
                f[i].spread, f[i].value / double(rows[i].glyphs));
  if (f[kText].value > 0 && f[kOverlay].value > 0)
    std::printf("  batched against calling the lists: the text %.1fx, the whole overlay %.1fx less CPU\n",
                f[kTextLists].value / f[kText].value, f[kOverlayLists].value / f[kOverlay].value);
  bench::AimBelow("the whole overlay under 1 ms of CPU a frame", {f[kOverlay].value / 1e3, f[kOverlay].spread / 1e3},
                  1.0);
  // Per glyph, each side at either end of its spread.
  const double textLo = (f[kText].value - f[kText].spread) / double(glyphs),
               textHi = (f[kText].value + f[kText].spread) / double(glyphs);
  const double hostLo = (f[kHost].value - f[kHost].spread) / double(hostGlyphs),
               hostHi = (f[kHost].value + f[kHost].spread) / double(hostGlyphs);
  bench::Tell("the overlay's text costs no more per glyph than the host's line",
              textHi < hostLo   ? bench::Verdict::kMet
              : textLo >= hostHi ? bench::Verdict::kMissed
                                 : bench::Verdict::kCannotTell);
  return 0;
}
