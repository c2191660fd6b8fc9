// Offers: GetRootObject / CurrentRootObject / ForgetRootObject (the root object
// behind the named item "JIXVBS_FUNCTIONS_LIBRARY"), DeleteScriptObjects (call
// when the game's rendering ends), ScriptSpeedDebug, WideToUtf8.
#pragma once
#include <string>

#include "win/oleauto.h"

// The root object of the current engine, made on the first request after the
// last ForgetRootObject (so once per engine). The pointer is borrowed: whoever
// hands it to the engine adds a reference for it (QueryInterface or AddRef).
// Its type description is GetTypeInfo(0, ...). Null only when out of memory.
IDispatch* GetRootObject();
// The current root object, or null when none was made since the last forget.
IDispatch* CurrentRootObject();
// A new engine was obtained: drop JIX's reference to the current root object.
// The root lives on while the old engine still holds it.
void ForgetRootObject();

// The game's rendering ended: every object of the per-class lists is taken out
// of its list and the list's reference released; objects that the engine still
// holds stay alive until it lets them go. Light factors go back to defaults.
void DeleteScriptObjects();

// Script speed measurement (xJIX_EnableSpeedDebug): non-zero while on. Defined
// here; the root object switches it off when it is made.
extern int ScriptSpeedDebug;

// The host object registry's SetObjectTexture (object name, texture name,
// slot), which reports a missing element, texture or slot on the host's debug
// text; null leaves xJIX's texture members without effect. JIX's host side
// sets it when it is linked in.
extern void (*ScriptSetObjectTexture)(const wchar_t* object, const wchar_t* texture, int slot);
// xJIX's game-room flag and cabinet-part mask reach the router through these
// links, set as JIX loads.
extern void (*ScriptSetGameRoom)(bool visible);
// Shadows: xJIX.ShadowMap, the remove-flippers value, SetBallShadows and the
// flipper shadow switch (null body: all flippers), set by the renderer.
struct ScriptShadowLinks {
  void (*shadowMap)(const wchar_t* name, int amount, int passes, float radius, float brightness,
                    float spotlightRange, float whiteLight, float reflection) = nullptr;
  bool (*getRemoveFlippers)() = nullptr;
  void (*setRemoveFlippers)(bool remove) = nullptr;
  void (*setBallShadows)(float dark, float soft, float hard, float maxLevel, bool removeForInvisible) = nullptr;
  void (*flipperShadow)(const wchar_t* flipperName, bool enable) = nullptr;
};
extern ScriptShadowLinks ScriptShadows;
extern bool (*ScriptGameRoom)();
extern void (*ScriptSetVisibleCabParts)(int mask);

// The physics' ball speed limit (a limit of 1000 or less is off), which the
// root object switches off when it is made; null when the physics is not
// linked in. The physics sets it.
extern float* ScriptBallSpeedLimit;

// UTF-8 form of a script string; empty for null.
std::string WideToUtf8(const wchar_t* text);
