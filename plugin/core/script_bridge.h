// The table script as the parts below the script bridge reach it: the
// bridge's well-known Subs and its reset at game end, and the release of the
// script's objects then. The bridge fills the links when the library loads;
// unfilled (a program without it) they do nothing.
#pragma once
#include <cstdarg>

#include "win/activscp.h"

struct IFPScript {
  virtual void CallInit() = 0;
  virtual void CallTesting() = 0;
  virtual void KeyPressed(int key) = 0;
  virtual void KeyReleased(int key) = 0;
  virtual int NameEntryComplete(int a, int b) = 0;
  virtual void BindHost() = 0;
  virtual void Reset() = 0;
  virtual int GetHostDispId(const char* name) = 0;
  virtual void EnterHighScore(int player) = 0;
  virtual int GetKeyCode(int keyid) = 0;
  virtual int GetScriptDispId(const wchar_t* name) = 0;
  virtual int GetScriptDispIdA(const char* name) = 0;
  virtual void InvokeWithObject(int dispid, IDispatch* obj) = 0;
  virtual int AddDebugText(const wchar_t* format, ...) = 0;
  virtual void Invoke(int dispid, IDispatch* obj) = 0;
  virtual void NewtonPhysicsTick() = 0;
  virtual void DrawFrameTick() = 0;

 protected:
  ~IFPScript() = default;
};

// The bridge, or null.
extern IFPScript* ScriptBridgeLink;
// Releases every script object the game made; null: none to release.
extern void (*ReleaseScriptObjectsLink)();
