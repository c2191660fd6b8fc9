// The drawing family of JIX's exported interface: a tracker's own frame
// (its swap, framebuffer and viewport), the size it draws at, and host
// textures a plug-in reads or replaces. Host rendering thread only.
#include <GL/gl.h>
#include <GL/glext.h>

#include "JIX.h"
#include "elements/host_memory.h"
#include "elements/host_object_registry.h"
#include "core/debug_log.h"
#include "core/interceptions.h"
#include "core/export_guard.h"
#include "loader/plugin_frame.h"
#include "loader/plugin_menus.h"
#include "loader/plugins.h"
#include "render/router/routed_gl.h"
#include "tracking/stereo_output.h"
#include "settings/host_player_settings.h"
#include "core/gl_calls.h"  // last: the gl* names below are its pointers

namespace {

unsigned g_pluginFramebuffer = 0;

// A plug-in's own view is drawn at this size whatever the window is.
constexpr int kPluginViewSize = 1080;
// GL names count up from 1; a larger "host texture" is a caller's mistake,
// and the replacement table grows to the name it is given.
constexpr int kMaxTextureName = 1 << 20;
// The host texture object's GL name, from the object's start.
constexpr std::size_t kTextureIdOffset = 560;

}  // namespace

namespace plugins {

BOOL RealSwap(HDC dc) { return Real_SwapBuffers ? Real_SwapBuffers(dc) : FALSE; }

unsigned PluginFramebuffer() { return g_pluginFramebuffer; }

void ResetPluginFrame() {
  stereo::SetSavedViewport(-1, -1, -1, -1);
  g_pluginFramebuffer = 0;
}

}  // namespace plugins

extern "C" {

BOOL JIX_SwapBuffers(HDC dc) {
  return plugins::ExportGuard("JIX_SwapBuffers", BOOL(FALSE), [&] { return plugins::PresentFrame(dc); });
}

unsigned int JIX_BindFramebuffer(unsigned int framebuffer) {
  return plugins::ExportGuard("JIX_BindFramebuffer", framebuffer, [&] {
    g_pluginFramebuffer = framebuffer;
    // Bound at once too, so that what the plug-in draws next lands there.
    if (glBindFramebuffer && wglGetCurrentContext()) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    return framebuffer;
  });
}

void JIX_Viewport(int x, int y, int w, int h) {
  // The stereo output's viewport operation, on the viewport it shares.
  plugins::ExportGuard("JIX_Viewport", [&] { JIX::s3d_SetViewport(x, y, w, h); });
}

int JIX_GetWidth(void) {
  return plugins::ExportGuard("JIX_GetWidth", 0,
                              [] { return plugins::IsPluginViewActive() ? kPluginViewSize : int(HostScreenWidth); });
}

int JIX_GetHeight(void) {
  return plugins::ExportGuard("JIX_GetHeight", 0,
                              [] { return plugins::IsPluginViewActive() ? kPluginViewSize : int(HostScreenHeight); });
}

unsigned int JIX_GetTextureId(const wchar_t* name) {
  return plugins::ExportGuard("JIX_GetTextureId", 0u, [&]() -> unsigned {
    if (!name) return 0;
    const hostview::Handle texture = FindTexture(name);
    return texture ? hostview::Get<uint32_t>(texture, kTextureIdOffset) : 0;
  });
}

int JIX_ReplaceTexture(int hostTexture, int glTexture) {
  return plugins::ExportGuard("JIX_ReplaceTexture", 0, [&] {
    if (hostTexture <= 0 || hostTexture > kMaxTextureName || glTexture < 0) {
      WriteDebugLog("JIX_ReplaceTexture: no such texture name; nothing replaced\n");
      return 0;
    }
    const std::vector<GLuint>& table = RE::TextureReplacementTable;
    const GLuint before = std::size_t(hostTexture) < table.size() ? table[std::size_t(hostTexture)] : 0;
    RE::SetTextureReplacement(GLuint(hostTexture), GLuint(glTexture));
    return int(before);
  });
}

}  // extern "C"
