// Renderer start-up, once the preview holds a current GL context with the
// rendering library started on it: builds the "JIX" shader programs, logs
// the uniform-block limits and the build time, and sets the texture limits.
#pragma once

#include <functional>
#include <string>

namespace meshwright {

// Counter frequency and value, as the performance counter gives them.
struct Clock {
  std::function<bool(long long*)> frequency;
  std::function<long long()> counter;
  static Clock System();
};

// False, with `error`, when the clock has no frequency or the shader group
// is missing. `fillShaderList` runs last (the form lists the programs).
bool InitRenderer(const Clock& clock, const std::function<void()>& fillShaderList,
                  std::string* error);

// Makes this program's embedded shaders the library's resources.
void UseEmbeddedShaders();

}  // namespace meshwright
