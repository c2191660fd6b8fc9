// LightExt and Lights: a table script's hold on the host's lights and on the
// live light settings. A LightExt writes into the host light through the
// light record its wrapper keeps (32-bit handles into host memory).
#include "script/objects/light_ext_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "elements/host_memory.h"
#include "elements/host_object_registry.h"
#include "render/balls/ball_path.h"   // BallBrightnessFactor
#include "render/router/routed_gl.h"   // LastHostColour, LastHostTranslation
#include "script/objects/script_classes.h"
#include "settings/field_ranges.h"
#include "settings/reality_settings.h"
#include "tracking/view.h"

using hostview::Get;
using hostview::Handle;
using hostview::Set;

namespace {

// Values the light record's type field can take; the constructor also stores them per display
// list, where 0 means no light.
constexpr int kBulb = 29, kLight = 30, kShapeableLight = 31, kFlasher = 38, kImageLight = 46;
constexpr std::size_t kBulbGlowSwitch = 824;   // int: the host draws list + 1 as the bulb's glow
constexpr std::size_t kBulbGlowHeight = 196;   // float
constexpr std::size_t kFlasherLight = 1632;    // light object handle
constexpr std::size_t kFlasherGlow = 1636;     // glow object handle
constexpr std::size_t kLightObjectPosition = 24;
constexpr std::size_t kLightObjectColour = 36;
constexpr std::size_t kGlowColour = 8;
constexpr std::size_t kGlowRadius = 36;
constexpr std::size_t kGlowPosition = 24;
// Stands in for a light without an unlit colour: each channel reads as 192 of 255.
constexpr uint32_t kNoUnlitColour = 0xC0C0C0C0;

// Host type of each host display list a light registered (0: none).
std::vector<int>& ListTypes() {
  // Allocated once and never deleted, so the table stays valid for a display list handler that
  // runs during program exit.
  static auto* types = new std::vector<int>;
  return *types;
}

// The flasher's own position (renderer frame), set byte and glow choice live
// in the record's spare bytes after the two flags.
struct FlasherPlacement {
  // Order is x, height, y, the same order SetPosition builds.
  float position[3];
  uint8_t set;
  uint8_t glowStaysWithModel;
};
// The layout needs 14 bytes: three floats in bytes 0 to 11, the set byte at 12 and the glow choice
// at 13.
static_assert(sizeof(float) * 3 + 2 <= sizeof(RE::LightRecord::pad62));

FlasherPlacement ReadPlacement(const RE::LightRecord& s) {
  FlasherPlacement p;
  // Copied bytewise, since the spare bytes need not be aligned for a float.
  std::memcpy(p.position, s.pad62, sizeof p.position);
  p.set = s.pad62[12];
  p.glowStaysWithModel = s.pad62[13];
  return p;
}
void WritePlacement(RE::LightRecord& s, const FlasherPlacement& p) {
  std::memcpy(s.pad62, p.position, sizeof p.position);
  s.pad62[12] = p.set;
  s.pad62[13] = p.glowStaysWithModel;
}

// Rounds each channel to the nearest whole number, holds it to 0..255 and puts red in the low
// byte: Pack(255, 127.5, -3) gives 255, 128 and 0, so 0x000080FF.
uint32_t Pack(float r, float g, float b) {
  auto byte = [](float v) { return v > 0 ? uint32_t(std::min(v, 255.0f) + 0.5f) : 0u; };  // NaN too
  return byte(r) | (byte(g) << 8) | (byte(b) << 16);
}
// Undoes Pack for one channel: 0 is red, 1 green, 2 blue, each still on the 0..255 scale.
float Channel(uint32_t c, int i) { return float((c >> (8 * i)) & 0xFF); }
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// The host's level counts in percent: 50 gives 0.5, and 130 is held to 1.
float Intensity(const RE::LightRecord& s) { return Clamp01(Get<float>(s.level, 0) * 0.01f); }
uint32_t Unlit(const RE::LightRecord& s) { return s.unlitColour ? Get<uint32_t>(s.unlitColour, 0) : kNoUnlitColour; }

// The glow object the record's word index points at, or 0.
Handle GlowObject(const RE::LightRecord& s) {
  // The index counts 4-byte words from the start of the host object, so 3 means the handle at byte
  // 12. Index 0 is reserved for no glow object.
  if (s.wordIndex == 0) return 0;
  return hostview::Ptr(s.host, std::size_t(s.wordIndex) * 4);
}

// A null handle is skipped, so callers can pass on a handle they looked up without testing it
// first.
void WriteFloats(Handle h, std::size_t offset, const float* v, int n) {
  if (h) hostview::Write(h, offset, v, sizeof(float) * std::size_t(n));
}

// Blends from the unlit to the lit colour by intensity and writes the result to the record's
// targets. With unlit 100, lit 200, level 50 and both factors 1, the blend is (100 * 0.5 + 100) /
// 255, about 0.59, and the lit part alone is 100 / 255, about 0.39. Factors above 1 can push a
// channel past 1, as nothing clamps it here.
void UpdateLightColor(LightExt& l) {
  RE::LightRecord* s = l.state;
  if (!s || s->backbox) return;
  const float i = Intensity(*s);
  const float k = s->scale * lightsBrightness * i;
  const uint32_t lit = Get<uint32_t>(s->litColour, 0), unlit = Unlit(*s);
  float v[3], litPart[3];
  for (int c = 0; c < 3; ++c) {
    litPart[c] = Channel(lit, c) * k;
    v[c] = (Channel(unlit, c) * (1 - i) + litPart[c]) / 255.0f;
    // Scaled only now because the blend above uses the lit part on the 0..255 scale.
    litPart[c] /= 255.0f;
  }
  WriteFloats(s->glowBlock, 0, v, 3);
  WriteFloats(s->colourTarget2, 0, v, 3);
  // This target gets the lit part without the unlit share, so it goes to black as the level
  // reaches 0.
  WriteFloats(s->colourTarget, 0, litPart, 3);
}

// Copies the stored placement into the flasher's light and glow objects. SetPosition calls it for
// an immediate effect and UpdateLightExts repeats it each frame.
void PlaceFlasher(const RE::LightRecord& s) {
  const FlasherPlacement p = ReadPlacement(s);
  const Handle light = hostview::Ptr(s.host, kFlasherLight), glow = hostview::Ptr(s.host, kFlasherGlow);
  if (p.set) WriteFloats(light, kLightObjectPosition, p.position, 3);
  if (p.glowStaysWithModel) {
    // The glow takes the position in the light record, which a detached light's SetPosition leaves
    // alone, while the light object goes to the script's position.
    float host[3] = {0, 0, 0};
    hostview::Read(s.position, 0, host, sizeof host);
    WriteFloats(glow, kGlowPosition, host, 3);
  } else if (p.set) {
    WriteFloats(glow, kGlowPosition, p.position, 3);
  }
}

// Shared by the float getters: a null result pointer is answered with E_POINTER instead of being
// written through.
HRESULT GiveFloat(FLOAT* out, float v) {
  if (!out) return E_POINTER;
  *out = v;
  return S_OK;
}
HRESULT GiveBool(VARIANT_BOOL* out, bool v) {
  if (!out) return E_POINTER;
  *out = v ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace

// ---- LightExt.

LightExt::LightExt(const std::wstring& name) {
  // An unknown name leaves wrapper and state null; the object still exists, and its setters then
  // change nothing in the host.
  wrapper = FindHostObject(name.c_str());
  state = wrapper ? wrapper->GetLightRecord() : nullptr;
  if (!state) return;
  const int type = state->type;
  // A bulb whose glow is switched off gets it switched on, so that the host also draws list + 1.
  // flag61 records this, and OnLightDisplayList uses it to recognise and skip those lists.
  if (type == kBulb && !state->backbox && Get<int32_t>(state->host, kBulbGlowSwitch) == 0) {
    Set<int32_t>(state->host, kBulbGlowSwitch, 1);
    state->flag61 = 1;
  }
  // Other types keep their record, but listId stays 0, so OnLightDisplayList passes over them.
  if (type != kBulb && type != kLight && type != kShapeableLight && type != kFlasher && type != kImageLight) return;
  int id = 0;
  wrapper->GetLightInfo(nullptr, nullptr, &id);
  if (id <= 0) return;
  listId = unsigned(id);
  std::vector<int>& types = ListTypes();
  // Room for both listId and listId + 1: list 7 needs nine entries.
  if (types.size() < std::size_t(listId) + 2) types.resize(std::size_t(listId) + 2, 0);
  types[listId] = type;
  if (state->flag61) types[listId + 1] = type;
  // Looks the type up when it runs, not now. Once DetachLightExts has emptied the table the type
  // is 0 and OnLightDisplayList returns at once.
  auto handler = [](unsigned* list, void*) {
    if (list) OnLightDisplayList(list, LightListType(*list));
  };
  RE::SetLightListEntry(listId, nullptr, handler);
  if (state->flag61) RE::SetLightListEntry(listId + 1, nullptr, handler);
  state->scale = 1.0f;
}

// Reports S_OK even when the light is missing or on the backbox, so a script's call then passes
// without effect. The other setters here do the same.
HRESULT LightExt::SetLitColor(FLOAT Red, FLOAT Green, FLOAT Blue) {
  if (Usable()) Set<uint32_t>(state->litColour, 0, Pack(Red, Green, Blue));
  return S_OK;
}

// Without an unlit colour in the record there is nothing to write, and the blend keeps using
// kNoUnlitColour.
HRESULT LightExt::SetUnlitColor(FLOAT Red, FLOAT Green, FLOAT Blue) {
  if (Usable() && state->unlitColour) Set<uint32_t>(state->unlitColour, 0, Pack(Red, Green, Blue));
  return S_OK;
}

// Moves from table coordinates, with the origin at a corner, to the renderer's, with the origin at
// the table's centre and height second. On a table 20 wide, X = 15 becomes 5.
HRESULT LightExt::SetPosition(FLOAT X, FLOAT Y, FLOAT Z, VARIANT_BOOL glowStaysWithModel) {
  if (!Usable() || !state->position) return S_OK;
  const float x = float(X - view::Cfg.tableWidth / 2), y = float(Y - view::Cfg.tableLength / 2);
  const float placed[3] = {x, Z, y};
  // Detaching holds back only the write to the record's position; a flasher is still placed below.
  if (!detached) {
    if (state->type == kBulb) {
      // The float after the position keeps its height above the bulb.
      const float oldHeight = Get<float>(state->position, 4);
      // Must come before the position is overwritten, since the old height is read from there.
      // With an old height of 1 and this float at 3, a new Z of 4 makes it 6.
      Set<float>(state->position, 12, Get<float>(state->position, 12) + (Z - oldHeight));
    }
    WriteFloats(state->position, 0, placed, 3);
  }
  if (state->type == kFlasher) {
    FlasherPlacement p{{x, Z, y}, 1, uint8_t(glowStaysWithModel == VARIANT_TRUE ? 1 : 0)};
    WritePlacement(*state, p);
    PlaceFlasher(*state);
  }
  return S_OK;
}

// Gives 1 until a script sets a radius, not the field's initial 0.
HRESULT LightExt::get_GlowRadius(FLOAT* retval) { return GiveFloat(retval, glowRadiusSet ? glowRadius : 1.0f); }

// The value is kept even if the light can't be used now; UpdateLightExts writes it to the glow
// object each frame once it is set.
HRESULT LightExt::put_GlowRadius(FLOAT value) {
  glowRadius = value;
  glowRadiusSet = true;
  if (!Usable()) return S_OK;
  if (state->hostPointer44) {
    // The host's radius is an int: a script's value is held to its range.
    const float whole = value > 0 ? std::min(value, 2147483520.0f) : std::max(value, -2147483520.0f);
    // The bound is the largest float below 2^31, because converting a larger one to int is
    // undefined. NaN fails the self-comparison and becomes 0; fractions are cut, so 2.7 becomes 2.
    Set<int32_t>(state->hostPointer44, 0, whole == whole ? int32_t(whole) : 0);
  } else if (const Handle glow = GlowObject(*state)) {
    Set<float>(glow, kGlowRadius, value);
  }
  return S_OK;
}

HRESULT LightExt::put_DetachLight(VARIANT_BOOL value) {
  detached = value == VARIANT_TRUE;
  return S_OK;
}

HRESULT LightExt::get_brightness(FLOAT* retval) { return GiveFloat(retval, state ? state->scale : 1.0f); }

HRESULT LightExt::put_brightness(FLOAT value) {
  if (Usable()) state->scale = value;
  return S_OK;
}

// Falls back in steps: the script's own glow value, then the light's brightness, then 1 without a
// record.
HRESULT LightExt::get_GlowBrightness(FLOAT* retval) {
  return GiveFloat(retval, glowBrightnessSet ? glowBrightnessValue : state ? state->scale : 1.0f);
}

HRESULT LightExt::put_GlowBrightness(FLOAT value) {
  glowBrightnessSet = true;
  glowBrightnessValue = value;
  return S_OK;
}

// From here on the glow keeps this colour; until then ApplyGlow follows the lit colour.
HRESULT LightExt::SetGlowColor(FLOAT Red, FLOAT Green, FLOAT Blue) {
  customGlow = true;
  glowColour = Pack(Red, Green, Blue);
  return S_OK;
}

HRESULT LightExt::get_isOnBackbox(VARIANT_BOOL* retval) { return GiveBool(retval, state && state->backbox); }

HRESULT LightExt::put_isOnBackbox(VARIANT_BOOL value) {
  // Tests state and not Usable(), which is false for a backbox light and would make it impossible
  // to take the light off again.
  if (state) state->backbox = value == VARIANT_TRUE ? 1 : 0;
  return S_OK;
}

// Reverses the shift in SetPosition. In the record x is at byte 0, height at 4 and y at 8, which
// is why get_Y reads byte 8 and get_Z byte 4.
HRESULT LightExt::get_X(FLOAT* retval) {
  const bool has = state && state->position;
  return GiveFloat(retval, has ? float(Get<float>(state->position, 0) + view::Cfg.tableWidth / 2) : 0.0f);
}
HRESULT LightExt::get_Y(FLOAT* retval) {
  const bool has = state && state->position;
  return GiveFloat(retval, has ? float(Get<float>(state->position, 8) + view::Cfg.tableLength / 2) : 0.0f);
}
HRESULT LightExt::get_Z(FLOAT* retval) {
  const bool has = state && state->position;
  return GiveFloat(retval, has ? Get<float>(state->position, 4) : 0.0f);
}

// Sets the GL colour for the light's list and, if the alphas match, the glow object's colour. The
// caller must make sure that state is set.
void LightExt::ApplyGlow() {
  RE::LightRecord& s = *state;
  const float i = Intensity(s);
  const float k = s.scale * lightsBrightness;
  const uint32_t lit = Get<uint32_t>(s.litColour, 0), unlit = Unlit(s);
  const float a = Get<float>(s.glowBlock, 12), A = RE::LastHostColour[3];
  bool glow = true;
  float m = 1;
  // Equal alphas select the glow case at full strength. Otherwise only the GL colour is set,
  // dimmed by both alphas: 0.5 and 0.8 give 0.4. An alpha near 0 in the record counts as 1, so the
  // colour does not vanish.
  if (a != A) {
    glow = false;
    m = a < 0.001f ? 1.0f : a * A;
  }
  float colour[4];
  for (int c = 0; c < 3; ++c) colour[c] = (Channel(unlit, c) * (1 - i) + Channel(lit, c) * k * i) * m / 255.0f;
  colour[3] = A;
  if (RE::Renderer.colour4fv) RE::Renderer.colour4fv(colour);
  if (!glow) return;
  const uint32_t g = customGlow ? glowColour : lit;
  // The lock takes out the global light brightness and the light's own scale, but a glow
  // brightness set for this light still counts, as do the global glow factor and the intensity.
  const float l = lockGlowBrightness ? 1.0f : lightsBrightness;
  const float b = glowBrightnessSet ? glowBrightnessValue : !lockGlowBrightness ? s.scale : 1.0f;
  // With the global factors at 1, b = 2 and intensity 0.5, a channel of 255 comes out as 1.
  const float o = l * glowBrightness * b / 255.0f * i;
  const float out[3] = {Channel(g, 0) * o, Channel(g, 1) * o, Channel(g, 2) * o};
  WriteFloats(GlowObject(s), kGlowColour, out, 3);
  if (s.hostPointer44) WriteFloats(s.colourTarget2, 0, out, 3);
}

LightExt* FindOrCreateLightExt(const std::wstring& name) {
  RE::CFpScriptObject* w = FindHostObject(name.c_str());
  for (LightExt* l = cfList<LightExt>::Tail(); l; l = l->Newer()) {
    // A null wrapper matches nothing, so an unknown name gets a new, unattached object on each
    // call instead of sharing one with other lights that were not found.
    if (w && l->wrapper == w) {
      l->AddRef();
      return l;
    }
  }
  return new LightExt(name);
}

void DetachLightExts() {
  for (LightExt* l = cfList<LightExt>::Tail(); l; l = l->Newer()) {
    // The objects themselves stay alive, as scripts may hold references; the null state is what
    // the other methods test before touching host memory.
    l->wrapper = nullptr;
    l->state = nullptr;
    l->listId = 0;
  }
  ListTypes().clear();
}

int LightListType(unsigned listId) {
  const std::vector<int>& types = ListTypes();
  // Ids beyond the table count as unregistered.
  return listId < types.size() ? types[listId] : 0;
}

// Backbox lights are left out entirely. For the rest, UpdateLightColor runs last, so its blend is
// what remains in the targets it shares with ApplyGlow.
void UpdateLightExts() {
  for (LightExt* l = cfList<LightExt>::Tail(); l; l = l->Newer()) {
    RE::LightRecord* s = l->state;
    if (!s || s->backbox) continue;
    if (l->glowRadiusSet)
      if (const Handle glow = GlowObject(*s)) Set<float>(glow, kGlowRadius, l->glowRadius);
    if (s->type == kBulb) l->ApplyGlow();
    if (s->type == kFlasher) {
      PlaceFlasher(*s);
      if (const Handle light = hostview::Ptr(s->host, kFlasherLight)) {
        // The lock ignores the light's scale and the global brightness, but not the intensity.
        // With lit 255, scale 0.5, global brightness 1 and intensity 0.5, a channel is 0.25
        // unlocked and 0.5 locked.
        const float f = lockFlasherBrightness ? 1.0f : s->scale * lightsBrightness;
        const float i = Intensity(*s);
        const uint32_t lit = Get<uint32_t>(s->litColour, 0);
        const float c[3] = {Channel(lit, 0) * f / 255.0f * i, Channel(lit, 1) * f / 255.0f * i,
                            Channel(lit, 2) * f / 255.0f * i};
        WriteFloats(light, kLightObjectColour, c, 3);
      }
    }
    UpdateLightColor(*l);
  }
}

void OnLightDisplayList(unsigned* listId, int type) {
  if (!listId || type == 0) return;
  // Kept as a copy because the loop may zero the caller's id and still has to compare the
  // remaining lights with the original.
  const unsigned id = *listId;
  const float* t = RE::LastHostTranslation;
  for (LightExt* l = cfList<LightExt>::Tail(); l; l = l->Newer()) {
    RE::LightRecord* s = l->state;
    if (!s || s->type != type || l->listId == 0) continue;
    float p[3] = {0, 0, 0};
    const bool hasPosition = s->position && hostview::Read(s->position, 0, p, sizeof p);
    // The bulb's second list is drawn at the glow's height, so that height is compared instead of
    // the one in the record.
    if (s->flag61 && id == l->listId + 1 && hasPosition) {
      const float h = Get<float>(s->host, kBulbGlowHeight);
      // The three axis differences are summed: 0.03 + 0.04 + 0.02 = 0.09 still matches.
      if (std::fabs(p[0] - t[0]) + std::fabs(h - t[1]) + std::fabs(p[2] - t[2]) < 0.1f) {
        *listId = 0;
        return;
      }
    }
    if (id != l->listId) continue;
    // A light without a readable position matches by list id alone.
    const float d = hasPosition ? std::fabs(p[0] - t[0]) + std::fabs(p[1] - t[1]) + std::fabs(p[2] - t[2]) : 0.0f;
    // Written as a negation so that a NaN distance is also rejected.
    if (!(d < 0.1f)) continue;
    if (s->flag61) *listId = 0;
    // Runs even when the list was just skipped. The handles are tested first because ApplyGlow
    // reads colours, level and glow block through them.
    if (!s->backbox && s->litColour && s->unlitColour && s->level && s->glowBlock) l->ApplyGlow();
  }
}

// ---- Lights.

namespace {
// A value a script sets in the live records: one outside the range its page
// allows takes the default, with a log line.
template <typename T>
void Put(T& field, FLOAT value) {
  // Stored first, since the check works on the live field through its address; a local copy would
  // not do.
  field = static_cast<T>(value);
  settings::CheckLiveValue(&field, "xJIX.Lights");
}
}  // namespace

// The copy made here is only an initial value: Restore ignores it until Backup has run.
Lights::Lights() : backup_(LiveSettings) {}

HRESULT Lights::get_EnableNewRenderer(VARIANT_BOOL* retval) {
  return GiveBool(retval, LiveSettings.lightSystem == 3 && NewRendererAllowed(LiveReality));
}
HRESULT Lights::put_EnableNewRenderer(VARIANT_BOOL value) {
  // A request the settings don't allow ends in system 2, just like FALSE, so the getter then
  // reports FALSE.
  LiveSettings.lightSystem = value == VARIANT_TRUE && NewRendererAllowed(LiveReality) ? 3 : 2;
  return S_OK;
}
HRESULT Lights::get_MainLightLock(VARIANT_BOOL* retval) { return GiveBool(retval, LiveSettings.lockLightPosition != 0); }
HRESULT Lights::put_MainLightLock(VARIANT_BOOL value) {
  LiveSettings.lockLightPosition = value == VARIANT_TRUE ? 1 : 0;
  return S_OK;
}
// The settings keep height in the second place, so Y and Z swap; BuildLightsScript swaps them back
// when it writes the call.
HRESULT Lights::SetMainLightPosition(FLOAT X, FLOAT Y, FLOAT Z) {
  Put(LiveSettings.mainLightPos[0], X);
  Put(LiveSettings.mainLightPos[1], Z);
  Put(LiveSettings.mainLightPos[2], Y);
  return S_OK;
}
HRESULT Lights::SetMainLightProperties(FLOAT size, FLOAT diffuse, FLOAT specular, FLOAT ambient) {
  Put(LiveSettings.lightSize, size);
  Put(LiveSettings.lightDiffuse, diffuse);
  Put(LiveSettings.lightSpecular, specular);
  Put(LiveSettings.ambient, ambient);
  return S_OK;
}
HRESULT Lights::SetMainLightAttenuation(FLOAT constant, FLOAT linear, FLOAT quadratic) {
  Put(LiveSettings.attenuation1[0], constant);
  Put(LiveSettings.attenuation1[1], linear);
  Put(LiveSettings.attenuation1[2], quadratic);
  return S_OK;
}
HRESULT Lights::SetOtherLightsAttenuation(FLOAT constant, FLOAT linear, FLOAT quadratic) {
  Put(LiveSettings.attenuation2[0], constant);
  Put(LiveSettings.attenuation2[1], linear);
  Put(LiveSettings.attenuation2[2], quadratic);
  return S_OK;
}
// These values live in LiveReality, which Backup and Restore don't touch.
HRESULT Lights::SetPostprocessing(FLOAT contrast, FLOAT brightness, FLOAT gamma, FLOAT saturation) {
  Put(LiveReality.ppContrast, contrast);
  Put(LiveReality.ppBrightness, brightness);
  Put(LiveReality.ppGamma, gamma);
  Put(LiveReality.ppSaturation, saturation);
  return S_OK;
}
HRESULT Lights::SetPostprocessingForNewRenderer(FLOAT contrast, FLOAT brightness, FLOAT gamma, FLOAT saturation,
                                                FLOAT srcGamma, FLOAT srcSpecular, FLOAT outDiffuse,
                                                FLOAT outSpecular, FLOAT outSepecularColor) {
  double* p = LiveSettings.colorPipeline;  // src gamma, src specular, out diffuse, out specular,
                                           // specular colour, brightness, contrast, gamma, saturation
  const FLOAT values[9] = {srcGamma, srcSpecular, outDiffuse, outSpecular, outSepecularColor,
                          brightness, contrast, gamma, saturation};
  // The pipeline's order differs from the argument order: contrast, the first argument, lands in
  // p[6], and brightness, the second, in p[5].
  for (int i = 0; i < 9; ++i) Put(p[i], values[i]);
  return S_OK;
}
// Saves LiveSettings only, and a second call replaces the first copy.
HRESULT Lights::Backup() {
  backup_ = LiveSettings;
  backedUp_ = true;
  return S_OK;
}
HRESULT Lights::Restore() {
  // The copy is kept after use, so a script can restore it repeatedly.
  if (backedUp_) {
    LiveSettings = backup_;
    return S_OK;
  }
  // Nothing backed up: the table's defaults as loaded (upgraded, checked),
  // for the slot in use; the slot index and the player's camera answer stay.
  const int32_t slot = LiveSettings.slotMarker;
  const int32_t cameraAnswer = LiveSettings.scriptCameraAllowed;
  LiveSettings = DefaultSettingsSet.Slot(CurrentSettingsSlot());
  LiveSettings.slotMarker = slot;
  LiveSettings.scriptCameraAllowed = cameraAnswer;
  return S_OK;
}
HRESULT Lights::get_EnablePostprocessing(VARIANT_BOOL* retval) { return GiveBool(retval, LiveReality.postProcess != 0); }
HRESULT Lights::put_EnablePostprocessing(VARIANT_BOOL value) {
  LiveReality.postProcess = value == VARIANT_TRUE ? 1 : 0;
  return S_OK;
}
HRESULT Lights::get_brightness(FLOAT* retval) { return GiveFloat(retval, lightsBrightness); }
// Stored without the range check that Put makes. It scales the lit colours from the next update
// on.
HRESULT Lights::put_brightness(FLOAT value) {
  lightsBrightness = value;
  return S_OK;
}
HRESULT Lights::get_GlowBrightness(FLOAT* retval) { return GiveFloat(retval, glowBrightness); }
HRESULT Lights::put_GlowBrightness(FLOAT value) {
  glowBrightness = value;
  return S_OK;
}
HRESULT Lights::get_LockGlowBrightness(VARIANT_BOOL* retval) { return GiveBool(retval, lockGlowBrightness); }
HRESULT Lights::put_LockGlowBrightness(VARIANT_BOOL value) {
  lockGlowBrightness = value == VARIANT_TRUE;
  return S_OK;
}
HRESULT Lights::get_LockFlasherBrightness(VARIANT_BOOL* retval) { return GiveBool(retval, lockFlasherBrightness); }
// Affects only the colour UpdateLightExts writes to the flasher's light object; UpdateLightColor
// still applies the brightness factors.
HRESULT Lights::put_LockFlasherBrightness(VARIANT_BOOL value) {
  lockFlasherBrightness = value == VARIANT_TRUE;
  return S_OK;
}
HRESULT Lights::get_BallReflection(FLOAT* retval) { return GiveFloat(retval, LiveSettings.ballReflection); }
HRESULT Lights::put_BallReflection(FLOAT value) {
  Put(LiveSettings.ballReflection, value);
  return S_OK;
}
HRESULT Lights::get_BallShininess(FLOAT* retval) { return GiveFloat(retval, LiveSettings.ballShininess); }
HRESULT Lights::put_BallShininess(FLOAT value) {
  Put(LiveSettings.ballShininess, value);
  return S_OK;
}
HRESULT Lights::get_BallSpecular(FLOAT* retval) { return GiveFloat(retval, LiveSettings.ballSpecular); }
HRESULT Lights::put_BallSpecular(FLOAT value) {
  Put(LiveSettings.ballSpecular, value);
  return S_OK;
}
HRESULT Lights::get_BallBrightness(FLOAT* retval) { return GiveFloat(retval, RE::BallBrightnessFactor); }
// A separate global, not part of LiveSettings, so Restore leaves it as the script set it.
HRESULT Lights::put_BallBrightness(FLOAT value) {
  RE::BallBrightnessFactor = value;
  return S_OK;
}
