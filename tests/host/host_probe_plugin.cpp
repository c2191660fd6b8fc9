// A library the tests load into pinball-host with --load to do what a
// library in the host's process does to the host's dialogs and display
// memory, so that the tests can see the host take the results:
//   HOST_PROBE_COLOUR=0xBBGGRR  ChooseColorA answers TRUE with that colour;
//   HOST_PROBE_MEND=1           WM_GETTEXT on the colour control (id 368)
//                               answers the last colour chosen or set;
//   HOST_PROBE_FILE=PATH        GetOpenFileNameA answers with PATH;
//   HOST_PROBE_DMD=colour       after the 2nd swap, green goes into the
//                               display's colour floats;
//   HOST_PROBE_DMD=program      after the 2nd swap, a program of its own goes
//                               into the display's program word; after the
//                               4th it reports that program's uniforms;
//   HOST_PROBE_CLOCK=1          after each swap, reports the performance
//                               counter and CLOCK_MONOTONIC, in nanoseconds.
// It finds the display's memory from the colour pointer the host hands to
// glColor4fv while a program is bound. Reports go to stderr as "probe: ...".
#include <GL/gl.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "detours.h"
#include "win/hostmem.h"
#include "windows.h"

extern "C" void glUseProgramObjectARB(unsigned int program);

namespace {

constexpr std::size_t kColourOffset = 824;  // where the pointer points
constexpr std::size_t kProgramOffset = 872;

COLORREF g_answer = 0;
bool g_answer_colour = false;
bool g_mend = false;
std::string g_file;
std::string g_dmd;
bool g_clock = false;

HWND g_control = nullptr;
COLORREF g_colour = 0;
unsigned g_bound = 0;
hostmem::Handle g_display_colour = 0;  // handle of H(824) of the display
int g_swaps = 0;
unsigned g_program = 0;

#define REAL(name) decltype(&name) Real_##name = name
REAL(GetDlgItem);
REAL(SendMessageA);
REAL(ChooseColorA);
REAL(GetOpenFileNameA);
REAL(glUseProgramObjectARB);
REAL(glColor4fv);
REAL(SwapBuffers);

HWND WINAPI Routed_GetDlgItem(HWND dlg, int id) {
  HWND item = Real_GetDlgItem(dlg, id);
  if (id == 368) g_control = item;
  return item;
}
BOOL WINAPI Routed_ChooseColorA(LPCHOOSECOLORA cc) {
  if (!g_answer_colour) return Real_ChooseColorA(cc);
  cc->rgbResult = g_answer;
  g_colour = g_answer;
  return TRUE;
}
LRESULT WINAPI Routed_SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const LRESULT r = Real_SendMessageA(hwnd, msg, wp, lp);
  if (g_mend && hwnd && hwnd == g_control) {
    if (msg == 0x467) g_colour = COLORREF(lp);
    if (msg == WM_GETTEXT) return LRESULT(g_colour);
  }
  return r;
}
BOOL WINAPI Routed_GetOpenFileNameA(LPOPENFILENAMEA ofn) {
  if (g_file.empty() || !ofn->lpstrFile || ofn->nMaxFile <= g_file.size()) return Real_GetOpenFileNameA(ofn);
  std::memcpy(ofn->lpstrFile, g_file.c_str(), g_file.size() + 1);
  return TRUE;
}

void Routed_glUseProgramObjectARB(unsigned int program) {
  g_bound = program;
  Real_glUseProgramObjectARB(program);
}
void Routed_glColor4fv(const GLfloat* c) {
  if (g_bound && !g_display_colour) g_display_colour = hostmem::HandleOf(c);
  Real_glColor4fv(c);
}

template <typename F>
F Proc(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}

// Blue dots where the host's uniforms say the display is; the uniforms stay
// in use, so the host's settings can be read back.
unsigned MakeProgram() {
  auto create_shader = Proc<unsigned (*)(GLenum)>("glCreateShaderObjectARB");
  auto source = Proc<void (*)(unsigned, GLsizei, const char**, const GLint*)>("glShaderSourceARB");
  auto compile = Proc<void (*)(unsigned)>("glCompileShaderARB");
  auto create_program = Proc<unsigned (*)()>("glCreateProgramObjectARB");
  auto attach = Proc<void (*)(unsigned, unsigned)>("glAttachObjectARB");
  auto link = Proc<void (*)(unsigned)>("glLinkProgramARB");
  if (!create_shader || !source || !compile || !create_program || !attach || !link) return 0;
  const char* vs =
      "#version 120\n"
      "void main() { gl_Position = ftransform(); gl_TexCoord[0] = gl_MultiTexCoord0; gl_FrontColor = gl_Color; }\n";
  const char* fs =
      "#version 120\n"
      "uniform sampler2D tex0; uniform sampler2D tex1; uniform vec2 dmdCells; uniform vec2 dmdTexScale;\n"
      "void main() {\n"
      "  vec4 t = texture2D(tex0, gl_TexCoord[0].xy * dmdTexScale) * texture2D(tex1, gl_TexCoord[0].xy);\n"
      "  gl_FragColor = dmdCells.x > 0.0 ? vec4(0.0, 0.0, 1.0, 1.0) : t;\n"
      "}\n";
  const unsigned v = create_shader(0x8B31), f = create_shader(0x8B30);
  source(v, 1, &vs, nullptr);
  source(f, 1, &fs, nullptr);
  compile(v);
  compile(f);
  const unsigned p = create_program();
  attach(p, v);
  attach(p, f);
  link(p);
  return p;
}

void ReportUniforms() {
  auto location = Proc<GLint (*)(unsigned, const char*)>("glGetUniformLocationARB");
  auto get_i = Proc<void (*)(unsigned, GLint, GLint*)>("glGetUniformivARB");
  auto get_f = Proc<void (*)(unsigned, GLint, GLfloat*)>("glGetUniformfvARB");
  if (!location || !get_i || !get_f) return;
  GLint tex0 = -1, tex1 = -1;
  GLfloat cells[2] = {-1, -1}, scale[2] = {-1, -1};
  get_i(g_program, location(g_program, "tex0"), &tex0);
  get_i(g_program, location(g_program, "tex1"), &tex1);
  get_f(g_program, location(g_program, "dmdCells"), cells);
  get_f(g_program, location(g_program, "dmdTexScale"), scale);
  std::fprintf(stderr, "probe: uniforms tex0=%d tex1=%d cells=%g,%g scale=%g,%g\n", tex0, tex1, cells[0],
               cells[1], scale[0], scale[1]);
}

BOOL WINAPI Routed_SwapBuffers(HDC hdc) {
  const BOOL r = Real_SwapBuffers(hdc);
  ++g_swaps;
  if (g_swaps == 2 && g_display_colour) {
    if (g_dmd == "colour") {
      const float green[4] = {0, 1, 0, 1};
      hostmem::Write(g_display_colour, 0, green, sizeof green);
      std::fprintf(stderr, "probe: display colour set\n");
    } else if (g_dmd == "program") {
      g_program = MakeProgram();
      hostmem::Set<uint32_t>(g_display_colour, kProgramOffset - kColourOffset, g_program);
      std::fprintf(stderr, "probe: display program %u\n", g_program);
    }
  }
  if (g_swaps == 2 && !g_display_colour) std::fprintf(stderr, "probe: no display found\n");
  if (g_swaps == 4 && g_program) ReportUniforms();
  if (g_clock) {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    timespec real{};
    clock_gettime(CLOCK_MONOTONIC, &real);
    std::fprintf(stderr, "probe: swap %d clock %lld real %lld\n", g_swaps, static_cast<long long>(counter.QuadPart),
                 static_cast<long long>(real.tv_sec) * 1000000000 + real.tv_nsec);
  }
  return r;
}

template <typename T>
void Attach(T* real, T routed) {
  DetourAttach(reinterpret_cast<PVOID*>(real), reinterpret_cast<PVOID>(routed));
}
#define ATTACH(name) Attach(&Real_##name, Routed_##name)

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  if (const char* c = std::getenv("HOST_PROBE_COLOUR")) {
    g_answer = COLORREF(std::strtoul(c, nullptr, 0)) & 0x00FFFFFF;
    g_answer_colour = true;
  }
  if (const char* m = std::getenv("HOST_PROBE_MEND")) g_mend = std::strcmp(m, "1") == 0;
  if (const char* f = std::getenv("HOST_PROBE_FILE")) g_file = f;
  if (const char* d = std::getenv("HOST_PROBE_DMD")) g_dmd = d;
  if (const char* c = std::getenv("HOST_PROBE_CLOCK")) g_clock = std::strcmp(c, "1") == 0;
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  ATTACH(GetDlgItem);
  ATTACH(SendMessageA);
  ATTACH(ChooseColorA);
  ATTACH(GetOpenFileNameA);
  ATTACH(glUseProgramObjectARB);
  ATTACH(glColor4fv);
  ATTACH(SwapBuffers);
  return DetourTransactionCommit() == 0;
}
