// xJIX's members that reach the physics, the renderer's switches, the host's
// elements, the plug-ins and the script's own Subs.
#include "script/objects/xjix_members.h"

#include <algorithm>

#include "core/interceptions.h"
#include "core/module_globals.h"
#include "elements/host_object_registry.h"
#include "physics/ball_styles.h"
#include "physics/physics_settings.h"
#include "render/router/draw_list.h"
#include "render/router/routed_gl.h"
#include "render/router/texture_material.h"
#include "script/bridge/fp_script.h"
#include "script/objects/script_classes.h"
#include "script/bridge/script_engine.h"
#include "script/bridge/bridge_services.h"

void* (*ScriptPluginCOM)(const char* fileName) = nullptr;

namespace {

// The balls' speed limit: anything below this is no limit at all.
constexpr float kLowestSpeedLimit = 500.0f;
// The host element's display-list id of a surface.
constexpr std::size_t kSurfaceListOffset = 1680;

HRESULT GiveInt(INT* out, INT v) {
  if (!out) return E_POINTER;
  *out = v;
  return S_OK;
}

}  // namespace

// ---- physics

HRESULT xJIX::put_PhysicsXML(BSTR value) {
  SetPhysicsXmlFromScript(WideToUtf8(value).c_str());
  return S_OK;
}

HRESULT xJIX::put_BallSpeedLimit(FLOAT value) {
  if (ScriptBallSpeedLimit) *ScriptBallSpeedLimit = value < kLowestSpeedLimit ? 0.0f : value;
  return S_OK;
}

HRESULT xJIX::get_NewtonCounter(INT* retval) { return GiveInt(retval, NewtonFrameCount); }
HRESULT xJIX::get_FrameCounter(INT* retval) { return GiveInt(retval, SwapBufferCount); }

// ---- high scores and keys

HRESULT xJIX::EnterPinballHighScore(INT CurrentPlayer) {
  g_FPScript->EnterHighScore(CurrentPlayer);
  return S_OK;
}
HRESULT xJIX::EnterHighScore(INT CurrentPlayer) { return EnterPinballHighScore(CurrentPlayer); }

HRESULT xJIX::GetKeyCode(INT keyid, INT* retval) {
  const int code = g_FPScript->GetKeyCode(keyid);
  if (retval) *retval = code;
  return S_OK;
}

HRESULT xJIX::FuturePinball_KeyPressed(INT KeyCode, INT* retval) {
  if (CameraScriptObjectExists()) AnswerCameraPermission(KeyCode);
  // The plug-in's non-zero answer lets the key through, 0 swallows it.
  const int passed = highscore::PassKeyPressed(KeyCode) != 0 ? KeyCode : 0;
  if (retval) *retval = passed;
  return S_OK;
}
HRESULT xJIX::FuturePinball_KeyReleased(INT KeyCode, INT* retval) {
  const int passed = highscore::PassKeyReleased(KeyCode) != 0 ? KeyCode : 0;
  if (retval) *retval = passed;
  return S_OK;
}

// ---- balls and bodies

HRESULT xJIX::EnumBalls(INT max, INT, BSTR callbackName) {
  // The first callback found stays for the life of the root object.
  if (EnumBallsCallbackId == -1) {
    const std::string name = WideToUtf8(callbackName);
    EnumBallsCallbackId = g_FPScript->GetScriptDispIdA(name.c_str());
    if (EnumBallsCallbackId == -1) return S_OK;
  }
  for (const NewtonBody* body : BallsForEnumBalls(max)) {
    auto* info = new BallInfo;
    info->body = body;
    info->id = ballstyles::StyleOfBody(body);
    info->Refresh();
    g_FPScript->InvokeWithObject(EnumBallsCallbackId, info->Dispatch());
    info->Release();
  }
  return S_OK;
}

// ---- the host's objects

HRESULT xJIX::get_Table(IDispatch** retval) {
  if (!table) {
    IActiveScriptSite* site = HeldHostSite();
    IUnknown* unk = nullptr;
    if (site && !TableScriptName().empty() &&
        SUCCEEDED(site->GetItemInfo(TableScriptName().c_str(), SCRIPTINFO_IUNKNOWN, &unk, nullptr)) && unk) {
      if (FAILED(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&table)))) table = nullptr;
      unk->Release();
    }
  }
  if (!retval) return E_POINTER;
  *retval = table;
  if (table) table->AddRef();
  return S_OK;
}

void ForgetHostTable() {
  if (!ScriptxJIX || !ScriptxJIX->table) return;
  IDispatch* t = ScriptxJIX->table;
  ScriptxJIX->table = nullptr;
  t->Release();
}

HRESULT xJIX::HideHud() {
  HideHudOverlays();
  return S_OK;
}
HRESULT xJIX::ShowHud() {
  ShowHudOverlays();
  return S_OK;
}
HRESULT xJIX::HideAllDispOnBackbox() {
  SetBackboxDisplaysVisible(false);
  return S_OK;
}
HRESULT xJIX::ShowAllDispOnBackbox() {
  SetBackboxDisplaysVisible(true);
  return S_OK;
}

// ---- plug-ins

HRESULT xJIX::Get(BSTR pluginName, IDispatch** retval) {
  if (!retval) return E_POINTER;
  *retval = nullptr;
  const std::string name = WideToUtf8(pluginName);
  if (name.empty() || !ScriptPluginCOM) return S_OK;
  // The plug-in keeps its object; the script gets a reference of its own.
  auto* object = static_cast<IDispatch*>(ScriptPluginCOM(name.c_str()));
  if (object) object->AddRef();
  *retval = object;
  return S_OK;
}

// ---- the renderer's switches

HRESULT xJIX::put_ListPositionByTextureName(BSTR value) {
  RE::WatchedTexture = RE::FindTextureIndex(WideToUtf8(value));
  return S_OK;
}

HRESULT xJIX::put_DrawCustomModelsLast(VARIANT_BOOL value) {
  RE::DrawCustomModelsLast = value == VARIANT_TRUE;  // only True (-1) switches it on
  return S_OK;
}
HRESULT xJIX::get_DrawCustomModelsLast(VARIANT_BOOL* retval) {
  if (!retval) return E_POINTER;
  *retval = RE::DrawCustomModelsLast ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT xJIX::DrawCustomModelsWithSurface(BSTR surfaceName) {
  const RE::CFpScriptObject* w = surfaceName ? FindHostObject(surfaceName) : nullptr;
  RE::ModelSurfaceList = w ? hostview::Get<int32_t>(w->host, kSurfaceListOffset) : -1;
  return S_OK;
}
