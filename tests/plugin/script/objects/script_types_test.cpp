// The script API: the type library JIX carries, the script classes answering
// through it (also from a running script), reference counts across a game, and
// the per-class lists.
#include <gtest/gtest.h>

#include <map>

#include <string>
#include <vector>

#include "jix_script_site.h"
#include "script/objects/script_classes.h"
#include "win/activscp.h"
#include "win/com.h"
#include "windows.h"

namespace {

using com::Variant;

// Identifiers typed from the API's reference, not taken from the build's tables.
const GUID kLibId = {0xE56C7F43, 0x4110, 0x4C3E, {0x87, 0xDB, 0x54, 0xAD, 0xC8, 0xAD, 0xAC, 0xC9}};
// The tests look types up in the library by these identifiers and compare what QueryInterface and
// GetTypeInfo report against them, so an identifier that differs in the build shows as a failed
// lookup or comparison.
const IID kIJIXVBS = {0xC564EC14, 0x417F, 0x485B, {0xA3, 0x10, 0xDD, 0x76, 0x76, 0x3F, 0x1A, 0x6A}};
const IID kIxJIX = {0x2F4FB16A, 0xE1E6, 0x4D9C, {0xAF, 0x01, 0xFD, 0x6A, 0x0C, 0xB8, 0x5C, 0x86}};
const IID kIBallManager = {0x85C084BF, 0x9867, 0x4836, {0xB6, 0x84, 0x2A, 0x84, 0x65, 0xD8, 0x0D, 0x3D}};
const IID kICamera = {0x3A0BA9BB, 0xFDE3, 0x4D5F, {0xAC, 0xEA, 0x5D, 0x2C, 0x06, 0x74, 0xA3, 0xA3}};
const IID kIModelPart = {0x9130F01C, 0x289B, 0x430F, {0xA2, 0xF9, 0xBE, 0x1A, 0x36, 0x40, 0x5E, 0x3A}};
const IID kIGif = {0x2B6F6852, 0x5EE0, 0x4097, {0x98, 0x74, 0xFC, 0x39, 0x5C, 0xA8, 0xEC, 0x12}};
const IID kILights = {0x53F2B52A, 0x1446, 0x4BB5, {0xBF, 0x99, 0xCC, 0x10, 0x3D, 0x1D, 0x2B, 0xE5}};
const IID kIMiniPlayfield = {0x2CF23587, 0x78C7, 0x4994, {0xBC, 0x24, 0xE5, 0xCA, 0x41, 0xDE, 0xE1, 0xEB}};
const IID kIVec4DRW = {0x5456E19D, 0x13C9, 0x4FE0, {0xB3, 0x65, 0x82, 0xB5, 0x60, 0x16, 0xB2, 0xF7}};
const IID kIModel = {0x498D4D86, 0xA08A, 0x499E, {0xA9, 0x9A, 0x68, 0xFF, 0xC7, 0x3E, 0x00, 0xD1}};
const CLSID kMagneticfield = {0x160B63C1, 0x0291, 0x4292, {0x82, 0x48, 0x4B, 0xBB, 0xD8, 0xF8, 0x42, 0x22}};
const CLSID kxJIXClass = {0x88A88C8F, 0x2F34, 0x4E32, {0x99, 0x62, 0xBF, 0x4A, 0x08, 0x4F, 0x90, 0xE8}};
// The event dispinterface. It is reached in two ways below: as an implemented type of the xJIX
// coclass, and directly by this identifier.
const IID kEvents = {0x32F2B52C, 0x1C07, 0x43BC, {0x87, 0x9B, 0x04, 0xC7, 0x0A, 0x7F, 0xA1, 0x48}};

// Finds the module that contains this very function, not the process's main executable, and loads
// the type library stored in it as resource 1. The caller owns the returned reference. A failed
// load is recorded by EXPECT but does not stop the test, so callers assert that the pointer is not
// null before using it.
ITypeLib* LoadOwnLibrary() {
  HMODULE self = nullptr;
  // With the unchanged-refcount flag no reference is taken on the module, so there is no matching
  // FreeLibrary.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&LoadOwnLibrary), &self);
  wchar_t path[4100] = {};
  DWORD n = GetModuleFileNameW(self, path, 4096);
  // The returned length excludes the terminator, so the resource suffix is appended directly after
  // the last character of the path.
  std::wstring p(path, n);
  p += L"\\1";
  ITypeLib* lib = nullptr;
  EXPECT_EQ(LoadTypeLib(p.c_str(), &lib), S_OK);
  return lib;
}

// MEMBERID_NIL asks for the name of the type itself; any other id asks for that member's name.
// GetDocumentation hands both strings to the caller, so the documentation string is freed here too
// although only the name is returned.
std::wstring Name(ITypeInfo* ti, MEMBERID id = MEMBERID_NIL) {
  BSTR n = nullptr, d = nullptr;
  ti->GetDocumentation(id, &n, &d, nullptr, nullptr);
  std::wstring out = com::ToString(n);
  SysFreeString(n);
  SysFreeString(d);
  return out;
}

// The same query as Name, returning the help string instead. Both strings start as null, which
// SysFreeString accepts.
std::wstring Doc(ITypeInfo* ti, MEMBERID id = MEMBERID_NIL) {
  BSTR n = nullptr, d = nullptr;
  ti->GetDocumentation(id, &n, &d, nullptr, nullptr);
  std::wstring out = com::ToString(d);
  SysFreeString(n);
  SysFreeString(d);
  return out;
}

TEST(ScriptTypeLibrary, LoadsFromOwnResourceWithItsAttributes) {
  // The root object's way: the module's own path and "\1".
  ASSERT_TRUE(scriptapi::LoadScriptTypes());
  ASSERT_NE(scriptapi::TypeInfoOf<IxJIX>(), nullptr);
  ITypeLib* lib = LoadOwnLibrary();
  ASSERT_NE(lib, nullptr);
  // The attribute block belongs to the library and goes back through ReleaseTLibAttr, so its
  // fields must be read before that call.
  TLIBATTR* a = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&a), S_OK);
  EXPECT_EQ(a->guid, kLibId);
  EXPECT_EQ(a->lcid, 1033u);
  EXPECT_EQ(a->wMajorVerNum, 1);
  EXPECT_EQ(a->wMinorVerNum, 0);
  lib->ReleaseTLibAttr(a);
  EXPECT_EQ(lib->GetTypeInfoCount(), 55u);  // 27 coclasses, 27 interfaces, 1 dispinterface
  BSTR name = nullptr;
  // Index -1 stands for the library as a whole; indices from 0 up would name its single types.
  ASSERT_EQ(lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(com::ToString(name), L"JIXVBSTypeLibraryFileLib");
  SysFreeString(name);

  // Coclass names as stored, the event interface as the source of xJIX.
  ITypeInfo* mf = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(kMagneticfield, &mf), S_OK);
  EXPECT_EQ(Name(mf), L"Magneticfield");
  mf->Release();
  ITypeInfo* co = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(kxJIXClass, &co), S_OK);
  TYPEATTR* ta = nullptr;
  ASSERT_EQ(co->GetTypeAttr(&ta), S_OK);
  EXPECT_EQ(ta->typekind, TKIND_COCLASS);
  // With two implemented types the valid indices are 0 and 1. Index 1 is the one carrying the
  // source flag, and the one resolved below.
  EXPECT_EQ(ta->cImplTypes, 2);
  co->ReleaseTypeAttr(ta);
  INT flags = 0;
  ASSERT_EQ(co->GetImplTypeFlags(1, &flags), S_OK);
  EXPECT_TRUE(flags & IMPLTYPEFLAG_FSOURCE);
  // A type reference handle has meaning only for the type info that issued it, so the handle taken
  // from the coclass is resolved through the same coclass.
  HREFTYPE h = 0;
  ASSERT_EQ(co->GetRefTypeOfImplType(1, &h), S_OK);
  ITypeInfo* ev = nullptr;
  ASSERT_EQ(co->GetRefTypeInfo(h, &ev), S_OK);
  EXPECT_EQ(Name(ev), L"_IEventFiringObjectEvents");
  EXPECT_EQ(Doc(ev, 1), L"method Event1");
  ev->Release();
  co->Release();
  ITypeInfo* evDirect = nullptr;
  // This lookup is not fatal, so the release that follows is guarded against a null pointer.
  EXPECT_EQ(lib->GetTypeInfoOfGuid(kEvents, &evDirect), S_OK);
  if (evDirect) evDirect->Release();
  lib->Release();
}

// One member as the API's reference gives it.
struct MemberCase {
  // Points at one of the file-level identifiers above, which live as long as the table does.
  const IID* iid;
  const wchar_t* name;
  // Not unique within an interface: a property's get and put share one id, as PatchednvScore does
  // with 80. The id and the kind together pick out one function.
  DISPID id;
  INVOKEKIND kind;
  std::vector<VARTYPE> params;  // declared, in order (a put's value last)
  // Counted from 0. CabinetSet has ten parameters and lists 9, so only its last one may be left
  // out.
  std::vector<int> optional;    // indices of optional parameters
  // The type a script sees as the result, such as VT_DISPATCH or VT_CY, not the HRESULT of the
  // underlying COM method.
  VARTYPE ret;                  // VT_VOID: none
};

const MemberCase kMembers[] = {
    {&kIBallManager, L"CreatCustomBall", 2, INVOKE_FUNC, {VT_INT}, {}, VT_DISPATCH},
    {&kIBallManager, L"CreateCustomBall", 8, INVOKE_FUNC, {VT_INT}, {}, VT_DISPATCH},
    {&kIxJIX, L"BallOpacity", 47, INVOKE_PROPERTYPUT, {VT_R4}, {}, VT_VOID},
    {&kIxJIX, L"CreateMiniPlayfield", 9, INVOKE_FUNC,
     {VT_VARIANT, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4}, {1, 2, 3, 4, 5, 6, 7, 8}, VT_DISPATCH},
    {&kIxJIX, L"CreateModel", 51, INVOKE_FUNC,
     {VT_BSTR, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4, VT_BOOL, VT_BOOL}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, VT_DISPATCH},
    {&kIxJIX, L"EnumBalls", 93, INVOKE_FUNC, {VT_INT, VT_INT, VT_BSTR}, {0, 1, 2}, VT_VOID},
    {&kIxJIX, L"PatchednvScore", 80, INVOKE_PROPERTYGET, {VT_INT}, {}, VT_CY},
    {&kIxJIX, L"PatchednvScore", 80, INVOKE_PROPERTYPUT, {VT_INT, VT_CY}, {}, VT_VOID},
    {&kIxJIX, L"GameRoom", 61, INVOKE_PROPERTYGET, {}, {}, VT_BOOL},
    {&kIxJIX, L"DrawCustomModelsWithSurface", 120, INVOKE_FUNC, {VT_BSTR}, {}, VT_VOID},
    {&kIxJIX, L"Get", 99, INVOKE_FUNC, {VT_BSTR}, {}, VT_DISPATCH},
    {&kIJIXVBS, L"xJIX_CustomBallRedID", 4, INVOKE_PROPERTYPUT, {VT_INT}, {}, VT_VOID},
    {&kIJIXVBS, L"xJIX", 11, INVOKE_PROPERTYGET, {}, {}, VT_DISPATCH},
    {&kICamera, L"CabinetSet", 20, INVOKE_FUNC,
     {VT_R4, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4}, {9}, VT_VOID},
    {&kICamera, L"DesktopSequencePlay", 11, INVOKE_FUNC, {VT_INT, VT_BOOL}, {1}, VT_VOID},
    {&kIModelPart, L"Kd", 12, INVOKE_PROPERTYGET, {}, {}, VT_DISPATCH},
    {&kIModelPart, L"Rim", 16, INVOKE_PROPERTYGET, {}, {}, VT_DISPATCH},
    {&kIGif, L"ReplaceTexture", 2, INVOKE_FUNC, {VT_BSTR}, {}, VT_VOID},
    {&kIGif, L"SetTransparentColor", 10, INVOKE_FUNC, {VT_INT, VT_INT, VT_INT}, {0, 1, 2}, VT_VOID},
    {&kILights, L"BallBrightness", 19, INVOKE_PROPERTYPUT, {VT_R4}, {}, VT_VOID},
    {&kIMiniPlayfield, L"TrackedBall", 17, INVOKE_PROPERTYPUT, {VT_DISPATCH}, {}, VT_VOID},
    {&kIMiniPlayfield, L"TrackedBall", 17, INVOKE_PROPERTYGET, {}, {}, VT_DISPATCH},
    {&kIVec4DRW, L"a", 8, INVOKE_PROPERTYGET, {}, {}, VT_R4},
    {&kIModel, L"Frame", 9, INVOKE_FUNC, {VT_R4, VT_R4, VT_R4}, {2}, VT_VOID},
};

// Each row is checked in two steps. Its name must resolve to the expected id, and then the
// interface's functions are searched for the one with that id and kind, whose parameters, optional
// flags and result type are compared with the row.
TEST(ScriptTypeLibrary, MembersCarryTheirDispidsKindsAndParameters) {
  ITypeLib* lib = LoadOwnLibrary();
  ASSERT_NE(lib, nullptr);
  for (const MemberCase& c : kMembers) {
    // The names are plain ASCII, so copying them character by character into a narrow string keeps
    // them readable in a failure message.
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    ITypeInfo* ti = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(*c.iid, &ti), S_OK);
    // GetIDsOfNames takes pointers to writable text, so the constant name is copied into a string
    // first.
    std::wstring n = c.name;
    LPOLESTR names[1] = {n.data()};
    MEMBERID id = 0;
    ASSERT_EQ(ti->GetIDsOfNames(names, 1, &id), S_OK);
    EXPECT_EQ(id, c.id);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(ti->GetTypeAttr(&ta), S_OK);
    bool found = false;
    for (UINT f = 0; f < ta->cFuncs && !found; ++f) {
      FUNCDESC* fd = nullptr;
      ASSERT_EQ(ti->GetFuncDesc(f, &fd), S_OK);
      // Matching by id alone would stop at whichever accessor is stored first. PatchednvScore's
      // get takes one VT_INT and returns VT_CY, while its put takes VT_INT and VT_CY and returns
      // nothing.
      if (fd->memid == c.id && fd->invkind == c.kind) {
        found = true;
        // Fatal on purpose: the loop below indexes the stored parameters by the expected count,
        // and a larger expected count would read past their end.
        ASSERT_EQ(size_t(fd->cParams), c.params.size());
        for (size_t p = 0; p < c.params.size(); ++p) {
          EXPECT_EQ(fd->lprgelemdescParam[p].tdesc.vt, c.params[p]) << "parameter " << p;
          const bool opt = (fd->lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FOPT) != 0;
          bool wantOpt = false;
          // True when p is among the listed indices. For DesktopSequencePlay with {1}, p = 0 gives
          // false and p = 1 gives true, so a flag that is missing and a flag too many both fail.
          for (int o : c.optional) wantOpt |= size_t(o) == p;
          EXPECT_EQ(opt, wantOpt) << "parameter " << p;
        }
        EXPECT_EQ(fd->elemdescFunc.tdesc.vt, c.ret);
      }
      // Each description is handed back whether it matched or not, before the next one is fetched.
      ti->ReleaseFuncDesc(fd);
    }
    // The comparisons above run only inside a match, so without this check a function that is
    // missing altogether would pass unnoticed.
    EXPECT_TRUE(found);
    ti->ReleaseTypeAttr(ta);
    ti->Release();
  }
  lib->Release();
}

TEST(ScriptTypeLibrary, NamesDefaultsAndDocumentationAsStored) {
  ITypeLib* lib = LoadOwnLibrary();
  ASSERT_NE(lib, nullptr);
  ITypeInfo* x = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(kIxJIX, &x), S_OK);
  // Parameter names with their stored spelling, and single-precision defaults.
  BSTR names[12] = {};
  UINT count = 0;
  // GetNames puts the member's own name at index 0 and its parameters after it. Nine names
  // therefore mean eight parameters, and names[5] is the fifth of them.
  ASSERT_EQ(x->GetNames(96, names, 12, &count), S_OK);
  ASSERT_EQ(count, 9u);
  // The spelling is what the library stores and is the thing under test, here and in
  // outSepecularColor below, so it must not be corrected.
  EXPECT_EQ(com::ToString(names[5]), L"Brighness");
  // The names belong to the caller. Only the first count entries were filled in.
  for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
  EXPECT_EQ(Doc(x, 7), L"Ball radius");
  EXPECT_EQ(Doc(x, 5), L"Get next Custom BallID");
  TYPEATTR* ta = nullptr;
  ASSERT_EQ(x->GetTypeAttr(&ta), S_OK);
  // Counts functions, not names: a property that can be read and written contributes two.
  EXPECT_EQ(ta->cFuncs, 137);
  for (UINT f = 0; f < ta->cFuncs; ++f) {
    FUNCDESC* fd = nullptr;
    ASSERT_EQ(x->GetFuncDesc(f, &fd), S_OK);
    // Ids 49 and 79 are gaps in the numbering, and no function of the interface may take them.
    EXPECT_NE(fd->memid, 49);
    EXPECT_NE(fd->memid, 79);
    if (fd->memid == 105) {
      // The extended description exists only for a parameter that has a default value, so a null
      // pointer here means the default was lost.
      const PARAMDESCEX* d = fd->lprgelemdescParam[0].paramdesc.pparamdescex;
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->varDefaultValue.vt, VT_R4);
      // Exact equality holds because the default is kept in single precision. The double 0.7 is a
      // different number and would not compare equal to 0.7f.
      EXPECT_EQ(d->varDefaultValue.fltVal, 0.7f);
    }
    if (fd->memid == 93) {
      // Index 2 is the string parameter of EnumBalls, after its two integers. The default string
      // belongs to the function description, so it is read before ReleaseFuncDesc and not freed
      // here.
      const PARAMDESCEX* d = fd->lprgelemdescParam[2].paramdesc.pparamdescex;
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(com::ToString(d->varDefaultValue.bstrVal), L"EnumBallsCallback");
    }
    x->ReleaseFuncDesc(fd);
  }
  x->ReleaseTypeAttr(ta);
  x->Release();
  ITypeInfo* l = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(kILights, &l), S_OK);
  // The array is used again: its earlier strings are already freed, and this call overwrites the
  // entries it fills. Ten names are the method and nine parameters, so names[9] is the last
  // parameter.
  ASSERT_EQ(l->GetNames(8, names, 12, &count), S_OK);
  ASSERT_EQ(count, 10u);
  EXPECT_EQ(com::ToString(names[9]), L"outSepecularColor");
  for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
  l->Release();
  lib->Release();
}

// ---- Objects: identity, counts and dispatch.

ULONG Refs(IUnknown* u) {
  u->AddRef();
  return u->Release();
}

// Resolves a name the way a late-bound caller does. The id starts as DISPID_UNKNOWN, so a failed
// lookup is reported and does not return a stale value.
DISPID IdOf(IDispatch* d, const wchar_t* name) {
  std::wstring n = name;
  LPOLESTR names[1] = {n.data()};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  return id;
}

// Calls a member by name, as a script would: first the id lookup, then Invoke. The arguments are
// given in declared order. The result is the first failing code, so a test can tell an unknown
// name from a refused call; result may be null when no value is wanted.
HRESULT Call(IDispatch* d, const wchar_t* name, WORD flags, std::vector<Variant> args, VARIANT* result) {
  std::wstring n = name;
  LPOLESTR names[1] = {n.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  // DISPPARAMS expects the last argument first, so {0.5, 0.25} is passed as {0.25, 0.5}. These are
  // plain copies that clear nothing when destroyed; the contents still belong to args, which
  // outlives the call.
  std::vector<VARIANT> rev(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS dp{rev.empty() ? nullptr : rev.data(), nullptr, UINT(rev.size()), 0};
  // A property put must name its new value with DISPID_PROPERTYPUT. Named arguments come first in
  // the array, and after the reversal that is the value, the last one declared.
  if (flags & DISPATCH_PROPERTYPUT) {
    dp.rgdispidNamedArgs = &put;
    dp.cNamedArgs = 1;
  }
  return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, nullptr, nullptr);
}

// The per-class lists and the root object are shared by the whole process. Emptying them after
// each test lets the next one count from zero and get a fresh root.
struct ScriptObjects : ::testing::Test {
  void TearDown() override {
    DeleteScriptObjects();
    ForgetRootObject();
  }
};

TEST_F(ScriptObjects, IdentityRulesOfEveryKindOfObject) {
  // The pointer is borrowed: the tests do not release it, and the fixture's ForgetRootObject ends
  // its use.
  IDispatch* root = GetRootObject();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(GetRootObject(), root);  // one per engine
  // A new Model starts with two references, one for its creator and one for its list; a Vec3D has
  // only its creator's.
  Model* model = new Model;
  Vec3D* point = Vec3D::Make(1, 2, 3);
  struct Case {
    IDispatch* object;
    const IID* own;
  } cases[] = {{root, &kIJIXVBS},
               {ScriptxJIX->Dispatch(), &kIxJIX},
               {ScriptBallManager->Dispatch(), &kIBallManager},
               {model->Dispatch(), &kIModel},
               {point->Dispatch(), &IID_IVec3D}};
  for (const Case& c : cases) {
    // The baseline differs from object to object, so the checks below compare with it and not with
    // fixed numbers.
    const ULONG before = Refs(c.object);
    void* p = nullptr;
    for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, c.own}) {
      ASSERT_EQ(c.object->QueryInterface(*iid, &p), S_OK);
      EXPECT_EQ(p, static_cast<void*>(c.object));  // the same pointer for all three
      EXPECT_EQ(Refs(c.object), before + 1);
      // The cast from void* is valid only because the pointer was just shown to equal the object's
      // own dispatch pointer.
      static_cast<IUnknown*>(p)->Release();
    }
    // A non-null start value proves that the failed query really writes null and does not just
    // leave the variable alone.
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.object->QueryInterface(kIGif, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(c.object->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
    EXPECT_EQ(Refs(c.object), before);

    ITypeInfo* ti = reinterpret_cast<ITypeInfo*>(1);
    // One type description is offered, at index 0, so index 1 is already out of range. The output
    // must be cleared here as well.
    EXPECT_EQ(c.object->GetTypeInfo(1, 0, &ti), DISP_E_BADINDEX);
    EXPECT_EQ(ti, nullptr);
    ASSERT_EQ(c.object->GetTypeInfo(0, 0, &ti), S_OK);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(ti->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->guid, *c.own);
    ti->ReleaseTypeAttr(ta);
    ti->Release();
    UINT n = 0;
    EXPECT_EQ(c.object->GetTypeInfoCount(&n), S_OK);
    EXPECT_EQ(n, 1u);
    std::wstring name = L"X";
    LPOLESTR names[1] = {name.data()};
    DISPID id;
    // The interface argument is reserved and must be IID_NULL, so a real identifier is refused
    // before the unknown name X could matter.
    EXPECT_EQ(c.object->GetIDsOfNames(kIxJIX, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
    DISPPARAMS none{};
    EXPECT_EQ(c.object->Invoke(1, kIxJIX, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
  }
  point->Release();
  model->Release();  // the list still holds it until the game ends
  EXPECT_EQ(cfList<Model>::Count(), 1u);
}

// Names are resolved and values fetched through the objects' own dispatch, so this checks that the
// ids in the library and the code answering to them belong together.
TEST_F(ScriptObjects, RootMembersAndConstantsAnswerThroughTheLibrary) {
  IDispatch* root = GetRootObject();
  // Hand-typed: name, expected DISPID, expected value.
  const struct {
    const wchar_t* name;
    DISPID id;
    int value;
  } constants[] = {{L"xJIX_Camera_Desktop", 12, 0}, {L"xJIX_Camera_Cabinet", 13, 1}, {L"xJIX_Camera_VR", 14, 2}};
  for (const auto& c : constants) {
    EXPECT_EQ(IdOf(root, c.name), c.id);
    Variant r;
    ASSERT_EQ(Call(root, c.name, DISPATCH_PROPERTYGET, {}, &r), S_OK);
    Variant i4;
    // The root's constants are converted before the comparison, so only their value is fixed here.
    // The constants of xJIX further down must also arrive as VT_INT.
    ASSERT_EQ(VariantChangeType(&i4, &r, 0, VT_I4), S_OK);
    EXPECT_EQ(i4.lVal, c.value);
  }
  Variant x;
  ASSERT_EQ(Call(root, L"XJIX", DISPATCH_PROPERTYGET, {}, &x), S_OK);  // names without case
  ASSERT_EQ(x.vt, VT_DISPATCH);
  // The property hands out the shared xJIX object itself, not a copy. The Variant keeps its
  // reference while the checks below use the pointer.
  EXPECT_EQ(x.pdispVal, ScriptxJIX->Dispatch());
  const struct {
    const wchar_t* name;
    DISPID id;
    int value;
  } xc[] = {{L"easeLinear", 10, 0}, {L"easeInSine", 11, 13}, {L"easeInQuad", 14, 1}, {L"easeInOutBounce", 40, 30},
            {L"orderZYX", 46, 5},   {L"Reset", 54, 2},       {L"ASAP", 55, 1},       {L"Append", 56, 0}};
  for (const auto& c : xc) {
    // Id and value are independent numbers: easeInSine has id 11 and value 13, while easeInQuad
    // has id 14 and value 1.
    EXPECT_EQ(IdOf(x.pdispVal, c.name), c.id);
    Variant r;
    ASSERT_EQ(Call(x.pdispVal, c.name, DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_INT);
    EXPECT_EQ(r.intVal, c.value);
  }
  EXPECT_EQ(IdOf(x.pdispVal, L"BallOpacity"), 47);
  std::wstring bad = L"NoSuchMember";
  LPOLESTR names[1] = {bad.data()};
  DISPID id;
  EXPECT_EQ(x.pdispVal->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  // Wrong argument counts and types are refused before any member runs.
  Variant r;
  // CreateModel's first parameter is its only required one, so an empty argument list is one too
  // short.
  EXPECT_EQ(Call(x.pdispVal, L"CreateModel", DISPATCH_METHOD, {}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(x.pdispVal, L"SetTopTexture", DISPATCH_METHOD, {Variant(L"a"), Variant(L"b"), Variant(L"c")}, &r),
            DISP_E_BADPARAMCOUNT);
  // The property takes a single-precision number, and this text cannot be converted to one.
  EXPECT_EQ(Call(x.pdispVal, L"BallRadius", DISPATCH_PROPERTYPUT, {Variant(L"not a number")}, nullptr),
            DISP_E_TYPEMISMATCH);
  // Speed measurement switch on the root.
  ASSERT_EQ(Call(root, L"xJIX_EnableSpeedDebug", DISPATCH_PROPERTYPUT, {Variant(int16_t(1))}, nullptr), S_OK);
  EXPECT_EQ(ScriptSpeedDebug, 1);
}

TEST_F(ScriptObjects, SingletonsAreHandedOutWithAReference) {
  IDispatch* root = GetRootObject();
  // Taken after GetRootObject, since making the root is what sets up the singletons behind these
  // globals.
  const ULONG before = Refs(ScriptCamera->Dispatch());
  Variant x, cam;
  ASSERT_EQ(Call(root, L"xJIX", DISPATCH_PROPERTYGET, {}, &x), S_OK);
  ASSERT_EQ(Call(x.pdispVal, L"Camera", DISPATCH_PROPERTYGET, {}, &cam), S_OK);
  EXPECT_EQ(cam.pdispVal, ScriptCamera->Dispatch());
  // The returned Variant owns one reference more; clearing it below must bring the count back to
  // the baseline exactly.
  EXPECT_EQ(Refs(ScriptCamera->Dispatch()), before + 1);
  cam.Clear();
  EXPECT_EQ(Refs(ScriptCamera->Dispatch()), before);
}

// Values and the change callback.
struct PutCounter : CPutCallback {
  // Borrowed pointers, kept only to be counted and compared.
  std::vector<IDispatch*> seen;
  void OnPut(IDispatch* changed) override { seen.push_back(changed); }
};

TEST_F(ScriptObjects, ValueObjectsReadWriteAndTellTheirOwner) {
  GetRootObject();  // loads the descriptions
  // Physics point (0, 5, 0) on a table 600 wide and 1200 long; rounding away from zero.
  const struct {
    // The physics axes differ from the script's. X is x + w/2, Y is z + l/2 and Z is y, each
    // rounded to two decimals: 0 + 300 gives 300, 0 + 600 gives 600, and the height 5 becomes Z.
    float x, y, z, w, l;
    float X, Y, Z;
  } points[] = {{0, 5, 0, 600, 1200, 300, 600, 5},
                {-0.004f, 1.005f, 0.125f, 0, 0, 0.0f, 0.13f, 1.01f},
                {-0.125f, -2.5f, 0, 0, 0, -0.13f, 0, -2.5f}};
  for (const auto& p : points) {
    // As a float, 1.005 lies slightly below its decimal value, yet the expected result is 1.01. A
    // rounding that works on the exact binary value would give 1.00 and fail the second row.
    Vec3D* v = Vec3D::FromPhysics(p.x, p.y, p.z, p.w, p.l);
    EXPECT_FLOAT_EQ(v->X, p.X);
    EXPECT_FLOAT_EQ(v->Y, p.Y);
    EXPECT_FLOAT_EQ(v->Z, p.Z);
    Variant r;
    ASSERT_EQ(Call(v->Dispatch(), L"Y", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_FLOAT_EQ(r.fltVal, p.Y);
    // A Vec3D can only be read: the name resolves, but there is no put behind it.
    EXPECT_EQ(Call(v->Dispatch(), L"Y", DISPATCH_PROPERTYPUT, {Variant(1.0)}, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(v->Release(), 0u);  // the caller's reference was the only one
  }

  // Both value objects below keep a pointer to this local, so they are released before it goes out
  // of scope.
  PutCounter owner;
  Vec3DRW* pos = new Vec3DRW(&owner);
  ASSERT_EQ(Call(pos->Dispatch(), L"X", DISPATCH_PROPERTYPUT, {Variant(2.5)}, nullptr), S_OK);
  // The callback receives the changed value object itself, which lets an owner with several of
  // them tell which one changed.
  EXPECT_EQ(owner.seen, std::vector<IDispatch*>{pos->Dispatch()});
  ASSERT_EQ(Call(pos->Dispatch(), L"Set", DISPATCH_METHOD, {Variant(int16_t(1)), Variant(2.0)}, nullptr), S_OK);
  EXPECT_EQ(owner.seen.size(), 2u);  // once for all three values
  EXPECT_EQ(pos->z, 0.0f);           // Z defaults to 0
  // Writing the fields directly goes past the property code, so the owner is not told. The total
  // count at the end of the test relies on this.
  pos->x = 1.005f;
  pos->rounding = true;
  float gx, gy, gz;
  // With rounding switched on, the value read out is rounded to two decimals, so 1.005 comes back
  // as 1.01.
  pos->GetPoint(&gx, &gy, &gz);
  EXPECT_FLOAT_EQ(gx, 1.01f);
  pos->Release();

  Vec4DRW* c = new Vec4DRW(&owner);
  ASSERT_EQ(Call(c->Dispatch(), L"Set", DISPATCH_METHOD, {Variant(0.5), Variant(0.25)}, nullptr), S_OK);
  EXPECT_EQ(c->w, 1.0f);  // w defaults to 1
  // g and y are two names for one field, so this put must be visible through the Y property.
  ASSERT_EQ(Call(c->Dispatch(), L"g", DISPATCH_PROPERTYPUT, {Variant(0.75)}, nullptr), S_OK);
  Variant y;
  ASSERT_EQ(Call(c->Dispatch(), L"Y", DISPATCH_PROPERTYGET, {}, &y), S_OK);
  EXPECT_FLOAT_EQ(y.fltVal, 0.75f);  // g is a second name of y
  // Two calls from the Vec3DRW plus one for Set and one for g here. The direct field writes in
  // between added none.
  EXPECT_EQ(owner.seen.size(), 4u);
  c->Release();
}

// An owner that keeps its embedded value object alive through its own count.
class Holder final : public ListedObject<Holder, IModel>, public CPutCallback {
 public:
  // The holder is passed in two roles: as the callback told about changes, and as the COM object
  // whose count the embedded value uses. The value is part of the holder's memory, so it cannot
  // have a lifetime of its own.
  Vec3DRW position{this, static_cast<IModel*>(this)};
  // Shared by all holders, so the test can still read it after the instance is gone.
  static inline int destroyed = 0;
  void OnPut(IDispatch*) override {}
  ~Holder() override { ++destroyed; }
};

TEST_F(ScriptObjects, EmbeddedValueKeepsItsOwnerAlive) {
  GetRootObject();
  Holder* h = new Holder;  // creator + list
  IDispatch* p = h->position.Dispatch();
  // This reference lands on the holder, taking its count from 2 to 3. The creator's release and
  // the list's release bring it down to 1, and the last release through p destroys it.
  p->AddRef();
  h->Release();
  cfList<Holder>::ReleaseAll();
  EXPECT_EQ(Holder::destroyed, 0);  // the script still holds the position
  // The creator and the list have already let go here, so this put works only because the embedded
  // value still keeps its owner's memory alive.
  ASSERT_EQ(Call(p, L"X", DISPATCH_PROPERTYPUT, {Variant(3.0)}, nullptr), S_OK);
  p->Release();
  EXPECT_EQ(Holder::destroyed, 1);
}

// ---- Lists and game end.

TEST_F(ScriptObjects, ListsKeepLiveObjectsNewestFirst) {
  GetRootObject();
  Gif* a = new Gif;
  Gif* b = new Gif;
  Gif* c = new Gif;
  EXPECT_EQ(cfList<Gif>::Count(), 3u);
  EXPECT_EQ(cfList<Gif>::Head(), c);
  EXPECT_EQ(cfList<Gif>::Tail(), a);
  EXPECT_EQ(c->Older(), b);
  EXPECT_EQ(a->References(), 2u);
  // Released by its creator and its list: deleted and unlinked from the middle.
  b->Release();
  // The second release gives up the list's reference by hand. It destroys b, which has to unlink
  // itself so that c and a become neighbours.
  EXPECT_EQ(b->Release(), 0u);
  EXPECT_EQ(cfList<Gif>::Count(), 2u);
  EXPECT_EQ(c->Older(), a);
  EXPECT_EQ(cfList<Gif>::Tail(), a);
  // The newest goes: the head moves.
  c->Release();
  c->Release();
  EXPECT_EQ(cfList<Gif>::Head(), a);
  a->Release();
  a->Release();
  // Removing the last object must reset both ends, or the next insertion would link to freed
  // memory.
  EXPECT_EQ(cfList<Gif>::Head(), nullptr);
  EXPECT_EQ(cfList<Gif>::Tail(), nullptr);
  EXPECT_EQ(cfList<Gif>::Count(), 0u);
}

TEST_F(ScriptObjects, GameEndEmptiesTheListsWithoutFreeingWhatTheScriptHolds) {
  GetRootObject();
  // These globals are moved away from their starting values first; otherwise the checks after the
  // game's end would pass without any reset.
  lightsBrightness = 0.2f;
  glowBrightness = 3.0f;
  lockGlowBrightness = false;
  lockFlasherBrightness = false;
  // Objects the script let go of, and one it still holds.
  (new FlipperExt)->Release();
  (new Model)->Release();
  (new ModelPart)->Release();
  (new LightExt)->Release();
  (new MagneticField)->Release();
  (new MiniPlayfield)->Release();
  (new DispDMDExt)->Release();
  (new Texture)->Release();
  // Two references at this point. The game's end takes the list's, which leaves the one counted
  // further down.
  Gif* held = new Gif;  // the script's reference stays
  DeleteScriptObjects();
  // The counts cannot be negative, so a sum of zero means that each of these lists is empty.
  EXPECT_EQ(cfList<FlipperExt>::Count() + cfList<Model>::Count() + cfList<ModelPart>::Count() +
                cfList<LightExt>::Count() + cfList<MagneticField>::Count() + cfList<MiniPlayfield>::Count() +
                cfList<DispDMDExt>::Count() + cfList<Gif>::Count() + cfList<Texture>::Count(),
            0u);
  EXPECT_EQ(lightsBrightness, 1.0f);
  EXPECT_EQ(glowBrightness, 1.0f);
  EXPECT_TRUE(lockGlowBrightness);
  EXPECT_TRUE(lockFlasherBrightness);
  // Still usable, out of its list; freed by the script's release (ASan checks).
  EXPECT_FALSE(held->Listed());
  EXPECT_EQ(held->References(), 1u);
  UINT n = 0;
  // Calls a method on the unlisted object to show that it still answers after its list has been
  // emptied.
  EXPECT_EQ(held->GetTypeInfoCount(&n), S_OK);
  EXPECT_EQ(held->Release(), 0u);
}

// A script engine may hold the root beyond the end of a game. The old root must keep working with
// its own singletons while a new root with new ones takes over the globals.
TEST_F(ScriptObjects, ForgottenRootLivesWhileTheEngineHoldsIt) {
  IDispatch* first = GetRootObject();
  // Without this reference ForgetRootObject would destroy the root at once, since GetRootObject
  // gives its caller none.
  first->AddRef();  // the engine's reference
  Camera* firstCamera = ScriptCamera;
  ForgetRootObject();
  EXPECT_EQ(CurrentRootObject(), nullptr);
  EXPECT_EQ(ScriptCamera, firstCamera);  // its singletons still stand
  IDispatch* second = GetRootObject();
  EXPECT_NE(second, nullptr);
  // The first camera is still alive through the old root, so the new one cannot have been given
  // the same address and the comparison is meaningful.
  EXPECT_NE(ScriptCamera, firstCamera);
  Variant v;
  EXPECT_EQ(Call(first, L"xJIX_Camera_VR", DISPATCH_PROPERTYGET, {}, &v), S_OK);
  // The return value of 0 shows that the engine's reference was the last one, so ForgetRootObject
  // had already given up its own.
  EXPECT_EQ(first->Release(), 0u);  // freed with its singletons; the new ones stay
  // Destroying the old root must not clear the globals, which by now point to the singletons of
  // the second root.
  EXPECT_NE(ScriptCamera, nullptr);
}

TEST(ScriptText, WideToUtf8) {
  EXPECT_EQ(WideToUtf8(nullptr), "");
  EXPECT_EQ(WideToUtf8(L"Model_1"), "Model_1");
  // The three characters need two, three and four bytes. The last one is a pair of surrogates in
  // 16-bit wide text and must become a single four-byte sequence.
  EXPECT_EQ(WideToUtf8(L"\u00e9\u20ac\U0001F600"), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  // Half of a surrogate pair cannot be written in a string literal, so the text is built by hand.
  // The conversion rejects it as a whole: the valid letter before it is lost too.
  const wchar_t bad[] = {L'a', wchar_t(0xD800), 0};
  EXPECT_EQ(WideToUtf8(bad), "");
}

// ---- Through the script engine: the root object as the library item, every
// interface called by name from a running script.

using Site = testsupport::JixScriptSite;

// Runs the objects inside a real VBScript engine. SetUp creates the engine, names the objects for
// it and starts it; the tests then feed it statements through Run or expressions through Eval, and
// errors are counted in the site.
struct ThroughEngine : ScriptObjects {
  Site site;
  // This and engine are two interfaces of the same engine object, each holding a reference of its
  // own that TearDown releases.
  IActiveScriptParse32* parse = nullptr;
  IActiveScript* engine = nullptr;
  std::vector<IDispatch*> mine;  // objects the test made, one reference each

  // Makes the object known to scripts under the given name and takes over the creator's reference,
  // which TearDown releases. The engine learns the names later, from the loop over site.items, so
  // each call must come before that loop.
  template <class T>
  void Item(const wchar_t* name, T* object) {
    site.items[name] = object->Dispatch();
    mine.push_back(object->Dispatch());
  }
  // The order matters: the engine gets its site and is initialised first, the named items follow,
  // and only then is it started, so that script text can already resolve the names.
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_VBScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScriptParse32,
                               reinterpret_cast<void**>(&parse)),
              S_OK);
    ASSERT_EQ(parse->QueryInterface(IID_IActiveScript, reinterpret_cast<void**>(&engine)), S_OK);
    ASSERT_EQ(engine->SetScriptSite(&site), S_OK);
    ASSERT_EQ(parse->InitNew(), S_OK);
    Item(L"oVec3D", Vec3D::Make(1, 2, 3));
    Item(L"oVec3DRW", new Vec3DRW);
    Item(L"oVec4DRW", new Vec4DRW);
    Item(L"oBallInfo", new BallInfo);
    Item(L"oBallCreationInfo", new BallCreationInfo);
    Item(L"oTransformation", new Transformation);
    Item(L"oObjectInfo", new ObjectInfo);
    Item(L"oMiniPlayfield", new MiniPlayfield);
    Item(L"oMagneticField", new MagneticField);
    Item(L"oModel", new Model);
    Item(L"oModelPart", new ModelPart);
    Item(L"oModelAnimation", new ModelAnimation);
    Item(L"oFlipperExt", new FlipperExt);
    Item(L"oLightExt", new LightExt);
    Item(L"oDispDMDExt", new DispDMDExt);
    Item(L"oHudDMDExt", new HudDMDExt);
    Item(L"oDispReelExt", new DispReelExt);
    Item(L"oDispSegExt", new DispSegExt);
    Item(L"oTexture", new Texture);
    Item(L"oGif", new Gif);
    // Global members make the root's names usable without a prefix, such as xJIX or
    // xJIX_Camera_VR. The objects added below are only visible, so scripts have to write their
    // names out.
    ASSERT_EQ(engine->AddNamedItem(L"JIXVBS_FUNCTIONS_LIBRARY",
                                   SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE | SCRIPTITEM_GLOBALMEMBERS),
              S_OK);
    for (const auto& [name, object] : site.items) ASSERT_EQ(engine->AddNamedItem(name.c_str(), SCRIPTITEM_ISVISIBLE), S_OK);
    // Declares one script-wide variable for the short texts run later. Whatever object it holds
    // last stays referenced until the engine is closed.
    ASSERT_EQ(Run(L"Dim v\n"), S_OK);
    // Text parsed before this point is queued. From here on it runs as soon as it is parsed, so
    // Run can return the outcome of the statements.
    ASSERT_EQ(engine->SetScriptState(SCRIPTSTATE_CONNECTED), S_OK);
  }
  void TearDown() override {
    // Both pointers are tested because a fatal failure in SetUp still leads here. Closing comes
    // first, as it makes the engine drop the objects its variables and named items hold.
    if (engine) {
      engine->Close();
      engine->Release();
    }
    if (parse) parse->Release();
    // Gives back the creator's references. Objects that are also in a list survive this and go
    // with the list in the base TearDown.
    for (IDispatch* d : mine) d->Release();
    ScriptObjects::TearDown();  // the game ends after the engine let go
  }
  // Treats the text as statements. A failure while parsing or running comes back as the HRESULT
  // and is left to the caller to judge.
  HRESULT Run(const std::wstring& text) {
    return parse->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
  }
  // The expression flag makes the engine return the value of the text; without it, an equals sign
  // would be read as an assignment.
  Variant Eval(const std::wstring& expr) {
    Variant r;
    EXPECT_EQ(parse->ParseScriptText(expr.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION, &r,
                                     nullptr),
              S_OK);
    return r;
  }
};

// Per interface: a call that its declaration accepts, and one it refuses
// (a required argument missing or one too many), as the API's reference states.
const struct {
  // Used only to label a failure; the object called is the one named in the script text.
  const char* iface;
  const wchar_t* good;
  const wchar_t* bad;
} kEveryInterface[] = {
    {"IJIXVBS", L"v = xJIX_Camera_Cabinet", L"v = xJIX_BallCloseTo(1)"},
    {"IxJIX", L"v = xJIX.easeInSine", L"xJIX.SetTopTexture \"a\""},
    {"IBallManager", L"xJIX.BallManager.SetBallOpacity 1, 0.5", L"xJIX.BallManager.SetBallOpacity 1"},
    {"ICamera", L"xJIX.Camera.DesktopSet 1, 2, 3, 4, 5, 6, 7", L"xJIX.Camera.DesktopSet 1, 2, 3, 4, 5, 6"},
    {"ILights", L"xJIX.Lights.brightness = 2", L"xJIX.Lights.SetMainLightPosition 1, 2"},
    {"ITrails", L"xJIX.Trails.Color 1, 2, 3", L"xJIX.Trails.Color 1, 2"},
    {"IPhysics", L"xJIX.Physics.SetMaterial \"Flipper1\", 0.5", L"xJIX.Physics.SetMaterial \"Flipper1\""},
    {"IVec3D", L"v = oVec3D.Z", L"oVec3D.Set 1, 2"},
    {"IVec3DRW", L"oVec3DRW.Set 1, 2", L"oVec3DRW.Set 1"},
    {"IVec4DRW", L"oVec4DRW.Set 1, 2", L"oVec4DRW.Set 1, 2, 3, 4, 5"},
    {"IBallInfo", L"oBallInfo.UpdateBall 1, 2, 3", L"oBallInfo.UpdateBall 1, 2"},
    {"IBallCreationInfo", L"oBallCreationInfo.Opacity = 0.5", L"v = oBallCreationInfo.Opacity(1)"},
    {"ITransformation", L"oTransformation.AddRule 1, 2", L"oTransformation.AddRule 1"},
    {"IObjectInfo", L"v = oObjectInfo.Material", L"oObjectInfo.Material = 3"},
    {"IMiniPlayfield", L"oMiniPlayfield.MoveTo 1, 2, 3, 4, 5, 6, 7, 8", L"oMiniPlayfield.MoveTo 1, 2, 3"},
    {"IMagneticField", L"oMagneticField.Strength = 3", L"oMagneticField.SingleBall 1, 2"},
    {"IModel", L"oModel.Frame 1, 2", L"oModel.Frame 1"},
    {"IModelPart", L"Set v = oModelPart.Kd", L"oModelPart.Frame 1, 2"},
    {"IModelAnimation", L"oModelAnimation.FinalPose 1, 2, 3", L"oModelAnimation.FinalPose 1, 2"},
    {"IFlipperExt", L"oFlipperExt.SetMaterial 0.3", L"oFlipperExt.SetMaterial"},
    {"IDispDMDExt", L"oDispDMDExt.Visible = True", L"oDispDMDExt.SetMatrixColor 1, 2"},
    {"IHudDMDExt", L"oHudDMDExt.SetMatrixColor 1, 2, 3", L"oHudDMDExt.Visible = True"},
    {"ILightExt", L"oLightExt.SetPosition 1, 2, 3", L"oLightExt.SetPosition 1, 2"},
    {"IDispReelExt", L"oDispReelExt.Visible = False", L"oDispReelExt.SetMatrixColor 1, 2, 3"},
    {"IDispSegExt", L"oDispSegExt.Visible = False", L"oDispSegExt.Visible 1, 2"},
    {"ITexture", L"oTexture.SetColor 1, 2, 3", L"oTexture.SetColor 1, 2"},
    {"IGif", L"oGif.SetTransparentColor", L"oGif.ReplaceTexture"},
};

// The accepted call must leave the error count alone and the refused one must raise it by exactly
// one, so an error has to reach both the caller and the site. The exact error code is left open.
TEST_F(ThroughEngine, EveryInterfaceIsCalledByNameFromAScript) {
  for (const auto& c : kEveryInterface) {
    SCOPED_TRACE(c.iface);
    const int before = site.errors;
    EXPECT_EQ(Run(c.good), S_OK);
    EXPECT_EQ(site.errors, before);
    EXPECT_NE(Run(c.bad), S_OK);
    EXPECT_EQ(site.errors, before + 1);
  }
  // Ties the table to the library's 27 interfaces, so one added without a row here is noticed once
  // the number is updated.
  EXPECT_EQ(std::size(kEveryInterface), 27u);
}

TEST_F(ThroughEngine, ScriptSeesValuesAndDefaults) {
  // 13 for easeInSine plus 2 for the VR camera. The second name is found without a prefix, as a
  // global member of the root.
  EXPECT_EQ(Eval(L"xJIX.easeInSine + xJIX_Camera_VR").lVal + 0, 15);
  // The first line leaves out w, which becomes 1, so the third line stores 1 + 1 = 2 in Z and
  // replaces the 0 that the second line had put there by default.
  ASSERT_EQ(Run(L"oVec4DRW.Set 0.5, 2\noVec3DRW.Set 4, 5\noVec3DRW.Z = oVec4DRW.w + 1"), S_OK);
  Variant w = Eval(L"oVec4DRW.a");
  Variant w8;
  // Converted to double so that the comparison does not depend on which numeric type the engine
  // hands back.
  ASSERT_EQ(VariantChangeType(&w8, &w, 0, VT_R8), S_OK);
  EXPECT_EQ(w8.dblVal, 1.0);  // w defaults to 1; a is its second name
  // Nothing checks this downcast at run time; it is right because SetUp stored a Vec3DRW under
  // this name. It reads the fields directly, without going through dispatch.
  auto* v = static_cast<Vec3DRW*>(static_cast<IVec3DRW*>(site.items[L"oVec3DRW"]));
  EXPECT_EQ(v->x, 4.0f);
  EXPECT_EQ(v->z, 2.0f);
  // Objects handed to the script are the singletons, and the same each time.
  ASSERT_EQ(Run(L"Set v = xJIX.Lights"), S_OK);
  // Is compares object identity, so two separate reads of the property must yield the same object.
  EXPECT_EQ(Eval(L"v Is xJIX.Lights").boolVal, VARIANT_TRUE);
}

}  // namespace
