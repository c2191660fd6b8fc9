// The Active Scripting engine served for the VBScript class identifier: keeps
// named items and asks the site for their objects, takes script text, runs it
// with the interpreter, answers the script's dispatch and sinks item events.
//
// Named items are announced to the site (GetItemInfo with the object mask, then
// the type-information mask, never both at once) when they are added, and again
// for every item when the script starts after a parse: the site may have
// forgotten what it learnt at the first announcement when the text was parsed.
// The script calls an item through the IDispatch its object answers.
//
// Events: when connected, each source item's event interface is taken from its
// type information (an implemented type flagged source, the default one first),
// else from IProvideClassInfo on its object. The item's dispatch is asked for
// IConnectionPointContainer, the container for that interface's point, and a
// sink is advised; the sink answers that interface and runs the Sub
// <item>_<event> for each DISPID the event description names.
//
// Errors go to the site's OnScriptError while the script still runs; a call that
// failed so returns SCRIPT_E_REPORTED. Without a site that takes them, errors are
// printed and the call returns DISP_E_EXCEPTION with the EXCEPINFO filled.
#include <cstdio>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "dispatch_parts.h"
#include "interp.h"
#include "win/activscp.h"
#include "win/com.h"
#include "win/com_object.h"

namespace {

using vbs::ScriptError;

std::wstring Upper(const std::wstring& s) {
  std::wstring u = s;
  for (wchar_t& c : u) c = wchar_t(std::towupper(wint_t(c)));
  return u;
}

std::string Narrow(const std::wstring& s) {
  std::string out;
  for (wchar_t c : s) out += (c >= 32 && c < 127) ? char(c) : '?';
  return out;
}

BSTR Bstr(const std::wstring& s) { return SysAllocStringLen(s.data(), UINT(s.size())); }

template <typename T>
void SafeRelease(T*& p) {
  if (p) {
    T* q = p;
    p = nullptr;
    q->Release();
  }
}

// One error, as the site sees it.
class ErrorReport final : public com::RefCounted<IActiveScriptError, IID_IActiveScriptError> {
 public:
  ErrorReport(const ScriptError& e) {
    code_ = e.code;
    description_ = e.description;
    source_ = !e.source.empty() ? e.source : e.compile ? L"VBScript compilation error" : L"VBScript runtime error";
    col_ = e.col;
    if (e.unit) {
      cookie_ = e.unit->cookie;
      line_ = e.unit->startLine + ULONG(e.line);
      if (e.line >= 0 && size_t(e.line) < e.unit->LineCount()) {
        text_ = e.unit->Line(size_t(e.line));
        hasText_ = true;
      }
    } else {
      line_ = ULONG(e.line);
    }
  }
  HRESULT STDMETHODCALLTYPE GetExceptionInfo(EXCEPINFO* p) override {
    if (!p) return E_POINTER;
    Fill(p);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSourcePosition(DWORD* ctx, ULONG* line, LONG* col) override {
    if (ctx) *ctx = cookie_;
    if (line) *line = line_;
    if (col) *col = col_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSourceLineText(BSTR* p) override {
    if (!p) return E_POINTER;
    *p = hasText_ ? Bstr(text_) : nullptr;
    return hasText_ ? S_OK : E_FAIL;
  }
  void Fill(EXCEPINFO* p) const {
    *p = EXCEPINFO{};
    p->scode = code_;
    p->bstrSource = Bstr(source_);
    p->bstrDescription = Bstr(description_);
  }
  std::string Describe() const {
    char where[64];
    snprintf(where, sizeof where, "line %u, column %d: ", unsigned(line_ + 1), int(col_ + 1));
    return Narrow(source_) + ": " + where + Narrow(description_);
  }

 private:
  HRESULT code_ = E_FAIL;
  std::wstring description_, source_, text_;
  bool hasText_ = false;
  DWORD cookie_ = 0;
  ULONG line_ = 0;
  LONG col_ = 0;
};

class Engine;

// Receives one item's events and runs the Sub <item>_<event>.
class EventSink final : public com::RefCounted<IDispatch, IID_IDispatch> {
 public:
  EventSink(Engine* e, std::wstring item, const IID& iid, ITypeInfo* events)
      : engine_(e), item_(std::move(item)), iid_(iid), events_(events) {
    events_->AddRef();
  }
  void Detach() { engine_ = nullptr; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* p) override {
    if (!p) return E_POINTER;
    *p = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID, ITypeInfo** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (i != 0) return DISP_E_BADINDEX;
    events_->AddRef();
    *pp = events_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override {
    return events_->GetIDsOfNames(names, n, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ex,
                                   UINT*) override;

 protected:
  // The event interface: the connection point asks for it at Advise.
  void* QueryExtra(REFIID riid) override { return riid == iid_ ? static_cast<IDispatch*>(this) : nullptr; }

 private:
  ~EventSink() override { events_->Release(); }
  Engine* engine_;
  std::wstring item_;
  IID iid_;
  ITypeInfo* events_;
};

// The script's own dispatch: its procedures and variables by name.
class ScriptDispatch final : public vbs::Untyped<com::RefCounted<IDispatch, IID_IDispatch>> {
 public:
  explicit ScriptDispatch(Engine* e);
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result,
                                   EXCEPINFO* ex, UINT* argErr) override;

 private:
  ~ScriptDispatch() override;
  Engine* engine_;
};

class Engine final : public com::WithInterface<com::RefCounted<IActiveScript, IID_IActiveScript>, IActiveScriptParse32,
                                                IID_IActiveScriptParse32>,
                     private vbs::Host {
 public:
  Engine() : interp_(this) {}

  // ---- IActiveScript ----
  HRESULT STDMETHODCALLTYPE SetScriptSite(IActiveScriptSite* site) override {
    if (!site) return E_POINTER;
    if (state_ == SCRIPTSTATE_CLOSED || site_) return E_UNEXPECTED;
    site->AddRef();
    site_ = site;
    if (initNew_) ChangeState(SCRIPTSTATE_INITIALIZED);
    // Items added before the site was known are announced now.
    for (auto& item : items_)
      if (!item->fetched) Fetch(*item);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetScriptSite(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!site_) return S_FALSE;
    return site_->QueryInterface(riid, ppv);
  }

  HRESULT STDMETHODCALLTYPE SetScriptState(SCRIPTSTATE ss) override;

  HRESULT STDMETHODCALLTYPE GetScriptState(SCRIPTSTATE* p) override {
    if (!p) return E_POINTER;
    *p = state_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Close() override {
    if (state_ == SCRIPTSTATE_CLOSED) return S_OK;
    Shutdown(true);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE AddNamedItem(LPCOLESTR name, DWORD flags) override {
    if (state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
    if (!name || !*name) return E_INVALIDARG;
    std::wstring key = Upper(name);
    Item* item = FindItem(key);
    if (item) {
      Disconnect(*item);
      ReleaseObjects(*item);
    } else {
      items_.push_back(std::make_unique<Item>());
      item = items_.back().get();
      item->key = key;
    }
    item->name = name;
    item->flags = flags;
    if (site_) Fetch(*item);
    if (state_ == SCRIPTSTATE_CONNECTED) Connect(*item);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE AddTypeLib(REFGUID, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }

  // There is no code of an item's own: an item's name gives the script's dispatch too.
  HRESULT STDMETHODCALLTYPE GetScriptDispatch(LPCOLESTR itemName, IDispatch** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (state_ == SCRIPTSTATE_CLOSED || state_ == SCRIPTSTATE_UNINITIALIZED) return E_UNEXPECTED;
    if (itemName && *itemName && !FindItem(Upper(itemName))) return E_INVALIDARG;
    *pp = new ScriptDispatch(this);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCurrentScriptThreadID(SCRIPTTHREADID* p) override {
    if (!p) return E_POINTER;
    *p = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetScriptThreadID(DWORD, SCRIPTTHREADID* p) override {
    if (!p) return E_POINTER;
    *p = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetScriptThreadState(SCRIPTTHREADID, SCRIPTTHREADSTATE* p) override {
    if (!p) return E_POINTER;
    *p = running_ > 0 ? SCRIPTTHREADSTATE_RUNNING : SCRIPTTHREADSTATE_NOTINSCRIPT;
    return S_OK;
  }
  // One script thread: whatever thread is named, the script running now (or
  // the next call, when none runs) stops at its next statement; its error
  // goes to the site as any other.
  HRESULT STDMETHODCALLTYPE InterruptScriptThread(SCRIPTTHREADID, const EXCEPINFO*, DWORD) override {
    interp_.RequestStop();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IActiveScript** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }

  // ---- IActiveScriptParse32 ----
  HRESULT STDMETHODCALLTYPE InitNew() override {
    if (initNew_ || state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
    initNew_ = true;
    if (site_) ChangeState(SCRIPTSTATE_INITIALIZED);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE AddScriptlet(LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, DWORD,
                                         ULONG, DWORD, BSTR* name, EXCEPINFO*) override {
    if (name) *name = nullptr;
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE ParseScriptText(LPCOLESTR code, LPCOLESTR, IUnknown*, LPCOLESTR, DWORD cookie,
                                            ULONG startLine, DWORD flags, VARIANT* result,
                                            EXCEPINFO* excep) override;

  // ---- used by the dispatch and sink objects ----
  HRESULT IdsOfNames(LPOLESTR* names, UINT n, DISPID* ids);
  HRESULT InvokeScript(DISPID id, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ex);
  HRESULT FireEvent(const std::wstring& item, ITypeInfo* events, DISPID id, DISPPARAMS* dp, VARIANT* result,
                    EXCEPINFO* ex);

 private:
  struct Item {
    std::wstring name, key;
    DWORD flags = 0;
    bool fetched = false;
    IUnknown* unk = nullptr;
    ITypeInfo* ti = nullptr;
    IDispatch* disp = nullptr;
    EventSink* sink = nullptr;
    IConnectionPoint* cp = nullptr;
    DWORD cookie = 0;
  };

  struct KeepAlive {
    Engine* e;
    explicit KeepAlive(Engine* x) : e(x) { e->AddRef(); }
    ~KeepAlive() { e->Release(); }
  };

  // Brackets script work with the site's enter and leave notifications and keeps
  // the engine and the site alive while the script runs.
  class Running {
   public:
    explicit Running(Engine* e) : e_(e), site_(e->site_) {
      e_->AddRef();
      ++e_->running_;
      if (site_) {
        site_->AddRef();
        site_->OnEnterScript();
      }
    }
    ~Running() {
      if (site_) {
        site_->OnLeaveScript();
        site_->Release();
      }
      if (--e_->running_ == 0 && e_->clearPending_) {
        e_->clearPending_ = false;
        e_->interp_.Clear();
      }
      if (e_->running_ == 0) e_->interp_.CallsEnded();
      e_->Release();
    }

   private:
    Engine* e_;
    IActiveScriptSite* site_;
  };

  ~Engine() override { Shutdown(false); }

  Item* FindItem(const std::wstring& key) {
    for (auto& i : items_)
      if (i->key == key) return i.get();
    return nullptr;
  }

  void ChangeState(SCRIPTSTATE s) {
    state_ = s;
    if (site_) site_->OnStateChange(s);
  }

  // Asks the site for the item's object, then for its type information.
  void Fetch(Item& item) {
    if (!site_) return;
    IActiveScriptSite* site = site_;
    site->AddRef();
    std::wstring name = item.name;
    IUnknown* unk = nullptr;
    ITypeInfo* ti = nullptr;
    if (FAILED(site->GetItemInfo(name.c_str(), SCRIPTINFO_IUNKNOWN, &unk, nullptr))) unk = nullptr;
    if (FAILED(site->GetItemInfo(name.c_str(), SCRIPTINFO_ITYPEINFO, nullptr, &ti))) ti = nullptr;
    site->Release();
    IDispatch* disp = nullptr;
    if (unk && FAILED(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)))) disp = nullptr;
    std::swap(item.unk, unk);
    std::swap(item.ti, ti);
    std::swap(item.disp, disp);
    item.fetched = true;
    SafeRelease(unk);
    SafeRelease(ti);
    SafeRelease(disp);
  }

  void FetchAll() {
    for (size_t i = 0; i < items_.size(); ++i) Fetch(*items_[i]);
  }

  void ReleaseObjects(Item& item) {
    SafeRelease(item.disp);
    SafeRelease(item.ti);
    SafeRelease(item.unk);
    item.fetched = false;
  }

  // The event interface of an item: a source interface named by its type
  // information, else by its class (IProvideClassInfo).
  static ITypeInfo* SourceOf(ITypeInfo* ti) {
    if (!ti) return nullptr;
    TYPEATTR* a = nullptr;
    if (FAILED(ti->GetTypeAttr(&a)) || !a) return nullptr;
    UINT count = a->cImplTypes;
    ti->ReleaseTypeAttr(a);
    ITypeInfo* found = nullptr;
    for (UINT i = 0; i < count; ++i) {
      INT flags = 0;
      if (FAILED(ti->GetImplTypeFlags(i, &flags)) || !(flags & IMPLTYPEFLAG_FSOURCE)) continue;
      HREFTYPE h = 0;
      ITypeInfo* ref = nullptr;
      if (FAILED(ti->GetRefTypeOfImplType(i, &h)) || FAILED(ti->GetRefTypeInfo(h, &ref)) || !ref) continue;
      if (!found || (flags & IMPLTYPEFLAG_FDEFAULT)) {
        SafeRelease(found);
        found = ref;
        if (flags & IMPLTYPEFLAG_FDEFAULT) break;
      } else {
        ref->Release();
      }
    }
    return found;
  }

  ITypeInfo* EventsOf(Item& item) {
    if (ITypeInfo* e = SourceOf(item.ti)) return e;
    IProvideClassInfo* pci = nullptr;
    if (!item.unk || FAILED(item.unk->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&pci))) || !pci)
      return nullptr;
    ITypeInfo* cls = nullptr;
    ITypeInfo* e = nullptr;
    if (SUCCEEDED(pci->GetClassInfo(&cls)) && cls) e = SourceOf(cls);
    SafeRelease(cls);
    pci->Release();
    return e;
  }

  // Sinks the events of a source item: its dispatch is asked for its connection
  // point container, the container for the event interface's point.
  void Connect(Item& item) {
    if (!(item.flags & SCRIPTITEM_ISSOURCE) || item.cp || !item.disp) return;
    ITypeInfo* events = EventsOf(item);
    if (!events) return;
    TYPEATTR* a = nullptr;
    IID iid{};
    bool ok = SUCCEEDED(events->GetTypeAttr(&a)) && a;
    if (ok) {
      iid = a->guid;
      events->ReleaseTypeAttr(a);
    }
    IConnectionPointContainer* cpc = nullptr;
    IConnectionPoint* cp = nullptr;
    if (ok && SUCCEEDED(item.disp->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc))) &&
        cpc && SUCCEEDED(cpc->FindConnectionPoint(iid, &cp)) && cp) {
      auto* sink = new EventSink(this, item.name, iid, events);
      DWORD cookie = 0;
      if (SUCCEEDED(cp->Advise(static_cast<IDispatch*>(sink), &cookie))) {
        item.sink = sink;
        item.cp = cp;
        item.cookie = cookie;
        cp = nullptr;
        sink = nullptr;
      }
      if (sink) {
        sink->Detach();
        sink->Release();
      }
    }
    SafeRelease(cp);
    SafeRelease(cpc);
    events->Release();
  }

  void ConnectAll() {
    for (size_t i = 0; i < items_.size(); ++i) Connect(*items_[i]);
  }

  void Disconnect(Item& item) {
    IConnectionPoint* cp = item.cp;
    EventSink* sink = item.sink;
    item.cp = nullptr;
    item.sink = nullptr;
    if (sink) sink->Detach();
    if (cp) {
      cp->Unadvise(item.cookie);
      cp->Release();
    }
    if (sink) sink->Release();
  }

  void DisconnectAll() {
    for (size_t i = 0; i < items_.size(); ++i) Disconnect(*items_[i]);
  }

  // Runs what was parsed before the script started.
  void RunPending() {
    std::vector<std::shared_ptr<vbs::Unit>> units;
    units.swap(pending_);
    for (auto& u : units) {
      ScriptError err;
      Running r(this);
      if (!interp_.RunGlobal(u, &err)) Report(err, nullptr);
    }
  }

  // Gives an error to the site; without a site that takes it, prints it and
  // fills `out`. Returns what the failed call should return.
  HRESULT Report(const ScriptError& e, EXCEPINFO* out) {
    if (e.reported) return SCRIPT_E_REPORTED;
    auto* report = new ErrorReport(e);
    HRESULT hr = E_NOTIMPL;
    if (site_) {
      IActiveScriptSite* site = site_;
      site->AddRef();
      hr = site->OnScriptError(report);
      site->Release();
    }
    if (SUCCEEDED(hr)) {
      report->Release();
      return SCRIPT_E_REPORTED;
    }
    std::fprintf(stderr, "%s\n", report->Describe().c_str());
    if (out) report->Fill(out);
    report->Release();
    return DISP_E_EXCEPTION;
  }

  void Shutdown(bool notify) {
    DisconnectAll();
    pending_.clear();
    // Closed from inside a script call: its frames still use the procedures.
    // Else the script's objects go first, while the items their
    // Class_Terminate may use are still there.
    if (running_ > 0)
      clearPending_ = true;
    else
      interp_.Clear();
    std::vector<std::unique_ptr<Item>> items;
    items.swap(items_);
    for (auto& i : items) ReleaseObjects(*i);
    items.clear();
    if (notify && site_) ChangeState(SCRIPTSTATE_CLOSED);
    state_ = SCRIPTSTATE_CLOSED;
    SafeRelease(site_);
  }

  // ---- vbs::Host ----
  IDispatch* NamedItem(const std::wstring& key, bool* isItem) override {
    *isItem = false;
    Item* item = FindItem(key);
    if (!item || !(item->flags & SCRIPTITEM_ISVISIBLE)) return nullptr;
    *isItem = true;
    if (!item->disp && site_) Fetch(*item);
    return item->disp;
  }

  bool GlobalMember(const std::wstring& name, IDispatch** disp, DISPID* id) override {
    for (size_t i = 0; i < items_.size(); ++i) {
      Item& item = *items_[i];
      if (!(item.flags & SCRIPTITEM_GLOBALMEMBERS)) continue;
      if (!item.disp && site_) Fetch(item);
      if (!item.disp) continue;
      std::wstring n = name;
      LPOLESTR names[1] = {n.data()};
      DISPID d = DISPID_UNKNOWN;
      if (SUCCEEDED(item.disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &d))) {
        *disp = item.disp;
        *id = d;
        return true;
      }
    }
    return false;
  }

  // A headless host shows no dialog: what the script would show is logged.
  void Message(const std::wstring& text) override { std::fprintf(stderr, "script: %s\n", Narrow(text).c_str()); }

  HRESULT Outside(const std::function<bool(ScriptError*)>& work, EXCEPINFO* ex) override {
    ScriptError err;
    Running r(this);
    return work(&err) ? S_OK : Report(err, ex);
  }

  SCRIPTSTATE state_ = SCRIPTSTATE_UNINITIALIZED;
  IActiveScriptSite* site_ = nullptr;
  bool initNew_ = false;
  bool announce_ = false;  // a parse happened: announce every item again when the script starts
  int running_ = 0;
  bool clearPending_ = false;
  std::vector<std::unique_ptr<Item>> items_;
  std::vector<std::shared_ptr<vbs::Unit>> pending_;
  vbs::Interpreter interp_;
  // DISPIDs handed out by the script dispatch: index + 1, never reused.
  std::vector<std::wstring> idNames_;
};

HRESULT Engine::SetScriptState(SCRIPTSTATE ss) {
  if (state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
  switch (ss) {
    case SCRIPTSTATE_STARTED:
    case SCRIPTSTATE_CONNECTED: {
      if (!site_ || !initNew_) return E_UNEXPECTED;
      if (state_ == ss) return S_OK;
      KeepAlive k(this);  // the callbacks below may drop the host's reference
      if (announce_) {
        announce_ = false;
        FetchAll();
      }
      if (ss == SCRIPTSTATE_STARTED && state_ == SCRIPTSTATE_CONNECTED) DisconnectAll();
      ChangeState(ss);
      RunPending();
      if (state_ == SCRIPTSTATE_CONNECTED) ConnectAll();
      return S_OK;
    }
    case SCRIPTSTATE_DISCONNECTED:
      if (state_ != SCRIPTSTATE_CONNECTED && state_ != SCRIPTSTATE_STARTED) return E_UNEXPECTED;
      ChangeState(ss);  // events arriving now are dropped
      return S_OK;
    case SCRIPTSTATE_INITIALIZED:
      if (state_ == SCRIPTSTATE_UNINITIALIZED) return E_UNEXPECTED;
      DisconnectAll();
      if (state_ != SCRIPTSTATE_INITIALIZED) ChangeState(ss);
      return S_OK;
    case SCRIPTSTATE_UNINITIALIZED: {
      DisconnectAll();
      std::vector<std::unique_ptr<Item>> keep;
      for (auto& i : items_) {
        ReleaseObjects(*i);
        if (i->flags & SCRIPTITEM_ISPERSISTENT) keep.push_back(std::move(i));
      }
      items_.swap(keep);
      keep.clear();
      pending_.clear();
      if (running_ > 0)
        clearPending_ = true;
      else
        interp_.Clear();
      ChangeState(ss);
      SafeRelease(site_);
      initNew_ = false;
      return S_OK;
    }
    default:
      return E_INVALIDARG;
  }
}

HRESULT Engine::ParseScriptText(LPCOLESTR code, LPCOLESTR, IUnknown*, LPCOLESTR, DWORD cookie, ULONG startLine,
                                DWORD flags, VARIANT* result, EXCEPINFO* excep) {
  if (result) VariantInit(result);
  if (excep) *excep = EXCEPINFO{};
  if (!initNew_ || state_ == SCRIPTSTATE_CLOSED || state_ == SCRIPTSTATE_UNINITIALIZED) return E_UNEXPECTED;
  const bool expression = (flags & SCRIPTTEXT_ISEXPRESSION) != 0;
  ScriptError err;
  std::shared_ptr<vbs::Unit> unit =
      vbs::Interpreter::Compile(code ? std::wstring(code) : std::wstring(), expression, startLine, cookie, &err);
  if (!unit) return Report(err, excep);
  if (expression) {
    Running r(this);
    return interp_.Evaluate(unit, result, &err) ? S_OK : Report(err, excep);
  }
  interp_.Install(unit);
  if (state_ == SCRIPTSTATE_STARTED || state_ == SCRIPTSTATE_CONNECTED || state_ == SCRIPTSTATE_DISCONNECTED) {
    KeepAlive k(this);
    FetchAll();
    HRESULT hr = S_OK;
    {
      Running r(this);
      if (!interp_.RunGlobal(unit, &err)) hr = Report(err, excep);
    }
    if (state_ == SCRIPTSTATE_CONNECTED) ConnectAll();
    return hr;
  }
  announce_ = true;
  pending_.push_back(unit);
  return S_OK;
}

HRESULT Engine::IdsOfNames(LPOLESTR* names, UINT n, DISPID* ids) {
  if (!names || !ids || n == 0) return E_INVALIDARG;
  for (UINT i = 0; i < n; ++i) ids[i] = DISPID_UNKNOWN;
  if (!names[0]) return DISP_E_UNKNOWNNAME;
  std::wstring key = Upper(names[0]);
  if (!interp_.FindProc(key) && !interp_.HasGlobal(key)) return DISP_E_UNKNOWNNAME;
  DISPID id = 0;
  for (size_t i = 0; i < idNames_.size(); ++i)
    if (idNames_[i] == key) id = DISPID(i + 1);
  if (id == 0) {
    idNames_.push_back(key);
    id = DISPID(idNames_.size());
  }
  ids[0] = id;
  return n == 1 ? S_OK : DISP_E_UNKNOWNNAME;  // no named arguments
}

HRESULT Engine::InvokeScript(DISPID id, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ex) {
  if (state_ != SCRIPTSTATE_STARTED && state_ != SCRIPTSTATE_CONNECTED && state_ != SCRIPTSTATE_DISCONNECTED)
    return E_UNEXPECTED;
  if (!dp) return E_INVALIDARG;
  if ((dp->cArgs && !dp->rgvarg) || dp->cNamedArgs > dp->cArgs) return E_INVALIDARG;
  if (id < 1 || size_t(id) > idNames_.size()) return DISP_E_MEMBERNOTFOUND;
  std::wstring key = idNames_[size_t(id) - 1];
  if (result) VariantInit(result);
  ScriptError err;
  if (const vbs::Proc* proc = interp_.FindProc(key)) {
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return DISP_E_MEMBERNOTFOUND;
    if (dp->cNamedArgs) return DISP_E_NONAMEDARGS;
    if (dp->cArgs != proc->params.size()) return DISP_E_BADPARAMCOUNT;
    Running r(this);
    return interp_.CallProc(proc, dp->rgvarg, dp->cArgs, result, &err) ? S_OK : Report(err, ex);
  }
  if (!interp_.HasGlobal(key)) return DISP_E_MEMBERNOTFOUND;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if (dp->cArgs != 1 || dp->cNamedArgs != 1 || dp->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_BADPARAMCOUNT;
    return interp_.PutGlobal(key, dp->rgvarg[0], &err) ? S_OK : Report(err, ex);
  }
  if (!(flags & DISPATCH_PROPERTYGET) || dp->cArgs) return DISP_E_MEMBERNOTFOUND;
  com::Variant v;
  interp_.GetGlobal(key, &v);
  if (result) v.Detach(result);
  return S_OK;
}

HRESULT Engine::FireEvent(const std::wstring& item, ITypeInfo* events, DISPID id, DISPPARAMS* dp, VARIANT* result,
                          EXCEPINFO* ex) {
  if (result) VariantInit(result);
  if (state_ != SCRIPTSTATE_CONNECTED) return S_OK;
  BSTR name = nullptr;
  UINT got = 0;
  if (FAILED(events->GetNames(id, &name, 1, &got)) || got == 0) return DISP_E_MEMBERNOTFOUND;
  std::wstring sub = Upper(item + L"_" + com::ToString(name));
  SysFreeString(name);
  const vbs::Proc* proc = interp_.FindProc(sub);
  if (!proc) return S_OK;  // the script does not handle this event
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!dp) dp = &none;
  if (dp->cArgs && !dp->rgvarg) return E_INVALIDARG;
  ScriptError err;
  Running r(this);
  return interp_.CallProc(proc, dp->rgvarg, dp->cArgs, result, &err) ? S_OK : Report(err, ex);
}

HRESULT EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ex, UINT*) {
  if (!engine_) return S_OK;
  return engine_->FireEvent(item_, events_, id, dp, result, ex);
}

ScriptDispatch::ScriptDispatch(Engine* e) : engine_(e) { engine_->AddRef(); }
ScriptDispatch::~ScriptDispatch() { engine_->Release(); }

HRESULT ScriptDispatch::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID, DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return engine_->IdsOfNames(names, n, ids);
}

HRESULT ScriptDispatch::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result,
                               EXCEPINFO* ex, UINT*) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return engine_->InvokeScript(id, flags, dp, result, ex);
}

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // One static object: counting serves nothing.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* e = new (std::nothrow) Engine;
    if (!e) return E_OUTOFMEMORY;
    HRESULT hr = e->QueryInterface(riid, ppv);
    e->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" {

WIN_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (rclsid != CLSID_VBScript) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

// The engine stays loaded for the life of the process.
WIN_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }

}  // extern "C"
