// The lights set-up Sub: the live light, post-processing and ball look
// values as table-script text that sets the same values through xJIX.
#pragma once
#include <string>

struct Settings;
struct RealitySettings;

namespace script {
// "Sub SetLightsParamsInJIX()" ... "End Sub" and a blank line.
std::string BuildLightsScript(const Settings& s, const RealitySettings& r);
// The same from the live records.
std::string BuildLightsScript();
}  // namespace script
