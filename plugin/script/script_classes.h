// The script classes. Each answers IUnknown and IDispatch through the type
// library; members a class does not override answer S_OK and change nothing
// until the part of JIX that owns their behaviour provides them.
#pragma once
#include <memory>

#include "physics/magnetic_fields.h"
#include "script/flipper_ext_object.h"
#include "script/script_gif.h"
#include "script/script_object.h"
#include "script/script_objects.h"
#include "script/xjix_members.h"

// ---- Singletons, made by the root object (one reference each, the root's;
// handed out with a reference added).

class xJIX final : public IDispatchImpl<IxJIX> {
 public:
  IDispatch* table = nullptr;  // the host table's IDispatch, cached on first read

  xJIX() = default;
  HRESULT STDMETHODCALLTYPE get_BallManager(IBallManager** retval) override;
  HRESULT STDMETHODCALLTYPE get_Camera(ICamera** retval) override;
  HRESULT STDMETHODCALLTYPE get_Physics(IPhysics** retval) override;
  HRESULT STDMETHODCALLTYPE get_Lights(ILights** retval) override;
  HRESULT STDMETHODCALLTYPE get_Trails(ITrails** retval) override;
  // Texture slots of table elements, by element and texture name; a missing
  // element, texture or slot is reported on the host's debug text.
  HRESULT STDMETHODCALLTYPE SetTexture(BSTR FPObjectName, BSTR TextureName, INT TextureId) override;
  HRESULT STDMETHODCALLTYPE SetTopTexture(BSTR FPObjectName, BSTR TextureName) override;
  HRESULT STDMETHODCALLTYPE SetSideTexture(BSTR FPObjectName, BSTR TextureName) override;
  HRESULT STDMETHODCALLTYPE SetEnamelTexture(BSTR FPObjectName, BSTR TextureName) override;
  HRESULT STDMETHODCALLTYPE SetPlayfieldTexture(BSTR TextureName) override;
  HRESULT STDMETHODCALLTYPE SetTransliteTexture(BSTR TextureName) override;
  HRESULT STDMETHODCALLTYPE SetCabinetTexture(BSTR TextureName) override;
  HRESULT STDMETHODCALLTYPE SetPosterTexture(BSTR TextureName) override;
  // An animated GIF among the table's images, by name in any letter case;
  // always an object (one without animation when the image is missing or
  // broken).
  HRESULT STDMETHODCALLTYPE LoadGif(BSTR TextureName, IGif** retval) override;
  // A magnetic field at a table point, switched on.
  HRESULT STDMETHODCALLTYPE CreateMagneticField(FLOAT X, FLOAT Y, FLOAT Z, FLOAT Range, FLOAT Strength,
                                                IMagneticField** retval) override;
  // Shadow maps of the table's lights, and the moving parts' shadows.
  HRESULT STDMETHODCALLTYPE ShadowMap(BSTR ObjectName, INT Amount, INT Passes, FLOAT Radius, FLOAT Brighness,
                                      FLOAT SpotlightRange, FLOAT WhiteLight, FLOAT Reflection) override;
  HRESULT STDMETHODCALLTYPE get_RemoveFlippersFromShadowmaps(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_RemoveFlippersFromShadowmaps(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE SetBallShadows(FLOAT dark_level, FLOAT radius_soft, FLOAT radius_hard,
                                           FLOAT maxLevelAbovePlayfield,
                                           VARIANT_BOOL removeShadowsFromInvisibleBall) override;
  HRESULT STDMETHODCALLTYPE DisableFlipperShadows(BSTR FlipperName) override;
  // The flipper's FlipperExt (flipper_ext_object.cpp).
  HRESULT STDMETHODCALLTYPE Flipper(BSTR FlipperName, IFlipperExt** retval) override;
  HRESULT STDMETHODCALLTYPE EnableFlipperShadows(BSTR FlipperName) override;
  // The router's game-room flag (true: drawn) and cabinet-part mask (-1: all).
  HRESULT STDMETHODCALLTYPE get_GameRoom(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_GameRoom(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE put_VisibleCabParts(INT value) override;
  // Members that reach the physics, the renderer, the host and the plug-ins
  // (xjix_members.cpp).
  HRESULT STDMETHODCALLTYPE put_PhysicsXML(BSTR value) override;
  HRESULT STDMETHODCALLTYPE EnterPinballHighScore(INT CurrentPlayer) override;
  HRESULT STDMETHODCALLTYPE EnterHighScore(INT CurrentPlayer) override;
  HRESULT STDMETHODCALLTYPE GetKeyCode(INT keyid, INT* retval) override;
  HRESULT STDMETHODCALLTYPE FuturePinball_KeyPressed(INT KeyCode, INT* retval) override;
  HRESULT STDMETHODCALLTYPE FuturePinball_KeyReleased(INT KeyCode, INT* retval) override;
  HRESULT STDMETHODCALLTYPE put_ListPositionByTextureName(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_FrameCounter(INT* retval) override;
  HRESULT STDMETHODCALLTYPE get_NewtonCounter(INT* retval) override;
  HRESULT STDMETHODCALLTYPE EnumBalls(INT max, INT order, BSTR callbackName) override;
  HRESULT STDMETHODCALLTYPE put_BallSpeedLimit(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE Get(BSTR pluginName, IDispatch** retval) override;
  HRESULT STDMETHODCALLTYPE CreateAllExt() override;
  HRESULT STDMETHODCALLTYPE SetDefaultMatrixBaseColor(FLOAT Red, FLOAT Green, FLOAT Blue) override;
  HRESULT STDMETHODCALLTYPE get_Table(IDispatch** retval) override;
  HRESULT STDMETHODCALLTYPE HideHud() override;
  HRESULT STDMETHODCALLTYPE ShowHud() override;
  HRESULT STDMETHODCALLTYPE HideAllDispOnBackbox() override;
  HRESULT STDMETHODCALLTYPE ShowAllDispOnBackbox() override;
  HRESULT STDMETHODCALLTYPE put_DrawCustomModelsLast(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_DrawCustomModelsLast(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE DrawCustomModelsWithSurface(BSTR surfaceName) override;
  HRESULT STDMETHODCALLTYPE FindObject(FLOAT X, FLOAT Y, INT Type, IObjectInfo** retval) override;
  // Easing curves (indices into the easing table), rotation orders and
  // animation modes.
  HRESULT STDMETHODCALLTYPE get_easeLinear(INT* retval) override { return Give(retval, 0); }
  HRESULT STDMETHODCALLTYPE get_easeInQuad(INT* retval) override { return Give(retval, 1); }
  HRESULT STDMETHODCALLTYPE get_easeOutQuad(INT* retval) override { return Give(retval, 2); }
  HRESULT STDMETHODCALLTYPE get_easeInOutQuad(INT* retval) override { return Give(retval, 3); }
  HRESULT STDMETHODCALLTYPE get_easeInCubic(INT* retval) override { return Give(retval, 4); }
  HRESULT STDMETHODCALLTYPE get_easeOutCubic(INT* retval) override { return Give(retval, 5); }
  HRESULT STDMETHODCALLTYPE get_easeInOutCubic(INT* retval) override { return Give(retval, 6); }
  HRESULT STDMETHODCALLTYPE get_easeInQuart(INT* retval) override { return Give(retval, 7); }
  HRESULT STDMETHODCALLTYPE get_easeOutQuart(INT* retval) override { return Give(retval, 8); }
  HRESULT STDMETHODCALLTYPE get_easeInOutQuart(INT* retval) override { return Give(retval, 9); }
  HRESULT STDMETHODCALLTYPE get_easeInQuint(INT* retval) override { return Give(retval, 10); }
  HRESULT STDMETHODCALLTYPE get_easeOutQuint(INT* retval) override { return Give(retval, 11); }
  HRESULT STDMETHODCALLTYPE get_easeInOutQuint(INT* retval) override { return Give(retval, 12); }
  HRESULT STDMETHODCALLTYPE get_easeInSine(INT* retval) override { return Give(retval, 13); }
  HRESULT STDMETHODCALLTYPE get_easeOutSine(INT* retval) override { return Give(retval, 14); }
  HRESULT STDMETHODCALLTYPE get_easeInOutSine(INT* retval) override { return Give(retval, 15); }
  HRESULT STDMETHODCALLTYPE get_easeInExpo(INT* retval) override { return Give(retval, 16); }
  HRESULT STDMETHODCALLTYPE get_easeOutExpo(INT* retval) override { return Give(retval, 17); }
  HRESULT STDMETHODCALLTYPE get_easeInOutExpo(INT* retval) override { return Give(retval, 18); }
  HRESULT STDMETHODCALLTYPE get_easeInCirc(INT* retval) override { return Give(retval, 19); }
  HRESULT STDMETHODCALLTYPE get_easeOutCirc(INT* retval) override { return Give(retval, 20); }
  HRESULT STDMETHODCALLTYPE get_easeInOutCirc(INT* retval) override { return Give(retval, 21); }
  HRESULT STDMETHODCALLTYPE get_easeInElastic(INT* retval) override { return Give(retval, 22); }
  HRESULT STDMETHODCALLTYPE get_easeOutElastic(INT* retval) override { return Give(retval, 23); }
  HRESULT STDMETHODCALLTYPE get_easeInOutElastic(INT* retval) override { return Give(retval, 24); }
  HRESULT STDMETHODCALLTYPE get_easeInBack(INT* retval) override { return Give(retval, 25); }
  HRESULT STDMETHODCALLTYPE get_easeOutBack(INT* retval) override { return Give(retval, 26); }
  HRESULT STDMETHODCALLTYPE get_easeInOutBack(INT* retval) override { return Give(retval, 27); }
  HRESULT STDMETHODCALLTYPE get_easeInBounce(INT* retval) override { return Give(retval, 28); }
  HRESULT STDMETHODCALLTYPE get_easeOutBounce(INT* retval) override { return Give(retval, 29); }
  HRESULT STDMETHODCALLTYPE get_easeInOutBounce(INT* retval) override { return Give(retval, 30); }
  HRESULT STDMETHODCALLTYPE get_orderXYZ(INT* retval) override { return Give(retval, 0); }
  HRESULT STDMETHODCALLTYPE get_orderXZY(INT* retval) override { return Give(retval, 1); }
  HRESULT STDMETHODCALLTYPE get_orderYXZ(INT* retval) override { return Give(retval, 2); }
  HRESULT STDMETHODCALLTYPE get_orderYZX(INT* retval) override { return Give(retval, 3); }
  HRESULT STDMETHODCALLTYPE get_orderZXY(INT* retval) override { return Give(retval, 4); }
  HRESULT STDMETHODCALLTYPE get_orderZYX(INT* retval) override { return Give(retval, 5); }
  HRESULT STDMETHODCALLTYPE get_Reset(INT* retval) override { return Give(retval, 2); }
  // 64-bit scores (the score store), as CURRENCY: the store's value x 10000.
  HRESULT STDMETHODCALLTYPE get_PatchednvScore(INT idx, CY* retval) override;
  HRESULT STDMETHODCALLTYPE put_PatchednvScore(INT idx, CY value) override;
  HRESULT STDMETHODCALLTYPE get_PatchednvScore1(CY* retval) override { return get_PatchednvScore(1, retval); }
  HRESULT STDMETHODCALLTYPE put_PatchednvScore1(CY value) override { return put_PatchednvScore(1, value); }
  HRESULT STDMETHODCALLTYPE get_PatchednvScore2(CY* retval) override { return get_PatchednvScore(2, retval); }
  HRESULT STDMETHODCALLTYPE put_PatchednvScore2(CY value) override { return put_PatchednvScore(2, value); }
  HRESULT STDMETHODCALLTYPE get_PatchednvScore3(CY* retval) override { return get_PatchednvScore(3, retval); }
  HRESULT STDMETHODCALLTYPE put_PatchednvScore3(CY value) override { return put_PatchednvScore(3, value); }
  HRESULT STDMETHODCALLTYPE get_PatchednvScore4(CY* retval) override { return get_PatchednvScore(4, retval); }
  HRESULT STDMETHODCALLTYPE put_PatchednvScore4(CY value) override { return put_PatchednvScore(4, value); }
  HRESULT STDMETHODCALLTYPE get_PatchednvHighScore(INT idx, CY* retval) override;
  HRESULT STDMETHODCALLTYPE put_PatchednvHighScore(INT idx, CY value) override;
  HRESULT STDMETHODCALLTYPE get_PatchednvHighScore1(CY* retval) override { return get_PatchednvHighScore(1, retval); }
  HRESULT STDMETHODCALLTYPE put_PatchednvHighScore1(CY value) override { return put_PatchednvHighScore(1, value); }
  HRESULT STDMETHODCALLTYPE get_PatchednvHighScore2(CY* retval) override { return get_PatchednvHighScore(2, retval); }
  HRESULT STDMETHODCALLTYPE put_PatchednvHighScore2(CY value) override { return put_PatchednvHighScore(2, value); }
  HRESULT STDMETHODCALLTYPE get_PatchednvHighScore3(CY* retval) override { return get_PatchednvHighScore(3, retval); }
  HRESULT STDMETHODCALLTYPE put_PatchednvHighScore3(CY value) override { return put_PatchednvHighScore(3, value); }
  HRESULT STDMETHODCALLTYPE get_PatchednvHighScore4(CY* retval) override { return get_PatchednvHighScore(4, retval); }
  HRESULT STDMETHODCALLTYPE put_PatchednvHighScore4(CY value) override { return put_PatchednvHighScore(4, value); }
  HRESULT STDMETHODCALLTYPE get_PatchednvSpecialScore(INT idx, CY* retval) override;
  HRESULT STDMETHODCALLTYPE put_PatchednvSpecialScore(INT idx, CY value) override;
  HRESULT STDMETHODCALLTYPE get_PatchednvSpecialScore1(CY* retval) override {
    return get_PatchednvSpecialScore(1, retval);
  }
  HRESULT STDMETHODCALLTYPE put_PatchednvSpecialScore1(CY value) override { return put_PatchednvSpecialScore(1, value); }
  HRESULT STDMETHODCALLTYPE get_PatchednvSpecialScore2(CY* retval) override {
    return get_PatchednvSpecialScore(2, retval);
  }
  HRESULT STDMETHODCALLTYPE put_PatchednvSpecialScore2(CY value) override { return put_PatchednvSpecialScore(2, value); }
  HRESULT STDMETHODCALLTYPE get_PatchednvSpecialScore3(CY* retval) override {
    return get_PatchednvSpecialScore(3, retval);
  }
  HRESULT STDMETHODCALLTYPE put_PatchednvSpecialScore3(CY value) override { return put_PatchednvSpecialScore(3, value); }
  HRESULT STDMETHODCALLTYPE get_PatchednvSpecialScore4(CY* retval) override {
    return get_PatchednvSpecialScore(4, retval);
  }
  HRESULT STDMETHODCALLTYPE put_PatchednvSpecialScore4(CY value) override { return put_PatchednvSpecialScore(4, value); }
  HRESULT STDMETHODCALLTYPE get_PatchednvSpecialHighScore(CY* retval) override;
  HRESULT STDMETHODCALLTYPE put_PatchednvSpecialHighScore(CY value) override;
  HRESULT STDMETHODCALLTYPE get_ASAP(INT* retval) override { return Give(retval, 1); }
  HRESULT STDMETHODCALLTYPE get_Append(INT* retval) override { return Give(retval, 0); }

 private:
  ~xJIX() override;
  static HRESULT Give(INT* out, INT v) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
  }
};

class BallManager final : public IDispatchImpl<IBallManager> {};

class Camera final : public IDispatchImpl<ICamera> {
 public:
  bool requestPending = false;
  // The sequence members fill and play camera sequences whether or not the
  // script holds camera control (camera_script.cpp).
  HRESULT STDMETHODCALLTYPE DesktopSequenceBegin(INT seqId) override;
  HRESULT STDMETHODCALLTYPE DesktopSequenceEnd() override;
  HRESULT STDMETHODCALLTYPE DesktopSequenceAddEntry(FLOAT eyeX, FLOAT eyeY, FLOAT eyeZ, FLOAT atX, FLOAT atY,
                                                    FLOAT atZ, FLOAT fov, FLOAT delay) override;
  HRESULT STDMETHODCALLTYPE DesktopSequencePlay(INT seqId, VARIANT_BOOL Loop) override;
  HRESULT STDMETHODCALLTYPE CabinetSequenceBegin(INT seqId) override;
  HRESULT STDMETHODCALLTYPE CabinetSequenceEnd() override;
  HRESULT STDMETHODCALLTYPE CabinetSequenceAddEntry(FLOAT tX, FLOAT tY, FLOAT tZ, FLOAT sX, FLOAT sY, FLOAT sZ,
                                                    FLOAT rx, FLOAT ry, FLOAT rz, FLOAT delay) override;
  HRESULT STDMETHODCALLTYPE CabinetSequencePlay(INT seqId, VARIANT_BOOL Loop) override;
};

class Lights final : public IDispatchImpl<ILights> {};
class Trails final : public IDispatchImpl<ITrails> {};
class Physics final : public IDispatchImpl<IPhysics> {
 public:
  // A table object's own contact material (flipper_ext_object.cpp).
  HRESULT STDMETHODCALLTYPE SetMaterial(BSTR FPObjectName, FLOAT elasticCoef, FLOAT softnessCoef,
                                        FLOAT staticFriction, FLOAT kineticFriction) override;
};

// ---- Information objects, made anew by getters and methods (one reference,
// the caller's; freed when the script lets go).

class BallInfo final : public IDispatchImpl<IBallInfo> {
 public:
  const NewtonBody* body = nullptr;  // the ball the object stands for
};
class BallCreationInfo final : public IDispatchImpl<IBallCreationInfo> {};
class Transformation final : public IDispatchImpl<ITransformation> {};
// The closest non-ball body to a table point (xjix_members.cpp); every
// member reads the body's record afresh first.
class ObjectInfo final : public IDispatchImpl<IObjectInfo> {
 public:
  explicit ObjectInfo(NewtonObjectInfo* record = nullptr, const NewtonBody* body = nullptr)
      : record_(record), body_(body) {}
  HRESULT STDMETHODCALLTYPE get_Position(IVec3D** retval) override;
  HRESULT STDMETHODCALLTYPE get_Rotation(IVec3D** retval) override;
  HRESULT STDMETHODCALLTYPE get_Velocity(IVec3D** retval) override;
  HRESULT STDMETHODCALLTYPE get_RotationSpeed(IVec3D** retval) override;
  HRESULT STDMETHODCALLTYPE get_Exist(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE get_Material(INT* retval) override;

 private:
  void Refresh();
  NewtonObjectInfo* record_;
  const NewtonBody* body_;
  int stamp_ = -1;
  bool exist_ = false;
  ObjectReading reading_;
};

// ---- Listed classes (two references at creation: the creator's and the
// list's; the list's goes at game end, DeleteScriptObjects).

class MiniPlayfield final : public ListedObject<MiniPlayfield, IMiniPlayfield>, public CPutCallback {
 public:
  void OnPut(IDispatch*) override {}
};
// A magnetic field: its record joins the physics' live fields while the
// object lives (until the game's script objects are deleted).
class MagneticField final : public ListedObject<MagneticField, IMagneticField> {
 public:
  MagneticField();
  ~MagneticField() override;
  physics::MagneticFieldData data;

  // Table coordinates: X across, Y along the table, Z the height.
  HRESULT STDMETHODCALLTYPE get_X(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_X(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_Y(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Y(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_Z(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Z(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_Strength(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Strength(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_Range(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Range(FLOAT value) override;
  // A ball object binds the field to that ball; anything else (Nothing)
  // unbinds it.
  HRESULT STDMETHODCALLTYPE put_SingleBall(IDispatch* value) override;
  HRESULT STDMETHODCALLTYPE get_Horizontal(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_Horizontal(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_MaxForce(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_MaxForce(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_minZ(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_minZ(FLOAT value) override;
};
// The n-th live field (0-based, creation order); default fields are made
// until it exists.
MagneticField* GetMagneticField(int n);
class Model final : public ListedObject<Model, IModel>, public CPutCallback {
 public:
  void OnPut(IDispatch*) override {}
};
class ModelPart final : public ListedObject<ModelPart, IModelPart>, public CPutCallback {
 public:
  void OnPut(IDispatch*) override {}
};
class ModelAnimation final : public ListedObject<ModelAnimation, IModelAnimation>, public CPutCallback {
 public:
  void OnPut(IDispatch*) override {}
};
class LightExt final : public ListedObject<LightExt, ILightExt> {};
class DispDMDExt final : public ListedObject<DispDMDExt, IDispDMDExt> {};
class HudDMDExt final : public ListedObject<HudDMDExt, IHudDMDExt> {};
class DispReelExt final : public ListedObject<DispReelExt, IDispReelExt> {};
class DispSegExt final : public ListedObject<DispSegExt, IDispSegExt> {};
class Texture final : public ListedObject<Texture, ITexture> {};
class Gif final : public ListedObject<Gif, IGif> {
 public:
  // Takes `animation` over (null: a Gif without texture, whose members do
  // nothing and whose getters answer 0).
  explicit Gif(ScriptGifAnimation* animation = nullptr) : tex_(animation) {}
  ScriptGifAnimation* Animation() const { return tex_.get(); }
  // The game's rendering ends: the animation goes while its GL context is
  // still there, even when the script engine keeps the object.
  void DropAnimation() { tex_.reset(); }

  HRESULT STDMETHODCALLTYPE ReplaceTexture(BSTR TextureName) override;
  HRESULT STDMETHODCALLTYPE get_NumFrames(INT* retval) override;
  HRESULT STDMETHODCALLTYPE get_CurrentFrame(INT* retval) override;
  HRESULT STDMETHODCALLTYPE put_CurrentFrame(INT value) override;
  HRESULT STDMETHODCALLTYPE StepForward() override;
  HRESULT STDMETHODCALLTYPE get_UpdateInterval(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_UpdateInterval(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE Frame(INT startFrame, INT endFrame, INT RepeatFrame) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE RestoreTexture() override;
  HRESULT STDMETHODCALLTYPE SetTransparentColor(INT Red, INT Green, INT Blue) override;
  HRESULT STDMETHODCALLTYPE Solid() override;

 private:
  ~Gif() override = default;
  std::unique_ptr<ScriptGifAnimation> tex_;
};

// ---- The root object behind the named item "JIXVBS_FUNCTIONS_LIBRARY".

class CJIXVBS final : public IDispatchImpl<IJIXVBS> {
 public:
  // Makes the singletons and loads the type library. One reference, the
  // creator's.
  CJIXVBS();

  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                   UINT* puArgErr) override;

  HRESULT STDMETHODCALLTYPE put_xJIX_EnableSpeedDebug(INT value) override;
  HRESULT STDMETHODCALLTYPE get_xJIX_BallManager(IBallManager** retval) override;
  HRESULT STDMETHODCALLTYPE get_xJIX(IxJIX** retval) override;
  HRESULT STDMETHODCALLTYPE xJIX_FindObject(FLOAT X, FLOAT Y, INT Type, IObjectInfo** retval) override;
  HRESULT STDMETHODCALLTYPE get_xJIX_Camera_Desktop(INT* retval) override;
  HRESULT STDMETHODCALLTYPE get_xJIX_Camera_Cabinet(INT* retval) override;
  HRESULT STDMETHODCALLTYPE get_xJIX_Camera_VR(INT* retval) override;

  xJIX* Root() const { return xjix_; }
  BallManager* Balls() const { return balls_; }
  Camera* CameraObject() const { return camera_; }
  Lights* LightsObject() const { return lights_; }
  Trails* TrailsObject() const { return trails_; }
  Physics* PhysicsObject() const { return physics_; }

 private:
  ~CJIXVBS() override;
  ITypeInfo* typeInfo_ = nullptr;  // IJIXVBS, one reference of its own
  BallManager* balls_ = nullptr;
  Camera* camera_ = nullptr;
  Lights* lights_ = nullptr;
  Trails* trails_ = nullptr;
  Physics* physics_ = nullptr;
  xJIX* xjix_ = nullptr;
};

// The singletons of the current root object (null while none); borrowed.
extern xJIX* ScriptxJIX;
extern BallManager* ScriptBallManager;
extern Camera* ScriptCamera;
extern Lights* ScriptLights;
extern Trails* ScriptTrails;
extern Physics* ScriptPhysics;

// Per-table state the root object resets when it is made.
extern int CustomBallRedId;         // 1
extern int NextCustomBallId;        // 0
extern int NextMiniPlayfieldNumber;  // 0
extern int EnumBallsCallbackId;      // -1: not looked up yet

// Global light factors, back to these defaults at game end.
extern float lightsBrightness;      // 1.0
extern float glowBrightness;        // 1.0
extern bool lockGlowBrightness;     // true
extern bool lockFlasherBrightness;  // true
