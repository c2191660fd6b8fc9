// Engine start and release, frame helpers, camera matrices and settings.
#pragma once

#include <cstdint>
#include <functional>

#include <glm/glm.hpp>

#include "rejix/api.h"

namespace ReJIX {
namespace RE {

// Starts the library on the GL context current on this thread: loads the GL
// entry points, checks the context can draw with uniform blocks and
// instancing (GL 3.1), and sets up the common block and bone block 0.
// False (logged) without a current context or on too old a GL. Calling it
// again is harmless.
VORDEX_API bool Init();
VORDEX_API bool IsInitialized();
// Frees every model, texture and program (the release hooks, then the
// shader manager). The next Init starts again.
VORDEX_API void ReleaseAll();
// Other parts of the library register what ReleaseAll and Optimize run
// (each function once; order of registration).
VORDEX_API void AddReleaseHook(void (*fn)());
VORDEX_API void AddOptimizeHook(void (*fn)());

// Start of a frame: forgets cached GL bindings (the caller may have changed
// them) and counts the frame.
VORDEX_API void BeginDraw();
// Presents the frame on the current context's window and updates the frame
// rate.
VORDEX_API void SwapBuffers();
// Frames per second over the last second of SwapBuffers calls.
VORDEX_API float GetFPS();
// Rebuilds draw data after changes (runs the optimize hooks).
VORDEX_API void Optimize();
// Logs the library state (programs, blocks, limits).
VORDEX_API void DbgPrint();

// Largest textures made from encoded images (Texture2D::LoadTexture and
// LoadFromMemory: ball packs, model packages, imported materials). A larger
// image is shrunk to fit, keeping its aspect; 0 or less leaves that side to
// GL's own limit. Set by the caller, e.g. from GL_MAX_TEXTURE_SIZE.
// maxMaterialTextureBytes bounds the textures made from materials' images
// (model packages, imports), all together, at four bytes a pixel and a third
// more for the mipmaps: an image that would take them past it is left out
// (its slot stays empty; TakeTexturesLeftOut counts it). 0: no bound.
struct OptimizeSettings {
  int maxTextureWidth = 4096;
  int maxTextureHeight = 4096;
  uint64_t maxMaterialTextureBytes = 0;
};
namespace Config {
VORDEX_API OptimizeSettings& GetOptimize();
}

// Long work on outside input (a package's members read record by record
// and every megabyte unpacked, its textures uploaded) asks `stop` between
// items; once it answers true the work ends early and what it was loading
// is refused ("stopped"), taken back whole. Empty: never stops. The
// program's end (JIX) and a user's cancel (Meshwright) both come this way.
VORDEX_API void SetStopCheck(std::function<bool()> stop);

// Perspective for a viewer in front of a window into the scene. The window
// is a rectangle centred on the origin of the plane z = 0 whose half extents
// are viewport / reference.y (a window of the reference size has half height
// 1). The eye sits at (eye.x * parallax, eye.y * parallax, eye.z), eye.z > 0
// in front of it, and sees the scene through the window: an off-axis
// frustum from zNear to zFar. Identity for degenerate arguments (eye.z,
// zNear or sizes not above 0, zFar not above zNear).
VORDEX_API glm::mat4 BuildProjectionMatrix(float parallax, const glm::vec2& reference,
                                           const glm::vec2& viewport, const glm::vec3& eye, float zNear,
                                           float zFar);
// Camera at position looking along forward with up; the eye's offset in
// the window plane (eye.x, eye.y times parallax) moves the camera sideways
// in its own frame, matching BuildProjectionMatrix. Identity when forward is
// zero or parallel to up.
VORDEX_API glm::mat4 BuildViewMatrix(float parallax, const glm::vec3& forward, const glm::vec3& up,
                                     const glm::vec3& position, const glm::vec3& eye);

// Cached bindings shared by the drawing code: each call skips the GL call
// when nothing changes and counts the changes it makes.
VORDEX_API void BindVertexArray(unsigned vao);
VORDEX_API void BindTexture(int unit, unsigned target, unsigned texture);
// Forgets the cached bindings (the next binds go to GL).
VORDEX_API void ForgetBindings();
// Changes made by BindVertexArray / BindTexture / ShaderManager::UseProgram
// since the last BeginDraw.
struct FrameCounters {
  int vertexArrays = 0;
  int programs = 0;
  int textures = 0;
  int frames = 0;
};
VORDEX_API FrameCounters GetFrameCounters();

}  // namespace RE
}  // namespace ReJIX
