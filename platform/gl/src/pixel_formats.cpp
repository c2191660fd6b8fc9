#include "pixel_formats.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace gl_pf {
namespace {

// The formats, in the order DescribePixelFormat numbers them (from 1).
struct Layout {
  int alpha_bits;
  int depth_bits;
  int stencil_bits;
  bool double_buffered;
  bool stereo;
};
constexpr std::array<Layout, 9> kLayouts{{
    {8, 24, 8, true, false},   // 1: what a 3D program usually asks for
    {8, 24, 8, true, true},    // 2: its quad-buffer stereo twin
    {8, 24, 0, true, false},   // 3
    {8, 24, 0, true, true},    // 4
    {8, 16, 0, true, false},   // 5
    {8, 32, 0, true, false},   // 6
    {0, 24, 8, true, false},   // 7: no destination alpha
    {8, 24, 8, false, false},  // 8: single-buffered
    {8, 0, 0, true, false},    // 9: no depth buffer
}};

PIXELFORMATDESCRIPTOR Build(const Layout& l) {
  PIXELFORMATDESCRIPTOR p{};
  p.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  p.nVersion = 1;
  p.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SUPPORT_COMPOSITION;
  if (l.double_buffered) p.dwFlags |= PFD_DOUBLEBUFFER | PFD_SWAP_EXCHANGE;
  if (l.stereo) p.dwFlags |= PFD_STEREO;
  p.iPixelType = PFD_TYPE_RGBA;
  // Bytes in memory are blue, green, red, alpha.
  p.cRedBits = p.cGreenBits = p.cBlueBits = 8;
  p.cRedShift = 16;
  p.cGreenShift = 8;
  p.cBlueShift = 0;
  p.cAlphaBits = static_cast<BYTE>(l.alpha_bits);
  p.cAlphaShift = l.alpha_bits ? 24 : 0;
  p.cColorBits = static_cast<BYTE>(24 + l.alpha_bits);
  p.cDepthBits = static_cast<BYTE>(l.depth_bits);
  p.cStencilBits = static_cast<BYTE>(l.stencil_bits);
  p.iLayerType = PFD_MAIN_PLANE;
  return p;
}

const std::array<PIXELFORMATDESCRIPTOR, kLayouts.size()>& Table() {
  static const auto table = [] {
    std::array<PIXELFORMATDESCRIPTOR, kLayouts.size()> t{};
    for (size_t i = 0; i < kLayouts.size(); ++i) t[i] = Build(kLayouts[i]);
    return t;
  }();
  return table;
}

// Penalties: a missing feature outweighs any amount of excess.
constexpr long kWrongBuffering = 1'000'000;
constexpr long kWrongStereo = 100'000;
constexpr long kPerMissingBit = 1'000;

// What a request needs, in one shape for both choosing functions. -1 means
// "any" for the booleans and 0 means "none needed" for the sizes.
struct Need {
  int draw_to_window = -1, draw_to_bitmap = -1, support_gdi = -1, support_opengl = -1;
  int double_buffer = -1, stereo = -1;
  int rgba = -1;          // 1 RGBA, 0 colour index
  int full_accel = -1;    // 1 full, 0 none; generic never matches
  int need_palette = -1;
  int color = 0, red = 0, green = 0, blue = 0, alpha = 0;
  int accum = 0, depth = 0, stencil = 0, aux = 0, samples = 0, sample_buffers = 0;
  bool depth_any = false;  // PFD_DEPTH_DONTCARE
};

bool Flag(const PIXELFORMATDESCRIPTOR& p, DWORD f) { return (p.dwFlags & f) != 0; }

bool Is(int want, bool have) { return want < 0 || (want != 0) == have; }

// -1 when the format cannot serve the request, else its distance (0 = exact).
long Score(const PIXELFORMATDESCRIPTOR& p, const Need& n) {
  if (!Is(n.draw_to_window, Flag(p, PFD_DRAW_TO_WINDOW)) ||
      !Is(n.draw_to_bitmap, Flag(p, PFD_DRAW_TO_BITMAP)) ||
      !Is(n.support_gdi, Flag(p, PFD_SUPPORT_GDI)) ||
      !Is(n.support_opengl, Flag(p, PFD_SUPPORT_OPENGL)) ||
      !Is(n.rgba, p.iPixelType == PFD_TYPE_RGBA) || !Is(n.full_accel, true) ||
      !Is(n.need_palette, Flag(p, PFD_NEED_PALETTE)) || n.samples > 0 || n.sample_buffers > 0 ||
      n.aux > 0 || n.accum > 0)
    return -1;
  long score = 0;
  if (!Is(n.double_buffer, Flag(p, PFD_DOUBLEBUFFER))) score += kWrongBuffering;
  if (!Is(n.stereo, Flag(p, PFD_STEREO))) score += kWrongStereo;
  auto at_least = [&](int want, int have, bool excess_counts) {
    if (have < want) score += kPerMissingBit * (want - have);
    else if (excess_counts) score += have - want;
  };
  // More colour than asked costs nothing; more depth or stencil than asked is
  // memory the caller did not want, so the closest size wins.
  at_least(n.color, p.cColorBits, false);
  at_least(n.red, p.cRedBits, false);
  at_least(n.green, p.cGreenBits, false);
  at_least(n.blue, p.cBlueBits, false);
  at_least(n.alpha, p.cAlphaBits, false);
  if (!n.depth_any) at_least(n.depth, p.cDepthBits, true);
  at_least(n.stencil, p.cStencilBits, true);
  return score;
}

// Formats by score, best first, ties in table order.
std::vector<int> Rank(const Need& n, bool strict) {
  std::vector<std::pair<long, int>> ranked;
  for (int i = 1; i <= Count(); ++i) {
    long s = Score(Describe(i), n);
    if (s < 0) continue;
    // The ARB list holds only formats meeting every minimum and exact value.
    if (strict && s >= kPerMissingBit) continue;
    ranked.emplace_back(s, i);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int> out;
  for (const auto& r : ranked) out.push_back(r.second);
  return out;
}

}  // namespace

int Count() { return static_cast<int>(Table().size()); }

bool Valid(int index) { return index >= 1 && index <= Count(); }

const PIXELFORMATDESCRIPTOR& Describe(int index) { return Table()[index - 1]; }

int Choose(const PIXELFORMATDESCRIPTOR& want) {
  Need n;
  // Drawing targets and GDI support asked for are required; ones not asked
  // for do not matter.
  auto required = [&](DWORD f) { return (want.dwFlags & f) ? 1 : -1; };
  n.draw_to_window = required(PFD_DRAW_TO_WINDOW);
  n.draw_to_bitmap = required(PFD_DRAW_TO_BITMAP);
  n.support_gdi = required(PFD_SUPPORT_GDI);
  n.support_opengl = required(PFD_SUPPORT_OPENGL);
  n.double_buffer = (want.dwFlags & PFD_DOUBLEBUFFER_DONTCARE) ? -1
                                                               : (want.dwFlags & PFD_DOUBLEBUFFER ? 1 : 0);
  n.stereo = (want.dwFlags & PFD_STEREO_DONTCARE) ? -1 : (want.dwFlags & PFD_STEREO ? 1 : 0);
  n.rgba = want.iPixelType == PFD_TYPE_RGBA ? 1 : 0;
  n.color = want.cColorBits;
  n.alpha = want.cAlphaBits;
  n.depth = want.cDepthBits;
  n.depth_any = (want.dwFlags & PFD_DEPTH_DONTCARE) != 0;
  n.stencil = want.cStencilBits;
  std::vector<int> ranked = Rank(n, false);
  return ranked.empty() ? 0 : ranked.front();
}

bool ChooseArb(const int* attribs, std::vector<int>* formats) {
  Need n;
  for (const int* a = attribs; a && a[0] != 0; a += 2) {
    const int v = a[1];
    switch (a[0]) {
      case WGL_DRAW_TO_WINDOW_ARB: n.draw_to_window = v != 0; break;
      case WGL_DRAW_TO_BITMAP_ARB: n.draw_to_bitmap = v != 0; break;
      case WGL_SUPPORT_GDI_ARB: n.support_gdi = v != 0; break;
      case WGL_SUPPORT_OPENGL_ARB: n.support_opengl = v != 0; break;
      case WGL_DOUBLE_BUFFER_ARB: n.double_buffer = v != 0; break;
      case WGL_STEREO_ARB: n.stereo = v != 0; break;
      case WGL_NEED_PALETTE_ARB:
      case WGL_NEED_SYSTEM_PALETTE_ARB: n.need_palette = v != 0; break;
      case WGL_PIXEL_TYPE_ARB:
        if (v != WGL_TYPE_RGBA_ARB && v != WGL_TYPE_COLORINDEX_ARB) return false;
        n.rgba = v == WGL_TYPE_RGBA_ARB;
        break;
      case WGL_ACCELERATION_ARB:
        if (v == WGL_GENERIC_ACCELERATION_ARB) n.full_accel = 2;  // matches nothing
        else n.full_accel = v == WGL_FULL_ACCELERATION_ARB ? 1 : 0;
        break;
      case WGL_COLOR_BITS_ARB: n.color = v; break;
      case WGL_RED_BITS_ARB: n.red = v; break;
      case WGL_GREEN_BITS_ARB: n.green = v; break;
      case WGL_BLUE_BITS_ARB: n.blue = v; break;
      case WGL_ALPHA_BITS_ARB: n.alpha = v; break;
      case WGL_ACCUM_BITS_ARB:
      case WGL_ACCUM_RED_BITS_ARB:
      case WGL_ACCUM_GREEN_BITS_ARB:
      case WGL_ACCUM_BLUE_BITS_ARB:
      case WGL_ACCUM_ALPHA_BITS_ARB: n.accum = std::max(n.accum, v); break;
      case WGL_DEPTH_BITS_ARB: n.depth = v; break;
      case WGL_STENCIL_BITS_ARB: n.stencil = v; break;
      case WGL_AUX_BUFFERS_ARB: n.aux = v; break;
      case WGL_SAMPLES_ARB: n.samples = v; break;
      case WGL_SAMPLE_BUFFERS_ARB: n.sample_buffers = v; break;
      // Ignored when choosing, as the extension says.
      case WGL_NUMBER_PIXEL_FORMATS_ARB:
      case WGL_RED_SHIFT_ARB:
      case WGL_GREEN_SHIFT_ARB:
      case WGL_BLUE_SHIFT_ARB:
      case WGL_ALPHA_SHIFT_ARB:
      case WGL_SWAP_METHOD_ARB:
      case WGL_SWAP_LAYER_BUFFERS_ARB:
      case WGL_NUMBER_OVERLAYS_ARB:
      case WGL_NUMBER_UNDERLAYS_ARB: break;
      default: return false;
    }
  }
  if (n.full_accel == 2) {
    formats->clear();
    return true;
  }
  *formats = Rank(n, true);
  return true;
}

bool ArbAttribute(int index, int attribute, int* value) {
  if (attribute == WGL_NUMBER_PIXEL_FORMATS_ARB) {
    *value = Count();
    return true;
  }
  const PIXELFORMATDESCRIPTOR& p = Describe(index);
  switch (attribute) {
    case WGL_DRAW_TO_WINDOW_ARB: *value = Flag(p, PFD_DRAW_TO_WINDOW); break;
    case WGL_DRAW_TO_BITMAP_ARB: *value = Flag(p, PFD_DRAW_TO_BITMAP); break;
    case WGL_SUPPORT_GDI_ARB: *value = Flag(p, PFD_SUPPORT_GDI); break;
    case WGL_SUPPORT_OPENGL_ARB: *value = Flag(p, PFD_SUPPORT_OPENGL); break;
    case WGL_DOUBLE_BUFFER_ARB: *value = Flag(p, PFD_DOUBLEBUFFER); break;
    case WGL_STEREO_ARB: *value = Flag(p, PFD_STEREO); break;
    case WGL_NEED_PALETTE_ARB: *value = Flag(p, PFD_NEED_PALETTE); break;
    case WGL_NEED_SYSTEM_PALETTE_ARB: *value = Flag(p, PFD_NEED_SYSTEM_PALETTE); break;
    case WGL_SWAP_LAYER_BUFFERS_ARB: *value = Flag(p, PFD_SWAP_LAYER_BUFFERS); break;
    case WGL_ACCELERATION_ARB: *value = WGL_FULL_ACCELERATION_ARB; break;
    case WGL_SWAP_METHOD_ARB:
      *value = Flag(p, PFD_SWAP_EXCHANGE) ? WGL_SWAP_EXCHANGE_ARB : WGL_SWAP_UNDEFINED_ARB;
      break;
    case WGL_NUMBER_OVERLAYS_ARB:
    case WGL_NUMBER_UNDERLAYS_ARB: *value = 0; break;
    case WGL_PIXEL_TYPE_ARB:
      *value = p.iPixelType == PFD_TYPE_RGBA ? WGL_TYPE_RGBA_ARB : WGL_TYPE_COLORINDEX_ARB;
      break;
    case WGL_COLOR_BITS_ARB: *value = p.cColorBits; break;
    case WGL_RED_BITS_ARB: *value = p.cRedBits; break;
    case WGL_RED_SHIFT_ARB: *value = p.cRedShift; break;
    case WGL_GREEN_BITS_ARB: *value = p.cGreenBits; break;
    case WGL_GREEN_SHIFT_ARB: *value = p.cGreenShift; break;
    case WGL_BLUE_BITS_ARB: *value = p.cBlueBits; break;
    case WGL_BLUE_SHIFT_ARB: *value = p.cBlueShift; break;
    case WGL_ALPHA_BITS_ARB: *value = p.cAlphaBits; break;
    case WGL_ALPHA_SHIFT_ARB: *value = p.cAlphaShift; break;
    case WGL_ACCUM_BITS_ARB: *value = p.cAccumBits; break;
    case WGL_ACCUM_RED_BITS_ARB: *value = p.cAccumRedBits; break;
    case WGL_ACCUM_GREEN_BITS_ARB: *value = p.cAccumGreenBits; break;
    case WGL_ACCUM_BLUE_BITS_ARB: *value = p.cAccumBlueBits; break;
    case WGL_ACCUM_ALPHA_BITS_ARB: *value = p.cAccumAlphaBits; break;
    case WGL_DEPTH_BITS_ARB: *value = p.cDepthBits; break;
    case WGL_STENCIL_BITS_ARB: *value = p.cStencilBits; break;
    case WGL_AUX_BUFFERS_ARB: *value = p.cAuxBuffers; break;
    case WGL_SAMPLE_BUFFERS_ARB:
    case WGL_SAMPLES_ARB: *value = 0; break;
    default: return false;
  }
  return true;
}

}  // namespace gl_pf
