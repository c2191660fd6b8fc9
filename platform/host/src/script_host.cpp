#include "script_host.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <new>

#include "log.h"
#include "whole_file.h"
#include "windows.h"
#include "win/com.h"
#include "win/com_object.h"

namespace host {
namespace {

constexpr DWORD kVisible = SCRIPTITEM_ISVISIBLE;
constexpr DWORD kSource = SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE;
constexpr std::size_t kMaxDebugText = 4096;
const wchar_t kDefaultInitials[] = L"AAA";

std::wstring Widen(const std::string& s) {
  std::wstring w;
  w.reserve(s.size());
  for (char c : s) w.push_back(wchar_t(static_cast<unsigned char>(c)));
  return w;
}

std::string Utf8(const std::wstring& w) {
  std::string s;
  for (wchar_t wc : w) {
    uint32_t c = uint32_t(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = '?';
    if (c < 0x80) {
      s.push_back(char(c));
    } else if (c < 0x800) {
      s.push_back(char(0xC0 | (c >> 6)));
      s.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      s.push_back(char(0xE0 | (c >> 12)));
      s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(char(0x80 | (c & 0x3F)));
    } else {
      s.push_back(char(0xF0 | (c >> 18)));
      s.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return s;
}

bool SameName(const std::wstring& a, const wchar_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::towupper(wint_t(a[i])) != std::towupper(wint_t(b[i]))) return false;
  return i == a.size() && !b[i];
}

template <typename T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

// ---- the site ----

class ScriptHost::Site final : public com::RefCounted<IActiveScriptSite, IID_IActiveScriptSite> {
 public:
  explicit Site(ScriptHost* host) : host_(host) {}
  // The script closes: how often each error logged came in all, where it came again.
  void Detach() {
    host_ = nullptr;
    for (const Logged& e : logged_)
      if (e.again > 0) Log("%s: %lu times in all", e.where.c_str(), e.again + 1);
    logged_.clear();
  }

  HRESULT STDMETHODCALLTYPE GetLCID(LCID* p) override {
    if (!p) return E_POINTER;
    *p = 0x409;
    return S_OK;
  }
  // Objects and descriptions are handed out with a reference for the caller;
  // the host keeps its own, so a pointer stays good after the caller's Release.
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** ppunk, ITypeInfo** ppti) override {
    if (ppunk) *ppunk = nullptr;
    if (ppti) *ppti = nullptr;
    if (!name) return E_INVALIDARG;
    if (((mask & SCRIPTINFO_IUNKNOWN) && !ppunk) || ((mask & SCRIPTINFO_ITYPEINFO) && !ppti)) return E_INVALIDARG;
    const Item* item = host_ ? host_->FindItem(name) : nullptr;
    if (!item) return TYPE_E_ELEMENTNOTFOUND;
    if (mask & SCRIPTINFO_IUNKNOWN) {
      item->unk->AddRef();
      *ppunk = item->unk;
    }
    if (mask & SCRIPTINFO_ITYPEINFO) {
      item->ti->AddRef();
      *ppti = item->ti;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR* p) override {
    if (p) *p = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override {
    if (!error) return E_POINTER;
    EXCEPINFO ex{};
    error->GetExceptionInfo(&ex);
    if (ex.pfnDeferredFillIn) ex.pfnDeferredFillIn(&ex);
    DWORD context = 0;
    ULONG line = 0;
    LONG column = 0;
    error->GetSourcePosition(&context, &line, &column);
    BSTR text = nullptr;
    if (FAILED(error->GetSourceLineText(&text))) text = nullptr;
    char where[64];
    std::snprintf(where, sizeof where, "script error %08X at line %lu, column %ld", unsigned(ex.scode),
                  static_cast<unsigned long>(line + 1), static_cast<long>(column + 1));
    const std::string what =
        Utf8(com::ToString(ex.bstrDescription)) + " [" + Utf8(com::ToString(text)) + "]";
    SysFreeString(text);
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrHelpFile);
    // A Sub called every physics step or frame fails the same way each
    // time: the same error at the same place is logged once, and counted.
    for (Logged& e : logged_)
      if (e.where == where && e.what == what) {
        ++e.again;
        return S_OK;
      }
    Log("%s: %s", where, what.c_str());
    if (logged_.size() < kCountedErrors) logged_.push_back(Logged{where, what, 0});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override {
    ++depth_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override {
    if (depth_ > 0) --depth_;
    return S_OK;
  }

 private:
  ~Site() override = default;
  ScriptHost* host_;
  int depth_ = 0;
  // Errors logged, each with how often it came again; past the first
  // kCountedErrors different ones, each is logged as it comes.
  struct Logged {
    std::string where, what;
    unsigned long again = 0;
  };
  static constexpr std::size_t kCountedErrors = 64;
  std::vector<Logged> logged_;
};

// ---- the host ----

ScriptHost::ScriptHost() {
  debug_out = [](const std::string& line) {
    // A reader that went away (a closed pipe) is told once; the game plays on.
    static bool told = false;
    std::fprintf(stdout, "%s%s\n", kDebugTextPrefix, line.c_str());
    if (std::fflush(stdout) != 0 && !told) {
      told = true;
      Log("AddDebugText lines cannot be written to standard output: %s", std::strerror(errno));
    }
    clearerr(stdout);
  };
  for (int id = 0; id < 4; ++id) keys_.emplace_back(KeyCodeOf(id), false);
}

ScriptHost::~ScriptHost() { Close(); }

int32_t ScriptHost::KeyCodeOf(int32_t key_id) {
  switch (key_id) {
    case 0: return VK_LSHIFT;
    case 1: return VK_RSHIFT;
    case 2: return VK_RETURN;
    case 3: return '1';
    default: return 0;
  }
}

ITypeInfo* ScriptHost::ElementType(HostType type) {
  for (auto& [t, ti] : element_types_)
    if (t == int32_t(type)) return ti;
  ITypeInfo* ti = BuildElementType(int32_t(type));
  if (ti) element_types_.emplace_back(int32_t(type), ti);
  return ti;
}

bool ScriptHost::AddItem(const std::wstring& name, DWORD flags, IUnknown* unk, ITypeInfo* ti) {
  if (!unk || !ti || FindItem(name.c_str())) return false;
  unk->AddRef();
  ti->AddRef();
  items_.push_back(Item{name, flags, unk, ti});
  return true;
}

const ScriptHost::Item* ScriptHost::FindItem(const wchar_t* name) const {
  for (const Item& i : items_)
    if (SameName(i.name, name)) return &i;
  return nullptr;
}

ElementObject* ScriptHost::ElementIn(hostmem::Handle mem) const {
  for (ElementObject* e : elements_)
    if (e->record()->mem == mem) return e;
  return nullptr;
}

bool ScriptHost::Start(const ScriptSetup& setup) {
  if (script_) return false;

  // The objects first: the application, the NVRAM, the table and its elements,
  // each element object placed in its own block.
  app_ = AppObject::Make(this);
  nvram_ = NvRamObject::Make();
  timer_ = TimerObject::Make();
  if (!app_ || !nvram_ || !timer_) {
    Log("script objects could not be made");
    Close();
    return false;
  }
  ITypeInfo* ti = nullptr;
  app_->GetTypeInfo(0, 0, &ti);
  AddItem(kAppItemName, kSource, static_cast<IDispatch*>(app_), ti);
  SafeRelease(ti);
  LoadNvRam();
  nvram_->GetTypeInfo(0, 0, &ti);
  AddItem(kNvRamItemName, kVisible, nvram_, ti);
  SafeRelease(ti);

  auto place = [&](const std::string& name, HostType type, hostmem::Handle mem, float start, float swing) {
    ITypeInfo* type_info = ElementType(type);
    auto record = std::make_unique<ElementRecord>();
    record->name = name;
    record->type = type;
    record->mem = mem;
    record->table_width = setup.table_width;
    record->table_length = setup.table_length;
    record->start_deg = start;
    record->swing_deg = swing;
    record->strength = 1000.0f;
    record->services = this;
    if (ElementIn(mem)) {
      Log("element \"%s\" shares a block with another: not offered to the script", name.c_str());
      return;
    }
    ElementObject* obj = ElementObject::PlaceInBlock(type_info, record.get());
    if (!obj) {
      Log("element \"%s\" has no usable block: not offered to the script", name.c_str());
      return;
    }
    if (!AddItem(Widen(name), kSource, obj, type_info)) {
      Log("element name \"%s\" is taken: not offered to the script", name.c_str());
      obj->Retire();
      return;
    }
    elements_.push_back(obj);
    records_.push_back(std::move(record));
  };
  table_width_ = setup.table_width;
  table_length_ = setup.table_length;
  if (setup.table_mem) place(setup.table_name.empty() ? "Table" : setup.table_name, HostType::Table, setup.table_mem, 0, 0);
  for (const ScriptElement& e : setup.elements) place(e.name, e.type, e.mem, e.start_deg, e.swing_deg);
  timer_->GetTypeInfo(0, 0, &ti);
  AddItem(kTimerItemName, kSource, static_cast<IDispatch*>(timer_), ti);
  SafeRelease(ti);

  // The engine, by class identifier, as the parse interface.
  HRESULT hr = CoCreateInstance(CLSID_VBScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScriptParse32,
                                reinterpret_cast<void**>(&parse_));
  if (FAILED(hr) || !parse_) {
    Log("cannot create the script engine (%08X)", unsigned(hr));
    parse_ = nullptr;
    Close();
    return false;
  }
  IActiveScript* engine = nullptr;
  hr = parse_->QueryInterface(IID_IActiveScript, reinterpret_cast<void**>(&engine));
  if (FAILED(hr) || !engine) {
    Log("the script engine has no IActiveScript (%08X)", unsigned(hr));
    Close();
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(engine_lock_);
    script_ = engine;
  }
  site_ = new (std::nothrow) Site(this);
  if (!site_ || FAILED(hr = script_->SetScriptSite(site_)) || FAILED(hr = parse_->InitNew())) {
    Log("the script engine refused its site (%08X)", unsigned(hr));
    Close();
    return false;
  }
  for (const Item& item : items_) {
    hr = script_->AddNamedItem(item.name.c_str(), item.flags);
    if (FAILED(hr)) Log("the script engine refused item \"%s\" (%08X)", Utf8(item.name).c_str(), unsigned(hr));
  }
  const std::wstring text = Widen(setup.script);
  EXCEPINFO ex{};
  hr = parse_->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISVISIBLE, nullptr, &ex);
  if (FAILED(hr)) {
    // The site was told what went wrong; the game goes on with what parsed.
    Log("the table script did not parse (%08X)", unsigned(hr));
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrHelpFile);
  }
  hr = script_->SetScriptState(SCRIPTSTATE_CONNECTED);
  if (FAILED(hr)) Log("the table script did not start (%08X)", unsigned(hr));
  for (auto& [vk, down] : keys_) down = key_watch_.Read(vk).down;
  Log("script engine started: %zu items, script %zu bytes", items_.size(), setup.script.size());
  return true;
}

void ScriptHost::KeyChanged(int vk, bool down) {
  if (!app_) return;
  app_->Fire(down ? kKeyPressedEvent : kKeyReleasedEvent, {com::Variant(int32_t(vk))});
}

void ScriptHost::Frame(double game_ms) {
  if (!script_) return;
  // An entry asked for before this frame was on screen in the last one.
  if (pending_entry_) {
    const int player = pending_entry_;
    pending_entry_ = 0;
    app_->Fire(kNameEntryCompleteEvent, {com::Variant(int32_t(player)), com::Variant(kDefaultInitials)});
  }
  // Key state without taking the "pressed since the last query" bits others
  // read; a key let go and pressed again, or tapped, between two frames
  // still gives its events, in order.
  for (auto& [vk, was] : keys_) {
    const KeyWatch::Seen seen = key_watch_.Read(vk);
    if (was && (seen.pressed || !seen.down)) KeyChanged(vk, false);
    if (seen.pressed) KeyChanged(vk, true);
    if (seen.pressed && !seen.down) KeyChanged(vk, false);
    was = seen.down;
  }
  if (timer_ && game_ms > 0) timer_->Advance(game_ms);
}

void ScriptHost::Close() {
  SaveNvRam();
  nvram_lock_.Release();
  // Interruptible while it closes (Class_Terminate runs script code); let
  // go only where Interrupt cannot be using it.
  if (script_) script_->Close();
  {
    std::lock_guard<std::mutex> hold(engine_lock_);
    SafeRelease(script_);
  }
  SafeRelease(parse_);
  if (site_) {
    site_->Detach();
    SafeRelease(site_);
  }
  if (app_) app_->Disconnect();
  if (timer_) timer_->Disconnect();
  for (Item& i : items_) {
    SafeRelease(i.unk);
    SafeRelease(i.ti);
  }
  items_.clear();
  // An element object someone still holds stays in its block, with its record.
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    ElementObject* e = elements_[i];
    if (e->refs() == 1) {
      e->Retire();
    } else {
      Log("element \"%s\" is still held (%lu references): left in place", e->record()->name.c_str(),
          static_cast<unsigned long>(e->refs()));
      (void)records_[i].release();
    }
  }
  elements_.clear();
  records_.clear();
  SafeRelease(app_);
  SafeRelease(nvram_);
  SafeRelease(timer_);
  for (auto& [t, ti] : element_types_) ti->Release();
  element_types_.clear();
  pending_entry_ = 0;
}

void ScriptHost::Interrupt() {
  std::lock_guard<std::mutex> hold(engine_lock_);
  if (script_) script_->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0);
}

// ---- the NVRAM file ----

std::string NvRamBesideFileOf(const std::string& nvram_file) { return nvram_file + ".new"; }

std::string NvRamFileOf(const std::string& table_path) {
  if (table_path.empty()) return std::string();
  std::filesystem::path p(table_path);
  p.replace_extension(".nv");
  return p.string();
}

void ScriptHost::LoadNvRam() {
  nvram_kept_ = false;
  nvram_unsaved_ = false;
  if (!nvram_ || nvram_file.empty()) return;
  // Another host on this table saves its own values: this run only reads.
  std::string why;
  switch (nvram_lock_.Take(nvram_file, why)) {
    case LockBeside::Outcome::Held: break;
    case LockBeside::Outcome::HeldByOther:
      nvram_unsaved_ = true;
      Log("NVRAM file %s is in use by another host (%s): this run's values are not saved", nvram_file.c_str(),
          why.c_str());
      break;
    case LockBeside::Outcome::Failed: Log("NVRAM file %s is not locked: %s", nvram_file.c_str(), why.c_str()); break;
  }
  std::string text, error, note;
  struct stat st {};
  // A table played for the first time (a stopped save's copy alone is read).
  if (::stat(nvram_file.c_str(), &st) != 0 && errno == ENOENT &&
      ::stat(filereplace::PendingCopyOf(nvram_file).c_str(), &st) != 0 && errno == ENOENT)
    return;
  int skipped = 0;
  filereplace::Pending pending = filereplace::Pending::None;
  const bool read = ReadSmallFile(nvram_file, kMaxNvRamFile, text, error, &pending, &note);
  if (pending == filereplace::Pending::Finished) Log("NVRAM file %s", note.c_str());
  if (pending == filereplace::Pending::Failed) {
    // Its values are read; the file is not written over until it is whole.
    nvram_kept_ = true;
    Log("NVRAM file %s; this run's values are not written to it", note.c_str());
  }
  if (!read || !nvram_->Restore(text, &skipped, &error)) {
    nvram_kept_ = true;
    Log("NVRAM not restored: %s: %s; the file is kept as it is and this run's values are not written to it",
        nvram_file.c_str(), error.c_str());
    return;
  }
  // Never taken silently for a table without values.
  if (text.empty()) Log("NVRAM file %s is empty: no values read from it", nvram_file.c_str());
  if (skipped > 0)
    Log("NVRAM file %s: %d line(s) not read, kept in the file as they are", nvram_file.c_str(), skipped);
}

void ScriptHost::SaveNvRam() {
  if (!nvram_ || nvram_file.empty() || nvram_unsaved_) return;
  std::string target = nvram_file;
  if (nvram_kept_) {
    if (!nvram_save_beside) return;
    target = NvRamBesideFileOf(nvram_file);
  }
  const std::string text = nvram_->Serialize();
  std::string error;
  // Never a file the next run would refuse.
  if (text.size() > kMaxNvRamFile)
    Log("NVRAM not saved: %zu bytes, more than a run reads back; %s is left as it was", text.size(), target.c_str());
  else if (!WriteWholeFile(target, text, error))
    Log("NVRAM not saved: %s", error.c_str());
  else if (target != nvram_file)
    Log("NVRAM of this run saved to %s beside the unread %s", target.c_str(), nvram_file.c_str());
}

// ---- what the objects ask of the host ----

void ScriptHost::DebugText(const std::wstring& text) {
  std::wstring line = text.size() > kMaxDebugText ? text.substr(0, kMaxDebugText) : text;
  // One line per call: line breaks inside the text are shown as spaces.
  for (wchar_t& c : line)
    if (c == L'\r' || c == L'\n') c = L' ';
  if (debug_out) debug_out(Utf8(line));
}

void ScriptHost::LookAt(bool backbox) { look_at_backbox_ = backbox; }

void ScriptHost::EnterHighScore(int32_t player) {
  // The entry screen shows in this frame and takes the default initials at
  // the start of the next.
  pending_entry_ = player > 0 && player <= 4 ? player : 1;
}

void ScriptHost::StartGame(int32_t players) {
  players_ = players < 1 ? 1 : players > 4 ? 4 : players;
  if (nvram_) nvram_->ResetScores();
  Log("game started for %d player(s)", players_);
}

bool ScriptHost::FlipperSolenoid(const std::string& flipper, bool on) {
  return flipper_solenoid ? flipper_solenoid(flipper, on) : false;
}

bool ScriptHost::CreateBall(const std::string& kicker, int32_t red, int32_t green, int32_t blue) {
  return create_ball ? create_ball(kicker, red, green, blue) : false;
}

std::vector<std::array<float, 2>> ScriptHost::Balls() {
  std::vector<std::array<float, 2>> out;
  if (!ball_positions) return out;
  // World (x - W/2, z, y - L/2) back to table order.
  for (const std::array<float, 3>& p : ball_positions())
    out.push_back({p[0] + table_width_ / 2, p[2] + table_length_ / 2});
  return out;
}

}  // namespace host
