#include "init_renderer.h"

#include <GL/glew.h>

#include "rejix/engine.h"
#include "rejix/shaders.h"
#include "rejix/tools.h"
#include "windows.h"

JIX_EMBEDDED_RESOURCES(VordexShaders, "GLSL")

namespace meshwright {

namespace RE = ReJIX::RE;
namespace dbg = ReJIX::Tools::dbg;

Clock Clock::System() {
  Clock c;
  c.frequency = [](long long* f) {
    LARGE_INTEGER v{};
    if (!QueryPerformanceFrequency(&v) || v.QuadPart <= 0) return false;
    *f = v.QuadPart;
    return true;
  };
  c.counter = [] {
    LARGE_INTEGER v{};
    QueryPerformanceCounter(&v);
    return static_cast<long long>(v.QuadPart);
  };
  return c;
}

void UseEmbeddedShaders() {
  static int anchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&anchor), &module);
  ReJIX::Tools::SetModuleWithResources(module);
}

namespace {

int GlLimit(GLenum name) {
  GLint v = 0;
  glGetIntegerv(name, &v);
  return v;
}

bool LoadShaderPrograms(std::string* error) {
  dbg::log("Info:");
  dbg::log("GL_MAX_UNIFORM_BUFFER_BINDINGS: %d", GlLimit(GL_MAX_UNIFORM_BUFFER_BINDINGS));
  dbg::log("GL_MAX_UNIFORM_BLOCK_SIZE: %d", GlLimit(GL_MAX_UNIFORM_BLOCK_SIZE));
  dbg::log("GL_MAX_VERTEX_UNIFORM_BLOCKS: %d", GlLimit(GL_MAX_VERTEX_UNIFORM_BLOCKS));
  dbg::log("GL_MAX_FRAGMENT_UNIFORM_BLOCKS: %d", GlLimit(GL_MAX_FRAGMENT_UNIFORM_BLOCKS));
  dbg::log("GL_MAX_GEOMETRY_UNIFORM_BLOCKS: %d", GlLimit(GL_MAX_GEOMETRY_UNIFORM_BLOCKS));
  dbg::log("GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT: %d", GlLimit(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT));
  if (RE::ShaderManager::AddShadersFromResources("JIX") < 0) {
    *error = "The shader programs \"JIX\" are missing.";
    return false;
  }
  return true;
}

}  // namespace

bool InitRenderer(const Clock& clock, const std::function<void()>& fillShaderList,
                  std::string* error) {
  long long frequency = 0;
  if (!clock.frequency(&frequency)) {
    *error = "QueryPerformanceFrequency() failed";
    return false;
  }
  const double msPerTick = 1000.0 / double(frequency);
  const long long start = clock.counter();
  dbg::log("Init Renderer");
  if (!RE::IsInitialized()) {
    *error = "The preview has no OpenGL context.";
    dbg::log("%s", error->c_str());
    return false;
  }
  if (!LoadShaderPrograms(error)) return false;
  dbg::log("ComplileShaderPrograms: %.3f", double(clock.counter() - start) * msPerTick);
  RE::Config::GetOptimize().maxTextureWidth = 4096;
  RE::Config::GetOptimize().maxTextureHeight = 4096;
  if (fillShaderList) fillShaderList();
  return true;
}

}  // namespace meshwright
