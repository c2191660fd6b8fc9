// The bridge into the running table script and the host application object:
// the script's well-known Subs (initialisation, key events, physics and frame
// ticks), procedures looked up and called by name, and three host methods,
// among them AddDebugText, where every table-author error of JIX ends up
// (those begin "**ERR: ").
#pragma once
#include <cstdarg>

#include "core/script_bridge.h"
#include "win/activscp.h"

class FPScript final : public IFPScript {
 public:
  enum Sub { kJixInit, kJixTesting, kKeyPressed, kKeyReleased, kNameEntryComplete, kPhysicsTick, kFrameTick, kSubs };
  static constexpr int kDebugTextChars = 4096;

  void CallInit() override;
  void CallTesting() override;
  void KeyPressed(int key) override;
  void KeyReleased(int key) override;
  // 0 when the script has no FuturePinball_NameEntryComplete, else 1.
  int NameEntryComplete(int a, int b) override;
  void BindHost() override;
  void Reset() override;
  // -1 without a host object or when the host does not know the name.
  int GetHostDispId(const char* name) override;
  void EnterHighScore(int player) override;
  int GetKeyCode(int keyid) override;
  // -1 unless an engine is held, running, and gives a script dispatch.
  int GetScriptDispId(const wchar_t* name) override;
  int GetScriptDispIdA(const char* name) override;
  void InvokeWithObject(int dispid, IDispatch* obj) override;
  // Formats into the 4096-character buffer (cut to fit: the result is then -1)
  // and sends the text to the host's AddDebugText. Wide formats: %ls for text.
  int AddDebugText(const wchar_t* format, ...) override;
  int AddDebugTextV(const wchar_t* format, va_list args);
  void Invoke(int dispid, IDispatch* obj) override;
  void NewtonPhysicsTick() override;
  void DrawFrameTick() override;

  void CacheScriptDispIds();
  void CallScriptSub(int index);
  // The engine was closed or freed: the host object is let go and no cached
  // procedure is called any more.
  void EngineClosed();

  // The cached DISPID of a Sub (DISPID_UNKNOWN when the script lacks it, 0 when
  // not looked up), and whether a host object is bound; for diagnostics.
  int SubDispId(int index) const { return index >= 0 && index < kSubs ? subs_[index] : 0; }
  bool SubCached(int index) const { return index >= 0 && index < kSubs && cached_[index]; }
  IDispatch* HostObject() const { return host_; }

 private:
  // Calls procedure `dispid` of the table script with `args` (last first).
  HRESULT CallScript(int dispid, VARIANTARG* args, UINT count);
  HRESULT CallHost(DISPID id, WORD flags, VARIANTARG* args, UINT count, VARIANT* result);

  int subs_[kSubs] = {};
  bool cached_[kSubs] = {};
  IDispatch* host_ = nullptr;
  // Host methods: DISPID_UNKNOWN until bound and when the host lacks them.
  DISPID hostEnterHighScore_ = DISPID_UNKNOWN;
  DISPID hostGetKeyCode_ = DISPID_UNKNOWN;
  DISPID hostAddDebugText_ = DISPID_UNKNOWN;
  wchar_t text_[kDebugTextChars] = {};
};

// The one bridge, for the life of the library.
extern FPScript* const g_FPScript;

// The first host light call of a frame: overlays hidden (when set), light
// extensions, ball shadows and the table script's DrawFrameTick.
void RunFirstLightTasks(bool hideOverlays);

// True when [address, address + length) is readable memory.
bool IsMemoryReadable(const void* address, unsigned length);
