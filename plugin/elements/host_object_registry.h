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

// Wraps an announced item whose type GUID is one of the 33 wrapped types.
void RegisterHostItem(const wchar_t* name, ITypeInfo** typeInfo);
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
// Extension objects: made by the script side for each wrapper with an
// extension (null when it has none for that type); borrowed references.
using ExtObjectFactory = IDispatch* (*)(const std::wstring& name, int hostType);
extern ExtObjectFactory CreateExtObject;
void CreateExtItems();
IDispatch* FindExtItem(const wchar_t* name);
void ListExtItemNames(std::string& out, int hostType);
struct SurfacePoint {
  float x, y, z;
};
bool GetSurfaceCorners(SurfacePoint* a, SurfacePoint* b, const std::string& name);
// Per-body physics material overrides {softness, elasticity, static friction,
// kinetic friction}, by the body's material class. With `create` a missing
// override is made from the class default; without, a class whose override
// was used hands its default out once; else null. Null for a body of no class.
const float* GetBodyMaterial(const NewtonBody* body, bool create);
const float* GetDefaultBodyMaterial(const NewtonBody* body);
// -1 keeps a field; all four -1 put the class default back. A body of no
// class is reported to the script's debug text.
void SetBodyMaterial(float elasticity, float softness, const NewtonBody* body, float staticFriction,
                     float kineticFriction);
int BodyMaterialOverrideCount();
void ClearHostObjects();
// The script name of the table item.
const std::wstring& TableScriptName();
int HostObjectCount();
int HostTextureCount();
