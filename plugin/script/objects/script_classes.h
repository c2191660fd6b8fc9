// The script classes. Each answers IUnknown and IDispatch through the type
// library; members a class does not override answer S_OK and change nothing
// until the part of JIX that owns their behaviour provides them.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "physics/magnetic_fields.h"
#include "script/objects/display_ext_object.h"
#include "script/objects/flipper_ext_object.h"
#include "script/objects/model_object.h"  // Model, ModelPart, ModelAnimation
#include "script/objects/mini_playfield_object.h"
#include "script/objects/light_ext_object.h"
#include "script/objects/script_gif.h"
#include "script/objects/script_object.h"
#include "script/objects/script_objects.h"
#include "script/objects/texture_object.h"  // Texture

struct NewtonObjectInfo;

// ---- Singletons, made by the root object (one reference each, the root's;
// handed out with a reference added).

class xJIX final : public IDispatchImpl<IxJIX> {
 public:
  IDispatch* table = nullptr;  // the host table's IDispatch, cached on first read

  xJIX() = default;
  HRESULT STDMETHODCALLTYPE get_BallManager(IBallManager** retval) override;
  // Balls (ball_objects.cpp).
  HRESULT STDMETHODCALLTYPE get_Ball(IBallInfo** retval) override;
  HRESULT STDMETHODCALLTYPE BallCloseTo(FLOAT X, FLOAT Y, FLOAT Z, IBallInfo** retval) override;
  HRESULT STDMETHODCALLTYPE FindObject(FLOAT X, FLOAT Y, INT Type, IObjectInfo** retval) override;
  HRESULT STDMETHODCALLTYPE get_BallId(INT* retval) override;
  HRESULT STDMETHODCALLTYPE put_BallRadius(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE put_BallMass(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE put_BallOpacity(FLOAT value) override;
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
  // Custom models (model_object.cpp) and texture materials
  // (texture_object.cpp).
  HRESULT STDMETHODCALLTYPE CreateModel(BSTR Template, FLOAT X, FLOAT Y, FLOAT Z, FLOAT Height, FLOAT rx, FLOAT ry,
                                        FLOAT rz, VARIANT_BOOL Reflections, VARIANT_BOOL Z2Y,
                                        IModel** retval) override;
  HRESULT STDMETHODCALLTYPE LoadModels() override;
  HRESULT STDMETHODCALLTYPE ModelAnimationSplit(BSTR ModelName, INT startFrame, INT endFrame, INT dstAnim,
                                                INT srcAnim) override;
  HRESULT STDMETHODCALLTYPE GetTexture(BSTR TextureName, ITexture** retval) override;
  // Mini-playfields (mini_playfield_object.cpp): a box by numbers, by a
  // Surface's name or by the Surface object; the legacy slot-0 placement.
  HRESULT STDMETHODCALLTYPE CreateMiniPlayfield(VARIANT minXorObject, FLOAT maxX, FLOAT minY, FLOAT maxY,
                                                FLOAT minZ, FLOAT maxZ, FLOAT cenX, FLOAT cenY, FLOAT cenZ,
                                                IMiniPlayfield** retval) override;
  HRESULT STDMETHODCALLTYPE MiniPlayfield(FLOAT minX, FLOAT maxX, FLOAT minY, FLOAT maxY, FLOAT minZ, FLOAT maxZ,
                                          FLOAT toX, FLOAT toY, FLOAT toZ, FLOAT scale) override;
  HRESULT STDMETHODCALLTYPE CreateMiniPlayfieldFromSurface(IDispatch* obj) override;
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
  // Display extensions by display name, the DMDs' default base colour and
  // the extension items of every table object (display_ext_object.cpp).
  HRESULT STDMETHODCALLTYPE DispDMD(BSTR DispDMDName, IDispDMDExt** retval) override;
  HRESULT STDMETHODCALLTYPE HudDMD(BSTR HudDMDName, IHudDMDExt** retval) override;
  HRESULT STDMETHODCALLTYPE SetDefaultMatrixBaseColor(FLOAT Red, FLOAT Green, FLOAT Blue) override;
  HRESULT STDMETHODCALLTYPE CreateAllExt() override;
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
  HRESULT STDMETHODCALLTYPE get_Table(IDispatch** retval) override;
  HRESULT STDMETHODCALLTYPE HideHud() override;
  HRESULT STDMETHODCALLTYPE ShowHud() override;
  HRESULT STDMETHODCALLTYPE HideAllDispOnBackbox() override;
  HRESULT STDMETHODCALLTYPE ShowAllDispOnBackbox() override;
  HRESULT STDMETHODCALLTYPE put_DrawCustomModelsLast(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_DrawCustomModelsLast(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE DrawCustomModelsWithSurface(BSTR surfaceName) override;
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

// The ball definitions a script made and the definition each ball was
// created from (ball_objects.cpp).
class BallManager final : public IDispatchImpl<IBallManager> {
 public:
  // A root object's manager: no fade of an earlier one runs on.
  BallManager();
  struct Definition {
    int red = 192, green = 192, blue = 192;
    std::string dirt, reflection, reflectionInPlayfield;
  };
  std::vector<Definition> definitions{Definition{}};  // 0: the host's grey
  std::vector<int> names;                             // per ball id; -1 none

  // Whether ball `id` has an entry in the name list.
  bool HasName(int id) const { return id >= 0 && std::size_t(id) < names.size(); }
  bool IsDefinition(int n) const { return n >= 0 && std::size_t(n) < definitions.size(); }
  // Ball `id` now shows definition `n` (both checked by the caller).
  void ShowDefinition(int id, int n);
  // A new styled ball from definition `n` (0 when outside the list).
  IBallCreationInfo* Create(int n);

  HRESULT STDMETHODCALLTYPE DefineCustomBall(INT Red, INT Green, INT Blue, BSTR Dirt, BSTR Reflection,
                                             BSTR ReflectionInPlayfield, INT* retval) override;
  HRESULT STDMETHODCALLTYPE CreatCustomBall(INT BallName, IBallCreationInfo** retval) override;
  HRESULT STDMETHODCALLTYPE CreateCustomBall(INT BallName, IBallCreationInfo** retval) override;
  HRESULT STDMETHODCALLTYPE CreateTransformation(ITransformation** retval) override;
  HRESULT STDMETHODCALLTYPE UpdateBall(INT BallId, INT BallName) override;
  HRESULT STDMETHODCALLTYPE GetBallName(INT BallId, INT* retval) override;
  HRESULT STDMETHODCALLTYPE SetBallOpacity(INT BallId, FLOAT Opacity) override;
  HRESULT STDMETHODCALLTYPE SetBallOpacityWithEasing(INT BallId, FLOAT Opacity, FLOAT Time, INT Easing) override;
};

// Camera moves need the player's permission (camera_script.cpp).
class Camera final : public IDispatchImpl<ICamera> {
 public:
  double requestTime = 0;  // when the last desktop request was made (ms)
  bool requestPending = false;
  HRESULT STDMETHODCALLTYPE get_Mode(INT* retval) override;
  HRESULT STDMETHODCALLTYPE get_AspectRatio(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE get_ScriptControl(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE RequestForControl(VARIANT_BOOL val) override;
  HRESULT STDMETHODCALLTYPE DesktopSet(FLOAT eyeX, FLOAT eyeY, FLOAT eyeZ, FLOAT atX, FLOAT atY, FLOAT atZ, FLOAT fov,
                                       FLOAT delay) override;
  HRESULT STDMETHODCALLTYPE DesktopRelease(FLOAT delay) override;
  HRESULT STDMETHODCALLTYPE DesktopSetLookAt(FLOAT eyeX, FLOAT eyeY, FLOAT eyeZ, FLOAT atX, FLOAT atY, FLOAT atZ,
                                             FLOAT fov, FLOAT delay) override;
  HRESULT STDMETHODCALLTYPE CabinetSet(FLOAT tX, FLOAT tY, FLOAT tZ, FLOAT sX, FLOAT sY, FLOAT sZ, FLOAT rx, FLOAT ry,
                                       FLOAT rz, FLOAT delay) override;
  HRESULT STDMETHODCALLTYPE CabinetRelease(FLOAT delay) override;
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

class Physics final : public IDispatchImpl<IPhysics> {
 public:
  // A table object's own contact material (flipper_ext_object.cpp).
  HRESULT STDMETHODCALLTYPE SetMaterial(BSTR FPObjectName, FLOAT elasticCoef, FLOAT softnessCoef,
                                        FLOAT staticFriction, FLOAT kineticFriction) override;
};

// ---- Information objects, made anew by getters and methods (one reference,
// the caller's; freed when the script lets go).

// One ball as the script sees it (ball_objects.cpp): refreshed at most once a
// physics tick; its record is looked up again on every read.
class BallInfo final : public IDispatchImpl<IBallInfo> {
 public:
  const NewtonBody* body = nullptr;  // the ball the object stands for
  bool exist = false;
  int stamp = -1;  // tick of the last refresh, -1 never
  float position[3] = {}, velocity[3] = {};  // the physics' frame
  float speed = 0, hitSpeed = 0;
  float timers[3] = {};
  int id = -1;  // the ball's style, -1 none
  float matrix[16] = {};  // without translation

  void Refresh();

  HRESULT STDMETHODCALLTYPE get_Position(IVec3D** retval) override;
  HRESULT STDMETHODCALLTYPE get_PositionGlobal(IVec3D** retval) override;
  HRESULT STDMETHODCALLTYPE get_Velocity(IVec3D** retval) override;
  HRESULT STDMETHODCALLTYPE get_Speed(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE get_HitSpeed(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE get_Exist(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE get_ExtInt1(INT* retval) override { return GetInt(0, retval); }
  HRESULT STDMETHODCALLTYPE put_ExtInt1(INT value) override { return PutInt(0, value); }
  HRESULT STDMETHODCALLTYPE get_ExtInt2(INT* retval) override { return GetInt(1, retval); }
  HRESULT STDMETHODCALLTYPE put_ExtInt2(INT value) override { return PutInt(1, value); }
  HRESULT STDMETHODCALLTYPE get_ExtInt3(INT* retval) override { return GetInt(2, retval); }
  HRESULT STDMETHODCALLTYPE put_ExtInt3(INT value) override { return PutInt(2, value); }
  HRESULT STDMETHODCALLTYPE get_ExtFloat1(FLOAT* retval) override { return GetFloat(0, retval); }
  HRESULT STDMETHODCALLTYPE put_ExtFloat1(FLOAT value) override { return PutFloat(0, value); }
  HRESULT STDMETHODCALLTYPE get_ExtFloat2(FLOAT* retval) override { return GetFloat(1, retval); }
  HRESULT STDMETHODCALLTYPE put_ExtFloat2(FLOAT value) override { return PutFloat(1, value); }
  HRESULT STDMETHODCALLTYPE get_ExtFloat3(FLOAT* retval) override { return GetFloat(2, retval); }
  HRESULT STDMETHODCALLTYPE put_ExtFloat3(FLOAT value) override { return PutFloat(2, value); }
  HRESULT STDMETHODCALLTYPE get_Id(INT* retval) override;
  HRESULT STDMETHODCALLTYPE get_Name(INT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Name(INT value) override;
  HRESULT STDMETHODCALLTYPE UpdateBall(INT Red, INT Green, INT Blue, BSTR Dirt, BSTR Reflection,
                                       BSTR ReflectionInPlayfield) override;
  HRESULT STDMETHODCALLTYPE put_Opacity(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE SetBallOpacityWithEasing(FLOAT Opacity, FLOAT Time, INT Easing) override;
  HRESULT STDMETHODCALLTYPE get_ExtTimer1(FLOAT* retval) override { return GetTimer(0, retval); }
  HRESULT STDMETHODCALLTYPE get_ExtTimer2(FLOAT* retval) override { return GetTimer(1, retval); }
  HRESULT STDMETHODCALLTYPE get_ExtTimer3(FLOAT* retval) override { return GetTimer(2, retval); }
  HRESULT STDMETHODCALLTYPE ResetExtTimer(INT idx) override;
  HRESULT STDMETHODCALLTYPE StopExtTimer(INT idx) override;

 private:
  HRESULT GetInt(int i, INT* out);
  HRESULT PutInt(int i, INT v);
  HRESULT GetFloat(int i, FLOAT* out);
  HRESULT PutFloat(int i, FLOAT v);
  HRESULT GetTimer(int i, FLOAT* out);
};
// The colour a script creates a styled ball with.
class BallCreationInfo final : public IDispatchImpl<IBallCreationInfo> {
 public:
  short red = 0, green = 0, blue = 0, number = 0;
  float opacity = 1.0f;
  HRESULT STDMETHODCALLTYPE get_Red(SHORT* retval) override;
  HRESULT STDMETHODCALLTYPE get_Green(SHORT* retval) override;
  HRESULT STDMETHODCALLTYPE get_Blue(SHORT* retval) override;
  HRESULT STDMETHODCALLTYPE get_BallNumber(SHORT* retval) override;
  HRESULT STDMETHODCALLTYPE get_Opacity(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Opacity(FLOAT value) override;
};
// Rules that move balls from one definition to another.
class Transformation final : public IDispatchImpl<ITransformation> {
 public:
  std::vector<int> rules;  // destination per source definition, 0 none
  HRESULT STDMETHODCALLTYPE AddRule(INT SourceBallName, INT DestinationBallName) override;
  HRESULT STDMETHODCALLTYPE UpdateBall(INT BallId) override;
};
// The closest non-ball body to a point, as the script sees it.
class ObjectInfo final : public IDispatchImpl<IObjectInfo> {
 public:
  NewtonObjectInfo* record = nullptr;
  const NewtonBody* body = nullptr;
  int stamp = -1;
  bool exist = false;
  int material = -1;
  float position[3] = {}, rotation[3] = {}, velocity[3] = {};

  void Refresh();
  HRESULT STDMETHODCALLTYPE get_Position(IVec3D** retval) override;
  HRESULT STDMETHODCALLTYPE get_Rotation(IVec3D** retval) override;
  HRESULT STDMETHODCALLTYPE get_Velocity(IVec3D** retval) override;
  HRESULT STDMETHODCALLTYPE get_RotationSpeed(IVec3D** retval) override;
  HRESULT STDMETHODCALLTYPE get_Exist(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE get_Material(INT* retval) override;
};

// ---- Listed classes (two references at creation: the creator's and the
// list's; the list's goes at game end, DeleteScriptObjects).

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
  // E_INVALIDARG for anything but a Model (its part 0) or a ModelPart.
  HRESULT STDMETHODCALLTYPE ReplaceModelTexture(IDispatch* model, INT idx) override;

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

  // Ball members (ball_objects.cpp).
  HRESULT STDMETHODCALLTYPE xJIX_CreateBall(INT Red, INT Green, INT Blue, BSTR Dirt, BSTR Reflection,
                                            BSTR ReflectionInPlayfield, IBallCreationInfo** retval) override;
  HRESULT STDMETHODCALLTYPE xJIX_UpdateBall(INT BallId, INT Red, INT Green, INT Blue, BSTR Dirt, BSTR Reflection,
                                            BSTR ReflectionInPlayfield) override;
  HRESULT STDMETHODCALLTYPE get_xJIX_BallID(INT* retval) override;
  HRESULT STDMETHODCALLTYPE get_xJIX_CustomBallRedID(INT* retval) override;
  HRESULT STDMETHODCALLTYPE put_xJIX_CustomBallRedID(INT value) override;
  HRESULT STDMETHODCALLTYPE get_xJIX_Ball(IBallInfo** retval) override;
  HRESULT STDMETHODCALLTYPE xJIX_BallCloseTo(FLOAT X, FLOAT Y, FLOAT Z, IBallInfo** retval) override;
  HRESULT STDMETHODCALLTYPE xJIX_FindObject(FLOAT X, FLOAT Y, INT Type, IObjectInfo** retval) override;

  HRESULT STDMETHODCALLTYPE put_xJIX_EnableSpeedDebug(INT value) override;
  HRESULT STDMETHODCALLTYPE xJIX_MiniPlayfield(FLOAT minX, FLOAT maxX, FLOAT minY, FLOAT maxY, FLOAT minZ,
                                               FLOAT maxZ, FLOAT toX, FLOAT toY, FLOAT toZ, FLOAT scale) override;
  HRESULT STDMETHODCALLTYPE get_xJIX_BallManager(IBallManager** retval) override;
  HRESULT STDMETHODCALLTYPE get_xJIX(IxJIX** retval) override;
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
