// Helpers of xJIX's own members that drive other parts of JIX (the physics,
// the renderer's switches, the host's elements, plug-ins and the script's
// Subs).
#pragma once
#include <string>
#include <vector>

#include "Newton.h"
#include "win/oleauto.h"

// The balls EnumBalls hands to its callback, fastest first: `max` is clamped
// to 0..500, 0 means every ball.
std::vector<const NewtonBody*> BallsForEnumBalls(int max);

// The host's engine went: xJIX lets go of the table item it cached (the
// host's elements go with their engine).
void ForgetHostTable();

// The plug-ins' JIX_GetCOM by file name (the loader fills it as JIX loads);
// null leaves xJIX.Get answering Nothing.
extern void* (*ScriptPluginCOM)(const char* fileName);

