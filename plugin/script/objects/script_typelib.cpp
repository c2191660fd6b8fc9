/*
 * Parses the API description embedded as a resource and builds a type library from it, joining the
 * members of each compiled interface to their C++ handlers. BuildTypeLibrary is registered during
 * static initialisation; LoadScriptTypes later opens the library through this module's path and
 * fetches the description of each compiled interface by IID. The results stay in g_types, which
 * TypeInfoAt reads, until ReleaseScriptTypes or the next successful load replaces them.
 */
#include "script/objects/script_typelib.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "script/objects/api_description.h"
#include "windows.h"

JIX_EMBEDDED_RESOURCES(JixTypeLibResource, "TYPELIB")

namespace scriptapi {
namespace {

constexpr WORD kOleAutomation = 0x100;  // TYPEFLAG_FOLEAUTOMATION

// In the order of api::kInterfaces; a non-null entry owns one reference. The array's address also
// identifies this module, in OwnModule and in the registration.
ITypeInfo* g_types[api::kInterfaceCount] = {};

// Looks the module up by an address inside it, which finds the library holding this code rather
// than the host program. The reference count is left unchanged, so callers must not free the
// handle.
HMODULE OwnModule() {
  HMODULE m = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&g_types), &m);
  return m;
}

GUID ToGuid(const api::Guid& g) {
  GUID out{};
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  std::memcpy(out.Data4, g.data4, 8);
  return out;
}

// Widens byte by byte without decoding UTF-8, so the description's names and texts are expected to
// be ASCII.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

VARTYPE VarTypeOf(const api::Type& t) {
  switch (t.base) {
    case api::Base::Int: return VT_INT;
    case api::Base::Long: return VT_I4;
    case api::Base::Short: return VT_I2;
    case api::Base::Float: return VT_R4;
    case api::Base::Bstr: return VT_BSTR;
    case api::Base::Bool: return VT_BOOL;
    case api::Base::Currency: return VT_CY;
    case api::Base::Variant: return VT_VARIANT;
    case api::Base::Dispatch:
    case api::Base::Interface: return VT_DISPATCH;
  }
  return VT_VARIANT;
}

// The stored default of an optional parameter, in its declared type (floats at
// single precision, as stored).
com::Variant DefaultOf(const api::Param& p) {
  // A default marked as text stays a string whatever the parameter's declared type is.
  if (p.defaultIsText) return com::Variant(Wide(p.defaultValue).c_str());
  switch (p.type.base) {
    case api::Base::Float: return com::Variant(std::strtof(p.defaultValue.c_str(), nullptr));
    // Only the exact spelling "True" gives true; "true" or "1" gives false.
    case api::Base::Bool: return com::Variant(p.defaultValue == "True");
    case api::Base::Bstr: return com::Variant(Wide(p.defaultValue).c_str());
    default: return com::Variant(int32_t(std::strtol(p.defaultValue.c_str(), nullptr, 10)));
  }
}

std::vector<com::Param> ParamsOf(const api::Member& m) {
  std::vector<com::Param> out;
  for (const api::Param& p : m.params)
    out.push_back(p.optional ? com::Opt(Wide(p.name), VarTypeOf(p.type), DefaultOf(p))
                             : com::In(Wide(p.name), VarTypeOf(p.type)));
  return out;
}

// These codes are compared with the kind field of the compiled tables, so both sides must keep the
// same numbering.
int KindCode(api::Kind k) { return k == api::Kind::Method ? 1 : k == api::Kind::Get ? 2 : 4; }

// One interface's description; `table` null for the event interface, whose
// members are never called on JIX's side.
ITypeInfo* BuildInterface(const api::Interface& i, const api::SlotDispatch* table) {
  com::TypeInfoBuilder b(ToGuid(i.iid), Wide(i.name), TKIND_DISPATCH);
  b.Flags(WORD(TYPEFLAG_FDISPATCHABLE | kOleAutomation | (i.dispinterface ? 0 : TYPEFLAG_FDUAL)));
  if (!i.doc.empty()) b.Doc(Wide(i.doc));
  for (size_t s = 0; s < i.members.size(); ++s) {
    const api::Member& m = i.members[s];
    com::Handler fn;
    // Handlers are taken by slot position, which is why CompiledTable has to confirm the order
    // beforehand. Without a table the handler stays empty.
    if (table) fn = table[s].fn;
    const std::wstring name = Wide(m.name);
    switch (m.kind) {
      case api::Kind::Method:
        b.Method(name, m.dispid, ParamsOf(m), m.hasType ? VarTypeOf(m.type) : VARTYPE(VT_EMPTY), std::move(fn));
        break;
      case api::Kind::Get: b.PropertyGet(name, m.dispid, VarTypeOf(m.type), std::move(fn), ParamsOf(m)); break;
      case api::Kind::Put: b.PropertyPut(name, m.dispid, VarTypeOf(m.type), std::move(fn), ParamsOf(m)); break;
    }
    // Doc is not told which member it describes, so it has to follow directly after the member was
    // added; the interface's own text is set before the first member.
    if (!m.doc.empty()) b.Doc(Wide(m.doc));
  }
  return b.Build();
}

// The compiled dispatch table of interface `i`, when it matches the description
// slot for slot.
const api::SlotDispatch* CompiledTable(const api::Interface& i) {
  for (int k = 0; k < api::kInterfaceCount; ++k) {
    const api::InterfaceDispatch& d = api::kInterfaces[k];
    if (i.name != d.name) continue;
    // A name match with a different slot count or IID ends the search with null. The loop below is
    // just as strict: a property whose get and put are swapped keeps its name and count, but code
    // 2 meets code 4 and the table is refused, since calls would reach the wrong handler.
    if (d.slots != int(i.members.size()) || *d.iid != ToGuid(i.iid)) return nullptr;
    for (int s = 0; s < d.slots; ++s)
      if (i.members[size_t(s)].name != d.table[s].name || KindCode(i.members[size_t(s)].kind) != d.table[s].kind)
        return nullptr;
    return d.table;
  }
  return nullptr;
}

struct Registration {
  Registration() {
    com::RegisterTypeLibResource(reinterpret_cast<const void*>(&g_types), 1, &BuildTypeLibrary);
  }
} registration;

// The kept descriptions go when the library unloads.
struct Keeper {
  ~Keeper() { ReleaseScriptTypes(); }
} keeper;

}  // namespace

// Builds the interfaces first and then the coclasses, which refer to them by position. One
// interface that has no matching table or cannot be built makes the whole result null, so no
// partly working library is handed out.
ITypeLib* BuildTypeLibrary() {
  HMODULE module = OwnModule();
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), "TYPELIB");
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  const DWORD size = found ? SizeofResource(module, found) : 0;
  if (!bytes || size == 0) return nullptr;

  api::Library lib;
  std::string error;
  if (!api::Parse(std::string_view(bytes, size), &lib, &error)) return nullptr;

  std::vector<ITypeInfo*> built;  // interfaces, in description order
  // Needed on each exit once building has begun. The null test covers an interface that failed to
  // build, as its null pointer is already in the list.
  auto release = [&] {
    for (ITypeInfo* t : built)
      if (t) t->Release();
  };
  int compiled = 0;
  for (const api::Interface& i : lib.interfaces) {
    const api::SlotDispatch* table = nullptr;
    if (!i.dispinterface) {
      table = CompiledTable(i);
      if (!table) {
        release();
        return nullptr;
      }
      ++compiled;
    }
    built.push_back(BuildInterface(i, table));
    if (!built.back()) {
      release();
      return nullptr;
    }
  }
  // Catches the opposite gap: a compiled interface that the description lacks. With three compiled
  // interfaces and only two described, both match, but 2 differs from 3 and the build fails.
  if (compiled != api::kInterfaceCount) {
    release();
    return nullptr;
  }

  com::TypeLibBuilder tlb(ToGuid(lib.libid), Wide(lib.name), WORD(lib.major), WORD(lib.minor));
  for (ITypeInfo* t : built) tlb.Add(t);
  for (const api::Coclass& k : lib.coclasses) {
    com::TypeInfoBuilder b(ToGuid(k.clsid), Wide(k.name), TKIND_COCLASS);
    b.Flags(TYPEFLAG_FCANCREATE);
    if (!k.doc.empty()) b.Doc(Wide(k.doc));
    // The default interface first, then the event source.
    for (size_t n = 0; n < lib.interfaces.size(); ++n)
      if (lib.interfaces[n].name == k.defaultInterface) b.Implements(built[n], IMPLTYPEFLAG_FDEFAULT);
    // A separate pass keeps the event source second even when the description lists its interface
    // before the default one.
    for (size_t n = 0; n < lib.interfaces.size(); ++n)
      if (!k.sourceInterface.empty() && lib.interfaces[n].name == k.sourceInterface)
        b.Implements(built[n], IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    ITypeInfo* co = b.Build();
    // Unlike an interface, a coclass that cannot be built is left out and the library is still
    // returned.
    if (co) {
      tlb.Add(co);
      co->Release();
    }
  }
  release();
  return tlb.Build();
}

bool LoadScriptTypes() {
  // The three extra elements hold the backslash, the resource number and the terminator. For a
  // path of 20 characters they land at 20, 21 and 22.
  wchar_t path[4096 + 3] = {};
  const DWORD n = GetModuleFileNameW(OwnModule(), path, 4096);
  // A return value equal to the buffer size means that the path was cut short.
  if (n == 0 || n >= 4096) return false;
  path[n] = L'\\';
  path[n + 1] = L'1';
  path[n + 2] = 0;
  ITypeLib* lib = nullptr;
  if (FAILED(LoadTypeLib(path, &lib)) || !lib) return false;
  // Collected apart from g_types, so a lookup that fails halfway can be undone without touching
  // the descriptions already in use.
  ITypeInfo* fresh[api::kInterfaceCount] = {};
  bool ok = true;
  for (int k = 0; k < api::kInterfaceCount && ok; ++k)
    ok = SUCCEEDED(lib->GetTypeInfoOfGuid(*api::kInterfaces[k].iid, &fresh[k])) && fresh[k];
  lib->Release();
  if (!ok) {
    for (ITypeInfo* t : fresh)
      if (t) t->Release();
    return false;
  }
  for (int k = 0; k < api::kInterfaceCount; ++k) {
    if (g_types[k]) g_types[k]->Release();
    // The reference obtained by the lookup moves into the array, so there is no AddRef here and no
    // release of fresh afterwards.
    g_types[k] = fresh[k];
  }
  return true;
}

void ReleaseScriptTypes() {
  // Iterates by reference so that the entry itself is cleared; a second call, such as the one at
  // unload, then finds nothing to release.
  for (ITypeInfo*& t : g_types)
    if (t) {
      t->Release();
      t = nullptr;
    }
}

ITypeInfo* TypeInfoAt(int index) {
  return index >= 0 && index < api::kInterfaceCount ? g_types[index] : nullptr;
}

}  // namespace scriptapi
