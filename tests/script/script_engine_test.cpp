// The script engine, created by class identifier through CoCreateInstance (so
// libvbscript is loaded from disk), driven as the host drives it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cwctype>
#include <functional>
#include <string>
#include <vector>

#include "engine_limits.h"
#include "stack_thread.h"
#include "win/activscp.h"
#include "win/com.h"

namespace {

using com::Variant;

const IID kEventsIid = {0x5DB9BB72, 0x29A8, 0x4A2F, {0xAD, 0x4C, 0x33, 0xBB, 0x47, 0xD3, 0x8C, 0x61}};
const GUID kAppType = {0xCA0ECBCC, 0x279C, 0x4183, {0x8A, 0x3F, 0x0F, 0x4B, 0xDA, 0x3C, 0xFF, 0x1B}};
const GUID kLibType = {0xC564EC14, 0x417F, 0x485B, {0xA3, 0x10, 0xDD, 0x76, 0x76, 0x3F, 0x1A, 0x6A}};

// What the site and the objects saw, in order.
struct Log {
  std::vector<std::wstring> events;
  void Add(std::wstring s) { events.push_back(std::move(s)); }
  std::vector<std::wstring> Take() {
    std::vector<std::wstring> out;
    out.swap(events);
    return out;
  }
};

// The application object: methods, an event source, and a record of its calls.
class App : public com::DispatchObject, public IConnectionPointContainer {
 public:
  com::ConnectionPoints points{this};
  Log* log;
  std::vector<VARTYPE> argTypes;  // of the last call, as passed
  WORD lastFlags = 0;
  std::vector<IID> queried;
  IActiveScript* engine = nullptr;  // what Quit closes
  std::vector<int32_t> ticks;       // the numbers Tick was given, in order

  static ITypeInfo* Events() {
    com::TypeInfoBuilder b(kEventsIid, L"AppEvents");
    b.Method(L"KeyPressed", 2001, {com::In(L"code", VT_I4)}, VT_EMPTY, nullptr);
    b.Method(L"KeyReleased", 2002, {com::In(L"code", VT_I4)}, VT_EMPTY, nullptr);
    return b.Build();
  }

  static App* Make(Log* log) {
    ITypeInfo* events = Events();
    com::TypeInfoBuilder b(kAppType, L"App");
    b.Method(L"AddDebugText", 1, {com::In(L"text", VT_BSTR)}, VT_EMPTY, [](com::Call& c) {
      Self(c)->log->Add(L"debug:" + com::ToString(c.args[0].bstrVal));
      return S_OK;
    });
    b.Method(L"GetKeyCode", 2, {com::In(L"keyId", VT_I4)}, VT_I4, [](com::Call& c) {
      c.result->vt = VT_I4;
      c.result->lVal = 100 + c.args[0].lVal;
      return S_OK;
    });
    b.Method(L"Fill", 3, {com::In(L"out", VT_BYREF | VT_VARIANT)}, VT_EMPTY, [](com::Call& c) {
      VariantClear(c.args[0].pvarVal);
      c.args[0].pvarVal->vt = VT_BSTR;
      c.args[0].pvarVal->bstrVal = SysAllocString(L"filled");
      return S_OK;
    });
    b.Method(L"Fail", 4, {}, VT_EMPTY, [](com::Call& c) {
      if (c.excepInfo) {
        c.excepInfo->scode = E_ACCESSDENIED;
        c.excepInfo->bstrDescription = SysAllocString(L"the host refused");
      }
      return DISP_E_EXCEPTION;
    });
    b.Method(L"Quit", 5, {}, VT_EMPTY, [](com::Call& c) {
      return Self(c)->engine ? Self(c)->engine->Close() : E_FAIL;
    });
    // Asks the engine to stop the script (as a host would from another thread) and answers True.
    b.Method(L"Interrupt", 6, {}, VT_BOOL, [](com::Call& c) {
      if (c.result) {
        c.result->vt = VT_BOOL;
        c.result->boolVal = VARIANT_TRUE;
      }
      return Self(c)->engine ? Self(c)->engine->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0) : E_FAIL;
    });
    // Notes a number: cheaper than a line of text where a script reports many.
    b.Method(L"Tick", 7, {com::In(L"n", VT_I4)}, VT_EMPTY, [](com::Call& c) {
      Self(c)->ticks.push_back(c.args[0].lVal);
      return S_OK;
    });
    b.PropertyGet(L"Title", DISPID_VALUE, VT_BSTR, [](com::Call& c) {
      c.result->vt = VT_BSTR;
      c.result->bstrVal = SysAllocString(L"Demo");
      return S_OK;
    });
    b.Implements(events, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    events->Release();
    ITypeInfo* ti = b.Build();
    auto* app = new App(ti, log);
    ti->Release();
    return app;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    queried.push_back(riid);
    return DispatchObject::QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return DispatchObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return DispatchObject::Release(); }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* dp, VARIANT* result,
                                   EXCEPINFO* ex, UINT* argErr) override {
    lastFlags = flags;
    argTypes.clear();
    for (UINT i = 0; dp && i < dp->cArgs; ++i) argTypes.insert(argTypes.begin(), dp->rgvarg[i].vt);
    return DispatchObject::Invoke(id, riid, lcid, flags, dp, result, ex, argErr);
  }
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** pp) override {
    return points.EnumConnectionPoints(pp);
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override {
    return points.FindConnectionPoint(riid, pp);
  }
  int Fire(DISPID id, Variant arg) { return points.Find(kEventsIid)->Fire(id, {arg}); }
  size_t Sinks() { return points.Find(kEventsIid)->SinkCount(); }
  ULONG Refs() {
    AddRef();
    return Release();
  }

 protected:
  void* QueryExtra(REFIID riid) override {
    return riid == IID_IConnectionPointContainer ? static_cast<IConnectionPointContainer*>(this) : nullptr;
  }

 private:
  App(ITypeInfo* ti, Log* l) : DispatchObject(ti), log(l) { points.Add(kEventsIid); }
  static App* Self(com::Call& c) { return static_cast<App*>(static_cast<com::DispatchObject*>(c.self)); }
};

// An item whose members the script reaches as plain names.
class Lib : public com::DispatchObject {
 public:
  LONG speed = 0;
  static Lib* Make() {
    com::TypeInfoBuilder b(kLibType, L"Lib");
    b.Method(L"LibTwice", 1, {com::In(L"x", VT_I4)}, VT_I4, [](com::Call& c) {
      c.result->vt = VT_I4;
      c.result->lVal = 2 * c.args[0].lVal;
      return S_OK;
    });
    b.PropertyPut(L"LibSpeed", 2, VT_I4, [](com::Call& c) {
      static_cast<Lib*>(static_cast<com::DispatchObject*>(c.self))->speed = c.args[0].lVal;
      return S_OK;
    });
    ITypeInfo* ti = b.Build();
    auto* lib = new Lib(ti);
    ti->Release();
    return lib;
  }

 private:
  explicit Lib(ITypeInfo* ti) : DispatchObject(ti) {}
};

// A table element with its own events: a timer that expires.
const IID kTimerEvents = {0x7AFBF4C1, 0xF4B4, 0x41EA, {0xB3, 0x31, 0x08, 0x29, 0xDA, 0x19, 0xC5, 0x3F}};

class Timer : public com::DispatchObject, public IConnectionPointContainer {
 public:
  com::ConnectionPoints points{this};
  LONG interval = 0;
  static Timer* Make() {
    com::TypeInfoBuilder e(kTimerEvents, L"TimerEvents");
    e.Method(L"Expired", 1, {}, VT_EMPTY, nullptr);
    ITypeInfo* events = e.Build();
    com::TypeInfoBuilder b(GUID{0x1234, 5, 6, {7, 8, 9, 10, 11, 12, 13, 14}}, L"Timer");
    b.PropertyPut(L"Interval", 1, VT_I4, [](com::Call& c) {
      static_cast<Timer*>(static_cast<com::DispatchObject*>(c.self))->interval = c.args[0].lVal;
      return S_OK;
    });
    b.Implements(events, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    events->Release();
    ITypeInfo* ti = b.Build();
    auto* t = new Timer(ti);
    ti->Release();
    return t;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return DispatchObject::QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return DispatchObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return DispatchObject::Release(); }
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** pp) override {
    return points.EnumConnectionPoints(pp);
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override {
    return points.FindConnectionPoint(riid, pp);
  }
  void Expire() { points.Find(kTimerEvents)->Fire(1); }

 protected:
  void* QueryExtra(REFIID riid) override {
    return riid == IID_IConnectionPointContainer ? static_cast<IConnectionPointContainer*>(this) : nullptr;
  }

 private:
  explicit Timer(ITypeInfo* ti) : DispatchObject(ti) { points.Add(kTimerEvents); }
};

struct ErrorSeen {
  SCODE scode = 0;
  std::wstring description, lineText;
  ULONG line = 0;
  LONG col = 0;
};

class Site : public IActiveScriptSite {
 public:
  Log* log;
  std::vector<std::pair<std::wstring, DWORD>> itemInfo;
  std::vector<ErrorSeen> errors;
  std::vector<SCRIPTSTATE> states;
  bool takesErrors = true;
  int depth = 0, maxDepth = 0;
  struct Entry {
    std::wstring name;
    IDispatch* obj;
  };
  std::vector<Entry> items;

  explicit Site(Log* l) : log(l) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IActiveScriptSite) {
      *ppv = static_cast<IActiveScriptSite*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetLCID(LCID* p) override {
    *p = 0x409;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** ppunk, ITypeInfo** ppti) override {
    itemInfo.emplace_back(name, mask);
    if (ppunk) *ppunk = nullptr;
    if (ppti) *ppti = nullptr;
    for (Entry& e : items) {
      if (e.name != name) continue;
      if (mask & SCRIPTINFO_IUNKNOWN) {
        if (!ppunk) return E_INVALIDARG;
        e.obj->AddRef();
        *ppunk = e.obj;
      }
      if (mask & SCRIPTINFO_ITYPEINFO) {
        if (!ppti) return E_INVALIDARG;
        e.obj->GetTypeInfo(0, 0, ppti);
      }
      return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR* p) override {
    *p = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE s) override {
    states.push_back(s);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* e) override {
    if (!takesErrors) return E_NOTIMPL;
    ErrorSeen seen;
    EXCEPINFO ex{};
    e->GetExceptionInfo(&ex);
    seen.scode = ex.scode;
    seen.description = com::ToString(ex.bstrDescription);
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrHelpFile);
    DWORD ctx;
    e->GetSourcePosition(&ctx, &seen.line, &seen.col);
    BSTR text = nullptr;
    if (SUCCEEDED(e->GetSourceLineText(&text))) seen.lineText = com::ToString(text);
    SysFreeString(text);
    errors.push_back(seen);
    log->Add(L"error");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override {
    log->Add(L"enter");
    maxDepth = std::max(maxDepth, ++depth);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override {
    log->Add(L"leave");
    --depth;
    return S_OK;
  }
};

struct Engine : ::testing::Test {
  Log log;
  Site site{&log};
  App* app = App::Make(&log);
  Lib* lib = Lib::Make();
  IActiveScriptParse32* parse = nullptr;
  IActiveScript* script = nullptr;

  void SetUp() override {
    site.items = {{L"FuturePinball", app}, {L"Lib", lib}};
    ASSERT_EQ(CoCreateInstance(CLSID_VBScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScriptParse32,
                               reinterpret_cast<void**>(&parse)),
              S_OK);
    ASSERT_EQ(parse->QueryInterface(IID_IActiveScript, reinterpret_cast<void**>(&script)), S_OK);
    ASSERT_EQ(script->SetScriptSite(&site), S_OK);
    ASSERT_EQ(parse->InitNew(), S_OK);
  }
  void TearDown() override {
    if (script) {
      script->Close();
      script->Release();
    }
    if (parse) parse->Release();
    app->Release();
    lib->Release();
  }

  void AddItems() {
    ASSERT_EQ(script->AddNamedItem(L"FuturePinball", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE), S_OK);
    ASSERT_EQ(script->AddNamedItem(L"Lib", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE | SCRIPTITEM_GLOBALMEMBERS),
              S_OK);
  }
  HRESULT Parse(const std::wstring& text, EXCEPINFO* ex = nullptr) {
    return parse->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, ex);
  }
  // Items, the text, then the connected state: the host's order.
  void Start(const std::wstring& text) {
    AddItems();
    ASSERT_EQ(Parse(text), S_OK);
    ASSERT_EQ(script->SetScriptState(SCRIPTSTATE_CONNECTED), S_OK);
  }
  Variant Eval(const std::wstring& expr) {
    Variant r;
    EXPECT_EQ(parse->ParseScriptText(expr.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION, &r,
                                     nullptr),
              S_OK)
        << std::string(expr.begin(), expr.end());
    return r;
  }
  DISPID Id(IDispatch* d, const wchar_t* name) {
    std::wstring n = name;
    LPOLESTR names[1] = {n.data()};
    DISPID id = 0;
    d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return id;
  }
  std::vector<std::wstring> Debug() {
    std::vector<std::wstring> out;
    for (const std::wstring& e : log.events)
      if (e.rfind(L"debug:", 0) == 0) out.push_back(e.substr(6));
    return out;
  }
};

TEST_F(Engine, CreatedByClassAndDrivenThroughItsStates) {
  SCRIPTSTATE s;
  ASSERT_EQ(script->GetScriptState(&s), S_OK);
  EXPECT_EQ(s, SCRIPTSTATE_INITIALIZED);
  IActiveScriptParse32* again = nullptr;
  ASSERT_EQ(script->QueryInterface(IID_IActiveScriptParse32, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again, parse);  // one object behind both interfaces
  again->Release();
  EXPECT_EQ(script->SetScriptSite(&site), E_UNEXPECTED);
  Start(L"' nothing to run\n");
  ASSERT_EQ(script->GetScriptState(&s), S_OK);
  EXPECT_EQ(s, SCRIPTSTATE_CONNECTED);
  ASSERT_EQ(script->Close(), S_OK);
  ASSERT_EQ(script->GetScriptState(&s), S_OK);
  EXPECT_EQ(s, SCRIPTSTATE_CLOSED);
  EXPECT_EQ(site.states, (std::vector<SCRIPTSTATE>{SCRIPTSTATE_INITIALIZED, SCRIPTSTATE_CONNECTED,
                                                   SCRIPTSTATE_CLOSED}));
  EXPECT_EQ(Parse(L"x = 1"), E_UNEXPECTED);
  EXPECT_EQ(script->AddNamedItem(L"Late", SCRIPTITEM_ISVISIBLE), E_UNEXPECTED);
}

TEST_F(Engine, ItemsAreAnnouncedWhenAddedAndAgainAfterTheParse) {
  AddItems();
  using Calls = std::vector<std::pair<std::wstring, DWORD>>;
  EXPECT_EQ(site.itemInfo, (Calls{{L"FuturePinball", 1}, {L"FuturePinball", 2}, {L"Lib", 1}, {L"Lib", 2}}));
  site.itemInfo.clear();
  ASSERT_EQ(Parse(L"Dim a\n"), S_OK);
  EXPECT_TRUE(site.itemInfo.empty());
  ASSERT_EQ(script->SetScriptState(SCRIPTSTATE_CONNECTED), S_OK);
  EXPECT_EQ(site.itemInfo, (Calls{{L"FuturePinball", 1}, {L"FuturePinball", 2}, {L"Lib", 1}, {L"Lib", 2}}));
  // Events were connected through the object's dispatch: IDispatch first, then the container.
  ASSERT_GE(app->queried.size(), 2u);
  EXPECT_TRUE(app->queried[app->queried.size() - 2] == IID_IDispatch);
  EXPECT_TRUE(app->queried.back() == IID_IConnectionPointContainer);
  EXPECT_EQ(app->Sinks(), 1u);
  // A later parse while connected announces every item again.
  site.itemInfo.clear();
  ASSERT_EQ(Parse(L"Dim b\n"), S_OK);
  EXPECT_EQ(site.itemInfo.size(), 4u);
  EXPECT_EQ(app->Sinks(), 1u);  // connected once
}

TEST_F(Engine, ScriptCallsItemsWithTextBuiltByConcatenation) {
  Start(
      L"Option Explicit\n"
      L"Dim score, s\n"
      L"score = 40 + 2 ' the answer\n"
      L"FuturePinball.AddDebugText \"Score: \" & score & \" pts\"\n"
      L"Rem a remark\n"
      L"FuturePinball.AddDebugText(\"key \" & _\n"
      L"   FuturePinball.GetKeyCode(1))\n"
      L"FuturePinball.Fill s\n"
      L"Call FuturePinball.AddDebugText(s & \" / \" & FuturePinball)\n"
      L"FuturePinball.AddDebugText LibTwice(21)\n"
      L"LibSpeed = 7\n");
  EXPECT_EQ(Debug(), (std::vector<std::wstring>{L"Score: 42 pts", L"key 101", L"filled / Demo", L"42"}));
  EXPECT_EQ(lib->speed, 7);
  EXPECT_TRUE(site.errors.empty());
  // The whole global code ran inside one enter/leave pair.
  EXPECT_EQ(log.events.front(), L"enter");
  EXPECT_EQ(log.events.back(), L"leave");
  EXPECT_EQ(site.maxDepth, 1);

  // Variables go by reference, literals by value; used values are asked for with METHOD | PROPERTYGET.
  log.Take();
  ASSERT_EQ(Parse(L"Dim k: k = 3\nFuturePinball.AddDebugText FuturePinball.GetKeyCode(k)\n"), S_OK);
  EXPECT_EQ(Debug(), (std::vector<std::wstring>{L"103"}));
  ASSERT_EQ(Parse(L"Dim v: v = FuturePinball.GetKeyCode(k)\n"), S_OK);
  EXPECT_EQ(app->lastFlags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  EXPECT_EQ(app->argTypes, (std::vector<VARTYPE>{VT_BYREF | VT_VARIANT}));
  ASSERT_EQ(Parse(L"FuturePinball.AddDebugText 5\n"), S_OK);
  EXPECT_EQ(app->lastFlags, DISPATCH_METHOD);
  EXPECT_EQ(app->argTypes, (std::vector<VARTYPE>{VT_I2}));
}

TEST_F(Engine, SubsAreCalledThroughTheScriptDispatch) {
  Start(
      L"Dim total\n"
      L"Sub AddUp(a, b)\n"
      L"  total = a + b\n"
      L"  FuturePinball.AddDebugText \"sum \" & total\n"
      L"End Sub\n"
      L"Function Twice(x)\n"
      L"  Twice = x * 2\n"
      L"End Function\n"
      L"Sub Bump(n)\n"
      L"  n = n + 1\n"
      L"End Sub\n");
  IDispatch* d = nullptr;
  ASSERT_EQ(script->GetScriptDispatch(nullptr, &d), S_OK);
  DISPID addUp = Id(d, L"aDdUp");
  EXPECT_GE(addUp, 1);
  EXPECT_EQ(Id(d, L"ADDUP"), addUp);

  log.Take();
  Variant args[2] = {Variant(0.5), Variant(int32_t(2))};  // last first: AddUp(2, 0.5)
  DISPPARAMS dp{args, nullptr, 2, 0};
  ASSERT_EQ(d->Invoke(addUp, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(log.Take(), (std::vector<std::wstring>{L"enter", L"debug:sum 2.5", L"leave"}));
  Variant total;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(d->Invoke(Id(d, L"total"), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &total, nullptr, nullptr), S_OK);
  EXPECT_EQ(total.vt, VT_R8);
  EXPECT_DOUBLE_EQ(total.dblVal, 2.5);

  Variant x(int32_t(21)), r;
  DISPPARAMS one{&x, nullptr, 1, 0};
  ASSERT_EQ(d->Invoke(Id(d, L"Twice"), IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &one, &r, nullptr,
                      nullptr),
            S_OK);
  EXPECT_EQ(r.vt, VT_I4);
  EXPECT_EQ(r.lVal, 42);

  // A by-reference argument is shared with the parameter.
  Variant n(int16_t(9));
  VARIANT ref;
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &n;
  DISPPARAMS byref{&ref, nullptr, 1, 0};
  ASSERT_EQ(d->Invoke(Id(d, L"Bump"), IID_NULL, 0, DISPATCH_METHOD, &byref, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(n.vt, VT_I2);
  EXPECT_EQ(n.iVal, 10);

  std::wstring unknown = L"NoSuchSub";
  LPOLESTR names[1] = {unknown.data()};
  DISPID id = 0;
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  EXPECT_EQ(d->Invoke(addUp, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(d->Invoke(4711, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);

  // The dispatch keeps the engine alive after the host lets it go.
  script->Close();
  script->Release();
  parse->Release();
  script = nullptr;
  parse = nullptr;
  EXPECT_EQ(d->Invoke(addUp, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), E_UNEXPECTED);
  d->Release();
}

TEST_F(Engine, KeyEventsReachTheirSubs) {
  Start(
      L"Sub FuturePinball_KeyPressed(code)\n"
      L"  If code = FuturePinball.GetKeyCode(0) - 100 Then\n"
      L"    FuturePinball.AddDebugText \"left flipper\"\n"
      L"  ElseIf code > 60 And Not code = 99 Then\n"
      L"    FuturePinball.AddDebugText \"down \" & code\n"
      L"  Else\n"
      L"    FuturePinball.AddDebugText \"other\"\n"
      L"  End If\n"
      L"End Sub\n");
  ASSERT_EQ(app->Sinks(), 1u);
  log.Take();
  EXPECT_EQ(app->Fire(2001, Variant(int32_t(65))), 1);
  EXPECT_EQ(log.Take(), (std::vector<std::wstring>{L"enter", L"debug:down 65", L"leave"}));
  app->Fire(2001, Variant(int16_t(0)));  // a 16-bit key code works the same
  app->Fire(2001, Variant(int32_t(99)));
  app->Fire(2002, Variant(int32_t(65)));  // no Sub for releases: nothing runs
  EXPECT_EQ(Debug(), (std::vector<std::wstring>{L"left flipper", L"other"}));
  EXPECT_TRUE(site.errors.empty());

  // Disconnected: events are dropped; connected again: they arrive.
  log.Take();
  ASSERT_EQ(script->SetScriptState(SCRIPTSTATE_DISCONNECTED), S_OK);
  app->Fire(2001, Variant(int32_t(70)));
  EXPECT_TRUE(log.events.empty());
  ASSERT_EQ(script->SetScriptState(SCRIPTSTATE_CONNECTED), S_OK);
  app->Fire(2001, Variant(int32_t(70)));
  EXPECT_EQ(Debug(), (std::vector<std::wstring>{L"down 70"}));

  // Close lets the host's objects go.
  script->Close();
  EXPECT_EQ(app->Sinks(), 0u);
  EXPECT_EQ(app->Refs(), 1u);
}

TEST_F(Engine, SyntaxErrorsAreReportedNotRun) {
  AddItems();
  struct Bad {
    const wchar_t* text;
    int number;
    ULONG line;
  };
  std::vector<Bad> bad = {
      {L"Dim a\nSub Foo(\nEnd Sub\n", 1010, 1},
      {L"x = \"never closed\n", 1033, 0},
      {L"If x Then\n  y = 1\n", 1014, 2},
      {L"For i = 1 To 3\n  x = 1\n", 1020, 2},
      {L"Do\n  x = 1\n", 1019, 2},
      {L"While x\n", 1018, 1},
      {L"Select Case x\n  Case 1\n", 1014, 2},
      {L"With x\n  .y = 1\n", 1014, 2},
      {L"x = 1\nExit For\n", 1039, 1},
      {L"Sub S\n  Exit Do\nEnd Sub\n", 1039, 1},
      {L"Sub S\n  While 1: Exit Do: Wend\nEnd Sub\n", 1039, 1},
      {L"x = 1\nLoop\n", 1024, 1},
      {L"For Each v Of a\nNext\n", 1046, 0},
      {L"For i = 1 Until 3\nNext\n", 1013, 0},
      {L"For i = 1 To 3\nNext j\n", 1002, 1},
      {L"ReDim a\n", 1005, 0},
      {L".Foo = 1\n", 1024, 0},
      {L"Select Case 1\nCase Else\nCase 2\nEnd Select\n", 1014, 2},
      {L"x = (1 + \n", 1002, 0},
      {L"End Sub\n", 1024, 0},
      {L"x = 1 2\n", 1025, 0},
      {L"Sub A\nEnd Sub\nSub a\nEnd Sub\n", 1041, 2},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(std::string(b.text, b.text + wcslen(b.text)));
    site.errors.clear();
    EXPECT_EQ(Parse(b.text), SCRIPT_E_REPORTED);
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].scode, HRESULT(0x800A0000u | unsigned(b.number)));
    EXPECT_EQ(site.errors[0].line, b.line);
    EXPECT_FALSE(site.errors[0].description.empty());
  }
  EXPECT_EQ(site.errors[0].lineText, L"Sub a");  // the last case's line 2
}

TEST_F(Engine, HostileTextNeverCrashes) {
  AddItems();
  std::vector<std::wstring> texts = {
      std::wstring(5000, L'(') + L"1" + std::wstring(5000, L')'),
      L"x = " + std::wstring(3000, L'-') + L"1",
      std::wstring(200, L'\0'),
      [] {
        std::wstring s;
        for (int i = 0; i < 500; ++i) s += L"If a Then\n";
        return s;
      }(),
      L"\x7f\xfffe\x1F600 = 3",
      L"x = a.b.c.d.e(1)(2)(3).f",
      L"Sub X(ByVal)\nEnd Sub",
      L"Call",
      L"Set = 5",
      L"On Error GoTo Hell",
  };
  // And a seeded soup of the language's own words.
  const wchar_t* words[] = {L"Sub", L"Function", L"End", L"If", L"Then", L"Else", L"ElseIf", L"Dim", L"Const",
                            L"Set", L"Call", L"Exit", L"On", L"Error", L"Resume", L"Next", L"x", L"F", L"(", L")",
                            L",", L"=", L"+", L"&", L"<>", L"And", L"Not", L"Is", L"Nothing", L"1", L"2.5",
                            L"\"s\"", L"\n", L":", L" _\n", L"'", L"FuturePinball.AddDebugText", L"."};
  uint32_t seed = 12345;
  for (int i = 0; i < 300; ++i) {
    std::wstring t;
    for (int k = 0; k < 30; ++k) {
      seed = seed * 1103515245u + 12345u;
      t += words[(seed >> 16) % (sizeof words / sizeof *words)];
      t += L' ';
    }
    texts.push_back(t);
  }
  for (const std::wstring& t : texts) {
    HRESULT hr = Parse(t);
    EXPECT_TRUE(hr == SCRIPT_E_REPORTED || hr == S_OK);
  }
  // Still usable afterwards.
  ASSERT_EQ(Parse(L"Sub Ok\nFuturePinball.AddDebugText \"ok\"\nEnd Sub\n"), S_OK);
  ASSERT_EQ(script->SetScriptState(SCRIPTSTATE_STARTED), S_OK);
  log.Take();
  ASSERT_EQ(Parse(L"Ok\n"), S_OK);
  EXPECT_EQ(Debug(), (std::vector<std::wstring>{L"ok"}));
}

// What the parser builds grows with the text: a flat chain of 300,000
// operators parses and runs (built, evaluated and freed without nesting as
// deep as it is long); the words and symbols of one text are bounded, and a
// text past the bound is refused with a message where it passes it.
// Large texts take a while under the sanitizers: a suite of their own runs
// beside the others.
struct ScriptSize : Engine {};

TEST_F(ScriptSize, LargeTextsParseOrAreRefusedAtTheirBound) {
  Start(L"Sub Out(v)\n  FuturePinball.AddDebugText \"\" & v\nEnd Sub\n");
  auto chain = [](size_t terms, const wchar_t* link) {
    std::wstring s = L"x = 1";
    s.reserve(terms * 2 + 16);
    for (size_t i = 1; i < terms; ++i) s += link;
    return s;
  };
  // x = 0, y = 1, `lines` increments, Out x: 4 + 4 + 6 * lines + 2 tokens.
  auto counted = [](size_t lines) {
    std::wstring s = L"x=0\ny=1\n";
    for (size_t i = 0; i < lines; ++i) s += L"x=x+1\n";
    return s + L"Out x";
  };
  const size_t atBound = (vbs::limits::kMaxTokens - 10) / 6;
  ASSERT_EQ(10 + 6 * atBound, vbs::limits::kMaxTokens);
  const std::wstring tooLarge =
      L"Script too large: more than " + std::to_wstring(vbs::limits::kMaxTokens) + L" words and symbols";
  struct Case {
    std::wstring text;
    std::wstring out;  // printed when it runs
    unsigned number;   // the refusal's error number; 0: runs
    ULONG line;        // where it is refused
  };
  std::vector<Case> cases = {
      {chain(300000, L"+1") + L": Out x", L"300000", 0, 0},
      {L"x = 7" + chain(20000, L"-1").substr(5) + L": Out x", L"-19992", 0, 0},
      {counted(atBound), std::to_wstring(atBound), 0, 0},
      {counted(atBound + 1), L"", 7, ULONG(2 + atBound)},
      // 4M terms: refused once the bound is reached, before the rest is kept.
      {chain(4000000, L"+1"), L"", 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    site.errors.clear();
    log.Take();
    HRESULT hr = Parse(c.text);
    std::wstring out;
    for (const std::wstring& d : Debug()) out += d;
    EXPECT_EQ(out, c.out);
    if (!c.number) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_TRUE(site.errors.empty());
      continue;
    }
    EXPECT_EQ(hr, SCRIPT_E_REPORTED);
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].scode, HRESULT(0x800A0000u | c.number));
    EXPECT_EQ(site.errors[0].description, tooLarge);
    EXPECT_EQ(site.errors[0].line, c.line);
  }
  // Still usable afterwards.
  log.Take();
  ASSERT_EQ(Parse(L"Out 1 + 2"), S_OK);
  EXPECT_EQ(Debug(), (std::vector<std::wstring>{L"3"}));
}

TEST_F(Engine, RuntimeErrorsGoToTheSite) {
  Start(
      L"Sub Boom()\n"
      L"  x = 1 / 0\n"
      L"End Sub\n"
      L"Sub Deep(n)\n"
      L"  Deep n + 1\n"
      L"End Sub\n"
      L"Sub Missing()\n"
      L"  FuturePinball.NoSuchMethod 1\n"
      L"End Sub\n"
      L"Sub Refused()\n"
      L"  FuturePinball.Fail\n"
      L"End Sub\n"
      L"Sub Resilient()\n"
      L"  On Error Resume Next\n"
      L"  x = 1 / 0\n"
      L"  FuturePinball.AddDebugText \"went on\"\n"
      L"End Sub\n");
  IDispatch* d = nullptr;
  ASSERT_EQ(script->GetScriptDispatch(nullptr, &d), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  struct Case {
    const wchar_t* sub;
    HRESULT scode;
    ULONG line;
  };
  std::vector<Case> cases = {
      {L"Boom", HRESULT(0x800A000B), 1},
      {L"Missing", HRESULT(0x800A01B6), 7},
      {L"Refused", E_ACCESSDENIED, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sub, c.sub + wcslen(c.sub)));
    site.errors.clear();
    log.Take();
    EXPECT_EQ(d->Invoke(Id(d, c.sub), IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              SCRIPT_E_REPORTED);
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].scode, c.scode);
    EXPECT_EQ(site.errors[0].line, c.line);
    // The error is reported while the script runs, then the run ends.
    EXPECT_EQ(log.events, (std::vector<std::wstring>{L"enter", L"error", L"leave"}));
  }
  EXPECT_EQ(site.errors[0].description, L"the host refused");
  EXPECT_EQ(site.errors[0].lineText, L"  FuturePinball.Fail");

  // Runaway recursion stops with an error instead of the stack.
  site.errors.clear();
  Variant zero(int32_t(0));
  DISPPARAMS one{&zero, nullptr, 1, 0};
  EXPECT_EQ(d->Invoke(Id(d, L"Deep"), IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr),
            SCRIPT_E_REPORTED);
  ASSERT_EQ(site.errors.size(), 1u);
  EXPECT_EQ(site.errors[0].scode, HRESULT(0x800A001C));

  site.errors.clear();
  log.Take();
  EXPECT_EQ(d->Invoke(Id(d, L"Resilient"), IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
  EXPECT_TRUE(site.errors.empty());
  EXPECT_EQ(Debug(), (std::vector<std::wstring>{L"went on"}));

  // A site that does not take errors: the call fails with the error's description.
  site.takesErrors = false;
  EXCEPINFO ex{};
  EXPECT_EQ(d->Invoke(Id(d, L"Boom"), IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &ex, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(ex.scode, HRESULT(0x800A000B));
  EXPECT_EQ(com::ToString(ex.bstrDescription), L"Division by zero");
  SysFreeString(ex.bstrDescription);
  SysFreeString(ex.bstrSource);
  EXPECT_EQ(Parse(L"Sub (", &ex), DISP_E_EXCEPTION);
  EXPECT_EQ(ex.scode, HRESULT(0x800A03F2));
  SysFreeString(ex.bstrDescription);
  SysFreeString(ex.bstrSource);
  d->Release();
}

TEST_F(Engine, ExpressionsFollowTheLanguage) {
  Start(L"Const Limit = 10\nDim seven: seven = 7\n");
  struct Case {
    const wchar_t* expr;
    VARTYPE vt;
    const wchar_t* text;  // the value as text
  };
  std::vector<Case> cases = {
      {L"1 + 2", VT_I2, L"3"},
      {L"32767 + 1", VT_I4, L"32768"},
      {L"seven / 2", VT_R8, L"3.5"},
      {L"seven \\ 2", VT_I2, L"3"},
      {L"seven Mod 3", VT_I2, L"1"},
      {L"2 ^ 10", VT_R8, L"1024"},
      {L"-2 ^ 2", VT_R8, L"-4"},
      {L"\"a\" & 1 & True", VT_BSTR, L"a1True"},
      {L"\"1\" + \"2\"", VT_BSTR, L"12"},
      // Joins in a chain: Null joins as nothing, only Nulls alone stay Null;
      // objects show their default value; the chain goes on past the joins.
      {L"\"a\" & Null & 1 & Null & True & 2.5", VT_BSTR, L"a1True2.5"},
      {L"IsNull(Null & Null & Null) & (Null & Null & \"x\" & Null)", VT_BSTR, L"Truex"},
      {L"FuturePinball & \"<\" & FuturePinball & \">\"", VT_BSTR, L"Demo<Demo>"},
      {L"\"a\" & \"b\" & seven = \"ab7\" And \"x\" & \"y\" & \"z\" = \"xyz\"", VT_BOOL, L"True"},
      {L"\"1\" + 2", VT_R8, L"3"},
      {L"1 < 2 And Not (3 = 4)", VT_BOOL, L"True"},
      {L"5 And 3", VT_I2, L"1"},
      {L"5 Or 2 Xor 1", VT_I2, L"6"},
      // Eqv and Imp: logical on Booleans, bitwise on numbers, below Xor.
      {L"(True Eqv True) & (True Eqv False) & (False Eqv False)", VT_BSTR, L"TrueFalseTrue"},
      {L"(True Imp False) & (False Imp False) & (False Imp True) & (True Imp True)", VT_BSTR, L"FalseTrueTrueTrue"},
      {L"12 Eqv 10", VT_I2, L"-7"},
      {L"12 Imp 10", VT_I2, L"-5"},
      {L"70000 Imp 0", VT_I4, L"-70001"},
      {L"0 Eqv 0 Or -1", VT_I2, L"0"},
      {L"0 Imp 0 Xor -1", VT_I2, L"-1"},
      {L"0 Imp 0 Eqv 3", VT_I2, L"-1"},
      {L"1 < 2 Imp 3 < 2 Eqv True And False", VT_BOOL, L"True"},
      {L"(False Imp Null) & \" \" & (Null Imp True) & \" \" & (0 Imp Null) & \" \" & IsNull(True Imp Null) & "
       L"IsNull(Null Imp False) & IsNull(Null Eqv True) & IsNull(False Eqv Null)",
       VT_BSTR, L"True True -1 TrueTrueTrueTrue"},
      {L"\"abc\" < \"abd\"", VT_BOOL, L"True"},
      {L"Len(\"hello\")", VT_I4, L"5"},
      {L"Mid(\"hello\", 2, 3) & Left(\"ab\", 1) & Right(\"xyz\", 2)", VT_BSTR, L"ellayz"},
      {L"\"say \"\"hi\"\"\"", VT_BSTR, L"say \"hi\""},
      {L"&HFF + 0", VT_I2, L"255"},
      {L"CInt(2.5) + CInt(3.5)", VT_I2, L"6"},
      {L"Empty & \"x\"", VT_BSTR, L"x"},
      {L"IsEmpty(nothingHere)", VT_BOOL, L"True"},
      {L"Limit * 2", VT_I2, L"20"},
      {L"LibTwice(seven)", VT_I4, L"14"},
      {L"FuturePinball Is FuturePinball", VT_BOOL, L"True"},
      {L"UCase(FuturePinball)", VT_BSTR, L"DEMO"},
      {L"1.5E1 = 15", VT_BOOL, L"True"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expr, c.expr + wcslen(c.expr)));
    Variant r = Eval(c.expr);
    EXPECT_EQ(r.vt, c.vt);
    Variant t;
    ASSERT_EQ(VariantChangeType(&t, &r, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    EXPECT_EQ(com::ToString(t.bstrVal), c.text);
  }
  EXPECT_TRUE(site.errors.empty());

  // Constants cannot change; Option Explicit catches undeclared names.
  EXPECT_EQ(Parse(L"Limit = 3\n"), SCRIPT_E_REPORTED);
  EXPECT_EQ(site.errors.back().scode, HRESULT(0x800A01F5));
  EXPECT_EQ(Parse(L"Option Explicit\nundeclared = 1\n"), SCRIPT_E_REPORTED);
  EXPECT_EQ(site.errors.back().scode, HRESULT(0x800A01F4));
}

// Parentheses, unary operators, calls and members nest an expression as deep
// as the engine's bound, one level each, and no deeper.
TEST_F(Engine, ExpressionsNestAsDeepAsTheirBound) {
  Start(L"Function Same(v)\n  Same = v\nEnd Function\nminus8 = -8\n");
  auto repeat = [](const wchar_t* s, int n) {
    std::wstring out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Form {
    const char* name;
    std::function<std::wstring(int)> text;  // nested n deep
  };
  const std::vector<Form> forms = {
      {"parentheses", [&](int n) { return L"x = " + repeat(L"(", n) + L"7" + repeat(L")", n); }},
      {"unary", [&](int n) { return L"x = " + repeat(L"- ", n - 1) + L"+7"; }},
      {"Not", [&](int n) { return L"x = " + repeat(L"Not ", n) + (n % 2 ? L"minus8" : L"7"); }},
      {"calls", [&](int n) { return L"x = " + repeat(L"Same(", n) + L"7" + repeat(L")", n); }},
      {"mixed", [&](int n) { return L"x = " + repeat(L"(-Abs(", n / 3) + repeat(L"-", n % 3) + L"7" + repeat(L"))", n / 3); }},
      // Never run: the members of nothing, read only.
      {"members", [&](int n) { return L"Sub Never()\n  x = y" + repeat(L".m", n) + L"\nEnd Sub\nx = 7"; }},
  };
  const int bound = vbs::limits::kMaxExprDepth;
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    site.errors.clear();
    ASSERT_EQ(Parse(f.text(bound)), S_OK);
    EXPECT_TRUE(site.errors.empty());
    Variant x = Eval(L"x");
    EXPECT_EQ(std::abs(Variant(x).iVal), 7);
    ASSERT_EQ(Parse(L"x = 0"), S_OK);
    EXPECT_EQ(Parse(f.text(bound + 1)), SCRIPT_E_REPORTED);
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].scode, HRESULT(0x800A03EA));
    EXPECT_EQ(site.errors[0].description, L"Expression too complex");
    EXPECT_EQ(Eval(L"x").iVal, 0);  // the text did not run
  }
}

TEST_F(Engine, StatementsControlFlowAndOneLineIf) {
  Start(
      L"Function Classify(n)\n"
      L"  If n < 0 Then Classify = \"neg\": Exit Function\n"
      L"  If n = 0 Then Classify = \"zero\" Else Classify = \"pos\"\n"
      L"End Function\n"
      L"Sub Report(v)\n"
      L"  FuturePinball.AddDebugText Classify(v)\n"
      L"End Sub\n"
      L"Report -3: Report 0\n"
      L"Report(8)\n"
      L"Dim t: Set t = FuturePinball\n"
      L"If t Is Nothing Then\n"
      L"  FuturePinball.AddDebugText \"unset\"\n"
      L"Else\n"
      L"  t.AddDebugText \"via variable\"\n"
      L"End If\n");
  EXPECT_EQ(Debug(), (std::vector<std::wstring>{L"neg", L"zero", L"pos", L"via variable"}));
  EXPECT_TRUE(site.errors.empty());
}

TEST_F(Engine, EventsOfAnyItemReachItemNamedSubs) {
  Timer* timer = Timer::Make();
  site.items.push_back({L"Timer1", timer});
  site.items.push_back({L"Hidden", lib});
  ASSERT_EQ(script->AddNamedItem(L"Timer1", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE), S_OK);
  ASSERT_EQ(script->AddNamedItem(L"Hidden", 0), S_OK);
  Start(
      L"Dim ticks: ticks = 0\n"
      L"Timer1.Interval = 250\n"
      L"Sub Timer1_Expired\n"
      L"  ticks = ticks + 1\n"
      L"  FuturePinball.AddDebugText \"tick \" & ticks\n"
      L"End Sub\n");
  EXPECT_EQ(timer->interval, 250);
  timer->Expire();
  timer->Expire();
  EXPECT_EQ(Debug(), (std::vector<std::wstring>{L"tick 1", L"tick 2"}));
  // An item that is not visible is announced but not reachable by name.
  EXPECT_EQ(Eval(L"IsEmpty(Hidden)").boolVal, VARIANT_TRUE);
  script->Close();
  EXPECT_EQ(timer->points.Find(kTimerEvents)->SinkCount(), 0u);
  timer->Release();
}

TEST_F(Engine, ClosedFromInsideAScriptCall) {
  app->engine = script;
  Start(
      L"Sub Q\n"
      L"  Dim kept: kept = \"still here\"\n"
      L"  FuturePinball.Quit\n"
      L"  FuturePinball.AddDebugText kept\n"
      L"End Sub\n");
  IDispatch* d = nullptr;
  ASSERT_EQ(script->GetScriptDispatch(nullptr, &d), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The running Sub outlives the engine's items: its next call fails cleanly.
  EXCEPINFO ex{};
  EXPECT_EQ(d->Invoke(Id(d, L"Q"), IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &ex, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(ex.scode, HRESULT(0x800A01A8));  // object required
  SysFreeString(ex.bstrDescription);
  SysFreeString(ex.bstrSource);
  SCRIPTSTATE st;
  script->GetScriptState(&st);
  EXPECT_EQ(st, SCRIPTSTATE_CLOSED);
  EXPECT_EQ(d->Invoke(Id(d, L"Q"), IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), E_UNEXPECTED);
  d->Release();
  app->engine = nullptr;
  EXPECT_EQ(app->Refs(), 1u);
}

// A stop asked for while the script runs (the host's on a signal) ends it at
// its next statement, or at the next turn of a loop with none in it, whatever
// On Error says; the site hears where. The request is then done with: the
// next call runs.
TEST_F(Engine, InterruptStopsTheRunningScript) {
  unsigned timeout = alarm(120);  // a loop that is not stopped fails here, not at the run's end
  app->engine = script;
  Start(
      L"Sub Next1\n"
      L"  FuturePinball.Interrupt\n"
      L"  FuturePinball.AddDebugText \"after\"\n"
      L"End Sub\n"
      L"Sub Spin\n"
      L"  On Error Resume Next\n"
      L"  Do While FuturePinball.Interrupt : Loop\n"
      L"  FuturePinball.AddDebugText \"after\"\n"
      L"End Sub\n"
      L"Sub Count\n"
      L"  Dim i\n"
      L"  For i = FuturePinball.Interrupt To 1E15 : Next\n"
      L"End Sub\n"
      L"Sub Hello\n"
      L"  FuturePinball.AddDebugText \"hello\"\n"
      L"End Sub\n");
  IDispatch* d = nullptr;
  ASSERT_EQ(script->GetScriptDispatch(nullptr, &d), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  struct Case {
    const wchar_t* sub;
    ULONG line;  // of the statement it stopped at, from 0
  };
  for (const Case c : {Case{L"Next1", 2}, Case{L"Spin", 6}, Case{L"Count", 11}}) {
    SCOPED_TRACE(std::string(c.sub, c.sub + wcslen(c.sub)));
    site.errors.clear();
    log.Take();
    EXPECT_EQ(d->Invoke(Id(d, c.sub), IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              SCRIPT_E_REPORTED);
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].scode, E_ABORT);
    EXPECT_EQ(site.errors[0].line, c.line);
    EXPECT_TRUE(Debug().empty());
    EXPECT_EQ(d->Invoke(Id(d, L"Hello"), IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Debug(), (std::vector<std::wstring>{L"hello"}));
  }
  d->Release();
  app->engine = nullptr;
  alarm(timeout);
}

// A built-in function whose work grows with its text looks at the stop
// request as it goes: asked for just before it runs (by the call before it
// in one statement, where no statement or loop turn comes between), it ends
// the script in the function, and the call after it in the statement never
// comes. Concatenating a run of pieces looks at it too, and so does reading
// a long text Eval is given.
TEST_F(Engine, LongBuiltinsStopWhenAsked) {
  unsigned timeout = alarm(120);
  app->engine = script;
  Start(L"big = String(70000, \"a\") & \"b\": parts = Split(String(1000, \",\"), \",\")\n"
        L"longer = String(20, \"a\") & \"b\": chain = Replace(Space(20000), \" \", \"1+\") & \"1\"\n");
  const wchar_t* const builtins[] = {
      L"Len(String(70000, \"x\"))",
      L"Len(Space(70000))",
      L"InStr(big, \"ab\")",
      L"InStr(big, longer)",
      L"InStrRev(big, \"x\")",
      L"Len(Replace(big, \"a\", \"c\"))",
      L"UBound(Split(big, \"a\"))",
      L"Len(Join(parts, \"-\"))",
      L"UBound(Filter(parts, \"x\"))",
      L"Len(big & big & big)",
      L"Eval(chain)",
  };
  for (const wchar_t* b : builtins) {
    SCOPED_TRACE(std::string(b, b + wcslen(b)));
    site.errors.clear();
    log.Take();
    EXPECT_EQ(Parse(std::wstring(L"n = 0\nn = FuturePinball.Interrupt + ") + b +
                    L" + Len(FuturePinball.AddDebugText(\"after\"))\n"),
              SCRIPT_E_REPORTED);
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].scode, E_ABORT);
    EXPECT_EQ(site.errors[0].line, 1u);
    EXPECT_TRUE(Debug().empty());
    // Done with: the next text runs.
    EXPECT_EQ(Parse(L"FuturePinball.AddDebugText \"next\"\n"), S_OK);
    EXPECT_EQ(Debug(), (std::vector<std::wstring>{L"next"}));
  }
  app->engine = nullptr;
  alarm(timeout);
}

using testsupport::OnStackOf;

// Objects of the script holding one another in a long chain: class objects,
// dictionaries, and class objects through arrays. Dropping the chain's head
// releases every link, head first, without one release nesting in the next,
// whether the script drops it or the engine closes with it held. Each link's
// Class_Terminate ticks its number. The script runs on a small stack, which
// releases nested as deep as the chain is long would overrun.
TEST_F(Engine, LongChainsOfObjectsAreReleasedHeadFirstWithoutRecursion) {
  constexpr int kLinks = 5000;
  const std::wstring n = std::to_wstring(kLinks);
  Start(L"Dim head1, head2, head3\n"
        L"Class Node\n"
        L"  Public nxt, id\n"
        L"  Private Sub Class_Terminate()\n"
        L"    FuturePinball.Tick id\n"
        L"  End Sub\n"
        L"End Class\n"
        L"Sub ClassChain(base)\n"
        L"  Set head1 = Nothing\n"
        L"  For i = 1 To " + n + L": Set k = New Node: k.id = base + i: Set k.nxt = head1: Set head1 = k: Next\n"
        L"End Sub\n"
        L"Sub DictionaryChain(base)\n"
        L"  Set head2 = Nothing\n"
        L"  For i = 1 To " + n + L"\n"
        L"    Set d = CreateObject(\"Scripting.Dictionary\"): Set k = New Node: k.id = base + i\n"
        L"    d.Add \"mark\", k: d.Add \"next\", head2: Set head2 = d\n"
        L"  Next\n"
        L"End Sub\n"
        L"Sub ArrayChain(base)\n"
        L"  head3 = Empty\n"
        L"  For i = 1 To " + n + L": Set k = New Node: k.id = base + i: k.nxt = head3: head3 = Array(k): Next\n"
        L"End Sub\n");
  // Each chain's ticks: its numbers from the head (the last made) down.
  auto chain = [&](int base) {
    std::vector<int32_t> out(kLinks);
    for (int i = 0; i < kLinks; ++i) out[size_t(i)] = base + kLinks - i;
    return out;
  };
  struct Kind {
    const wchar_t* build;
    const wchar_t* drop;
  };
  const Kind kinds[] = {{L"ClassChain", L"Set head1 = Nothing"},
                        {L"DictionaryChain", L"Set head2 = Nothing"},
                        {L"ArrayChain", L"head3 = Empty"}};
  OnStackOf(256 << 10, [&] {
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      const int base = k * kLinks;
      ASSERT_EQ(Parse(std::wstring(kinds[k].build) + L" " + std::to_wstring(base)), S_OK);
      EXPECT_TRUE(app->ticks.empty());
      ASSERT_EQ(Parse(kinds[k].drop), S_OK);
      EXPECT_EQ(app->ticks, chain(base));
      app->ticks.clear();
    }
    // All three held when the engine closes: each chain goes whole, head first.
    for (int k = 0; k < 3; ++k)
      ASSERT_EQ(Parse(std::wstring(kinds[k].build) + L" " + std::to_wstring(k * kLinks)), S_OK);
    EXPECT_TRUE(app->ticks.empty());
    script->Close();
  });
  ASSERT_EQ(app->ticks.size(), size_t(3 * kLinks));
  for (int k = 0; k < 3; ++k) {
    const std::vector<int32_t> whole = chain(k * kLinks);
    auto at = std::find(app->ticks.begin(), app->ticks.end(), whole[0]);
    ASSERT_LE(at + kLinks, app->ticks.end());
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), at)) << k;
  }
  EXPECT_TRUE(site.errors.empty());
}

// Arrays nested directly in arrays, by Array() and by ReDim cells: each level
// holds a class object ticking its number when it goes, and the next level.
// Copied at every step and dropped at the end on a small stack, which copies
// or releases nested as deep as the arrays would overrun; every level's
// object goes once, outermost first.
TEST_F(Engine, DeeplyNestedArraysAreCopiedAndReleasedWithoutRecursion) {
  constexpr int kLevels = 300;
  const std::wstring n = std::to_wstring(kLevels);
  Start(L"Dim a\n"
        L"Class Node\n"
        L"  Public id\n"
        L"  Private Sub Class_Terminate()\n"
        L"    FuturePinball.Tick id\n"
        L"  End Sub\n"
        L"End Class\n"
        L"Sub ByArray()\n"
        L"  a = Empty\n"
        L"  For i = 1 To " + n + L": Set k = New Node: k.id = i: a = Array(k, a): Next\n"
        L"End Sub\n"
        L"Sub ByReDim()\n"
        L"  a = Empty\n"
        L"  For i = 1 To " + n + L": Set k = New Node: k.id = i: ReDim b(1): Set b(0) = k: b(1) = a: a = b: Next\n"
        L"End Sub\n");
  std::vector<int32_t> outermostFirst(kLevels);
  for (int i = 0; i < kLevels; ++i) outermostFirst[size_t(i)] = kLevels - i;
  OnStackOf(256 << 10, [&] {
    for (const wchar_t* build : {L"ByArray", L"ByReDim"}) {
      SCOPED_TRACE(std::string(build, build + wcslen(build)));
      ASSERT_EQ(Parse(build), S_OK);
      EXPECT_TRUE(app->ticks.empty());
      ASSERT_EQ(Parse(L"a = Empty"), S_OK);
      EXPECT_EQ(app->ticks, outermostFirst);
      app->ticks.clear();
    }
    // Held when the engine closes: released the same.
    ASSERT_EQ(Parse(L"ByArray"), S_OK);
    script->Close();
  });
  EXPECT_EQ(app->ticks, outermostFirst);
  EXPECT_TRUE(site.errors.empty());
}

TEST_F(Engine, CodeParsedBeforeStartRunsAtStart) {
  AddItems();
  ASSERT_EQ(Parse(L"FuturePinball.AddDebugText \"first\"\n"), S_OK);
  ASSERT_EQ(Parse(L"FuturePinball.AddDebugText \"second\"\n"), S_OK);
  EXPECT_TRUE(Debug().empty());
  ASSERT_EQ(script->SetScriptState(SCRIPTSTATE_STARTED), S_OK);
  EXPECT_EQ(Debug(), (std::vector<std::wstring>{L"first", L"second"}));
  EXPECT_EQ(app->Sinks(), 0u);  // started, not connected: no event sink
  ASSERT_EQ(script->SetScriptState(SCRIPTSTATE_CONNECTED), S_OK);
  EXPECT_EQ(app->Sinks(), 1u);
  EXPECT_EQ(Debug().size(), 2u);  // nothing ran twice
}

// A collection that hands out its items through DISPID_NEWENUM, as host
// collections do.
class Items final : public com::RefCounted<IEnumVARIANT, IID_IEnumVARIANT> {
 public:
  explicit Items(const std::vector<Variant>* items) : items_(items) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG n, VARIANT* out, ULONG* got) override {
    ULONG k = 0;
    for (; k < n && pos_ < items_->size(); ++k, ++pos_) {
      VariantInit(&out[k]);
      VariantCopy(&out[k], &(*items_)[pos_]);
    }
    if (got) *got = k;
    return k == n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG n) override {
    pos_ += n;
    return pos_ <= items_->size() ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** pp) override {
    *pp = nullptr;
    return E_NOTIMPL;
  }

 private:
  ~Items() override = default;
  const std::vector<Variant>* items_;
  size_t pos_ = 0;
};

class Bag final : public com::RefCounted<IDispatch, IID_IDispatch> {
 public:
  std::vector<Variant> items;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* p) override {
    *p = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
    *pp = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id != DISPID_NEWENUM || !result) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_UNKNOWN;
    result->punkVal = new Items(&items);
    return S_OK;
  }
};

// Script texts run one after another in a started engine; each case prints
// through Out and is checked by what it printed.
struct Language : Engine {
  Bag* bag = new Bag;
  void SetUp() override {
    Engine::SetUp();
    bag->items.push_back(Variant(int32_t(1)));
    bag->items.push_back(Variant(L"two"));
    bag->items.push_back(Variant(3.5));
    site.items.push_back({L"Bag", bag});
    ASSERT_EQ(script->AddNamedItem(L"Bag", SCRIPTITEM_ISVISIBLE), S_OK);
    Start(L"Sub Out(v)\n  FuturePinball.AddDebugText \"\" & v\nEnd Sub\n");
  }
  void TearDown() override {
    Engine::TearDown();
    bag->Release();
  }
  std::wstring Run(const std::wstring& text) {
    log.Take();
    EXPECT_EQ(Parse(text), S_OK);
    std::wstring out;
    for (const std::wstring& d : Debug()) out += (out.empty() ? L"" : L"|") + d;
    return out;
  }
};

TEST_F(Language, FunctionsAndConversions) {
  struct Case {
    const wchar_t* expr;
    VARTYPE vt;
    const wchar_t* text;
  };
  std::vector<Case> cases = {
      {L"Trim(\"  a b  \") & \"|\" & LTrim(\"  a \") & \"|\" & RTrim(\" a  \")", VT_BSTR, L"a b|a | a"},
      {L"InStr(\"hello\", \"l\")", VT_I4, L"3"},
      {L"InStr(4, \"hello\", \"l\")", VT_I4, L"4"},
      {L"InStr(1, \"Hello\", \"h\", 1)", VT_I4, L"1"},
      {L"InStr(\"Hello\", \"h\")", VT_I4, L"0"},
      {L"InStr(9, \"Hello\", \"o\")", VT_I4, L"0"},
      {L"InStr(\"abc\", \"\")", VT_I4, L"1"},
      {L"InStrRev(\"a.b.c\", \".\")", VT_I4, L"4"},
      {L"InStrRev(\"a.b.c\", \".\", 3)", VT_I4, L"2"},
      {L"InStrRev(\"aXbx\", \"x\", -1, 1)", VT_I4, L"4"},
      {L"Replace(\"a-b-c\", \"-\", \"+\")", VT_BSTR, L"a+b+c"},
      {L"Replace(\"a-b-c\", \"-\", \"\", 1, 1)", VT_BSTR, L"ab-c"},
      {L"Replace(\"xAxa\", \"a\", \"_\", 1, -1, 1)", VT_BSTR, L"x_x_"},
      {L"Replace(\"abcabc\", \"b\", \"B\", 3)", VT_BSTR, L"caBc"},
      {L"Chr(65) & Chr(97) & ChrW(8364)", VT_BSTR, L"Aa\x20AC"},
      {L"Asc(\"A\") + Asc(\"abc\")", VT_I2, L"162"},
      {L"AscW(ChrW(8364))", VT_I2, L"8364"},
      {L"UBound(Split(\"a,b,c\", \",\"))", VT_I4, L"2"},
      {L"Split(\"a,b,c\", \",\")(1)", VT_BSTR, L"b"},
      {L"Join(Split(\"a b  c\"), \"|\")", VT_BSTR, L"a|b||c"},
      {L"Join(Split(\"a,b,c,d\", \",\", 2), \"|\")", VT_BSTR, L"a|b,c,d"},
      {L"Join(Split(\"aXbxc\", \"x\", -1, 1))", VT_BSTR, L"a b c"},
      {L"UBound(Split(\"\"))", VT_I4, L"-1"},
      {L"Join(Array(1, \"x\", True), \"\")", VT_BSTR, L"1xTrue"},
      {L"UBound(Array()) & LBound(Array(5))", VT_BSTR, L"-10"},
      {L"IsArray(Array(1)) And Not IsArray(1)", VT_BOOL, L"True"},
      {L"IsNumeric(\"12.5\") & IsNumeric(\"x1\") & IsNumeric(Empty) & IsNumeric(Null) & IsNumeric(\"True\")",
       VT_BSTR, L"TrueFalseTrueFalseFalse"},
      {L"CLng(\"42\") + CDbl(\"0.5\")", VT_R8, L"42.5"},
      {L"CStr(3.5) & CBool(\"true\") & CBool(0)", VT_BSTR, L"3.5TrueFalse"},
      {L"Int(-2.5) & \" \" & Fix(-2.5) & \" \" & Abs(-3) & \" \" & Sgn(-0.1) & Sgn(0) & Sgn(7)", VT_BSTR,
       L"-3 -2 3 -101"},
      {L"Sqr(16)", VT_R8, L"4"},
      {L"Round(2.5) & \" \" & Round(3.5) & \" \" & Round(3.14159, 2)", VT_BSTR, L"2 4 3.14"},
      {L"String(3, \"ab\") & String(2, 66) & \"[\" & Space(2) & \"]\"", VT_BSTR, L"aaaBB[  ]"},
      {L"Hex(255) & \" \" & Hex(-1) & \" \" & Hex(&H12345) & \" \" & Hex(-70000) & \" \" & Oct(8)", VT_BSTR,
       L"FF FFFF 12345 FFFEEE90 10"},
      {L"FormatNumber(1234567.891) & \" \" & FormatNumber(0.5, 3) & \" \" & FormatNumber(-1234, 0)", VT_BSTR,
       L"1,234,567.89 0.500 -1,234"},
      // Halves round away from zero, as the value shows (15 digits); Round keeps halves to even.
      {L"FormatNumber(2.5, 0) & \" \" & FormatNumber(0.125, 2) & \" \" & FormatNumber(-2.5, 0) & \" \" & "
       L"FormatNumber(1.005, 2) & \" \" & FormatNumber(999.995, 2) & \" \" & FormatNumber(0.05, 1) & \" \" & "
       L"FormatNumber(0.4, 0) & \" \" & FormatNumber(1.25, 1) & \" \" & FormatNumber(-0.125, 2, 0, -1) & \" \" & "
       L"FormatNumber(99.5, 0, 0, 0, 0) & \" \" & Round(2.5) & Round(0.125, 2)",
       VT_BSTR, L"3 0.13 -3 1.01 1,000.00 0.1 0 1.3 (.13) 100 20.12"},
      {L"StrComp(\"a\", \"B\") & StrComp(\"a\", \"A\", 1) & StrComp(\"A\", \"a\")", VT_BSTR, L"10-1"},
      // A Single stays Single with narrower types and shows its own digits.
      {L"TypeName(CSng(1) + 1) & TypeName(CSng(1) * CSng(2)) & TypeName(CSng(3) / 2) & TypeName(CSng(1) - True) & "
       L"TypeName(CSng(2) - CByte(1)) & TypeName(-CSng(2)) & TypeName(CSng(1) + Empty) & TypeName(Abs(CSng(-1.5))) & "
       L"TypeName(Int(CSng(1.5)))",
       VT_BSTR, L"SingleSingleSingleSingleSingleSingleSingleSingleSingle"},
      {L"TypeName(CSng(1) + 70000) & TypeName(CSng(1) + 1.5) & TypeName(CSng(1) + \"1\") & TypeName(CSng(2) ^ 2) & "
       L"TypeName(CSng(7) \\ 2) & TypeName(CSng(3E38) * 10)",
       VT_BSTR, L"DoubleDoubleDoubleDoubleLongDouble"},
      {L"CSng(0.1) + CSng(0.2)", VT_R4, L"0.3"},
      {L"CSng(1) / 3 & \" \" & CSng(0.1) * 3 & \" \" & (CSng(0.5) + 0.1) & \" \" & -CSng(2.5) & \" \" & CSng(3E38) * 10",
       VT_BSTR, L"0.3333333 0.3 0.6 -2.5 3.00000000549776E+39"},
      {L"StrReverse(\"abc\")", VT_BSTR, L"cba"},
      {L"TypeName(1) & TypeName(70000) & TypeName(1.5) & TypeName(\"s\") & TypeName(Array()) & TypeName(Nothing)",
       VT_BSTR, L"IntegerLongDoubleStringVariant()Nothing"},
      {L"VarType(Array(1))", VT_I2, L"8204"},
      {L"\"3\" + 4", VT_R8, L"7"},
      {L"-7 \\ 2 & \" \" & -7 Mod 3 & \" \" & 7.6 \\ 2", VT_BSTR, L"-3 -1 4"},
      {L"2 ^ 3 ^ 2", VT_R8, L"64"},
      {L"uCaSe(\"x\") & LEN(\"abc\") & lcase(\"Q\")", VT_BSTR, L"X3q"},
      {L"Left(\"abc\", 10) & Mid(\"abc\", 5) & Right(\"abc\", 0)", VT_BSTR, L"abc"},
      {L"\"a\" & Null", VT_BSTR, L"a"},
      {L"IsNull(Len(Null)) And IsNull(Null & Null)", VT_BOOL, L"True"},
      {L"Rnd(-3) = Rnd(-3)", VT_BOOL, L"True"},
      {L"Rnd >= 0 And Rnd < 1", VT_BOOL, L"True"},
      {L"Err.Number", VT_I4, L"0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expr, c.expr + wcslen(c.expr)));
    Variant r = Eval(c.expr);
    EXPECT_EQ(r.vt, c.vt);
    Variant t;
    ASSERT_EQ(VariantChangeType(&t, &r, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    EXPECT_EQ(com::ToString(t.bstrVal), c.text);
  }
  EXPECT_TRUE(site.errors.empty());

  // Wrong arguments are runtime errors with the language's numbers.
  struct Bad {
    const wchar_t* expr;
    unsigned number;
  };
  std::vector<Bad> bad = {
      {L"Chr(300)", 5},        {L"Asc(\"\")", 5},       {L"Sqr(-1)", 5},          {L"InStr(0, \"a\", \"a\")", 5},
      {L"UBound(1)", 13},      {L"UBound(Array(1), 2)", 9}, {L"Mid(\"a\", 0)", 5},  {L"Space(-1)", 5},
      {L"Trim()", 450},        {L"CInt(\"x\")", 13},    {L"CInt(40000)", 6},      {L"Space(100000000)", 7},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(std::string(b.expr, b.expr + wcslen(b.expr)));
    site.errors.clear();
    Variant r;
    EXPECT_EQ(parse->ParseScriptText(b.expr, nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION, &r, nullptr),
              SCRIPT_E_REPORTED);
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].scode, HRESULT(0x800A0000u | b.number));
  }
}

TEST_F(Language, LoopsSelectAndWith) {
  struct Case {
    const wchar_t* text;
    const wchar_t* out;
  };
  std::vector<Case> cases = {
      {L"s = \"\": For i = 1 To 10 Step 3: s = s & i & \",\": Next: Out s", L"1,4,7,10,"},
      {L"s = \"\"\nFor i = 10 To 1 Step -2\n  If i < 5 Then Exit For\n  s = s & i\nNext i\nOut s & \"/\" & i",
       L"1086/4"},
      {L"For i = 5 To 1: Out \"never\": Next: Out \"after \" & i", L"after 5"},
      {L"s = \"\": For i = 1 To 10: i = i * 2: s = s & i & \" \": Next: Out s", L"2 6 14 "},
      {L"s = \"\": For x = 0.5 To 1.6 Step 0.5: s = s & x & \" \": Next: Out s", L"0.5 1 1.5 "},
      {L"Dim g(1, 2)\nFor r = 0 To 1: For c = 0 To 2: g(r, c) = r & c: Next: Next\n"
       L"s = \"\": For Each v In g: s = s & v & \" \": Next: Out s",
       L"00 10 01 11 02 12 "},
      {L"s = \"\": For Each v In Array(\"a\", \"b\", \"c\"): If v = \"c\" Then Exit For\n s = s & v: Next: Out s",
       L"ab"},
      {L"s = \"\": For Each v In Bag: s = s & v & \";\": Next: Out s", L"1;two;3.5;"},
      {L"Dim e(): n = 0: For Each v In e: n = n + 1: Next: Out \"none \" & n", L"none 0"},
      {L"n = 0: Do While n < 5: n = n + 1: Loop: Out n", L"5"},
      {L"n = 0: Do Until n >= 3: n = n + 1: Loop: Out n", L"3"},
      {L"n = 10: Do: n = n + 1: Loop While n < 5: Out n", L"11"},
      {L"n = 0: Do: n = n + 2: Loop Until n > 5: Out n", L"6"},
      {L"n = 0\nDo\n  n = n + 1\n  k = 0\n  While k < 3\n    k = k + 1\n    If n = 2 Then Exit Do\n  Wend\nLoop Until n >= 5\n"
       L"Out n & \",\" & k",
       L"2,1"},
      {L"s = \"\": k = 3: While k > 0: s = s & k: k = k - 1: Wend: Out s", L"321"},
      {L"Function Kind(x)\n  Select Case x\n    Case 1, 2, 3: Kind = \"small\"\n    Case \"a\", \"b\": Kind = \"letter\"\n"
       L"    Case 4 To 9\n      Kind = \"mid\"\n    Case Is >= 100: Kind = \"huge\"\n    Case Else: Kind = \"other\"\n"
       L"  End Select\nEnd Function\n"
       L"Out Kind(2) & \" \" & Kind(7) & \" \" & Kind(150) & \" \" & Kind(\"b\") & \" \" & Kind(50)",
       L"small mid huge letter other"},
      {L"Select Case 5: Case 1: Out \"one\": End Select: Out \"no match\"", L"no match"},
      {L"For i = 1 To 5\n  Select Case i\n  Case 3: Exit For\n  End Select\nNext: Out i", L"3"},
      {L"With FuturePinball\n  .AddDebugText \"outer\"\n  With Err\n    .Number = 7\n"
       L"    FuturePinball.AddDebugText \"inner \" & .Number\n  End With\n  .AddDebugText \"back \" & (.Title = \"Demo\")\n"
       L"  Out .Title\nEnd With\nErr.Clear",
       L"outer|inner 7|back True|Demo"},
      {L"For i = 1 To 3\n  Dim acc(2)\n  acc(i - 1) = i\nNext\nOut Join(acc, \",\")", L"1,2,3"},
      {L"Sub Early(x)\n  If x Then Exit Sub\n  Out \"not early\"\nEnd Sub\nEarly True: Early False", L"not early"},
      {L"Const Big = 100: Out big + BIG: dIm MiXeD: mixed = 3: Out MIXED", L"200|3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + wcslen(c.text)));
    EXPECT_EQ(Run(c.text), c.out);
    EXPECT_TRUE(site.errors.empty());
    site.errors.clear();
  }
}

TEST_F(Language, ArraysKeepTheirBoundsAndCopies) {
  EXPECT_EQ(Run(L"Dim a(3), m(2, 4), d()\n"
                L"a(3) = \"last\"\n"
                L"Out UBound(a) & \" \" & UBound(m, 1) & \" \" & UBound(m, 2) & \" \" & LBound(m, 2) & \" \" & a(3) & "
                L"\" \" & IsEmpty(a(0))\n"
                L"ReDim d(1): d(0) = \"x\": d(1) = \"y\"\n"
                L"ReDim Preserve d(3): d(3) = \"z\"\n"
                L"Out Join(d, \"-\") & \" \" & UBound(d)\n"
                L"ReDim Preserve d(0)\n"
                L"Out Join(d, \"-\") & \" \" & UBound(d)\n"
                L"ReDim d(2)\n"
                L"Out \"[\" & Join(d, \",\") & \"]\"\n"
                L"m(2, 4) = 5: ReDim Preserve grid(1, 1): grid(1, 1) = 1\n"
                L"Out m(2, 4) + grid(1, 1)\n"),
            L"3 2 4 0 last True|x-y--z 3|x 0|[,,]|6");
  // Assignment copies an array; a ByRef parameter shares it; a function returns one.
  EXPECT_EQ(Run(L"Dim src(1)\nb = src: b(0) = 1: Out IsEmpty(src(0)) & \" \" & b(0)\n"
                L"Sub Fill(arr)\n  arr(0) = \"f\"\nEnd Sub\n"
                L"Fill src: Out src(0)\n"
                L"Function Pair()\n  Pair = Array(\"p\", \"q\")\nEnd Function\n"
                L"Out Pair()(1) & UBound(Pair)\n"
                L"c = Array(Array(1, 2), Array(3, 4)): Out c(1)(0)\n"
                L"Dim z(2): z(1) = 9: Erase z: Out UBound(z) & IsEmpty(z(1))\n"),
            L"True 1|f|q1|3|2True");
  EXPECT_TRUE(site.errors.empty());

  // Out-of-range indices, a fixed array's ReDim and non-collections are the
  // language's runtime errors, reported at their line.
  struct Bad {
    const wchar_t* text;
    unsigned number;
    ULONG line;
  };
  std::vector<Bad> bad = {
      {L"Dim e1(2)\nx = 1\ne1(3) = 1\n", 9, 2},
      {L"Dim e2(2)\nx = e2(-1)\n", 9, 1},
      {L"Dim e3(2, 2)\nx = e3(1)\n", 9, 1},
      {L"Dim e4(2)\nReDim e4(4)\n", 10, 1},
      {L"ReDim p(1, 1)\nReDim Preserve p(2, 1)\n", 9, 1},
      {L"x = 5\nFor Each v In x\nNext\n", 451, 1},
      {L"ReDim big(100000, 100000)\n", 7, 0},
      {L"n = 0\nDo\n  n = n + 1\n  If n = 3 Then Err.Raise 1234, \"here\", \"raised\"\nLoop\n", 1234, 3},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(std::string(b.text, b.text + wcslen(b.text)));
    site.errors.clear();
    EXPECT_EQ(Parse(b.text), SCRIPT_E_REPORTED);
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].scode, HRESULT(0x800A0000u | b.number));
    EXPECT_EQ(site.errors[0].line, b.line);
  }
  EXPECT_EQ(site.errors[0].description, L"raised");
}

TEST_F(Language, ErrObjectUnderResumeNext) {
  EXPECT_EQ(Run(L"On Error Resume Next\n"
                L"x = 1 / 0\n"
                L"Out Err.Number & \" \" & Err.Description & \" \" & Err.Source\n"
                L"Err.Clear\n"
                L"Out Err.Number & \"[\" & Err.Description & \"]\"\n"
                L"Err.Raise 1000, \"mine\", \"custom failure\"\n"
                L"Out Err.Number & \" \" & Err.Source & \" \" & Err.Description\n"
                L"Err.Raise 9\n"
                L"Out Err.Number & \" \" & Err.Description\n"
                L"Err.Clear\n"
                L"Dim q(2): q(5) = 1\n"
                L"Out \"sub \" & Err\n"
                L"FuturePinball.Fail\n"
                L"Out Hex(Err.Number) & \" \" & Err.Description\n"
                L"Err.Raise &H80040001\n"
                L"Out Err.Number\n"
                L"On Error GoTo 0\n"
                L"Out \"cleared \" & Err.Number\n"),
            L"11 Division by zero VBScript runtime error|0[]|1000 mine custom failure|9 Subscript out of range|sub 9|"
            L"80070005 the host refused|-2147221503|cleared 0");
  EXPECT_TRUE(site.errors.empty());
  // An error in a called Sub ends it and the caller resumes after the call.
  EXPECT_EQ(Run(L"Sub Inner()\n  Out \"in\"\n  y = 1 / 0\n  Out \"never\"\nEnd Sub\n"
                L"On Error Resume Next\nInner\nOut \"outer \" & Err.Number\n"
                L"For i = 1 To 2\n  y = Array(1)(i)\n  Out \"loop \" & i & \" \" & Err.Number: Err.Clear\nNext\n"),
            L"in|outer 11|loop 1 9|loop 2 9");
  EXPECT_TRUE(site.errors.empty());
  // After On Error GoTo 0 errors stop the script again.
  site.errors.clear();
  EXPECT_EQ(Parse(L"On Error Resume Next\nOn Error GoTo 0\nx = 1 / 0\nOut \"not here\"\n"), SCRIPT_E_REPORTED);
  ASSERT_EQ(site.errors.size(), 1u);
  EXPECT_EQ(site.errors[0].line, 2u);
}

// Deep recursion ends in "Out of stack space" on whatever stack the script
// runs on, not in a crash: here a thread with a 1 MiB stack.
TEST_F(Language, RecursionIsBoundedByTheStack) {
  ASSERT_EQ(Parse(L"Function Depth(n)\n  Depth = Depth(n + 1) + 1\nEnd Function\n"), S_OK);
  IDispatch* d = nullptr;
  ASSERT_EQ(script->GetScriptDispatch(nullptr, &d), S_OK);
  struct Call {
    IDispatch* d;
    DISPID id;
    HRESULT hr = S_OK;
  } call{d, Id(d, L"Depth")};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t(1) << 20);
  pthread_t t;
  site.errors.clear();
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* p) -> void* {
                  auto* c = static_cast<Call*>(p);
                  Variant zero(int32_t(0));
                  DISPPARAMS one{&zero, nullptr, 1, 0};
                  Variant r;
                  c->hr = c->d->Invoke(c->id, IID_NULL, 0, DISPATCH_METHOD, &one, &r, nullptr, nullptr);
                  return nullptr;
                },
                &call),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(call.hr, SCRIPT_E_REPORTED);
  ASSERT_EQ(site.errors.size(), 1u);
  EXPECT_EQ(site.errors[0].scode, HRESULT(0x800A001C));
  EXPECT_EQ(Run(L"Out \"still running\""), L"still running");
  d->Release();
}

// One script text and what it prints, or the runtime or compile error it ends
// in (with what it printed before).
struct ScriptCase {
  const wchar_t* text;
  const wchar_t* out;
  unsigned error = 0;  // the language's error number; 0: none
  int line = -1;       // where the error is reported (0-based); -1: not checked
};

void RunCases(Language* t, const std::vector<ScriptCase>& cases) {
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + wcslen(c.text)));
    t->site.errors.clear();
    t->log.Take();
    HRESULT hr = t->Parse(c.text);
    std::wstring out;
    for (const std::wstring& d : t->Debug()) out += (out.empty() ? L"" : L"|") + d;
    EXPECT_EQ(out, c.out);
    if (c.error == 0) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_TRUE(t->site.errors.empty()) << std::string(t->site.errors.empty() ? "" : "error ")
                                          << (t->site.errors.empty() ? 0 : (t->site.errors[0].scode & 0xFFFF));
      continue;
    }
    EXPECT_EQ(hr, SCRIPT_E_REPORTED);
    ASSERT_EQ(t->site.errors.size(), 1u);
    EXPECT_EQ(t->site.errors[0].scode, HRESULT(0x800A0000u | c.error)) << std::string(
        t->site.errors[0].description.begin(), t->site.errors[0].description.end());
    if (c.line >= 0) {
      EXPECT_EQ(t->site.errors[0].line, ULONG(c.line));
    }
  }
}

// The language's rules where a lax reading differs: arguments in parentheses
// go by value, text against a number, Null in expressions, a name declared
// twice, and the named constants (also under Option Explicit).
TEST_F(Language, RulesOfTheLanguage) {
  ASSERT_EQ(Parse(L"Sub Incr(n)\n  n = n + 1\nEnd Sub\nFunction Bumped(n)\n  n = n + 1: Bumped = n\nEnd Function\n"),
            S_OK);
  RunCases(this, {
      // Arguments: a variable by reference, a variable in parentheses by value.
      {L"k = 1: Incr k: Out k", L"2"},
      {L"k = 1: Incr (k): Out k", L"1"},
      {L"k = 1: Call Incr(k): Out k", L"2"},
      {L"k = 1: Call Incr((k)): Out k", L"1"},
      {L"k = 1: x = Bumped(k): y = Bumped((k)): Out k & \" \" & x & \" \" & y", L"2 2 3"},
      {L"v = \"mine\": FuturePinball.Fill (v): Out v: FuturePinball.Fill v: Out v", L"mine|filled"},
      // Text against a number: a number is less than any text, unless one side
      // is a literal, which converts the other.
      {L"a = \"10\": b = 10: Out (a = b) & \" \" & (a > b) & \" \" & (b < a) & \" \" & (a <> b)",
       L"False True True True"},
      {L"a = \"10\": b = 10: Out (a = 10) & \" \" & (b = \"10\") & \" \" & (\"10\" = 10) & \" \" & (b < \"9\")",
       L"True True True False"},
      {L"a = \"-1\": Out (a = -1) & \" \" & (a < 0)", L"True True"},
      {L"v = \"2\": n = 2\nSelect Case v\n  Case n: Out \"variable\"\n  Case 2: Out \"literal\"\nEnd Select",
       L"literal"},
      {L"v = \"5\": n = 9\nSelect Case v\n  Case 1 To n: Out \"in\"\n  Case Else: Out \"text\"\nEnd Select", L"text"},
      // Null: comparisons and arithmetic give Null, which If takes as not true.
      {L"If Null = 1 Then\n  Out \"then\"\nElse\n  Out \"else\"\nEnd If", L"else"},
      {L"x = Null\nIf x <> 1 Then Out \"then\" Else Out \"else\"", L"else"},
      {L"Out IsNull(Null = 1) & IsNull(Null + 1) & IsNull(-Null) & IsNull(Not Null) & IsNull(Null Or False)",
       L"TrueTrueTrueTrueTrue"},
      {L"Out (Null And False) & \" \" & (True Or Null) & \" \" & (Null And 0)", L"False True 0"},
      {L"n = 0: Do While Null: n = n + 1: Loop: Out \"loops \" & n", L"loops 0"},
      {L"Select Case Null\n  Case 1: Out \"one\"\n  Case 0 To 9: Out \"range\"\n  Case Else: Out \"none\"\nEnd Select",
       L"none"},
      {L"Out \"before\": x = CInt(Null)", L"before", 94},
      {L"Out \"before\": x = Len(\"a\" & Mid(Null, 1))\nx = Left(\"abc\", Null)", L"before", 94, 1},
      // A name declared twice in one scope; the same name in other scopes, and
      // one Dim run many times, are fine.
      {L"Out \"never\"\nDim twice\nDim twice\n", L"", 1041, 2},
      {L"Dim p1, p1\n", L"", 1041, 0},
      {L"Const c1 = 1\nDim c1\n", L"", 1041, 1},
      {L"Sub ParamTwice(a)\n  Dim a\nEnd Sub\n", L"", 1041, 1},
      {L"Sub LocalTwice()\n  Dim q\n  If True Then\n    Dim q\n  End If\nEnd Sub\n", L"", 1041, 3},
      {L"Dim q\nSub S1()\n  Dim q: q = 1\nEnd Sub\nSub S2()\n  Dim q: q = 2\nEnd Sub\n"
       L"For i = 1 To 3: Dim inLoop: inLoop = i: Next\nS1: S2: Out \"scopes \" & inLoop",
       L"scopes 3"},
      // Named constants: text with line breaks, compare modes, types, colours.
      {L"Option Explicit\nDim t: t = \"a\" & vbCrLf & \"b\" & vbLf & \"c\" & vbCr & vbTab & vbNewLine\n"
       L"Out Len(t) & \" \" & AscW(Mid(t, 2, 1)) & AscW(Mid(t, 3, 1)) & \" \" & UBound(Split(t, vbCrLf)) & \" \" & "
       L"Len(vbNullString)",
       L"10 1310 2 0"},
      {L"Option Explicit\nOut vbTextCompare & vbBinaryCompare & \" \" & vbTrue & vbFalse & \" \" & vbObjectError & "
       L"\" \" & Hex(vbObjectError + 513)",
       L"10 -10 -2147221504 80040201"},
      {L"Option Explicit\nOut StrComp(\"a\", \"A\", vbTextCompare) & InStr(1, \"xAb\", \"a\", vbTextCompare) & "
       L"Replace(\"aAa\", \"a\", \"-\", 1, -1, vbBinaryCompare)",
       L"02-A-"},
      {L"Option Explicit\nOut (VarType(\"s\") = vbString) & (VarType(1) = vbInteger) & (VarType(70000) = vbLong) & "
       L"(VarType(1.5) = vbDouble) & (VarType(Empty) = vbEmpty) & (VarType(Null) = vbNull) & (VarType(True) = vbBoolean) "
       L"& (VarType(Array()) = vbArray + vbVariant) & (VarType(Nothing) = vbObject) & vbSingle & vbDate & vbByte",
       L"TrueTrueTrueTrueTrueTrueTrueTrueTrue4717"},
      {L"Option Explicit\nOut Hex(vbRed) & \" \" & Hex(vbGreen) & \" \" & Hex(vbBlue) & \" \" & Hex(vbYellow) & \" \" & "
       L"Hex(vbMagenta) & \" \" & Hex(vbCyan) & \" \" & Hex(vbWhite) & \" \" & vbBlack & \" \" & TypeName(vbRed)",
       L"FF FF00 FF0000 FFFF FF00FF FFFF00 FFFFFF 0 Long"},
      {L"Option Explicit\nRandomize\nRandomize 7\nDim r: r = Rnd\nOut (r >= 0 And r < 1) & \" \" & TypeName(Timer) & "
       L"\" \" & TypeName(Now) & TypeName(Date) & TypeName(Time) & \" \" & (Time < 1) & (Date = Int(Date))",
       L"True Single DateDateDate TrueTrue"},
      {L"Option Explicit\nOut \"x\"\nDim u: u = vbNotAConstant", L"x", 500, 2},
      {L"vbCrLf = \"x\"", L"", 501, 0},
  });
}

// Where a looser reading would differ from the language: a dynamic array
// before its ReDim or after Erase is an array without bounds, a hex literal's
// type is set by its digits, 0 / 0 is an overflow, and VarType reads an
// object's default member.
TEST_F(Language, BoundlessArraysHexLiteralsZeroByZeroAndDefaultTypes) {
  RunCases(this, {
      // Dynamic arrays with no bounds: still arrays; UBound, LBound and any
      // index are error 9. An array of no elements has bounds 0 to -1.
      {L"ReDim e1(2): e1(1) = 5: Erase e1\nOut IsArray(e1) & \" \" & TypeName(e1) & \" \" & VarType(e1)\n"
       L"n = UBound(e1)",
       L"True Variant() 8204", 9, 2},
      {L"Dim du(): Out IsArray(du) & \" \" & TypeName(du) & \" [\" & Join(du, \",\") & \"]\"\nn = UBound(du)",
       L"True Variant() []", 9, 1},
      {L"Dim dl()\nOut \"x\"\nn = LBound(dl)", L"x", 9, 2},
      {L"Dim dx()\nOut \"x\"\nv = dx(0)", L"x", 9, 2},
      {L"ReDim ee(1): Erase ee\nOut \"x\"\nee(0) = 1", L"x", 9, 2},
      {L"Dim dc(): dc2 = dc: Out TypeName(dc2)\nn = UBound(dc2)", L"Variant()", 9, 1},
      {L"Class Holds\n  Public items()\nEnd Class\nSet hs = New Holds: Out TypeName(hs.items)\nn = UBound(hs.items)",
       L"Variant()", 9, 4},
      {L"Dim dr(): ReDim Preserve dr(1): dr(1) = \"b\": Out UBound(dr) & dr(1)\n"
       L"Erase dr: ReDim Preserve dr(0): Out UBound(dr) & IsEmpty(dr(0))",
       L"1b|0True"},
      {L"Out UBound(Array()) & \" \" & UBound(Split(\"\")): ReDim m1(-1): Out UBound(m1) & LBound(m1)", L"-1 -1|-10"},
      {L"Dim fx(2): fx(1) = 9: Erase fx: Out UBound(fx) & IsEmpty(fx(1))", L"2True"},
      // Hex literals: up to four digits an Integer, more a Long.
      {L"Out TypeName(&HFFFFFFFF) & \" \" & Hex(&HFFFFFFFF) & \" \" & &HFFFFFFFF", L"Long FFFFFFFF -1"},
      {L"Out TypeName(&HFFFF8000) & \" \" & Hex(&HFFFF8000) & \" \" & &HFFFF8000", L"Long FFFF8000 -32768"},
      {L"Out TypeName(&HFFFF) & \" \" & Hex(&HFFFF) & \" \" & &HFFFF & \" \" & TypeName(&H8000) & \" \" & &H8000",
       L"Integer FFFF -1 Integer -32768"},
      {L"Out TypeName(&H10000) & \" \" & &H10000 & \" \" & TypeName(&H1) & \" \" & TypeName(-&HFFFFFFFF) & \" \" & "
       L"-&HFFFFFFFF",
       L"Long 65536 Integer Long 1"},
      {L"Out TypeName(&O37777777777) & \" \" & &O37777777777 & \" \" & TypeName(&O17)", L"Long -1 Integer"},
      {L"Out TypeName(&HFFFF&) & \" \" & &HFFFF& & \" \" & &HFFFFFFFF& & \" \" & &H8000& + 1", L"Long 65535 -1 32769"},
      // Division: nothing by nothing is an overflow, anything else by nothing
      // a division by zero.
      {L"Out \"x\"\nv = 0 / 0", L"x", 6, 1},
      {L"z = 0: Out \"x\"\nv = z / 0.0", L"x", 6, 1},
      {L"Out \"x\"\nv = 1 / 0", L"x", 11, 1},
      {L"Out \"x\"\nv = 0 \\ 0", L"x", 11, 1},
      {L"Out \"x\"\nv = 0 Mod 0", L"x", 11, 1},
      {L"On Error Resume Next\nv = 0 / 0: Out Err.Number & \" \" & Err.Description", L"6 Overflow"},
      // VarType of an object with a default member: its value's type.
      {L"Class Seven\n  Public Default Property Get V\n    V = 7\n  End Property\nEnd Class\n"
       L"Set s7 = New Seven: Out VarType(s7) & \" \" & TypeName(s7) & \" \" & IsObject(s7)",
       L"2 Seven True"},
      {L"Class Named\n  Public Default Function N()\n    N = \"name\"\n  End Function\nEnd Class\n"
       L"Class NoDefault\n  Public x\nEnd Class\nClass Inner\n  Public Default Function I()\n"
       L"    Set I = New NoDefault\n  End Function\nEnd Class\n"
       L"Out VarType(New Named) & \" \" & VarType(New NoDefault) & \" \" & VarType(New Inner) & \" \" & "
       L"VarType(Nothing) & \" \" & VarType(CreateObject(\"Scripting.Dictionary\")) & \" \" & VarType(FuturePinball)",
       L"8 9 9 9 9 8"},
      {L"Class Raises\n  Public Default Property Get V\n    Err.Raise 1234\n  End Property\nEnd Class\n"
       L"Out \"x\"\nv = VarType(New Raises)",
       L"x", 1234, -1},
  });
}

// The clock: Now is the local time, shown as the engine's locale shows dates.
TEST_F(Language, ClockGivesLocalDatesAsText) {
  // A zone far from UTC, so that local time is not UTC time; put back after.
  struct Zone {
    bool had;
    std::string saved;
    Zone() : had(getenv("TZ") != nullptr), saved(had ? getenv("TZ") : "") {
      setenv("TZ", "JIX-5:30", 1);
      tzset();
    }
    ~Zone() {
      if (had)
        setenv("TZ", saved.c_str(), 1);
      else
        unsetenv("TZ");
      tzset();
    }
  } zone;
  std::wstring out = Run(L"n = Now: Out CDbl(n) & \"|\" & n & \"|\" & CDbl(Date) & \"|\" & CDbl(Time)");
  std::vector<std::wstring> parts;
  for (size_t at = 0;;) {
    size_t bar = out.find(L'|', at);
    parts.push_back(out.substr(at, bar - at));
    if (bar == std::wstring::npos) break;
    at = bar + 1;
  }
  ASSERT_EQ(parts.size(), 4u) << std::string(out.begin(), out.end());
  const double now = std::stod(parts[0]);
  // The same instant read by the test, in days since 30 December 1899.
  std::time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_r(&t, &lt);
  std::tm asUtc = lt;
  const double expected = double(timegm(&asUtc)) / 86400.0 + 25569.0;
  EXPECT_NEAR(now, expected, 600.0 / 86400.0);  // within ten minutes, however loaded the machine
  // Its text, from its own value.
  std::time_t whole = std::time_t(std::llround((now - 25569.0) * 86400.0));
  std::tm parts_tm{};
  gmtime_r(&whole, &parts_tm);
  const int h12 = parts_tm.tm_hour % 12 == 0 ? 12 : parts_tm.tm_hour % 12;
  char text[64];
  snprintf(text, sizeof text, "%d/%d/%d %d:%02d:%02d %s", parts_tm.tm_mon + 1, parts_tm.tm_mday,
           parts_tm.tm_year + 1900, h12, parts_tm.tm_min, parts_tm.tm_sec, parts_tm.tm_hour < 12 ? "AM" : "PM");
  EXPECT_EQ(std::string(parts[1].begin(), parts[1].end()), text);
  const double date = std::stod(parts[2]), time = std::stod(parts[3]);
  EXPECT_EQ(date, std::floor(date));
  EXPECT_GE(time, 0.0);
  EXPECT_LT(time, 1.0);
  EXPECT_NEAR(date, std::floor(now), 1.0);
  // A day alone shows its date, a time of day alone its time.
  EXPECT_EQ(Eval(L"CStr(Date)").vt, VT_BSTR);
  Variant day = Eval(L"CStr(Date)"), hour = Eval(L"CStr(Time)");
  EXPECT_EQ(com::ToString(day.bstrVal).find(L':'), std::wstring::npos);
  EXPECT_EQ(com::ToString(hour.bstrVal).find(L'/'), std::wstring::npos);
  EXPECT_NE(com::ToString(hour.bstrVal).find(L'M'), std::wstring::npos);
}

// Classes: Public and Private members, Property Get/Let/Set, methods, Me,
// New, Class_Initialize and Class_Terminate, the default member.
TEST_F(Language, ClassesKeepStateAndRunTheirProcedures) {
  ASSERT_EQ(Parse(L"Class Counter\n"
                  L"  Public Name\n"
                  L"  Private count_, inner_\n"
                  L"  Private Sub Class_Initialize()\n"
                  L"    count_ = 0: Name = \"c\"\n"
                  L"  End Sub\n"
                  L"  Private Sub Class_Terminate()\n"
                  L"    Out \"bye \" & Name\n"
                  L"  End Sub\n"
                  L"  Public Default Property Get Value()\n"
                  L"    Value = count_\n"
                  L"  End Property\n"
                  L"  Public Property Let Value(v)\n"
                  L"    If v < 0 Then Exit Property\n"
                  L"    count_ = v\n"
                  L"  End Property\n"
                  L"  Public Property Set Inner(o)\n"
                  L"    Set inner_ = o\n"
                  L"  End Property\n"
                  L"  Public Property Get Inner()\n"
                  L"    Set Inner = inner_\n"
                  L"  End Property\n"
                  L"  Public Sub Add(n)\n"
                  L"    count_ = count_ + n\n"
                  L"    Me.Touch\n"
                  L"  End Sub\n"
                  L"  Private Sub Touch()\n"
                  L"    Name = Name & \"+\"\n"
                  L"  End Sub\n"
                  L"  Public Function Twice()\n"
                  L"    Twice = Value * 2\n"
                  L"  End Function\n"
                  L"  Function Fact(n)\n"
                  L"    If n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)\n"
                  L"  End Function\n"
                  L"  Sub Bump(ByRef n, ByVal m)\n"
                  L"    n = n + 1: m = m + 1\n"
                  L"  End Sub\n"
                  L"  Public Property Get Secret()\n"
                  L"    Secret = \"s\"\n"
                  L"  End Property\n"
                  L"  Private Property Let Secret(v)\n"
                  L"  End Property\n"
                  L"End Class\n"
                  L"Class Holder\n"
                  L"  Public items(2)\n"
                  L"  Dim plain\n"
                  L"  Private Sub Class_Initialize()\n"
                  L"    plain = \"set\"\n"
                  L"  End Sub\n"
                  L"End Class\n"
                  L"Class Broken\n"
                  L"  Sub Boom()\n"
                  L"    x = 1 / 0\n"
                  L"  End Sub\n"
                  L"End Class\n"
                  L"Dim Name: Name = \"global\"\n"),
            S_OK);
  RunCases(this, {
      {L"Set c = New Counter\nc.Add 2: c.Add 3\n"
       L"Out c.Name & \" \" & c.Value & \" \" & c & \" \" & c.Twice() & \" \" & c.Fact(5) & \" \" & Name",
       L"c++ 5 5 10 120 global"},
      {L"c.Value = 10: c.Value = -1: Out c & \" \" & TypeName(c) & \" \" & IsObject(c) & \" \" & (c Is c)",
       L"10 Counter True True"},
      {L"Set c.Inner = New Counter: c.Inner.Name = \"inner\": Out c.Inner.Name & \" \" & (c.Inner Is c.Inner)",
       L"inner True"},
      {L"a = 1: b = 1: c.Bump a, b: c.Bump (a), b: Out a & \" \" & b", L"2 1"},
      // The last reference gone: Class_Terminate, then what the object held.
      {L"Set c = Nothing: Out \"end\"", L"bye c++|bye inner|end"},
      {L"Set t = New Counter: Set t = New Counter: Out \"replaced\"", L"bye c|replaced"},
      {L"Set h = New Holder: h.items(1) = \"one\"\nOut h.items(1) & \" \" & UBound(h.items) & \" \" & h.plain",
       L"one 2 set"},
      {L"Set h2 = h: h2.plain = \"shared\": Out h.plain", L"shared"},
      // What outside code may not do.
      {L"Set c = New Counter: Out \"made\"\nc.Touch", L"made", 438, 1},
      {L"x = c.count_", L"", 438, 0},
      {L"Out c.Secret\nc.Secret = 1", L"s", 438, 1},
      {L"x = New Holder", L"", 438, 0},
      {L"Set n = New Nowhere", L"", 506, 0},
      {L"Set h3 = New Holder: h3.items(3) = 1", L"", 9, 0},
      // An error in a method is reported where it happened.
      {L"Set b = New Broken\nb.Boom\n", L"", 11, 53},
      {L"On Error Resume Next\nb.Boom\nOut \"resumed \" & Err.Number", L"resumed 11"},
      // What a class may not hold.
      {L"Class Bad1\n  x = 1\nEnd Class\n", L"", 1002, 1},
      {L"Class Bad2\n  Public a\n  Public a\nEnd Class\n", L"", 1041, 2},
      {L"Class Bad3\n  Public Default Function F()\n  End Function\n  Public Default Function G()\n  End Function\n"
       L"End Class\n",
       L"", 1002, 3},
      {L"Sub InSub()\n  Class Bad4\n  End Class\nEnd Sub\n", L"", 1024, 1},
      {L"Class Bad5\n  Sub S()\n    Exit Function\n  End Sub\nEnd Class\n", L"", 1039, 2},
      // Endless making of objects ends as endless recursion does.
      {L"Class Endless\n  Private Sub Class_Initialize()\n    Set x = New Endless\n  End Sub\nEnd Class\n"
       L"Set e = New Endless\n",
       L"", 28},
  });
  // The host reaches the Public members only; a call from outside is
  // bracketed as the engine's own.
  IDispatch* d = nullptr;
  ASSERT_EQ(script->GetScriptDispatch(nullptr, &d), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant c;
  ASSERT_EQ(d->Invoke(Id(d, L"c"), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &c, nullptr, nullptr), S_OK);
  d->Release();
  ASSERT_EQ(c.vt, VT_DISPATCH);
  for (const wchar_t* hidden : {L"Touch", L"count_", L"Class_Terminate", L"nothing"}) {
    std::wstring name = hidden;
    LPOLESTR names[1] = {name.data()};
    DISPID id = 0;
    EXPECT_EQ(c.pdispVal->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME) << name.size();
  }
  log.Take();
  Variant four(int32_t(4)), value;
  DISPPARAMS one{&four, nullptr, 1, 0};
  EXPECT_EQ(c.pdispVal->Invoke(Id(c.pdispVal, L"add"), IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(c.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr), S_OK);
  EXPECT_EQ(log.Take(), (std::vector<std::wstring>{L"enter", L"leave", L"enter", L"leave"}));
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 4);
  VariantClear(&c);  // the script's variable holds it still
  // The objects left (c and t) go with the engine; their Class_Terminate runs then.
  log.Take();
  script->Close();
  std::vector<std::wstring> last = Debug();
  std::sort(last.begin(), last.end());
  EXPECT_EQ(last, (std::vector<std::wstring>{L"bye c", L"bye c+"}));
}

// Scripting.Dictionary: items by key in the order added, For Each over the
// keys, text keys with or without case; other ProgIDs cannot be made.
TEST_F(Language, DictionaryKeepsItemsByKey) {
  RunCases(this, {
      {L"Set d = CreateObject(\"Scripting.Dictionary\")\n"
       L"d.Add \"a\", 1: d.Add \"b\", \"two\": d(\"c\") = 3: d.Item(\"e\") = 5\n"
       L"Out d.Count & \" \" & d(\"a\") & \" \" & d.Item(\"b\") & \" \" & d.Exists(\"c\") & \" \" & d.Exists(\"z\")",
       L"4 1 two True False"},
      {L"d.Remove \"a\": d(\"c\") = 30\ns = \"\": For Each k In d: s = s & k & \"=\" & d(k) & \";\": Next: Out s",
       L"b=two;c=30;e=5;"},
      {L"Out Join(d.Keys, \",\") & \" \" & Join(d.Items, \",\") & \" \" & UBound(d.Keys) & \" \" & TypeName(d)",
       L"b,c,e two,30,5 2 Dictionary"},
      {L"x = d(\"new\"): Out d.Count & \" \" & IsEmpty(x) & \" \" & d.Exists(\"new\")", L"4 True True"},
      {L"d.RemoveAll: Out d.Count & \" \" & d.CompareMode", L"0 0"},
      {L"d.Add \"Key\", 1: Out d.Exists(\"KEY\") & \" \" & d.Exists(\"Key\")", L"False True"},
      {L"Set t = CreateObject(\"scripting.dictionary\"): t.CompareMode = vbTextCompare\n"
       L"t.Add \"Key\", 1: Out t.Exists(\"KEY\") & \" \" & t(\"kEy\")",
       L"True 1"},
      {L"Set n = CreateObject(\"Scripting.Dictionary\")\n"
       L"n.Add 1, \"int\": n.Add \"1\", \"text\": Out n(1.0) & \" \" & n(\"1\") & \" \" & n.Count",
       L"int text 2"},
      {L"Set o = CreateObject(\"Scripting.Dictionary\")\n"
       L"Set o(\"app\") = FuturePinball: o.Add FuturePinball, \"by object\"\n"
       L"Out o(\"app\").Title & \" \" & o(FuturePinball) & \" \" & IsObject(o(\"app\"))",
       L"Demo by object True"},
      {L"Out \"made\"\nd.Add \"b\", 2: d.Add \"b\", 3", L"made", 457, 1},
      {L"d.Remove \"nothing here\"", L"", 32811, 0},
      {L"d.CompareMode = 1", L"", 5, 0},
      {L"Set x = CreateObject(\"No.Such.Thing\")\nOut \"never\"", L"", 429, 0},
      {L"On Error Resume Next\nSet x = CreateObject(\"No.Such.Thing\")\nOut \"on \" & Err.Number & \" \" & "
       L"IsEmpty(x)",
       L"on 429 True"},
  });
}

// Idioms table scripts use: text run at run time, dates, colours, message
// boxes nobody answers, filters, currency, renamed keys, omitted arguments.
TEST_F(Language, IdiomsOfTableScripts) {
  ASSERT_EQ(Parse(L"Sub Bump(n)\n  n = n + 1\nEnd Sub\nSub BumpVal(ByVal n)\n  n = n + 1\nEnd Sub\n"
                  L"Sub Shrink(n)\n  ReDim arr2(0): n = 9\nEnd Sub\n"),
            S_OK);
  RunCases(this, {
      // Execute and ExecuteGlobal, even where never run, leave the text runnable.
      {L"Sub NeverCalled()\n  Execute \"x = 1\"\n  ExecuteGlobal \"y = 2\"\nEnd Sub\nOut \"parsed\"", L"parsed"},
      {L"Execute \"ex1 = 5: Out ex1 * 2\"", L"10"},
      {L"ExecuteGlobal \"Sub Dyn(a)\" & vbCrLf & \"Out \"\"dyn \"\" & a\" & vbCrLf & \"End Sub\": Dyn 3", L"dyn 3"},
      {L"Sub UsesLocal()\n  Dim loc: loc = 4\n  Execute \"loc = loc + 1\"\n  Out loc\nEnd Sub\nUsesLocal", L"5"},
      {L"g1 = 1\nSub SetsGlobal()\n  Dim g1: g1 = 10\n  ExecuteGlobal \"g1 = g1 + 1\"\n  Out g1\nEnd Sub\n"
       L"SetsGlobal: Out g1",
       L"10|2"},
      // A procedure an Execute in a procedure makes is that procedure's alone.
      {L"Sub Maker()\n  Execute \"Sub Made(): Out \"\"made\"\": End Sub\"\n  Made\nEnd Sub\nMaker\nMade", L"made", 13, 5},
      {L"ExecuteGlobal \"Class Dc: Public v: End Class\": Set o = New Dc: o.v = 7: Out o.v", L"7"},
      {L"Out \"a\"\nExecute \"x = (\"", L"a", 1002, 1},
      {L"Out \"a\"\nExecute \"Out 1: x = 1 / 0\"", L"a|1", 11, 1},
      // Dates: literals, conversions, parts, arithmetic of the calendar.
      {L"Out #1/2/2020# & \"|\" & TypeName(#10:30 PM#) & \" \" & #10:30 PM# & \"|\" & #2020-01-02 13:45:10# & \"|\" & "
       L"CDbl(#1/1/2000#) & \"|\" & #Jan 5, 2021#",
       L"1/2/2020|Date 10:30:00 PM|1/2/2020 1:45:10 PM|36526|1/5/2021"},
      {L"x = #13/45/2020#", L"", 1002, 0},
      {L"d = #3/15/2024 2:30:45 PM#\nOut Year(d) & \" \" & Month(d) & \" \" & Day(d) & \" \" & Hour(d) & \" \" & "
       L"Minute(d) & \" \" & Second(d) & \" \" & Weekday(d) & \" \" & Weekday(d, vbMonday) & \" \" & Year(\"7/4/1999\")",
       L"2024 3 15 14 30 45 6 5 1999"},
      {L"Out CDate(\"1/31/2024\") & \"|\" & DateAdd(\"m\", 1, #1/31/2024#) & \"|\" & DateAdd(\"d\", 30, \"1/31/2024\") & "
       L"\"|\" & DateAdd(\"h\", 25, #12/31/2023 11:00 PM#) & \"|\" & DateAdd(\"yyyy\", -1, #2/29/2024#) & \"|\" & "
       L"DateAdd(\"n\", -90, #1/1/2024#) & \"|\" & DateSerial(2024, 14, 1) & \"|\" & TimeSerial(25, 0, 0)",
       L"1/31/2024|2/29/2024|3/1/2024|1/2/2024|2/28/2023|12/31/2023 10:30:00 PM|2/1/2025|12/31/1899 1:00:00 AM"},
      {L"Out DateDiff(\"d\", #1/1/2024#, #3/1/2024#) & \" \" & DateDiff(\"m\", #1/31/2024#, #2/1/2024#) & \" \" & "
       L"DateDiff(\"yyyy\", #12/31/2023#, #1/1/2024#) & \" \" & DateDiff(\"h\", #1/1/2024 11:59 PM#, #1/2/2024 12:01 AM#) & "
       L"\" \" & DateDiff(\"ww\", #1/6/2024#, #1/7/2024#) & \" \" & DateDiff(\"ww\", #1/6/2024#, #1/7/2024#, vbSaturday) & "
       L"\" \" & DateDiff(\"w\", #1/1/2024#, #1/14/2024#) & \" \" & DateDiff(\"s\", #1/1/2024#, #1/1/2024 0:01#) & \" \" & "
       L"DateDiff(\"d\", #3/1/2024#, #1/1/2024#) & \" \" & DateDiff(\"q\", #3/31/2024#, #4/1/2024#)",
       L"60 1 1 1 1 0 1 60 -60 1"},
      {L"Out IsDate(\"1/2/2020\") & IsDate(\"x\") & IsDate(#1/1/2000#) & IsDate(5) & IsDate(\"2/30/2020\") & "
       L"IsDate(\"2/29/2024\")",
       L"TrueFalseTrueFalseFalseTrue"},
      {L"Out \"c\"\nx = CDate(\"not a date\")", L"c", 13, 1},
      // A date moved by a number is a date; two dates apart are days.
      {L"d = #1/1/2024#: Out TypeName(d + 1) & \" \" & (d + 1) & \" \" & (1 + d) & \" \" & (d - 1) & \" \" & "
       L"(d + 0.75) & \" \" & TypeName(#1/3/2024# - d) & \" \" & (#1/3/2024 6:00 AM# - d) & \" \" & TypeName(d * 1) & "
       L"\" \" & IsNull(d + Null) & \" \" & TypeName(d + CSng(1))",
       L"Date 1/2/2024 1/2/2024 12/31/2023 1/1/2024 6:00:00 PM Double 2.25 Double True Date"},
      {L"Out \"e\"\nx = #12/31/9999# + 2", L"e", 6, 1},
      // Names of months and days, dates in the formats of the U.S. locale.
      {L"Out MonthName(1) & \" \" & MonthName(12, True) & \" \" & MonthName(9, False) & \" \" & WeekdayName(1) & \" \" & "
       L"WeekdayName(7, True) & \" \" & WeekdayName(1, True, vbMonday) & \" \" & WeekdayName(7, False, 2) & \" \" & "
       L"WeekdayName(Weekday(#1/2/2024#))",
       L"January Dec September Sunday Sat Mon Sunday Tuesday"},
      {L"d = #1/2/2024 10:30:05 PM#: Out FormatDateTime(d) & \"|\" & FormatDateTime(d, vbLongDate) & \"|\" & "
       L"FormatDateTime(d, vbShortDate) & \"|\" & FormatDateTime(d, vbLongTime) & \"|\" & FormatDateTime(d, vbShortTime) & "
       L"\"|\" & FormatDateTime(#7:05 AM#, 4) & \"|\" & FormatDateTime(\"3/4/2025\", vbGeneralDate) & \"|\" & "
       L"IsNull(FormatDateTime(Null))",
       L"1/2/2024 10:30:05 PM|Tuesday, January 2, 2024|1/2/2024|10:30:05 PM|22:30|07:05|3/4/2025|True"},
      {L"x = MonthName(13)", L"", 5, 0},
      {L"x = WeekdayName(0)", L"", 5, 0},
      {L"x = WeekdayName(1, False, 8)", L"", 5, 0},
      {L"x = FormatDateTime(Now, 5)", L"", 5, 0},
      // The engine names itself; vbNullChar is the character 0.
      {L"Option Explicit\nOut ScriptEngine & \" \" & ScriptEngineMajorVersion & \".\" & ScriptEngineMinorVersion & \" \" & "
       L"TypeName(ScriptEngineBuildVersion) & \" \" & Len(vbNullChar) & AscW(vbNullChar) & Len(\"a\" & vbNullChar & \"b\")",
       L"VBScript 5.8 Long 103"},
      {L"x = DateAdd(\"fortnight\", 1, Now)", L"", 5, 0},
      // RGB: red in the low byte, each part at most 255.
      {L"Out RGB(255, 0, 0) & \" \" & RGB(1, 2, 3) & \" \" & RGB(300, 0, 256) & \" \" & Hex(RGB(&H12, &H34, &H56)) & "
       L"\" \" & (RGB(255, 255, 0) = vbYellow) & \" \" & TypeName(RGB(0, 0, 0))",
       L"255 197121 16711935 563412 True Long"},
      {L"x = RGB(-1, 0, 0)", L"", 5, 0},
      // Message boxes: answered with their default button; InputBox with its default text.
      {L"Out MsgBox(\"Hello\") & MsgBox(\"Sure?\", vbYesNo + vbQuestion, \"Ask\") & "
       L"MsgBox(\"x\", vbYesNoCancel + vbDefaultButton3) & MsgBox(\"x\", vbAbortRetryIgnore + vbDefaultButton2) & "
       L"MsgBox(\"x\", vbOKCancel + vbDefaultButton4) & TypeName(MsgBox(\"x\"))\nMsgBox \"statement\", vbOKOnly, \"T\"",
       L"16241Integer"},
      {L"Out \"[\" & InputBox(\"Name?\") & \"][\" & InputBox(\"Name?\", \"Title\", \"Player 1\") & \"]\"", L"[][Player 1]"},
      {L"x = MsgBox(\"x\", 6)", L"", 5, 0},
      {L"Option Explicit\nOut vbOKOnly & vbOKCancel & vbAbortRetryIgnore & vbYesNoCancel & vbYesNo & vbRetryCancel & "
       L"\" \" & vbCritical & \" \" & vbQuestion & \" \" & vbExclamation & \" \" & vbInformation & \" \" & "
       L"vbDefaultButton1 & vbDefaultButton2 & \" \" & vbDefaultButton3 & \" \" & vbDefaultButton4 & \" \" & "
       L"vbApplicationModal & vbSystemModal & \" \" & vbOK & vbCancel & vbAbort & vbRetry & vbIgnore & vbYes & vbNo & "
       L"\" \" & vbSunday & vbSaturday & vbUseSystemDayOfWeek & vbUseDefault",
       L"012345 16 32 48 64 0256 512 768 04096 1234567 170-2"},
      // Filter and Currency.
      {L"a = Filter(Array(\"Bumper1\", \"Kicker\", \"bumper2\"), \"bumper\"): Out UBound(a) & \" \" & a(0) & \"|\" & "
       L"Join(Filter(Array(\"Bumper1\", \"Kicker\", \"bumper2\"), \"BUMPER\", True, vbTextCompare), \",\") & \"|\" & "
       L"Join(Filter(Array(\"a1\", \"b2\", \"a3\"), \"a\", False), \",\") & \"|\" & UBound(Filter(Array(\"x\"), \"y\"))",
       L"0 bumper2|Bumper1,bumper2|b2|-1"},
      {L"x = Filter(\"text\", \"t\")", L"", 13, 0},
      {L"Out TypeName(CCur(1.23456)) & \" \" & CCur(1.23456) & \" \" & CCur(\"2.5\") * 2 & \" \" & VarType(CCur(1))",
       L"Currency 1.2346 5 6"},
      // The dictionary's Key renames a key, the item keeping its place.
      {L"Set kd = CreateObject(\"Scripting.Dictionary\"): kd.Add \"a\", 1: kd.Add \"b\", 2: kd.Key(\"a\") = \"z\"\n"
       L"Out Join(kd.Keys, \",\") & \" \" & kd(\"z\") & \" \" & kd.Exists(\"a\") & \" \" & kd.Count",
       L"z,b 1 False 2"},
      {L"kd.Key(\"nope\") = \"q\"", L"", 32811, 0},
      {L"kd.Key(\"z\") = \"b\"", L"", 457, 0},
      // Omitted arguments of built-ins take their defaults; FormatNumber's last three.
      {L"Out FormatNumber(1234, 2, , , 0) & \"|\" & FormatNumber(0.5, 2, 0) & \"|\" & FormatNumber(-0.5, 2, 0) & \"|\" & "
       L"FormatNumber(-1234.5, 1, , -1) & \"|\" & FormatNumber(1234.5, 1, -2, -2, -2) & \"|\" & FormatNumber(0.25, , 0) & "
       L"\"|\" & FormatNumber(-1234.5, 1, vbTrue, vbFalse, vbFalse) & \"|\" & FormatNumber(0.5, 1, vbUseDefault)",
       L"1234.00|.50|-.50|(1,234.5)|1,234.5|.25|-1234.5|0.5"},
      {L"Out Mid(\"abcdef\", 2, ) & \" \" & InStr(, \"abc\", \"c\") & \" \" & Replace(\"a-b-c\", \"-\", \"+\", , 1) & \" \" & "
       L"Round(2.5, )",
       L"bcdef 3 a+b-c 2"},
      {L"x = Left(, 2)", L"", 449, 0},
      {L"x = FormatNumber(1, 2, 5)", L"", 5, 0},
      // A member of Nothing: an object is required.
      {L"Set o = Nothing\nOut \"n\"\no.Foo", L"n", 424, 2},
      {L"Set o = Nothing: x = o.Bar", L"", 424, 0},
      {L"Set o = Nothing: o.Prop = 1", L"", 424, 0},
      // An array element goes by reference, unless in parentheses of its own or
      // to a ByVal parameter.
      {L"Dim arr(2): arr(1) = 5: Bump arr(1): Out arr(1)", L"6"},
      {L"arr(1) = 5: Bump (arr(1)): Call Bump((arr(1))): BumpVal arr(1): Out arr(1)", L"5"},
      {L"arr(1) = 5: Call Bump(arr(1)): Out arr(1)", L"6"},
      {L"Dim m(1, 1): m(1, 0) = 1: Bump m(1, 0): Bump m(1, 0): Out m(1, 0) & m(0, 0)", L"3"},
      {L"Dim s(0): FuturePinball.Fill s(0): Out s(0)", L"filled"},
      {L"i = 0: arr(0) = 1: arr(1) = 1: Bump arr(i): Out arr(0) & arr(1)", L"21"},
      // The callee may resize the array: the element written back only where it still is.
      {L"ReDim arr2(3): arr2(2) = 1: Shrink arr2(2): Out UBound(arr2) & \" [\" & arr2(0) & \"]\"", L"0 []"},
      {L"ReDim arr2(3): arr2(0) = 1: Shrink arr2(0): Out UBound(arr2) & \" [\" & arr2(0) & \"]\"", L"0 [9]"},
  });
}

// A procedure's names are found by their place, fixed when it is parsed; a
// name is the call's own only once declared, else the object's or the
// script's. s = s & ... adds to the string where it lies, with what the
// language gives in every case the pieces could tell apart.
TEST_F(Language, NamesByPlaceAndStringsBuiltInPlace) {
  RunCases(this, {
      {L"g = \"global\"\nSub ShowG()\n  Out g\n  g = \"changed\"\nEnd Sub\nShowG: Out g", L"global|changed"},
      {L"Sub Shadow()\n  Dim g: g = \"local\": Out g\nEnd Sub\ng = \"outer\": Shadow: Out g", L"local|outer"},
      {L"Sub MakesLocal()\n  fresh1 = 5: Out fresh1\nEnd Sub\nMakesLocal: MakesLocal: Out IsEmpty(fresh1)",
       L"5|5|True"},
      {L"Function Depth(n)\n  Dim mine: mine = n\n  If n > 0 Then Depth = Depth(n - 1) + mine Else Depth = 0\n"
       L"End Function\nOut Depth(5) & \" \" & Depth(3)",
       L"15 6"},
      {L"Sub Ex()\n  Dim a: a = 1\n  Execute \"a = a + 1: b9 = 7: only9 = 3\"\n  Out a & \" \" & b9 & \" \" & "
       L"Eval(\"only9 * 2\")\nEnd Sub\nEx: Out IsEmpty(b9) & IsEmpty(only9)",
       L"2 7 6|TrueTrue"},
      {L"Sub ReadsLater()\n  Out \"[\" & later9 & \"]\"\nEnd Sub\nReadsLater\nlater9 = \"now\"\nReadsLater", L"[]|[now]"},
      {L"fieldX = \"global\"\nClass Holder\n  Public fieldX\n  Sub ShowIt()\n    Out fieldX: own1 = 1: Out own1\n"
       L"  End Sub\nEnd Class\nSet h = New Holder: h.fieldX = \"field\": h.ShowIt: Out fieldX & IsEmpty(own1)",
       L"field|1|globalTrue"},
      {L"Sub Twice(p)\n  p = p * 2\nEnd Sub\nq = 3: Twice q: Twice q: Out q", L"12"},
      // Strings built in place.
      {L"s = \"ab\": t = s: s = s & \"c\" & 1 & Null: Out s & \" \" & t & \" \" & Len(s)", L"abc1 ab 4"},
      {L"s = \"\": u = \"\"\nFor i = 1 To 3000\n  c = Chr(65 + i Mod 26): s = s & c: u = u & Chr(65 + i Mod 26)\nNext\n"
       L"Out Len(s) & \" \" & Mid(s, 1, 5) & Mid(s, 2998, 3) & \" \" & (s = u)",
       L"3000 BCDEFIJK True"},
      {L"Function Side()\n  s2 = \"zz\": Side = \"!\"\nEnd Function\ns2 = \"a\": s2 = s2 & Side(): Out s2", L"a!"},
      {L"Class Shouter\n  Public Default Property Get Value\n    s3 = \"changed\": Value = \"!\"\n  End Property\n"
       L"End Class\nSet sh = New Shouter: s3 = \"a\": s3 = s3 & sh: Out s3",
       L"a!"},
      {L"s4 = \"x\": arr9 = Array(s4): s4 = s4 & \"y\": Out s4 & arr9(0)", L"xyx"},
      {L"Sub AddTo(t)\n  t = t & \"+\"\nEnd Sub\ns5 = \"a\": AddTo s5: AddTo s5: Out s5", L"a++"},
      {L"s6 = \"a\": n6 = Null: s6 = s6 & n6 & \"b\" & vbTab: Out s6 & \"|\" & Len(s6)", L"ab\t|3"},
      {L"Dim parts(2): parts(1) = \"p\": s7 = \"<\": s7 = s7 & parts(1) & parts(0) & \">\": Out s7", L"<p>"},
      {L"Const k7 = \"a\"\nOut \"c\"\nk7 = k7 & \"b\"", L"c", 501, 2},
      // Built-in functions among the pieces; GetRef's object shows its
      // function's value, read after the string.
      {L"s8 = \"\": For i = 1 To 12: s8 = s8 & CStr(i Mod 10) & Chr(64 + i): Next: Out s8", L"1A2B3C4D5E6F7G8H9I0J1K2L"},
      {L"Function Chg()\n  q8 = \"changed\": Chg = \"!\"\nEnd Function\nq8 = \"a\": q8 = q8 & GetRef(\"Chg\"): Out q8\n"
       L"q8 = \"b\": q8 = GetRef(\"Chg\") & q8: Out q8",
       L"a!|!b"},
      // Strings built at the front.
      {L"s10 = \"\": For i = 1 To 5: s10 = CStr(i) & \",\" & s10: Next: Out s10 & \"|\" & Len(s10)", L"5,4,3,2,1,|10"},
      {L"s12 = \"m\": For i = 1 To 40: s12 = \"<\" & s12: s12 = s12 & \">\": Next\n"
       L"Out Len(s12) & Left(s12, 3) & Right(s12, 3) & Mid(s12, 40, 3)",
       L"81<<<>>><m>"},
      {L"s11 = \"x\": s11 = Null & s11: s13 = Empty: s13 = \"a\" & s13: s15 = \"ab\": s15 = Left(s15, 1) & s15\n"
       L"Out s11 & \" \" & s13 & \" \" & s15",
       L"x a aab"},
      {L"Sub Pre(t)\n  t = \"<\" & t\nEnd Sub\ns16 = \"a\": Pre s16: Pre s16: s17 = \"x\": a17 = Array(s17)\n"
       L"s17 = \"y\" & s17: Out s16 & \" \" & s17 & a17(0)",
       L"<<a yxx"},
      {L"Const k9 = \"a\"\nOut \"c\"\nk9 = \"b\" & k9", L"c", 501, 2},
      // An object in an array read inside a piece shows its default value
      // after the string is read.
      {L"Class Shout18\n  Public Default Property Get Value\n    s18 = \"changed\": Value = \"!\"\n  End Property\n"
       L"End Class\nDim a18(0): Set a18(0) = New Shout18\ns18 = \"a\": s18 = s18 & CStr(a18(0)): Out s18\n"
       L"s18 = \"b\": s18 = s18 & (a18(0) & \"\"): Out s18\ns18 = \"c\": s18 = s18 & Join(a18, \"\"): Out s18",
       L"a!|b!|c!"},
      // At the front, what the pieces run comes before s is read.
      {L"Function Swap9()\n  g9 = \"new\": Swap9 = \"<\"\nEnd Function\nFunction Num9()\n  h9 = 5: Num9 = \"#\"\n"
       L"End Function\ng9 = \"old\": g9 = Swap9() & g9: h9 = \"x\": h9 = Num9() & h9: Out g9 & \" \" & h9 & \" \" & "
       L"TypeName(h9)",
       L"<new #5 String"},
      // A procedure's own string with script code among the pieces: none
      // reaches it, unless it is passed by name (also in text Eval reads).
      {L"Function Tag()\n  Tag = \"<\"\nEnd Function\nFunction Eat(x)\n  x = \"eaten\": Eat = \"!\"\nEnd Function\n"
       L"Sub Build()\n  Dim s, t, u: s = \"\": t = \"a\": u = \"b\"\n"
       L"  For i = 1 To 3: s = s & Tag() & i: Next\n"
       L"  t = t & Eat(t): u = u & Eval(\"Eat(u)\")\n  Out s & \" \" & t & \" \" & u\n"
       L"  s = \"\": t = \"a\": For i = 1 To 3: s = Tag() & i & s: Next: t = Eat(t) & t: Out s & \" \" & t\n"
       L"End Sub\nBuild",
       L"<1<2<3 a! b!|<3<2<1 !eaten"},
      // A built-in function reads a variable's text where it lies, unless an
      // object among its arguments shows a default value whose code may
      // change that variable: InStr reads its start first.
      {L"Class Moves\n  Public Default Property Get V\n    lent1 = \"changed\": V = 1\n  End Property\nEnd Class\n"
       L"Set mv = New Moves: lent1 = String(50, \"a\") & \"b\": Out InStr(mv, lent1, \"b\") & \" \" & lent1",
       L"51 changed"},
  });
  // Prepends and appends in turn, with pieces from none to longer than the
  // room kept before the string, a Null, and a copy taken on the way: the
  // text a plain join gives, and the copy as it was.
  std::wstring joined, copy;
  for (int i = 1; i <= 400; ++i) {
    std::wstring piece(size_t(i % 9), wchar_t(L'a' + i % 26));
    piece += std::to_wstring(i);
    joined = i % 4 ? piece + joined : joined + piece;
    if (i == 150) copy = joined;
  }
  const std::wstring expected = std::to_wstring(joined.size()) + L" " + joined + L"|" + copy;
  RunCases(this, {
      {L"s = \"\"\nFor i = 1 To 400\n  p = String(i Mod 9, Chr(97 + i Mod 26)) & i\n"
       L"  If i Mod 4 = 0 Then s = s & p Else s = p & s\n  If i = 150 Then c = s\n  If i = 200 Then s = Null & s\n"
       L"Next\nOut Len(s) & \" \" & s: Out c",
       expected.c_str()},
  });
}

// Searching text finds what a plain search finds, in texts that make a
// search restarting at each mark slow (runs of one letter, repeating
// patterns) and across the stretches a long text is searched in, with short
// needles and long; the stretch of a text Replace, Split and Filter search
// again and again too.
TEST_F(Language, SearchesFindWhatAPlainSearchFinds) {
  // Texts of a and b: runs, repeats and a fixed pseudo-random one.
  auto run = [](wchar_t c, size_t n) { return std::wstring(n, c); };
  auto repeat = [](const std::wstring& s, size_t n) {
    std::wstring out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  std::wstring noise;
  for (uint32_t x = 12345, i = 0; i < 4000; ++i) {
    x = x * 1103515245u + 12345u;
    noise += (x >> 16) % 3 ? L'a' : L'b';
  }
  struct Pair {
    std::wstring hay, needle;
  };
  const std::vector<Pair> pairs = {
      {run(L'a', 3000) + L"b" + run(L'a', 50), run(L'a', 40) + L"b"},
      {run(L'a', 3000), run(L'a', 20) + L"b"},
      {run(L'a', 3000), L"b" + run(L'a', 20)},
      {L"b" + run(L'a', 3000) + L"b", L"b" + run(L'a', 20)},
      {repeat(L"ab", 500) + L"abb" + repeat(L"ab", 10), repeat(L"ab", 15) + L"b"},
      {repeat(L"aab", 400), repeat(L"aab", 9) + L"a"},
      {noise, noise.substr(3100, 25)},
      {noise, noise.substr(1000, 17)},
      {noise, noise.substr(2000, 16)},
      {noise, L"abba"},
      {noise, L"bbbbbbb"},
      {noise.substr(0, 30), noise.substr(0, 30)},
      {noise.substr(0, 30), noise.substr(0, 31)},
  };
  // The language's answers by a plain search (1-based, 0: none).
  auto at = [](size_t p) { return std::to_wstring(p == std::wstring::npos ? 0 : p + 1); };
  for (const Pair& c : pairs) {
    const std::wstring& h = c.hay;
    const std::wstring& nd = c.needle;
    SCOPED_TRACE(std::string(nd.begin(), nd.end()));
    const size_t m = nd.size();
    std::wstring upper = h;
    for (wchar_t& ch : upper) ch = wchar_t(std::towupper(wint_t(ch)));
    std::wstring replaced, parts;
    for (size_t pos = 0;;) {
      const size_t p = h.find(nd, pos);
      replaced += h.substr(pos, p == std::wstring::npos ? std::wstring::npos : p - pos);
      parts += (pos ? L"|" : L"") + h.substr(pos, p == std::wstring::npos ? std::wstring::npos : p - pos);
      if (p == std::wstring::npos) break;
      replaced += L"-";
      pos = p + m;
    }
    const size_t before = std::min<size_t>(2999, h.size());  // InStrRev's start
    std::wstring expected = at(h.find(nd)) + L" " + at(h.find(nd, 6)) + L" " + at(h.rfind(nd)) + L" " +
                            (m > before ? L"0" : at(h.rfind(nd, before - m))) + L" " + at(h.find(nd)) + L" " +
                            at(h.rfind(nd)) + L"|" + replaced + L"|" + parts + L"|" +
                            (h.find(nd) != std::wstring::npos ? h + L"," : L"") + nd;
    EXPECT_EQ(Run(L"h = \"" + h + L"\": nd = \"" + nd + L"\"\n"
                  L"Out InStr(h, nd) & \" \" & InStr(7, h, nd) & \" \" & InStrRev(h, nd) & \" \" & "
                  L"InStrRev(h, nd, " + std::to_wstring(before) + L") & \" \" & InStr(1, UCase(h), nd, vbTextCompare) & "
                  L"\" \" & InStrRev(UCase(h), nd, -1, vbTextCompare)\n"
                  L"Out Replace(h, nd, \"-\")\nOut Join(Split(h, nd), \"|\")\nOut Join(Filter(Array(h, nd), nd), \",\")\n"),
              expected);
  }
  // Across the stretches a long text is searched in, and long runs.
  RunCases(this, {
      {L"h = String(65534, \"a\") & \"xyz\" & String(10, \"a\")\n"
       L"Out InStr(h, \"xyz\") & \" \" & InStr(h, \"axyza\") & \" \" & InStrRev(h, \"xyz\") & \" \" & "
       L"InStr(h, String(30, \"a\") & \"xyz\") & \" \" & InStrRev(h, \"xyz\" & String(20, \"a\")) & \" \" & "
       L"InStr(65536, h, \"xyz\") & \" \" & Len(Replace(h, \"xyz\", \"\")) & \" \" & UBound(Split(h, \"axyz\"))",
       L"65535 65534 65535 65505 0 0 65544 1"},
      {L"a = String(20000, \"a\"): n = String(10000, \"a\") & \"b\"\n"
       L"Out InStr(a, n) & \" \" & InStr(a & \"b\", n) & \" \" & InStrRev(\"b\" & a, \"b\" & Left(a, 10000)) & \" \" & "
       L"InStrRev(a, \"b\" & Left(a, 10000)) & \" \" & Len(Replace(a & \"b\" & a & \"b\", n, \"\")) & \" \" & "
       L"UBound(Split(a & \"b\" & a, n))",
       L"0 10001 1 0 20000 1"},
  });
}

// What a script shows its user goes to the log; nobody is asked.
TEST_F(Language, MessageBoxesAreLogged) {
  testing::internal::CaptureStderr();
  std::wstring out = Run(L"a = MsgBox(\"Ready?\", vbYesNo + vbDefaultButton2, \"Start\")\n"
                         L"MsgBox \"Tilt!\"\nb = InputBox(\"Initials\", \"High score\", \"AAA\")\nOut a & b");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, L"7AAA");
  EXPECT_EQ(err,
            "script: MsgBox [Start] Ready? -> No\n"
            "script: MsgBox Tilt! -> OK\n"
            "script: InputBox [High score] Initials -> \"AAA\"\n");
}

// GetRef gives a procedure as an object, called by the script or by the host;
// Eval evaluates text where it is called.
TEST_F(Language, GetRefAndEval) {
  ASSERT_EQ(Parse(L"Function Square(x)\n  Square = x * x\nEnd Function\n"
                  L"Sub Hello(who)\n  Out \"hi \" & who\nEnd Sub\n"
                  L"Sub Fails()\n  Out \"failing\"\n  y = 1 / 0\nEnd Sub\n"
                  L"Function Scoped(a)\n  Dim b: b = 10\n  Scoped = Eval(\"a * b + 1\")\nEnd Function\n"
                  L"Dim handler, failing: Set handler = GetRef(\"hello\"): Set failing = GetRef(\"Fails\")\n"),
            S_OK);
  RunCases(this, {
      {L"Set f = GetRef(\"Square\"): handler \"there\": Out f(7) & \" \" & TypeName(f)", L"hi there|49 Object"},
      {L"Set f = GetRef(\"Square\"): Set g = f: Out g(3)", L"9"},
      {L"Set f = GetRef(\"NoSuchProc\")", L"", 5, 0},
      {L"x = 6: Out Eval(\"x * 7\") & \" \" & Eval(\"x = 6\") & \" \" & Scoped(4)", L"42 True 41"},
      {L"Out \"first\"\nx = Eval(\"1 +\")", L"first", 1002, 1},
      {L"Out \"first\"\n\nx = Eval(\"2 / 0\")", L"first", 11, 2},
      {L"s = \"Eval(s)\": x = Eval(s)", L"", 28, 0},
  });
  // The host calls the handlers it was given: each call is bracketed like the
  // engine's own, and an error goes to the site from where it happened.
  IDispatch* d = nullptr;
  ASSERT_EQ(script->GetScriptDispatch(nullptr, &d), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant h, f;
  ASSERT_EQ(d->Invoke(Id(d, L"handler"), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &h, nullptr, nullptr), S_OK);
  ASSERT_EQ(d->Invoke(Id(d, L"failing"), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &f, nullptr, nullptr), S_OK);
  ASSERT_EQ(h.vt, VT_DISPATCH);
  ASSERT_EQ(f.vt, VT_DISPATCH);
  log.Take();
  site.errors.clear();
  Variant who(L"host");
  DISPPARAMS one{&who, nullptr, 1, 0};
  EXPECT_EQ(h.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(log.Take(), (std::vector<std::wstring>{L"enter", L"debug:hi host", L"leave"}));
  EXPECT_EQ(h.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(f.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            SCRIPT_E_REPORTED);
  EXPECT_EQ(log.Take(), (std::vector<std::wstring>{L"enter", L"debug:failing", L"error", L"leave"}));
  ASSERT_EQ(site.errors.size(), 1u);
  EXPECT_EQ(site.errors[0].scode, HRESULT(0x800A000B));
  EXPECT_EQ(site.errors[0].line, 8u);
  d->Release();
}

// The engine's own objects, called by the host with a malformed call: a
// count without arguments, named arguments on a method, a put without its
// named value; none has type information; no DISPPARAMS reads as none.
TEST_F(Language, EngineObjectsRefuseMalformedCalls) {
  ASSERT_EQ(Parse(L"Class Box\n  Public Default Property Get V()\n    V = 5\n  End Property\n"
                  L"  Public Sub Touch(a)\n  End Sub\nEnd Class\n"
                  L"Sub Hello(who)\nEnd Sub\n"
                  L"Dim dict, box, ref\nSet dict = CreateObject(\"Scripting.Dictionary\"): dict.Add \"k\", 1\n"
                  L"Set box = New Box: Set ref = GetRef(\"Hello\")\n"),
            S_OK);
  RunCases(this, {{L"Out dict.Count & box", L"15"}});
  IDispatch* d = nullptr;
  ASSERT_EQ(script->GetScriptDispatch(nullptr, &d), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  struct Object {
    const wchar_t* variable;
    const wchar_t* method;  // a member that takes one argument
    HRESULT putWithoutName;
  };
  for (const Object& o : {Object{L"dict", L"Exists", DISP_E_PARAMNOTFOUND}, Object{L"box", L"Touch", DISP_E_PARAMNOTFOUND},
                          Object{L"ref", nullptr, DISP_E_MEMBERNOTFOUND}}) {
    SCOPED_TRACE(std::wstring(o.variable).size());
    Variant obj;
    ASSERT_EQ(d->Invoke(Id(d, o.variable), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &obj, nullptr, nullptr), S_OK);
    ASSERT_EQ(obj.vt, VT_DISPATCH);
    IDispatch* x = obj.pdispVal;
    const DISPID method = o.method ? Id(x, o.method) : DISPID_VALUE;
    UINT count = 7;
    EXPECT_EQ(x->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&count);
    EXPECT_EQ(x->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);

    Variant arg(L"k"), result(int32_t(9));
    DISPPARAMS countOnly{nullptr, nullptr, 1, 0};
    EXPECT_EQ(x->Invoke(method, IID_NULL, 0, DISPATCH_METHOD, &countOnly, &result, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(result.vt, VT_EMPTY) << "the result starts Empty";
    DISPID named = 0;
    DISPPARAMS withName{&arg, &named, 1, 1};
    EXPECT_EQ(x->Invoke(method, IID_NULL, 0, DISPATCH_METHOD, &withName, nullptr, nullptr, nullptr), DISP_E_NONAMEDARGS);
    DISPPARAMS putNoName{&arg, nullptr, 1, 0};
    EXPECT_EQ(x->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putNoName, nullptr, nullptr, nullptr),
              o.putWithoutName);
  }
  // No DISPPARAMS at all: a call without arguments.
  Variant dict, n;
  ASSERT_EQ(d->Invoke(Id(d, L"dict"), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &dict, nullptr, nullptr), S_OK);
  EXPECT_EQ(dict.pdispVal->Invoke(Id(dict.pdispVal, L"Count"), IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &n, nullptr,
                                  nullptr),
            S_OK);
  EXPECT_EQ(n.vt, VT_I4);
  EXPECT_EQ(n.lVal, 1);
  d->Release();
}


// Under On Error Resume Next an error in the head of a block (an If or
// ElseIf condition, the value of Select Case or a Case, a While or Do
// condition, a For's bounds) goes on with the next statement, which is the
// first of that block; a condition at a loop's foot goes on after the loop.
TEST_F(Language, ResumeNextGoesOnIntoTheBlockWhoseHeadFailed) {
  RunCases(this, {
      {L"On Error Resume Next\ncr2 = \"none\"\nIf 1/0 = 1 Then\n  cr2 = \"inside\"\nElse\n  cr2 = \"else\"\nEnd If\n"
       L"Out cr2 & \" \" & Err.Number",
       L"inside 11"},
      {L"On Error Resume Next\nIf False Then\n  Out \"a\"\nElseIf 1/0 Then\n  Out \"b\"\nElse\n  Out \"c\"\nEnd If\n"
       L"Out Err.Number",
       L"b|11"},
      {L"On Error Resume Next\nIf 1/0 Then Out \"then\" Else Out \"else\"\nOut \"next\"", L"then|next"},
      {L"On Error Resume Next\nSelect Case 1/0\n  Case 1: Out \"one\"\n  Case 2: Out \"two\"\n  Case Else: Out \"else\"\n"
       L"End Select\nOut Err.Number",
       L"one|11"},
      {L"On Error Resume Next\nSelect Case Len(Null & 1/0)\n  Case Else: Out \"else\"\nEnd Select", L"else"},
      {L"On Error Resume Next\nx = 5\nSelect Case x\n  Case 3: Out \"three\"\n  Case 1/0: Out \"failed case\"\n"
       L"  Case 5: Out \"five\"\nEnd Select\nOut Err.Number",
       L"failed case|11"},
      {L"On Error Resume Next\nn = 0\nWhile 1 / n > 0.3\n  n = n + 1: Out n\nWend\nOut \"after\"", L"1|2|3|4|after"},
      {L"On Error Resume Next\nn = 0\nDo While 1/0 = 1\n  n = n + 1: Out n\n  If n = 3 Then Exit Do\nLoop\nOut \"after\"",
       L"1|2|3|after"},
      {L"On Error Resume Next\nn = 0\nDo Until 1/0\n  n = n + 1\n  If n = 2 Then Exit Do\nLoop\nOut n", L"2"},
      {L"On Error Resume Next\nn = 0\nDo\n  n = n + 1: Out n\nLoop Until 1/0\nOut \"after \" & n & \" \" & Err.Number",
       L"1|after 1 11"},
      {L"On Error Resume Next\nFor i = 1 To 1/0\n  Out \"body \" & IsEmpty(i)\nNext\nOut \"after \" & Err.Number",
       L"body True|after 11"},
      {L"On Error Resume Next\nFor i = 1 To 3 Step Null + \"x\"\n  Out \"step\"\n  Exit For\n  Out \"never\"\nNext\n"
       L"Out Err.Number",
       L"step|94"},
      {L"On Error Resume Next\nFor Each v In 1/0\n  Out \"each\"\nNext\nOut Err.Number", L"each|11"},
      {L"On Error Resume Next\nFor Each v In 7\n  Out \"each\"\nNext\nOut Err.Number", L"each|451"},
      // Inside a procedure, with its own Resume Next.
      {L"Sub Heads()\n  On Error Resume Next\n  If CLng(\"x\") Then Out \"in sub\"\nEnd Sub\nHeads\nOut \"back\"",
       L"in sub|back"},
      // Without Resume Next the error ends the script as before.
      {L"Out \"before\"\nIf 1/0 Then\n  Out \"inside\"\nEnd If", L"before", 11, 1},
      {L"n = 0\nDo While 1/0\n  Out \"inside\"\nLoop", L"", 11, 1},
  });
}

// A ByRef argument that names no variable yet (no Option Explicit) becomes
// one, and keeps what the callee puts in it, for a script's procedure and for
// an object's by-reference parameter alike; a ByVal one does not get the value.
TEST_F(Language, ByRefArgumentsMakeTheVariablesTheyName) {
  ASSERT_EQ(Parse(L"Sub FillA(x)\n  x = \"a\"\nEnd Sub\nSub FillV(ByVal x)\n  x = \"v\"\nEnd Sub\n"
                  L"Function Nine()\n  Nine = 9\nEnd Function\n"),
            S_OK);
  RunCases(this, {
      {L"FillA never1: Out never1 & \" \" & VarType(never1)", L"a 8"},
      {L"Call FillA(never2): Out never2", L"a"},
      {L"FuturePinball.Fill never3: Out never3", L"filled"},
      {L"x = Len(CStr(FuturePinball.Fill(never8))): Out never8", L"filled"},
      {L"FillV never4: Out VarType(never4)", L"0"},
      {L"Sub MakesOwn()\n  FillA own5: Out own5\nEnd Sub\nMakesOwn: Out IsEmpty(own5)", L"a|True"},
      {L"FillA Nine: Out Nine()", L"9"},
      {L"FillA (never6): Out VarType(never6)", L"0"},
      {L"Option Explicit\nOut \"x\"\nFillA never7", L"x", 500, 2},
  });
}

// A statement that calls with its arguments in parentheses, two or more of
// them, is refused whole (compile error 1044: nothing of the text runs);
// Call, arguments without parentheses, one argument in parentheses and a
// call whose value is used are not.
TEST_F(Language, ParenthesesAroundASubsArgumentsAreACompileError) {
  ASSERT_EQ(Parse(L"Sub TwoArgs(a, b)\n  Out a + b\nEnd Sub\nSub OneArg(a)\n  Out a\nEnd Sub\n"
                  L"Function F(a, b)\n  F = a * b\nEnd Function\n"),
            S_OK);
  RunCases(this, {
      {L"Out \"x\"\nTwoArgs(1, 2)", L"", 1044, 1},
      {L"If True Then TwoArgs(1, 2)", L"", 1044, 0},
      {L"FuturePinball.Fill(a, b)", L"", 1044, 0},
      {L"TwoArgs(1, )", L"", 1044, 0},
      {L"Call TwoArgs(1, 2)", L"3"},
      {L"TwoArgs 1, 2", L"3"},
      {L"TwoArgs (1), 2", L"3"},
      {L"OneArg(1)", L"1"},
      {L"x = F(1, 2): Out x", L"2"},
      {L"Out F(3, 2)", L"6"},
  });
}

// s = s + "x" grows the string where it lies, as s = s & "x" does: the same
// text in time linear in it (a copy per append took a minute for 200,000),
// and the sums + makes of anything but two strings as before.
TEST_F(Language, AppendingWithPlusIsLinear) {
  RunCases(this, {
      {L"s = \"a\": t = s: s = s + \"b\" + \"c\": Out s & \" \" & t", L"abc a"},
      {L"s = \"1\": s = s + 2: Out s & \" \" & TypeName(s)", L"3 Double"},
      {L"s = \"a\": s = s + Null: Out IsNull(s)", L"True"},
      {L"s = 5: s = s + \"2\": Out s", L"7"},
      {L"Sub AddB(t)\n  t = t + \"b\"\nEnd Sub\ns = \"a\": AddB s: AddB s: Out s", L"abb"},
      {L"s = \"a\"\nOut \"x\"\ns = s + \"b\" + 1", L"x", 13, 2},
  });
  // The same long text both ways, and + no slower than & by more than a
  // margin a loaded machine keeps (the copy per append was hundreds of times slower).
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  double seconds[2];
  const wchar_t* const ops[] = {L"&", L"+"};
  for (int k = 0; k < 2; ++k) {
    const double start = cpu();
    EXPECT_EQ(Run(std::wstring(L"s = \"\"\nFor i = 1 To 100000\n  s = s ") + ops[k] +
                  L" \"xy\"\nNext\nOut Len(s) & \" \" & Mid(s, 99999, 4) & \" \" & Len(Replace(s, \"xy\", \"\"))"),
              L"200000 xyxy 0");
    seconds[k] = cpu() - start;
  }
  EXPECT_LT(seconds[1], 3 * seconds[0] + 1.0) << "& " << seconds[0] << " s, + " << seconds[1] << " s";
}

// What a script holds is bounded (limits::kMaxHeld): a copy past the total
// is error 7, which On Error Resume Next takes (Err.Number set, the copy's
// target left as it was) and which otherwise goes to the site; what the
// script lets go, and what it failed to make, counts no more.
TEST_F(Language, WhatAScriptHoldsIsBoundedAndPastItIsOutOfMemory) {
  using vbs::limits::kMaxHeld;
  using vbs::limits::kMaxString;
  // Three copies of the longest string fit in the total, a fourth does not.
  const size_t bytes = kMaxString * sizeof(OLECHAR);
  ASSERT_LT(3 * bytes + (1u << 20), kMaxHeld);
  ASSERT_GE(4 * bytes, kMaxHeld);
  const std::wstring n = std::to_wstring(kMaxString);
  const std::wstring copies = L"Dim a(400)\ns = String(" + n +
                              L", \"a\")\nOn Error Resume Next\nFor i = 0 To 400\n  a(i) = s\n"
                              L"  If Err.Number <> 0 Then Exit For\nNext\n"
                              L"k = i: e = Err.Number & \" \" & Err.Description\n"
                              L"Out k & \" \" & e & \" \" & VarType(a(0)) & \" \" & Len(a(0)) & \" \" & Len(a(1)) & \" \" & "
                              L"IsEmpty(a(k))\n";
  // Read where they lie, the strings held are not copied again to be measured.
  const std::wstring held = L"2 7 Out of memory 8 " + n + L" " + n + L" True";
  const std::wstring arrays = L"Erase a: s = Empty\nReDim big(" + std::to_wstring(vbs::limits::kMaxArrayCells - 1) +
                              L")\nOn Error Resume Next\nc1 = big: Out Err.Number & \" \" & UBound(c1)\n"
                              L"c2 = big: Out Err.Number & \" \" & Err.Description & \" \" & IsEmpty(c2)\n";
  const std::wstring arraysOut = L"0 " + std::to_wstring(vbs::limits::kMaxArrayCells - 1) + L"|7 Out of memory True";
  const std::wstring reported = L"Erase a: Erase big: c1 = Empty\ns = String(" + n +
                                L", \"b\")\nt1 = s\nt2 = s\nOut \"two\"\nt3 = s\nOut \"never\"\n";
  RunCases(this, {
      {copies.c_str(), held.c_str()},
      // Copies of an array of the most cells (the strings above let go).
      {arrays.c_str(), arraysOut.c_str()},
      // Without Resume Next the site hears of it, at the statement; the two
      // strings before it fit only if all the above was let go, what failed too.
      {reported.c_str(), L"two", 7, 5},
  });
}

}  // namespace
