// The host objects JIX knows by name: the wrapped table elements, the host's
// texture objects, the extension items made for wrapped elements and the
// table script's pre-hit handlers. Filled while the script engine announces
// the table's items; emptied when the host makes a new rendering context or
// the game ends. Host thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "elements/host_element_wrappers.h"
#include "win/activscp.h"

// Wraps an announced item whose type GUID is one of the 33 wrapped types,
// found through the host's script site: the new wrapper, or null (another
// type, not found, or wrapped already).
RE::CFpScriptObject* AddHostItem(const wchar_t* name, ITypeInfo* typeInfo, IActiveScriptSite* site);
// The wrapper of an item (any letter case; the table is "<TABLE>"), or null.
RE::CFpScriptObject* FindHostObject(const wchar_t* name);
// Visits every wrapper: host object handle, host type and lower-case key.
void ForEachHostObject(const std::function<void(hostview::Handle, int, const std::wstring&)>& visit);
NewtonBody* FindObjectBody(const wchar_t* name);
// The texture object whose GL id field is at `idField` (a host-memory handle).
void RegisterHostTexture(hostview::Handle idField);
// The texture object's handle, or 0 (reported to the script's debug text).
hostview::Handle FindTexture(const wchar_t* name);
void SetObjectTexture(const wchar_t* object, const wchar_t* texture, int slot);
void BindPreHitHandlers();
void DispatchPreHit(NewtonBody* body);
// A flipper's extension records a hit before the table's handler runs; filled
// by the physics.
extern void (*FlipperPreHitLink)(NewtonBody* body);
// Extension objects: made by the script side for each wrapper with an
// extension (null when it has none for that type); borrowed references.
using ExtObjectFactory = IDispatch* (*)(const std::wstring& name, int hostType);
extern ExtObjectFactory CreateExtObject;
void CreateExtItems(IActiveScript* engine);
IDispatch* FindExtItem(const wchar_t* name);
void ListExtItemNames(std::string& out, int hostType);
struct SurfacePoint {
  float x, y, z;
};
bool GetSurfaceCorners(SurfacePoint* a, SurfacePoint* b, const std::string& name);
void ClearHostObjects();
// Tables above the registry that hold host objects (the physics' body
// materials, the renderer's light list) are emptied with it: each registers
// its emptying once, when the library loads.
void OnClearHostObjects(void (*clear)());
// The script name of the table item.
const std::wstring& TableScriptName();
int HostObjectCount();
int HostTextureCount();
