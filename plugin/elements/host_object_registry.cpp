/*
 * Keeps the wrappers of the table's items in Objects, which owns them, beside side tables of raw
 * pointers and handles for extensions, pre-hit bodies and textures. AddHostItem fills it as items
 * are announced; CreateExtItems and BindPreHitHandlers work over what has been added by then, so
 * they belong after it. A hit body then leads through PreHit to a wrapper and on to a script
 * procedure. ClearHostObjects empties these tables together.
 */
#include "elements/host_object_registry.h"

#include <cwctype>
#include <map>
#include <memory>
#include <vector>

#include "core/debug_text.h"
#include "core/script_bridge.h"
#include "files/fpt_file_reader/table_info.h"

namespace {

std::map<std::wstring, std::unique_ptr<RE::CFpScriptObject>> Objects;
std::map<std::wstring, RE::CFpScriptObject*> Extensions;
// The names of elements with extensions as the table spells them (keys: lower case).
std::map<std::wstring, std::wstring> Spellings;

// The result may be the argument itself, so the key passed in must outlive the reference.
const std::wstring& Spelled(const std::wstring& key) {
  const auto it = Spellings.find(key);
  return it == Spellings.end() ? key : it->second;
}
std::map<std::wstring, hostview::Handle> Textures;
std::map<std::wstring, IDispatch*> ExtItems;
std::map<NewtonBody*, RE::CFpScriptObject*> PreHit;
std::wstring TableName;

// The tables above the registry emptied with it.
std::vector<void (*)()>& ClearLinks() {
  // Local to the function so that it exists whenever another source file registers while the
  // library loads, whatever the order of static initialisation.
  static std::vector<void (*)()> links;
  return links;
}

std::wstring Lower(const wchar_t* s) {
  std::wstring out = s ? s : L"";
  for (wchar_t& c : out) c = wchar_t(std::towlower(wint_t(c)));
  return out;
}
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

void Err(const wchar_t* format, const wchar_t* name) { HostDebugText(format, name ? name : L""); }

}  // namespace

ExtObjectFactory CreateExtObject = nullptr;
void (*FlipperPreHitLink)(NewtonBody* body) = nullptr;

void OnClearHostObjects(void (*clear)()) { ClearLinks().push_back(clear); }

RE::CFpScriptObject* AddHostItem(const wchar_t* name, ITypeInfo* typeInfo, IActiveScriptSite* site) {
  if (!name || !typeInfo) return nullptr;
  TYPEATTR* attr = nullptr;
  if (FAILED(typeInfo->GetTypeAttr(&attr)) || !attr) return nullptr;
  const GUID guid = attr->guid;
  typeInfo->ReleaseTypeAttr(attr);
  int type = -1;
  for (int t : RE::kHostTypeOrder) {
    // The marker has to be tested before the look-up, since 1000 would index far past the 48
    // GUIDs.
    if (t == 1000) break;
    if (RE::kHostTypeGuids[t] == guid) {
      type = t;
      break;
    }
  }
  if (type < 0) return nullptr;
  IUnknown* unk = nullptr;
  if (!site || FAILED(site->GetItemInfo(name, SCRIPTINFO_IUNKNOWN, &unk, nullptr)) || !unk) return nullptr;
  // Only the handle is kept; the reference goes back at once.
  const hostview::Handle host = hostview::HandleOf(unk);
  unk->Release();
  if (!host) return nullptr;
  std::wstring key = Lower(name);
  // The table is filed under a fixed key, so its own script name is kept in TableName. Other keys
  // are lower case and cannot collide with that one.
  if (type == 1) {
    TableName = name;
    key = L"<TABLE>";
  }
  // A name already wrapped keeps its first wrapper; replacing it would free an object the side
  // tables may still point to.
  if (Objects.count(key)) return nullptr;
  std::unique_ptr<RE::CFpScriptObject> wrapper = RE::CreateFpScriptObject(unsigned(type), host);
  if (!wrapper) return nullptr;
  RE::CFpScriptObject* w = wrapper.get();
  Objects.emplace(key, std::move(wrapper));
  if (w->HasExtension()) {
    Extensions[key] = w;
    Spellings[key] = name;
  }
  return w;
}

RE::CFpScriptObject* FindHostObject(const wchar_t* name) {
  std::wstring key = Lower(name);
  auto it = Objects.find(key);
  if (it == Objects.end() && key == L"<table>") it = Objects.find(L"<TABLE>");
  return it == Objects.end() ? nullptr : it->second.get();
}

void ForEachHostObject(const std::function<void(hostview::Handle, int, const std::wstring&)>& visit) {
  for (const auto& [key, w] : Objects) visit(w->host, w->hostType, key);
}

NewtonBody* FindObjectBody(const wchar_t* name) {
  RE::CFpScriptObject* w = FindHostObject(name);
  return w ? w->GetBody() : nullptr;
}

void RegisterHostTexture(hostview::Handle idField) {
  // The id field lies 560 bytes into the texture object, and a smaller handle would wrap round in
  // the unsigned subtraction. A field at 5560 gives the object at 5000.
  if (idField < 560) return;
  const hostview::Handle object = idField - 560;
  const int32_t kind = hostview::Get<int32_t>(object, 4);
  std::string text;
  // The name is bounded: at most 127 printable characters and its NUL.
  if (!hostview::ReadText(object, 8, 127, true, &text) || text.empty()) return;
  if (kind > 16) return;
  Textures[Lower(Widen(text).c_str())] = object;
}

hostview::Handle FindTexture(const wchar_t* name) {
  const auto it = Textures.find(Lower(name));
  if (it != Textures.end()) return it->second;
  Err(L"**ERR: Texture \"%ls\" not found.", name);
  return 0;
}

void SetObjectTexture(const wchar_t* object, const wchar_t* texture, int slot) {
  RE::CFpScriptObject* w = FindHostObject(object);
  if (!w) {
    Err(L"**ERR: \"%ls\" not found.", object);
    return;
  }
  const hostview::Handle t = FindTexture(texture);
  if (!t) {
    Err(L"**ERR: \"%ls\" not found.", texture);
    return;
  }
  w->SetTexture(t, slot);
}

void BindPreHitHandlers() {
  IFPScript* script = ScriptBridgeLink;
  if (!script) return;
  const int flipperProc = script->GetScriptDispId(L"OnPreHitFlipperExt");
  for (const auto& [key, w] : Objects) {
    // An item with the key bumper1 looks for bumper1_prehit, and a table named Demo for
    // demo_prehit.
    const std::wstring name = (key == L"<TABLE>" ? Lower(TableName.c_str()) : key) + L"_prehit";
    const int d = script->GetScriptDispId(name.c_str());
    NewtonBody* b = w->GetBody();
    if (d >= 0 && b) {
      w->preHitProc = d;
      PreHit[b] = w.get();
    } else if (w->hostType == 7 && flipperProc > 0 && b) {
      // This flipper has no usable handler of its own, but its body is entered so that
      // DispatchPreHit can reach the shared extension handler.
      PreHit[b] = w.get();
    }
  }
}

void DispatchPreHit(NewtonBody* body) {
  const auto it = PreHit.find(body);
  if (it == PreHit.end()) return;
  RE::CFpScriptObject* w = it->second;
  // A flipper's extension records the hit before the table's handler runs.
  if (w->hostType == 7 && FlipperPreHitLink) FlipperPreHitLink(body);
  IFPScript* script = ScriptBridgeLink;
  if (!script) return;
  // The element's own handler wins; the shared flipper handler, which is given the extension as
  // its argument, runs only when there is none.
  if (w->preHitProc >= 0)
    script->Invoke(w->preHitProc, nullptr);
  else if (w->flipperPreHitProc >= 0 && w->extension)
    script->InvokeWithObject(w->flipperPreHitProc, w->extension);
}

void CreateExtItems(IActiveScript* engine) {
  if (!CreateExtObject) return;
  for (const auto& [key, w] : Extensions) {
    // FindExtItem lower-cases what it is asked for, so LeftFlipper is stored as leftflipperext
    // although the engine is told LeftFlipperExt.
    const std::wstring n = key + L"ext";
    // A flipper's extension keeps the table's spelling: the set-up export writes it.
    IDispatch* ext = CreateExtObject(w->hostType == 7 ? Spelled(key) : key, w->hostType);
    if (!ext) continue;
    // Asked again: the item keeps the reference it already holds.
    if (const auto known = ExtItems.find(n); known != ExtItems.end()) {
      ext->Release();
      continue;
    }
    // The table takes over the factory's reference until ClearHostObjects releases it; the
    // wrapper's extension pointer adds none. It is stored before AddNamedItem so that a look-up
    // made during that call finds it.
    ExtItems[n] = ext;
    if (engine) engine->AddNamedItem((Spelled(key) + L"Ext").c_str(), 6);
    w->extension = ext;
    if (w->hostType == 7 && ScriptBridgeLink)
      w->flipperPreHitProc = ScriptBridgeLink->GetScriptDispId(L"OnPreHitFlipperExt");
  }
}

IDispatch* FindExtItem(const wchar_t* name) {
  const auto it = ExtItems.find(Lower(name));
  return it == ExtItems.end() ? nullptr : it->second;
}

void ListExtItemNames(std::string& out, int hostType) {
  out.clear();
  for (const auto& [key, w] : Extensions) {
    if (w->hostType != hostType) continue;
    if (!out.empty()) out += ", ";
    const std::wstring& name = Spelled(key);
    out += std::string(name.begin(), name.end()) + "Ext";
  }
}

bool GetSurfaceCorners(SurfacePoint* a, SurfacePoint* b, const std::string& name) {
  // The name is used as the key unchanged, so it has to be in lower case already.
  const auto it = Objects.find(Widen(name));
  if (it == Objects.end() || it->second->hostType != 2) return false;
  const hostview::Handle h = it->second->host;
  // Adding half the table's size moves the origin from its middle to a corner: with a Width of
  // 500, a host x of -100 becomes 150. The second float of each point goes to z and the third to
  // y.
  const float hw = float(TableInfo::Width) * 0.5f, hl = float(TableInfo::Length) * 0.5f;
  using hostview::Get;
  if (a) *a = {Get<float>(h, 220) + hw, Get<float>(h, 228) + hl, Get<float>(h, 224)};
  if (b) *b = {Get<float>(h, 232) + hw, Get<float>(h, 240) + hl, Get<float>(h, 236)};
  return true;
}

// The side tables go before Objects because they hold raw pointers to its wrappers. The registered
// links run after the wrappers are freed, so they must not use them. TableName is left as it was.
void ClearHostObjects() {
  Extensions.clear();
  Spellings.clear();
  // The items' references go; an object the script engine still holds lives on.
  for (auto& [name, ext] : ExtItems) ext->Release();
  ExtItems.clear();
  RE::ClearWrapperTables();
  PreHit.clear();
  Objects.clear();  // frees every wrapper through its virtual destructor
  Textures.clear();
  for (void (*clear)() : ClearLinks()) clear();
  RE::ClearWrapperTables();  // the overlay records of the freed wrappers are gone too
}

const std::wstring& TableScriptName() { return TableName; }
int HostObjectCount() { return int(Objects.size()); }
int HostTextureCount() { return int(Textures.size()); }
