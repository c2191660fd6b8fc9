// Font descriptions, measuring and the print queue (no GL here).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "font_internal.h"
#include "rejix/text.h"

namespace ReJIX::RE {

namespace {

constexpr float kNoClip = 1e30f;

void Rgba(uint32_t argb, uint8_t out[4]) {
  out[0] = uint8_t(argb >> 16);
  out[1] = uint8_t(argb >> 8);
  out[2] = uint8_t(argb);
  out[3] = uint8_t(argb >> 24);
}

std::size_t Length(const char* text, int n) {
  if (!text) return 0;
  if (n <= 0) return std::strlen(text);
  const void* end = std::memchr(text, 0, std::size_t(n));
  return end ? std::size_t(static_cast<const char*>(end) - text) : std::size_t(n);
}

struct Pen {
  float x, y;
};

// Lays the text out line by line (a line of `line` units down per "\n",
// back to x 0) and hands `visit` each glyph with the pen where it starts.
// Returns the width of the widest line.
template <typename Visit>
float LayOut(const IFont& font, const char* text, std::size_t len, float scale, float gap,
             float line, Pen& pen, Visit&& visit) {
  float widest = 0, width = 0;
  bool any = false;
  for (std::size_t i = 0; i < len; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      pen.x = 0;
      pen.y -= line;
      widest = std::max(widest, width);
      width = 0;
      any = false;
      continue;
    }
    if (c == '\r') continue;
    const FontGlyph* g = font.Glyph(c);
    if (!g) continue;
    if (any) {
      pen.x += gap;
      width += gap;
    }
    visit(*g, pen);
    pen.x += g->advance * scale;
    width += g->advance * scale;
    any = true;
  }
  return std::max(widest, width);
}

}  // namespace

IFont::IFont() : impl_(std::make_unique<Impl>()) { detail::RegisterFont(this); }

IFont::~IFont() { detail::UnregisterFont(this); }

// "common size=32 line=37 base=30 spread=4 w=512 h=512" then one
// "char id=65 x=.. y=.. w=.. h=.. xoff=.. yoff=.. adv=.." per glyph.
bool IFont::Parse(const char* description) {
  Tools::CText text(description);
  if (!text.isValid()) return false;
  bool have_common = false;
  int glyphs = 0;
  for (int lines = 0; lines < 4096; ++lines) {
    Tools::CText line = text.getLine();
    if (!line.isValid()) break;
    line.trim();
    const std::string kind = line.cutTo(" ").str();
    float v[16] = {};
    bool seen[16] = {};
    static const char* const kKeys[] = {"size", "line", "base", "spread", "w",    "h",   "id",
                                        "x",    "y",    "xoff", "yoff",   "adv"};
    for (int t = 0; t < 32 && !line.empty(); ++t) {
      Tools::CText token = line.ltrim().cutTo(" ");
      const std::string key = token.cutTo("=").str();
      for (int k = 0; k < 12; ++k)
        if (key == kKeys[k]) {
          v[k] = token.toFloat();
          seen[k] = std::isfinite(v[k]);
        }
    }
    if (kind == "common") {
      for (int k = 0; k < 6; ++k)
        if (!seen[k]) return false;
      if (v[0] < 4 || v[0] > 1024 || v[1] <= 0 || v[1] > 4096 || v[3] <= 0 || v[3] > 256 ||
          v[4] < 1 || v[4] > 16384 || v[5] < 1 || v[5] > 16384)
        return false;
      pixel_size_ = v[0], line_ = v[1], base_ = v[2], spread_ = v[3];
      atlas_w_ = int(v[4]), atlas_h_ = int(v[5]);
      have_common = true;
    } else if (kind == "char") {
      if (!have_common) return false;
      for (int k = 4; k < 12; ++k)
        if (k >= 6 && !seen[k]) return false;
      const float id = v[6];
      const int x = int(v[7]), y = int(v[8]), w = int(v[4]), h = int(v[5]);
      if (!seen[4] || !seen[5]) return false;
      // Glyphs outside Latin-1 and rectangles outside the atlas are refused.
      if (id < 0 || id > 255 || x < 0 || y < 0 || w < 0 || h < 0 || x + w > atlas_w_ ||
          y + h > atlas_h_ || std::fabs(v[9]) > 4096 || std::fabs(v[10]) > 4096 ||
          std::fabs(v[11]) > 4096)
        return false;
      FontGlyph& g = impl_->glyphs[std::size_t(id)];
      g = FontGlyph{uint32_t(id), x, y, w, h, v[9], v[10], v[11]};
      impl_->present[std::size_t(id)] = true;
      ++glyphs;
    } else if (!kind.empty()) {
      return false;
    }
  }
  return have_common && glyphs > 0;
}

const FontGlyph* IFont::Glyph(uint32_t code) const {
  if (code > 255) return nullptr;
  if (impl_->present[code]) return &impl_->glyphs[code];
  return impl_->present['?'] ? &impl_->glyphs['?'] : nullptr;
}

float IFont::LineHeight() const { return pixel_size_ > 0 ? line_ * style.size / pixel_size_ : 0; }

float IFont::CalcWidth(const char* text, int n) const {
  const std::size_t len = Length(text, n);
  if (!len || pixel_size_ <= 0) return 0;
  const float s = style.size / pixel_size_;
  Pen pen{0, 0};
  return LayOut(*this, text, len, s, style.spacing * style.size, line_ * s, pen,
                [](const FontGlyph&, const Pen&) {});
}

void IFont::SetCursor(float x, float y, float align) {
  cursor_x_ = x - align;
  cursor_y_ = y;
  line_start_x_ = cursor_x_;
}

void IFont::Clip(float x0, float y0, float x1, float y1) {
  clip_on_ = true;
  clip_[0] = std::min(x0, x1), clip_[1] = std::min(y0, y1);
  clip_[2] = std::max(x0, x1), clip_[3] = std::max(y0, y1);
}

void IFont::NoClip() { clip_on_ = false; }

void IFont::ClearQueue() { impl_->queue.clear(); }

std::size_t IFont::QueuedGlyphs() const { return impl_->queue.size() / 6; }

float IFont::Print(const char* text, int n, bool at_position, float x, float y) {
  const std::size_t len = Length(text, n);
  if (pixel_size_ <= 0 || !std::isfinite(style.size) || !std::isfinite(style.angle)) return 0;
  // The pen runs in the text's own frame, from the anchor; the anchor is
  // where the text turns about.
  const float ax = at_position ? x : line_start_x_;
  const float ay = at_position ? y : cursor_y_;
  Pen pen{at_position ? 0 : cursor_x_ - line_start_x_, at_position ? 0 : cursor_y_ - ay};
  const float s = style.size / pixel_size_;
  const float gap = style.spacing * style.size;
  const float rad = style.angle * 3.14159265358979f / 180.0f;
  const float cs = std::cos(rad), sn = std::sin(rad);
  const float uw = 1.0f / float(atlas_w_), vh = 1.0f / float(atlas_h_);

  FontVertex base{};
  base.edges[0] = style.edges[0], base.edges[1] = style.edges[1];
  base.edges[2] = style.edges[2], base.edges[3] = style.edges[3];
  if (clip_on_) {
    std::memcpy(base.clip, clip_, sizeof clip_);
  } else {
    base.clip[0] = base.clip[1] = -kNoClip;
    base.clip[2] = base.clip[3] = kNoClip;
  }
  FontVertex text_v = base, shadow_v = base;
  Rgba(style.colors[0], text_v.fill);
  Rgba(style.colors[1], text_v.outline);
  Rgba(style.colors[2], shadow_v.fill);
  Rgba(style.colors[2], shadow_v.outline);
  const bool shadow = (style.colors[2] >> 24) != 0;
  const float sx = style.shadowX * style.size, sy = -style.shadowY * style.size;

  std::vector<FontVertex> glyph_quads, shadow_quads;
  auto quad = [&](std::vector<FontVertex>& out, const FontVertex& proto, float l, float t, float r,
                  float b, const FontGlyph& g) {
    const float u0 = g.x * uw, v0 = g.y * vh, u1 = (g.x + g.w) * uw, v1 = (g.y + g.h) * vh;
    const float corner[4][4] = {{l, t, u0, v0}, {r, t, u1, v0}, {r, b, u1, v1}, {l, b, u0, v1}};
    static const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int k : order) {
      FontVertex v = proto;
      v.x = ax + corner[k][0] * cs - corner[k][1] * sn;
      v.y = ay + corner[k][0] * sn + corner[k][1] * cs;
      v.u = corner[k][2];
      v.v = corner[k][3];
      out.push_back(v);
    }
  };

  const float widest = LayOut(*this, text, len, s, gap, line_ * s, pen,
                              [&](const FontGlyph& g, const Pen& at) {
                                if (g.w <= 0 || g.h <= 0) return;
                                const float l = at.x + g.xoff * s, t = at.y - g.yoff * s;
                                const float r = l + g.w * s, b = t - g.h * s;
                                quad(glyph_quads, text_v, l, t, r, b, g);
                                if (shadow)
                                  quad(shadow_quads, shadow_v, l + sx, t + sy, r + sx, b + sy, g);
                              });
  // Shadows first, so that every glyph of this text lies over them.
  auto& q = impl_->queue;
  constexpr std::size_t kMaxQueued = 6 * 200000;  // a runaway caller cannot exhaust memory
  if (q.size() + shadow_quads.size() + glyph_quads.size() <= kMaxQueued) {
    q.insert(q.end(), shadow_quads.begin(), shadow_quads.end());
    q.insert(q.end(), glyph_quads.begin(), glyph_quads.end());
  }
  if (!at_position) {
    cursor_x_ = line_start_x_ + pen.x;
    cursor_y_ = ay + pen.y;
  }
  return widest;
}

void IFont::PrintScrolled(const char* text, int n, float offset, float width) {
  if (!(width > 0) || !std::isfinite(offset)) return;
  const float w = CalcWidth(text, n);
  const float period = w + style.size;
  if (!(period > 0)) return;
  float o = std::fmod(offset, period);
  if (o < 0) o += period;
  const bool had_clip = clip_on_;
  float saved[4];
  std::memcpy(saved, clip_, sizeof saved);
  const float x0 = cursor_x_, x1 = cursor_x_ + width;
  float cx0 = x0, cy0 = -kNoClip, cx1 = x1, cy1 = kNoClip;
  if (had_clip) {
    cx0 = std::max(cx0, saved[0]), cy0 = saved[1];
    cx1 = std::min(cx1, saved[2]), cy1 = saved[3];
  }
  Clip(cx0, cy0, std::max(cx0, cx1), cy1);
  for (float x = x0 - o; x < x1; x += period) Print(text, n, true, x, cursor_y_);
  std::memcpy(clip_, saved, sizeof saved);
  clip_on_ = had_clip;
}

}  // namespace ReJIX::RE
