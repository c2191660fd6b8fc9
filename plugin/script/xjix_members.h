// xJIX's own members that drive other parts of JIX (the physics, the
// renderer's switches, the host's elements, plug-ins and the script's Subs),
// and the extension objects xJIX.CreateAllExt makes for table elements.
#pragma once
#include <string>
#include <vector>

#include "Newton.h"
#include "win/oleauto.h"

// The balls EnumBalls hands to its callback, fastest first: `max` is clamped
// to 0..500, 0 means every ball.
std::vector<const NewtonBody*> BallsForEnumBalls(int max);

// The extension object of a table element for xJIX.CreateAllExt, by the
// element's name and host type; null for a type without one. A borrowed
// pointer: the object's list keeps it alive until the game's script objects go.
IDispatch* MakeExtItemObject(const std::wstring& name, int hostType);

// The host's engine went: xJIX lets go of the table item it cached (the
// host's elements go with their engine).
void ForgetHostTable();

// The plug-ins' JIX_GetCOM by file name (the loader fills it as JIX loads);
// null leaves xJIX.Get answering Nothing.
extern void* (*ScriptPluginCOM)(const char* fileName);

// A non-ball body's record as FindObject reads it. The pool's records never
// move, so an ObjectInfo keeps its record and checks on every read that the
// record still stands for the body it was made for.
struct NewtonObjectInfo;
struct ObjectReading {
  float position[3] = {0, 0, 0};  // physics world
  float angles[3] = {0, 0, 0};    // degrees
  float velocity[3] = {0, 0, 0};
  int material = -1;
};
// The closest non-ball body to the physics point (x, y, z), of material
// group `group` (a negative group matches any); null record when none.
NewtonObjectInfo* FindObjectRecord(int group, float x, float y, float z, const NewtonBody** body);
// Exist: whether `record` still stands for `body`. When it does and the
// record was refreshed since `stamp` (or is refreshed now), `out` and `stamp`
// take the new values and `updated` is set.
bool ReadObjectRecord(NewtonObjectInfo* record, const NewtonBody* body, int& stamp, ObjectReading& out,
                      bool& updated);
