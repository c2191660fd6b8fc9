// The style table, the body bindings and the decode at drawing time (see
// ball_styles.h).
#include "physics/ball_styles.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "core/debug_log.h"
#include "files/host_files.h"  // BallBitmapTextures
#include "physics/ball_storage.h"

namespace ballstyles {
namespace {

// Carries a script's style from its definition to the drawn ball. Define fills a table record and
// leaves its id pending, BindBallStyleToBody hands that id to the next body put in the ball group,
// and ApplyCustomBallStyle recovers the id from the drawn colour without consulting the bindings.
// The bindings serve lookups by body, such as GetBallOpacity. A style must therefore be defined
// before the body meant to carry it enters the ball group.
std::vector<CustomBallStyle> g_table;
CustomBallStyle g_default;
int g_marker = 1;
int g_pending = -1;
std::unordered_map<const NewtonBody*, int> g_bodies;

// Rounds up to whole steps and never shrinks: id 4095 gives 4096 records, id 4096 gives 8192. A
// resize can move the records, so a pointer from Find must not be kept across it.
void Grow(int id) {
  const std::size_t want = id < kGrowStep ? std::size_t(kGrowStep) : std::size_t(id / kGrowStep + 1) * kGrowStep;
  if (g_table.size() < want) g_table.resize(want);
}

float Component(int c) { return float(c) / 255.0f; }

void SetColourAndTextures(CustomBallStyle& s, int red, int green, int blue, const int textures[3]) {
  s.r = Component(red);
  s.g = Component(green);
  s.b = Component(blue);
  for (int i = 0; i < 3; ++i) s.textures[i] = textures ? textures[i] : -1;
}

}  // namespace

CustomBallStyle* Find(int id) {
  if (id == -1) return &g_default;
  if (id < 0 || std::size_t(id) >= g_table.size()) return nullptr;
  return &g_table[std::size_t(id)];
}

int TableSize() { return int(g_table.size()); }
int ActiveMarker() { return g_marker; }
int PendingStyle() { return g_pending; }
void SetPendingStyle(int id) { g_pending = id; }
void ResetDefaultStyle() { g_default = CustomBallStyle{}; }

bool Define(int marker, int id, int red, int green, int blue, const int textures[3]) {
  // Ids come from scripts and from the file-name channel: one the colour
  // cannot carry would only cost memory.
  if (id < 0 || id > kMaxStyleId) {
    JIX_hudDebugLong("**ERR: ball style %d is outside 0 to %d; it is not defined.\n", id, kMaxStyleId);
    return false;
  }
  // A refused id has already returned, so the earlier pending id and marker stay as they were.
  g_pending = id;
  Grow(id);
  g_marker = marker;
  CustomBallStyle& s = g_table[std::size_t(id)];
  SetColourAndTextures(s, red, green, blue, textures);
  s.opacity = 1.0f;
  // Taken once, at definition: radius 27 gives 27 / 13.5 = 2, and a later radius change does not
  // reach this record.
  s.size = CustomBallSettings.radius / kHostBallRadius;
  s.active = true;
  return true;
}

// Leaves opacity and size alone; a null texture array puts the three slots back to -1.
void Update(int id, int red, int green, int blue, const int textures[3]) {
  if (id == -1) {
    SetColourAndTextures(g_default, red, green, blue, textures);
    g_default.active = true;
    return;
  }
  CustomBallStyle* s = Find(id);
  if (!s || !s->active) return;
  SetColourAndTextures(*s, red, green, blue, textures);
}

bool SetOpacity(int id, float opacity) {
  CustomBallStyle* s = id >= 0 ? Find(id) : nullptr;
  if (!s || !s->active) return false;
  // The negated test turns NaN into 0 as well.
  s->opacity = !(opacity > 0.0f) ? 0.0f : std::min(opacity, 1.0f);
  return true;
}

int StyleOfBody(const NewtonBody* body) {
  const auto it = g_bodies.find(body);
  return it == g_bodies.end() ? -1 : it->second;
}

void ResetAll() {
  g_table.clear();
  g_table.shrink_to_fit();
  g_default = CustomBallStyle{};
  g_marker = 1;
  g_pending = -1;
  g_bodies.clear();
}

}  // namespace ballstyles

void BindBallStyleToBody(const NewtonBody* body) {
  ballstyles::g_bodies[body] = ballstyles::g_pending;
  ballstyles::g_pending = -1;
}

void UnbindBallStyle(const NewtonBody* body) { ballstyles::g_bodies.erase(body); }

float GetBallOpacity(const NewtonBody* body) {
  const int id = ballstyles::StyleOfBody(body);
  // Unbound balls (-1) are opaque whatever the default style's opacity.
  const CustomBallStyle* s = id >= 0 ? ballstyles::Find(id) : nullptr;
  return s && s->active ? s->opacity : 1.0f;
}

namespace {

// trunc(c * k) when it is a sensible colour byte times 256 at most; -1 else
// (no alpha, or an alpha so small the product means nothing).
int Decoded(float c, double k) {
  const double v = double(c) * k;
  return v >= 0.0 && v < 65536.0 ? int(v) : -1;
}

}  // namespace

bool ApplyCustomBallStyle(float colour[4], unsigned int textures[3], float* sizeScale, bool* isDefault) {
  if (sizeScale) *sizeScale = 1.0f;
  const float a = colour[3];
  // A host alpha of 0 would divide by zero: such a ball carries no id.
  const bool readable = a > 0.0f;
  // Undoes the alpha and scales to bytes. The extra 0.1 keeps rounding from truncating one too
  // low: byte 200 comes back as 200 / 255 * 255.1 = 200.08, so 200.
  const double k = readable ? 255.1 / double(a) : 1e9;
  int id = -1;
  if (readable) {
    const int marker = Decoded(colour[0], k), green = Decoded(colour[1], k), blue = Decoded(colour[2], k);
    id = marker == ballstyles::g_marker && marker >= 0 && green >= 0 && blue >= 0 ? blue * 256 + green : -1;
    if (id >= ballstyles::TableSize()) id = -1;
  }
  if (isDefault) *isDefault = id == -1;
  const CustomBallStyle* s = ballstyles::Find(id);
  if (id == -1) {
    // k exceeds 256 when the host's alpha is below about 0.9965 or unreadable; the style's opacity
    // then scales the colour, otherwise the host's alpha does.
    const float m = k > 256.0 ? s->opacity : a;
    // Cancels the default grey of 192 / 255, so an unchanged default style on an opaque ball
    // leaves the host's colour as it is.
    const float f = m * 255.0f / 192.0f;
    colour[0] *= s->r * f;
    colour[1] *= s->g * f;
    colour[2] *= s->b * f;
    colour[3] = a * s->opacity;
  } else if (!s->active) {
    // An undefined record leaves colour and textures untouched; a replaced radius still scales the
    // ball when it differs by more than 1%.
    const float scale = CustomBallSettings.radius / kHostBallRadius;
    if (CustomBallSettings.radiusOverride && std::fabs(scale - 1.0f) > 0.01f && sizeScale) *sizeScale = scale;
    return false;
  } else {
    const float m = k > 256.0 ? s->opacity : a;
    colour[0] = s->r * m;
    colour[1] = s->g * m;
    colour[2] = s->b * m;
    colour[3] = s->opacity * a;
  }
  for (int i = 2; i >= 0; --i) {
    if (textures[i] == 0) continue;
    // Matched by texture name, not by position: slot j replaces the host's texture j wherever it
    // is bound.
    for (int j = 0; j < 3; ++j) {
      const int slot = s->textures[j];
      if (int(textures[i]) == BallBitmapTextures[j] && slot != 0 && slot != -1) {
        textures[i] = unsigned(slot);
        break;
      }
    }
  }
  if (sizeScale) *sizeScale = s->size;
  return true;
}
