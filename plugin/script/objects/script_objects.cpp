/*
 * Carries out what a table script asks of its COM objects: the value vectors, the xJIX members,
 * the animated GIFs and the root object they hang from. A call enters through the root's Invoke,
 * gets a singleton from a getter that adds a reference, and goes on through function-pointer links
 * to the renderer, physics and host elements, or straight to the score store. A link may be unset,
 * so it is tested before use, and its member then does nothing or answers a default. Making the
 * root resets the numbering and publishes the singletons in globals. DeleteScriptObjects empties
 * the object lists at game end, while the root is dropped separately by ForgetRootObject.
 */
#include <algorithm>
#include <cmath>

#include "elements/score_store.h"
#include "script/objects/script_classes.h"
#include "windows.h"

int ScriptSpeedDebug = 0;
// These links start as constant nulls, set before any constructor runs, so the static object in
// script_links.cpp can fill them during library load whatever the order of the source files.
void (*ScriptSetObjectTexture)(const wchar_t*, const wchar_t*, int) = nullptr;
void (*ScriptSetGameRoom)(bool) = nullptr;
bool (*ScriptGameRoom)() = nullptr;
void (*ScriptSetVisibleCabParts)(int) = nullptr;
// Points at the physics setting itself, so a write through it changes the live limit.
float* ScriptBallSpeedLimit = nullptr;
ScriptGifAnimation* (*ScriptLoadGif)(const std::string&) = nullptr;

// Borrowed pointers to the current root's singletons. The root holds the references, and its
// destructor clears these through ReleaseSingleton.
xJIX* ScriptxJIX = nullptr;
BallManager* ScriptBallManager = nullptr;
Camera* ScriptCamera = nullptr;
Lights* ScriptLights = nullptr;
Trails* ScriptTrails = nullptr;
Physics* ScriptPhysics = nullptr;

// Numbering restarts with each new root object, whose constructor sets these again.
int CustomBallRedId = 1;
int NextCustomBallId = 0;
int NextMiniPlayfieldNumber = 0;
int EnumBallsCallbackId = -1;

// Unlike the numbering above, the brightness values and locks are put back by DeleteScriptObjects
// at game end, not by the root's constructor.
float lightsBrightness = 1.0f;
float glowBrightness = 1.0f;
bool lockGlowBrightness = true;
bool lockFlasherBrightness = true;

namespace {

CJIXVBS* g_root = nullptr;  // the current root object; JIX's reference

// Hands out `object` as `I` with a reference added.
template <class I, class T>
HRESULT GiveObject(T* object, I** out) {
  // A missing singleton is no error: the script receives Nothing with S_OK.
  if (!out) return E_POINTER;
  *out = object ? object->Interface() : nullptr;
  // By COM's rule for out parameters, this reference belongs to the caller, who releases it.
  if (*out) (*out)->AddRef();
  return S_OK;
}

HRESULT GiveInt(INT* out, INT v) {
  if (!out) return E_POINTER;
  *out = v;
  return S_OK;
}

// Gives up the root's own reference. The object itself lives on if the script still holds one.
template <class T>
void ReleaseSingleton(T*& mine, T*& global) {
  if (!mine) return;
  // The global is cleared only if it still names this object. When a script keeps an old root
  // alive while a new one is made, the old root's late destructor must not wipe the new root's
  // pointers.
  if (global == mine) global = nullptr;
  mine->Release();
  mine = nullptr;
}

}  // namespace

// ---- Value classes.

float RoundTo2(float v) { return std::round(v * 100.0f) * 0.01f; }

Vec3D* Vec3D::Make(float x, float y, float z) {
  auto* v = new Vec3D;
  v->X = x;
  v->Y = y;
  v->Z = z;
  return v;
}

// Physics has its origin at the table's centre and its y axis up, so half the table size is added
// and y and z trade places. On a table of 500 by 1000, the physics point (-100, 25, 200) becomes X
// 150, Y 700, Z 25.
Vec3D* Vec3D::FromPhysics(float x, float y, float z, float tableWidth, float tableLength) {
  return Make(RoundTo2(x + tableWidth / 2), RoundTo2(z + tableLength / 2), RoundTo2(y));
}

HRESULT Vec3D::get_X(FLOAT* retval) {
  if (!retval) return E_POINTER;
  *retval = X;
  return S_OK;
}
HRESULT Vec3D::get_Y(FLOAT* retval) {
  if (!retval) return E_POINTER;
  *retval = Y;
  return S_OK;
}
HRESULT Vec3D::get_Z(FLOAT* retval) {
  if (!retval) return E_POINTER;
  *retval = Z;
  return S_OK;
}

namespace {
HRESULT GetFloat(FLOAT* out, float v) {
  if (!out) return E_POINTER;
  *out = v;
  return S_OK;
}
}  // namespace

// An embedded vector counts on its owner, so its own count never reaches zero and `delete this`
// never runs on memory inside another object. AddRef and Release must both take the same route.
ULONG Vec3DRW::AddRef() { return keepAlive_ ? keepAlive_->AddRef() : IDispatchImpl::AddRef(); }
ULONG Vec3DRW::Release() { return keepAlive_ ? keepAlive_->Release() : IDispatchImpl::Release(); }
// Runs after the fields are stored and before the script's call returns. The pointer passed lets
// an owner of several vectors tell which one changed.
void Vec3DRW::Changed() {
  if (owner) owner->OnPut(Dispatch());
}
// The getters give the stored value unrounded, even with the rounding flag set; only GetPoint
// rounds.
HRESULT Vec3DRW::get_X(FLOAT* retval) { return GetFloat(retval, x); }
HRESULT Vec3DRW::get_Y(FLOAT* retval) { return GetFloat(retval, y); }
HRESULT Vec3DRW::get_Z(FLOAT* retval) { return GetFloat(retval, z); }
HRESULT Vec3DRW::put_X(FLOAT value) {
  x = value;
  Changed();
  return S_OK;
}
HRESULT Vec3DRW::put_Y(FLOAT value) {
  y = value;
  Changed();
  return S_OK;
}
HRESULT Vec3DRW::put_Z(FLOAT value) {
  z = value;
  Changed();
  return S_OK;
}
// Stores all three before the single callback, so the owner never acts on a half-set point. Three
// separate puts would call it three times.
HRESULT Vec3DRW::Set(FLOAT X, FLOAT Y, FLOAT Z) {
  x = X;
  y = Y;
  z = Z;
  Changed();
  return S_OK;
}
// Rounds only the copy handed out, for example 1.238 to 1.24, so clearing the flag brings back the
// full value. The three pointers must not be null.
void Vec3DRW::GetPoint(float* outX, float* outY, float* outZ) const {
  *outX = rounding ? RoundTo2(x) : x;
  *outY = rounding ? RoundTo2(y) : y;
  *outZ = rounding ? RoundTo2(z) : z;
}

ULONG Vec4DRW::AddRef() { return keepAlive_ ? keepAlive_->AddRef() : IDispatchImpl::AddRef(); }
ULONG Vec4DRW::Release() { return keepAlive_ ? keepAlive_->Release() : IDispatchImpl::Release(); }
void Vec4DRW::Changed() {
  if (owner) owner->OnPut(Dispatch());
}
// Makes one getter and putter pair per use. The colour names are given the same fields as x, y, z
// and w, so a put to r is read back from x and makes the same callback.
#define VEC4_FIELD(Get, Put, field)                       \
  HRESULT Vec4DRW::Get(FLOAT* retval) { return GetFloat(retval, field); } \
  HRESULT Vec4DRW::Put(FLOAT value) {                     \
    field = value;                                        \
    Changed();                                            \
    return S_OK;                                          \
  }
VEC4_FIELD(get_X, put_X, x)
VEC4_FIELD(get_Y, put_Y, y)
VEC4_FIELD(get_Z, put_Z, z)
VEC4_FIELD(get_w, put_w, w)
VEC4_FIELD(get_r, put_r, x)
VEC4_FIELD(get_g, put_g, y)
VEC4_FIELD(get_b, put_b, z)
VEC4_FIELD(get_a, put_a, w)
#undef VEC4_FIELD
HRESULT Vec4DRW::Set(FLOAT X, FLOAT Y, FLOAT Z, FLOAT W) {
  x = X;
  y = Y;
  z = Z;
  w = W;
  Changed();
  return S_OK;
}

// ---- xJIX.

xJIX::~xJIX() {
  if (table) table->Release();
}

// These getters read the globals rather than the root's members, so an xJIX kept after its root is
// gone answers Nothing instead of a stale object.
HRESULT xJIX::get_BallManager(IBallManager** retval) { return GiveObject(ScriptBallManager, retval); }
HRESULT xJIX::get_Camera(ICamera** retval) { return GiveObject(ScriptCamera, retval); }
HRESULT xJIX::get_Physics(IPhysics** retval) { return GiveObject(ScriptPhysics, retval); }
HRESULT xJIX::get_Lights(ILights** retval) { return GiveObject(ScriptLights, retval); }
HRESULT xJIX::get_Trails(ITrails** retval) { return GiveObject(ScriptTrails, retval); }

// TextureId picks the surface: 0 top, 1 side, 2 enamel, as the three wrappers below pass it. The
// script gets S_OK whatever the link does with the name.
HRESULT xJIX::SetTexture(BSTR FPObjectName, BSTR TextureName, INT TextureId) {
  if (ScriptSetObjectTexture) ScriptSetObjectTexture(FPObjectName, TextureName, TextureId);
  return S_OK;
}
HRESULT xJIX::SetTopTexture(BSTR FPObjectName, BSTR TextureName) { return SetTexture(FPObjectName, TextureName, 0); }
HRESULT xJIX::SetSideTexture(BSTR FPObjectName, BSTR TextureName) { return SetTexture(FPObjectName, TextureName, 1); }
HRESULT xJIX::SetEnamelTexture(BSTR FPObjectName, BSTR TextureName) {
  return SetTexture(FPObjectName, TextureName, 2);
}
// The table's wrapper is registered as "<TABLE>".
HRESULT xJIX::SetPlayfieldTexture(BSTR TextureName) {
  if (ScriptSetObjectTexture) ScriptSetObjectTexture(L"<TABLE>", TextureName, 0);
  return S_OK;
}
// On the table's wrapper the same number means another surface: 0 playfield, 1 translite, 2
// cabinet, 3 poster.
HRESULT xJIX::SetTransliteTexture(BSTR TextureName) {
  if (ScriptSetObjectTexture) ScriptSetObjectTexture(L"<TABLE>", TextureName, 1);
  return S_OK;
}
HRESULT xJIX::SetCabinetTexture(BSTR TextureName) {
  if (ScriptSetObjectTexture) ScriptSetObjectTexture(L"<TABLE>", TextureName, 2);
  return S_OK;
}
HRESULT xJIX::SetPosterTexture(BSTR TextureName) {
  if (ScriptSetObjectTexture) ScriptSetObjectTexture(L"<TABLE>", TextureName, 3);
  return S_OK;
}

// ---- Animated GIFs.

HRESULT xJIX::LoadGif(BSTR TextureName, IGif** retval) {
  if (!retval) return E_POINTER;
  std::string name = WideToUtf8(TextureName);
  // Lowers ASCII letters only, as the loader expects a lower-case name. The bytes of other
  // characters in UTF-8 are all 0x80 or above, so they pass unchanged.
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  // A Gif is made even when there is no animation, so the script always gets an object; its
  // members then do nothing or answer 0. A null name, or one WideToUtf8 refuses, arrives here
  // empty and is not looked up.
  Gif* gif = new Gif(ScriptLoadGif && !name.empty() ? ScriptLoadGif(name) : nullptr);
  // The creator's reference goes to the script; the list keeps its own.
  *retval = gif->Interface();
  return S_OK;
}

namespace {
// A seek the file could not follow is the script's error.
HRESULT Seeked(bool ok) { return ok ? S_OK : E_FAIL; }
// Brings any frame number into 0 .. count-1. With 8 frames, 10 gives 2 and -1 gives 7, since C++'s
// % keeps the sign and the count is added back. An empty animation gives 0 and avoids dividing by
// zero.
int WrapFrame(int n, int count) {
  if (count <= 0) return 0;
  n %= count;
  return n < 0 ? n + count : n;
}
}  // namespace

HRESULT Gif::ReplaceTexture(BSTR TextureName) {
  if (tex_ && TextureName) tex_->ReplaceTexture(TextureName);
  return S_OK;
}
HRESULT Gif::get_NumFrames(INT* retval) { return GiveInt(retval, tex_ ? tex_->FrameCount() : 0); }
// Without an animation this is 0, but with one that has not decoded a frame yet it is -1.
HRESULT Gif::get_CurrentFrame(INT* retval) { return GiveInt(retval, tex_ ? tex_->CurrentFrame() : 0); }
HRESULT Gif::put_CurrentFrame(INT value) {
  return tex_ ? Seeked(tex_->HoldFrame(WrapFrame(value, tex_->FrameCount()))) : S_OK;
}
// Before the first decode, -1 + 1 steps to frame 0; from the last frame the wrap returns to 0.
HRESULT Gif::StepForward() {
  return tex_ ? Seeked(tex_->HoldFrame(WrapFrame(tex_->CurrentFrame() + 1, tex_->FrameCount()))) : S_OK;
}
HRESULT Gif::Stop() {
  // Before the first frame is decoded, the first one is held.
  return tex_ ? Seeked(tex_->HoldFrame(WrapFrame(std::max(tex_->CurrentFrame(), 0), tex_->FrameCount()))) : S_OK;
}
HRESULT Gif::get_UpdateInterval(FLOAT* retval) {
  if (!retval) return E_POINTER;
  *retval = tex_ ? tex_->Interval() : 0.0f;
  return S_OK;
}
HRESULT Gif::put_UpdateInterval(FLOAT value) {
  if (tex_) tex_->SetInterval(value);
  return S_OK;
}
// The numbers go on unwrapped because SetRange gives negative ones a meaning of their own.
HRESULT Gif::Frame(INT startFrame, INT endFrame, INT RepeatFrame) {
  return tex_ ? Seeked(tex_->SetRange(startFrame, endFrame, RepeatFrame)) : S_OK;
}
HRESULT Gif::RestoreTexture() {
  if (tex_) tex_->RestoreTexture();
  return S_OK;
}
// Keeps the low byte of each channel, so 256 becomes 0 and -1 becomes 255.
HRESULT Gif::SetTransparentColor(INT Red, INT Green, INT Blue) {
  if (tex_) tex_->SetColourKey(Red & 0xFF, Green & 0xFF, Blue & 0xFF);
  return S_OK;
}
HRESULT Gif::Solid() {
  if (tex_) tex_->ClearColourKey();
  return S_OK;
}
HRESULT Gif::ReplaceModelTexture(IDispatch* model, INT idx) {
  // The model's own part 0 without making a ModelPart per call.
  std::string instance;
  int part = 0;
  IModelPart* asPart = nullptr;
  IModel* asModel = nullptr;
  // A part is tried first because it carries its own index; a whole model falls through to the
  // second query and keeps part 0. The casts to ModelPart and Model rely on no other class
  // answering to these interface ids.
  if (model && model->QueryInterface(api::Traits<IModelPart>::iid(), reinterpret_cast<void**>(&asPart)) == S_OK) {
    const ModelPart* p = static_cast<ModelPart*>(asPart);
    instance = p->name;
    part = p->partIndex;
    // QueryInterface added a reference, which goes back here. The name and index have been copied
    // by now, so nothing depends on the part staying alive.
    asPart->Release();
  } else if (model && model->QueryInterface(api::Traits<IModel>::iid(), reinterpret_cast<void**>(&asModel)) == S_OK) {
    instance = static_cast<Model*>(asModel)->name;
    asModel->Release();
  } else {
    // Reached for Nothing as well as for an object of another kind.
    return E_INVALIDARG;
  }
  if (tex_) tex_->ShowOnModel(instance, part, idx);
  return S_OK;
}

// ---- xJIX's shadows.

ScriptShadowLinks ScriptShadows;

// A null BSTR is a valid empty string in COM, so it is turned into L"" before the link sees it.
HRESULT xJIX::ShadowMap(BSTR ObjectName, INT Amount, INT Passes, FLOAT Radius, FLOAT Brighness,
                        FLOAT SpotlightRange, FLOAT WhiteLight, FLOAT Reflection) {
  if (ScriptShadows.shadowMap)
    ScriptShadows.shadowMap(ObjectName ? ObjectName : L"", Amount, Passes, Radius, Brighness, SpotlightRange,
                            WhiteLight, Reflection);
  return S_OK;
}
HRESULT xJIX::get_RemoveFlippersFromShadowmaps(VARIANT_BOOL* retval) {
  if (!retval) return E_POINTER;
  *retval = ScriptShadows.getRemoveFlippers && ScriptShadows.getRemoveFlippers() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT xJIX::put_RemoveFlippersFromShadowmaps(VARIANT_BOOL value) {
  if (ScriptShadows.setRemoveFlippers) ScriptShadows.setRemoveFlippers(value == VARIANT_TRUE);  // only True (-1) switches it on
  return S_OK;
}
// Here any non-zero flag counts as True, unlike in put_RemoveFlippersFromShadowmaps.
HRESULT xJIX::SetBallShadows(FLOAT dark_level, FLOAT radius_soft, FLOAT radius_hard, FLOAT maxLevelAbovePlayfield,
                             VARIANT_BOOL removeShadowsFromInvisibleBall) {
  if (ScriptShadows.setBallShadows)
    ScriptShadows.setBallShadows(dark_level, radius_soft, radius_hard, maxLevelAbovePlayfield,
                                 removeShadowsFromInvisibleBall != VARIANT_FALSE);
  return S_OK;
}
// An empty or null name reaches the link as "every flipper".
HRESULT xJIX::DisableFlipperShadows(BSTR FlipperName) {
  if (ScriptShadows.flipperShadow) ScriptShadows.flipperShadow(FlipperName ? FlipperName : L"", false);
  return S_OK;
}
HRESULT xJIX::EnableFlipperShadows(BSTR FlipperName) {
  if (ScriptShadows.flipperShadow) ScriptShadows.flipperShadow(FlipperName ? FlipperName : L"", true);
  return S_OK;
}

// ---- xJIX's 64-bit scores.

namespace {
// Scores travel as Currency, a scaled 64-bit integer. Working on that integer directly keeps large
// scores out of floating point; PointsOf undoes the same scale.
HRESULT GiveScore(CY* out, int64_t points) {
  if (!out) return E_POINTER;
  out->int64 = points * ScoreStore::kScale;
  return S_OK;
}
// Fractions of a point are dropped (toward zero).
int64_t PointsOf(CY value) { return value.int64 / ScoreStore::kScale; }
}  // namespace

HRESULT xJIX::get_PatchednvScore(INT idx, CY* retval) { return GiveScore(retval, g_ScoreStore.GetScore(idx)); }
HRESULT xJIX::put_PatchednvScore(INT idx, CY value) {
  g_ScoreStore.SetScore(idx, PointsOf(value));
  return S_OK;
}
HRESULT xJIX::get_PatchednvHighScore(INT idx, CY* retval) {
  return GiveScore(retval, g_ScoreStore.GetHighScore(idx));
}
HRESULT xJIX::put_PatchednvHighScore(INT idx, CY value) {
  g_ScoreStore.SetHighScore(idx, true, PointsOf(value));
  return S_OK;
}
HRESULT xJIX::get_PatchednvSpecialScore(INT idx, CY* retval) {
  return GiveScore(retval, g_ScoreStore.GetSpecialScore(idx));
}
HRESULT xJIX::put_PatchednvSpecialScore(INT idx, CY value) {
  g_ScoreStore.SetSpecialScore(idx, true, PointsOf(value));
  return S_OK;
}
HRESULT xJIX::get_PatchednvSpecialHighScore(CY* retval) {
  return GiveScore(retval, g_ScoreStore.GetSpecialHighScore());
}
HRESULT xJIX::put_PatchednvSpecialHighScore(CY value) {
  g_ScoreStore.SetSpecialHighScore(PointsOf(value));
  return S_OK;
}

// With no link the room is reported as visible.
HRESULT xJIX::get_GameRoom(VARIANT_BOOL* retval) {
  if (!retval) return E_POINTER;
  *retval = !ScriptGameRoom || ScriptGameRoom() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT xJIX::put_GameRoom(VARIANT_BOOL value) {
  if (ScriptSetGameRoom) ScriptSetGameRoom(value != 0);
  return S_OK;
}
HRESULT xJIX::put_VisibleCabParts(INT value) {
  if (ScriptSetVisibleCabParts) ScriptSetVisibleCabParts(value);
  return S_OK;
}

// ---- The root object.

CJIXVBS::CJIXVBS() {
  CustomBallRedId = 1;
  NextCustomBallId = 0;
  NextMiniPlayfieldNumber = 0;

  // Each member keeps the reference that comes with `new`, and the global beside it only borrows
  // the pointer.
  ScriptBallManager = balls_ = new BallManager;
  ScriptCamera = camera_ = new Camera;
  ScriptLights = lights_ = new Lights;
  ScriptTrails = trails_ = new Trails;
  ScriptPhysics = physics_ = new Physics;
  ScriptxJIX = xjix_ = new xJIX;

  ScriptSpeedDebug = 0;

  // If the type library does not load, the root is still made, but its type info, name lookup and
  // Invoke answer E_UNEXPECTED.
  if (scriptapi::LoadScriptTypes()) {
    typeInfo_ = scriptapi::TypeInfoOf<IJIXVBS>();
    // TypeInfoOf lends its pointer, so the root adds a reference of its own, released in the
    // destructor.
    if (typeInfo_) typeInfo_->AddRef();
  }
  EnumBallsCallbackId = -1;
  // Balls run unlimited under a table script until it sets BallSpeedLimit.
  if (ScriptBallSpeedLimit) *ScriptBallSpeedLimit = 0;
}

CJIXVBS::~CJIXVBS() {
  if (typeInfo_) typeInfo_->Release();
  ReleaseSingleton(xjix_, ScriptxJIX);
  ReleaseSingleton(balls_, ScriptBallManager);
  ReleaseSingleton(camera_, ScriptCamera);
  ReleaseSingleton(lights_, ScriptLights);
  ReleaseSingleton(trails_, ScriptTrails);
  ReleaseSingleton(physics_, ScriptPhysics);
}

// Answers from the pointer taken in the constructor, as do GetIDsOfNames and Invoke, instead of
// asking for the type info on each call.
HRESULT CJIXVBS::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_POINTER;
  *ppTInfo = nullptr;
  if (iTInfo != 0) return DISP_E_BADINDEX;
  if (!typeInfo_) return E_UNEXPECTED;
  typeInfo_->AddRef();
  *ppTInfo = typeInfo_;
  return S_OK;
}

HRESULT CJIXVBS::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!typeInfo_) return E_UNEXPECTED;
  return DispGetIDsOfNames(typeInfo_, rgszNames, cNames, rgDispId);
}

HRESULT CJIXVBS::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!typeInfo_) return E_UNEXPECTED;
  return DispInvoke(Dispatch(), typeInfo_, dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
}

HRESULT CJIXVBS::put_xJIX_EnableSpeedDebug(INT value) {
  ScriptSpeedDebug = value;
  return S_OK;
}
HRESULT CJIXVBS::get_xJIX_BallManager(IBallManager** retval) { return GiveObject(balls_, retval); }
HRESULT CJIXVBS::get_xJIX(IxJIX** retval) { return GiveObject(xjix_, retval); }
// Fixed numbers that let a script name the camera kinds: 0 desktop, 1 cabinet, 2 VR.
HRESULT CJIXVBS::get_xJIX_Camera_Desktop(INT* retval) { return GiveInt(retval, 0); }
HRESULT CJIXVBS::get_xJIX_Camera_Cabinet(INT* retval) { return GiveInt(retval, 1); }
HRESULT CJIXVBS::get_xJIX_Camera_VR(INT* retval) { return GiveInt(retval, 2); }

// ---- Root object lifetime and game end.

IDispatch* GetRootObject() {
  // Made on first request. The pointer returned carries no added reference, so a caller that keeps
  // it must add one.
  if (!g_root) g_root = new CJIXVBS;
  return g_root->Dispatch();
}

// Never creates a root, so it suits code that must not start one by asking.
IDispatch* CurrentRootObject() { return g_root ? g_root->Dispatch() : nullptr; }

// The pointer is cleared before the release because that may run the destructor, and code called
// from there must not find the dying root. If the script still holds the root it lives on, and the
// next GetRootObject makes a new one.
void ForgetRootObject() {
  CJIXVBS* old = g_root;
  g_root = nullptr;
  if (old) old->Release();
}

// Run through ReleaseScriptObjectsLink when the game ends. It drops the lists' references only, so
// an object the script still holds outlives this call; hence the detaching steps come before the
// releases.
void DeleteScriptObjects() {
  // The host objects are gone by now; what the script still holds must not reach them.
  DetachLightExts();
  DetachDisplayExts();
  cfList<FlipperExt>::ReleaseAll();
  cfList<Model>::ReleaseAll();
  cfList<ModelPart>::ReleaseAll();
  cfList<LightExt>::ReleaseAll();
  // Back to the defaults, so one game's settings do not carry into the next.
  lightsBrightness = 1.0f;
  glowBrightness = 1.0f;
  lockGlowBrightness = true;
  lockFlasherBrightness = true;
  // Fields stop acting now, even one the script engine still holds.
  for (MagneticField* f = cfList<MagneticField>::Head(); f; f = f->Older()) physics::RemoveMagneticField(&f->data);
  cfList<MagneticField>::ReleaseAll();
  cfList<MiniPlayfield>::ReleaseAll();
  cfList<DispDMDExt>::ReleaseAll();
  // Walks the list while it still holds the Gifs, so one that the script keeps afterwards is
  // reached too.
  for (Gif* g = cfList<Gif>::Head(); g; g = g->Older()) g->DropAnimation();
  cfList<Gif>::ReleaseAll();
  // The other lists are read by nothing after the game: their objects go too,
  // still alive while the engine holds them.
  cfList<ModelAnimation>::ReleaseAll();
  cfList<HudDMDExt>::ReleaseAll();
  cfList<DispReelExt>::ReleaseAll();
  cfList<DispSegExt>::ReleaseAll();
  cfList<Texture>::ReleaseAll();
}

// Null gives an empty string. One refused unit empties the whole result rather than cutting it
// short, so a caller sees no partial name.
std::string WideToUtf8(const wchar_t* text) {
  std::string out;
  if (!text) return out;
  for (const wchar_t* p = text; *p; ++p) {
    const uint32_t c = uint32_t(*p);
    // Surrogates are refused even in valid pairs, so where wchar_t has 16 bits a character above
    // U+FFFF also gives an empty string.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::string();  // not a character
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      // Two bytes: the top five bits, then the low six. U+00E9 becomes C3 A9.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes, with 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}
