// Engine start and release, frame bookkeeping and the binding cache.
#include <GL/glew.h>

#include <array>
#include <chrono>
#include <deque>
#include <vector>

#include "rejix/engine.h"
#include "rejix/texture.h"
#include "rejix/shaders.h"
#include "rejix/tools.h"
#include "shader_internal.h"
#include "texture_internal.h"

namespace ReJIX::RE {

namespace {

// Keeps the single engine state: the running flag, hooks, frame counters, swap times and a cache
// of GL bindings. Init checks the context and its limits before it sets the flag; ReleaseAll runs
// the hooks and clears it, after which Init may be called again. BindVertexArray and BindTexture
// skip calls that the cache shows to be redundant. That holds only while bindings go through them,
// so code that binds directly must call ForgetBindings or put the old binding back. BeginDraw also
// forgets the cache at the start of a frame.
constexpr int kTextureUnits = 16;

struct Engine {
  bool initialized = false;
  std::vector<void (*)()> releaseHooks, optimizeHooks;
  FrameCounters counters;
  // ~0u means unknown. Zero would not do, as it is a real binding: no vertex array.
  unsigned vao = ~0u;
  std::array<unsigned, kTextureUnits> textures{};
  std::array<unsigned, kTextureUnits> targets{};
  int activeUnit = -1;
  std::deque<std::chrono::steady_clock::time_point> swaps;
  OptimizeSettings optimize;
};

Engine& E() {
  // Built on first use, so static initializers in other files can add hooks whatever order they
  // run in.
  static Engine e;
  return e;
}

// Null and repeated hooks are dropped, and the order of adding is the order of running.
void AddOnce(std::vector<void (*)()>& list, void (*fn)()) {
  if (!fn) return;
  for (auto f : list)
    if (f == fn) return;
  list.push_back(fn);
}

}  // namespace

void ShaderManagerCountSwitch() { ++E().counters.programs; }

namespace detail {

bool EnsureGlEntryPoints() {
  // These pointers stand for the whole set: once they are filled, GLEW need not run again.
  if (glGenerateMipmap && glTexImage3D && glCreateShader && glGenVertexArrays) return true;
  if (!glGetString(GL_VERSION)) return false;  // no current context
  // Without this GLEW may leave entry points null in a core context, where the old extension query
  // fails.
  glewExperimental = GL_TRUE;
  const GLenum rc = glewInit();
  // Debian's GLEW also asks for a GLX display, which an EGL context lacks
  // (4): the GL entry points are loaded all the same.
  if (rc != GLEW_OK && rc != GLEW_ERROR_NO_GLX_DISPLAY) return false;
  // glewInit can leave GL errors behind; they are cleared so that later error checks do not report
  // them.
  while (glGetError() != GL_NO_ERROR) {
  }
  return glGenerateMipmap && glTexImage3D && glCreateShader && glGenVertexArrays;
}

}  // namespace detail

bool Init() {
  Engine& e = E();
  if (!HaveCurrentContext()) {
    Tools::dbg::log("RE::Init: no current GL context");
    return false;
  }
  if (!detail::EnsureGlEntryPoints()) {
    Tools::dbg::log("RE::Init: GL entry points could not be loaded");
    return false;
  }
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Version 3.0 gives 30 and is refused, 3.1 gives 31 and passes, 4.5 gives 45.
  if (major * 10 + minor < 31 || !glDrawElementsInstancedBaseVertex || !glBindBufferBase) {
    Tools::dbg::log("RE::Init: GL %d.%d lacks uniform blocks or instancing", major, minor);
    return false;
  }
  GLint maxBlock = 0;
  glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &maxBlock);
  const size_t need = ShaderManager::GetUBO_Common()->GetSize();
  if (static_cast<size_t>(maxBlock) < need) {
    Tools::dbg::log("RE::Init: uniform blocks of %d bytes, the common block needs %zu", maxBlock,
                    need);
    return false;
  }
  if (!e.initialized) {
    Tools::dbg::log("RE::Init: GL %s, %s; uniform block limit %d, common block %zu bytes",
                    reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                    reinterpret_cast<const char*>(glGetString(GL_RENDERER)), maxBlock, need);
  }
  // Set only after every check has passed. The steps from here on also run on a repeated Init, so
  // nothing cached from an earlier context survives.
  e.initialized = true;
  ForgetBindings();
  ShaderManager::ForgetState();
  ShaderManager::GetUBO_Common()->Update();
  ShaderManager::GetUBO_Bones(0)->Update();
  return true;
}

bool IsInitialized() { return E().initialized; }

void AddReleaseHook(void (*fn)()) { AddOnce(E().releaseHooks, fn); }
void AddOptimizeHook(void (*fn)()) { AddOnce(E().optimizeHooks, fn); }

void ReleaseAll() {
  Engine& e = E();
  // Hooks run before the shaders go and while the engine still counts as initialized.
  for (auto fn : e.releaseHooks) fn();
  ShaderManager::ReleaseAll();
  if (HaveCurrentContext() && e.initialized && glBindVertexArray) glBindVertexArray(0);
  ForgetBindings();
  e.initialized = false;
}

void BeginDraw() {
  Engine& e = E();
  // The frame number is carried over the reset; the other counters start again from zero.
  const int frames = e.counters.frames + 1;
  e.counters = FrameCounters{};
  e.counters.frames = frames;
  ForgetBindings();
  ShaderManager::ForgetState();
}

void SwapBuffers() {
  Engine& e = E();
  // The leading :: picks the system call; a plain SwapBuffers would name this function. With no
  // current device context only the time is recorded.
  if (HDC dc = wglGetCurrentDC()) ::SwapBuffers(dc);
  const auto now = std::chrono::steady_clock::now();
  e.swaps.push_back(now);
  while (!e.swaps.empty() && now - e.swaps.front() > std::chrono::seconds(1)) e.swaps.pop_front();
}

float GetFPS() {
  const auto& swaps = E().swaps;
  if (swaps.size() < 2) return 0.0f;
  const double span = std::chrono::duration<double>(swaps.back() - swaps.front()).count();
  // Swaps enclose one interval fewer than their number: 61 swaps spread over one second give 60.
  return span > 0 ? static_cast<float>((swaps.size() - 1) / span) : 0.0f;
}

void Optimize() {
  for (auto fn : E().optimizeHooks) fn();
}

void DbgPrint() {
  Tools::dbg::log("RE: %s, %d programs, %d bone blocks", E().initialized ? "running" : "stopped",
                  ShaderManager::GetNumPrograms(), ShaderManager::GetNumBoneBlocks());
  for (int i = 0; const char* name = ShaderManager::FindProgramName(i); ++i)
    Tools::dbg::log("  program %d: %s (GL %u)", i, name, ShaderManager::GetProgramId(i));
}

namespace Config {
OptimizeSettings& GetOptimize() { return E().optimize; }
}  // namespace Config

void BindVertexArray(unsigned vao) {
  Engine& e = E();
  if (e.vao == vao) return;
  glBindVertexArray(vao);
  e.vao = vao;
  // Counts real GL calls; requests answered by the cache return earlier.
  ++e.counters.vertexArrays;
}

void BindTexture(int unit, unsigned target, unsigned texture) {
  Engine& e = E();
  // The cache has one slot per unit, so units outside 0 to 15 are ignored.
  if (unit < 0 || unit >= kTextureUnits) return;
  const auto u = static_cast<size_t>(unit);
  if (e.textures[u] == texture && e.targets[u] == target) return;
  if (e.activeUnit != unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    e.activeUnit = unit;
  }
  // Another target may still hold the unit's old texture; it does no harm,
  // samplers read their own target.
  glBindTexture(target, texture);
  e.textures[u] = texture;
  e.targets[u] = target;
  ++e.counters.textures;
}

void ForgetBindings() {
  Engine& e = E();
  e.vao = ~0u;
  e.textures.fill(~0u);
  // Zero is no valid texture target, so the next bind on each unit is sure to reach GL.
  e.targets.fill(0);
  e.activeUnit = -1;
}

FrameCounters GetFrameCounters() { return E().counters; }

}  // namespace ReJIX::RE
