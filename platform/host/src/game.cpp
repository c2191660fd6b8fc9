#include "game.h"

#include <GL/gl.h>
#include <semaphore.h>
#include <sys/mman.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "host_editor.h"
#include "host_windows.h"
#include "key_watch.h"
#include "log.h"
#include "opengl32.h"
#include "physics.h"
#include "physics_xml.h"
#include "png_out.h"
#include "resources.h"
#include "scene.h"
#include "script_host.h"
#include "table_file.h"

namespace host {
namespace {

constexpr int kFpsToggleKey = 'F';

volatile std::sig_atomic_t g_stop_signal = 0;
// Posted by each stop signal: the script's stopper waits on it.
sem_t g_stop_posted;
bool g_stop_posted_made = false;

void OnStopSignal(int sig) {
  const int saved = errno;
  g_stop_signal = sig;
  if (g_stop_posted_made) sem_post(&g_stop_posted);
  errno = saved;
}

// The first Ctrl+C, SIGTERM or SIGHUP (its terminal closed) asks the game to
// end; a second one, with the handler reset, ends the process at once.
void CatchStopSignals() {
  if (!g_stop_posted_made) g_stop_posted_made = sem_init(&g_stop_posted, 0, 0) == 0;
  if (!g_stop_posted_made) Log("no semaphore for stop signals: a script that never returns holds the game");
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

// A script stuck in a loop never returns to the frame that ends the game on
// a stop signal: while the game plays, each signal also stops the script
// that runs, from a thread of its own. It also posts WM_CLOSE to the game
// window, as a system asks a program to end: a loaded library's long work
// inside a frame sees it in the queue and returns, and the game ends at the
// next frame (the message itself is never handled: the signal ends the game
// first).
class ScriptStopper {
 public:
  ScriptStopper(ScriptHost& script, HWND window)
      : thread_([this, &script, window] {
          if (!g_stop_posted_made) return;
          for (;;) {
            while (sem_wait(&g_stop_posted) != 0 && errno == EINTR) {
            }
            if (quit_) return;
            script.Interrupt();
            if (window) PostMessageA(window, WM_CLOSE, 0, 0);
          }
        }) {}
  ScriptStopper(const ScriptStopper&) = delete;
  ScriptStopper& operator=(const ScriptStopper&) = delete;
  ~ScriptStopper() {
    quit_ = true;
    if (g_stop_posted_made) sem_post(&g_stop_posted);
    thread_.join();
  }

 private:
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

// A real access fault, for crash-report tests: a store to a page that is
// mapped without access (not a null store, which sanitizers would report as
// undefined behaviour instead of letting the fault happen).
[[noreturn]] void FaultNow() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  volatile int* target = static_cast<volatile int*>(page == MAP_FAILED ? nullptr : page);
  Log("faulting on purpose");
  *target = 0x0BAD;
  __builtin_trap();
}

struct Gl {
  HDC dc = nullptr;
  HGLRC rc = nullptr;
};

bool MakeContext(HWND window, Gl& gl, HGLRC share) {
  gl.dc = GetDC(window);
  if (!gl.dc) return false;
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;  // the reflection pass draws through the stencil
  pfd.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(gl.dc, &pfd);
  if (!format) return false;
  // A loaded library may hand another format back: take whatever it chose.
  PIXELFORMATDESCRIPTOR chosen{};
  DescribePixelFormat(gl.dc, format, sizeof chosen, &chosen);
  if (!SetPixelFormat(gl.dc, format, &chosen)) return false;
  gl.rc = wglCreateContext(gl.dc);
  if (gl.rc && share) wglShareLists(share, gl.rc);
  return gl.rc != nullptr;
}

// What the game window's pixel format gives, said plainly: a loaded library
// may have asked for quad-buffer stereo, which the driver may offer in name
// only (one back buffer). Needs the window's context current.
void ReportPixelFormat(HDC dc) {
  const int format = GetPixelFormat(dc);
  PIXELFORMATDESCRIPTOR pfd{};
  if (!format || !DescribePixelFormat(dc, format, sizeof pfd, &pfd)) {
    Log("pixel format: none set");
    return;
  }
  if (!(pfd.dwFlags & PFD_STEREO)) {
    Log("pixel format %d: mono", format);
    return;
  }
  GLboolean stereo = GL_FALSE;
  glGetBooleanv(GL_STEREO, &stereo);
  Log("pixel format %d: quad-buffer stereo; the driver draws %s", format,
      stereo ? "a left and a right back buffer" : "one back buffer only (GL_STEREO false): both eyes share it");
}

std::string FramePath(const std::string& dir, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%05d.png", frame);
  return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
}

bool SaveFrame(const std::string& path, int width, int height) {
  // Kept between frames: a fresh buffer a frame is mapped and zeroed anew.
  static std::vector<uint8_t> rgb;
  rgb.resize(std::size_t(width) * height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  std::string error;
  if (!WritePng(path, width, height, rgb, error)) {
    Log("%s", error.c_str());
    return false;
  }
  return true;
}

void DrawBackglass(const Gl& bg, const Gl& game, const PlayerSettings& s, bool first) {
  // The backglass is a flat picture: a lit panel in the host's colours.
  wglMakeCurrent(bg.dc, bg.rc);
  if (first) glViewport(0, 0, GLsizei(s.second_monitor_width), GLsizei(s.second_monitor_height));
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glClearColor(0.05f, 0.05f, 0.2f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 1, 0, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor4f(0.8f, 0.6f, 0.1f, 1);
  glBegin(GL_QUADS);
  glVertex2f(0.1f, 0.1f);
  glVertex2f(0.9f, 0.1f);
  glVertex2f(0.9f, 0.9f);
  glVertex2f(0.1f, 0.9f);
  glEnd();
  SwapBuffers(bg.dc);
  // Switch back by making the game context current, never by releasing.
  wglMakeCurrent(game.dc, game.rc);
}

// False once WM_QUIT came: a window was closed.
bool PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) return false;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

double Seconds() {
  LARGE_INTEGER now, freq;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&freq);
  return freq.QuadPart ? double(now.QuadPart) / double(freq.QuadPart) : 0.0;
}

}  // namespace

int StopSignal() { return g_stop_signal; }

int RunHost(const Options& options, const std::string& table_path) {
  CatchStopSignals();
  HostWindows windows;
  if (!CreateMainWindows(options.play, windows)) {
    Log("cannot create the main windows");
    return 1;
  }

  TableContents table;
  std::string error;
  if (!LoadTable(table_path, table, error, uint64_t(options.picture_mb) << 20)) {
    Log("cannot open table %s: %s", table_path.c_str(), error.c_str());
    DestroyWindows(windows);
    return 1;
  }
  AddTableToWindowMenu(windows, 1, TableNameOf(table_path), table_path);
  Log("table %s: %d x %d, slope %.2f, %zu images, script %zu bytes", table_path.c_str(), table.data.width,
      table.data.length, table.data.slope_deg, table.images.size(), table.data.script.size());
  // Editor commands asked for on the command line, on the open table.
  for (const std::string& command : options.editor_commands)
    if (options.play) Log("editor: \"%s\" needs the editor, not /play", command.c_str());
    else if (!RunEditorCommand(command, windows, table)) Log("editor: \"%s\" could not run", command.c_str());

  // The physics document comes after the table, so that the table's own
  // document can take its place.
  PhysicsXml physics;
  ResourceBytes xml;
  if (!LoadHostResource(kPhysicsXmlResource, "XML", xml) ||
      !ParsePhysicsXml(reinterpret_cast<const char*>(xml.data), xml.size, physics, error)) {
    Log("physics document unusable (%s); using the built-in values", error.c_str());
    physics = PhysicsXml{};
  }
  for (const std::string& note : physics.notes) Log("physics document: %s", note.c_str());
  Log("physics \"%s\": %.0f steps per second", physics.name.c_str(), physics.fps);

  const PlayerSettings settings = ReadPlayerSettings();
  if (!CreateGameWindows(settings, windows)) {
    Log("cannot create the game window");
    DestroyWindows(windows);
    return 1;
  }
  Gl game, backglass;
  if (!MakeContext(windows.game, game, nullptr) ||
      (windows.backglass && !MakeContext(windows.backglass, backglass, game.rc))) {
    Log("cannot create a GL context for the game window");
    DestroyWindows(windows);
    return 1;
  }
  wglMakeCurrent(game.dc, game.rc);
  ReportPixelFormat(game.dc);
  glViewport(0, 0, GLsizei(settings.width), GLsizei(settings.height));  // once, never per frame
  GlExtensions ext;
  // Only through wglGetProcAddress: a loaded library hands out its own.
  ext.ActiveTexture =
      reinterpret_cast<void (*)(GLenum)>(reinterpret_cast<void*>(wglGetProcAddress("glActiveTexture")));
  ext.UseProgramObjectARB =
      reinterpret_cast<void (*)(unsigned)>(reinterpret_cast<void*>(wglGetProcAddress("glUseProgramObjectARB")));

  int code = 0;
  int frames_drawn = 0;
  Physics world;  // outlives the context: the bodies go after it
  ScriptHost script;
  const ScriptStopper stopper(script, windows.game);
  {
    Scene scene;
    if (!scene.Build(table, settings, ext, error)) {
      Log("cannot build the table: %s", error.c_str());
      code = 1;
    }
    if (code == 0 && !world.Build(table, physics, scene, error)) Log("no physics: %s", error.c_str());
    // The script comes after the lists, textures and bodies it announces.
    script.flipper_solenoid = FlipperSolenoid;
    script.create_ball = CreateBallAtKicker;
    script.ball_positions = [&world] { return world.BallPositions(); };
    script.nvram_file = NvRamFileOf(options.table);
    script.nvram_save_beside = options.nvram_beside;
    if (code == 0) script.Start(ScriptSetupOf(scene, table));
    std::string trace;
    bool paused = false;
    // Game time per frame: fixed unless a window runs on the clock.
    const bool clocked = options.window && options.frame_rate == 0;
    const double period = 1.0 / (options.frame_rate > 0 ? options.frame_rate : 60);
    FrameInput input;
    // A key held before the first frame, or tapped at its start, counts as pressed in it.
    KeyWatch keys;
    for (int vk : {VK_LSHIFT, VK_RSHIFT, VK_TAB, kFpsToggleKey, VK_PAUSE}) keys.Prime(vk);
    double last = Seconds();
    for (int frame = 1; code == 0 && frame <= options.frames; ++frame) {
      for (const KeyEvent& k : options.keys)
        if (k.frame == frame) win::SetKeyDown(k.vk, k.down);
      if (g_stop_signal) {
        Log("signal %d: the game ends", int(g_stop_signal));
        break;
      }
      if (!PumpMessages()) {
        Log("a window was closed: the game ends");
        break;
      }
      frames_drawn = frame;
      // The held and toggle bits only: a loaded library takes the "pressed
      // since the last query" bits at its own poll. A flipper key tapped
      // between two frames raises the flipper for one.
      const KeyWatch::Seen left = keys.Read(VK_LSHIFT), right = keys.Read(VK_RSHIFT);
      input.left_flipper = left.down || left.pressed;
      input.right_flipper = right.down || right.pressed;
      input.look_at_backbox = keys.Read(VK_TAB).down || script.looking_at_backbox();
      if (keys.Read(kFpsToggleKey).pressed) input.show_fps = !input.show_fps;
      if (keys.Read(VK_PAUSE).pressed) paused = !paused;
      if (frame == options.fault_at_frame) FaultNow();

      world.SetFlipperKeys(input.left_flipper, input.right_flipper);
      const double elapsed = clocked && frame > 1 && input.fps > 0 ? std::clamp(1.0 / input.fps, 0.001, 0.25) : period;
      script.Frame(paused ? 0.0 : elapsed * 1000.0);  // key events and the timer, before the steps
      const int steps = world.Advance(elapsed, paused);
      world.CopyToScene(scene);
      if (!options.trace_file.empty()) trace += world.TraceLine(frame, steps);
      input.paused = paused;
      input.entry_player = script.entry_player();
      scene.DrawFrame(input);
      const bool save = !options.out_dir.empty() &&
                        (frame == options.frames || (options.every > 0 && frame % options.every == 0));
      const bool offscreen = !gl::UsingWindows();
      const std::string png = save ? FramePath(options.out_dir, frame) : std::string();
      if (save && !offscreen) SaveFrame(png, int(settings.width), int(settings.height));
      SwapBuffers(game.dc);  // the result is not the host's business
      if (save && offscreen) {
        // A library may leave another context current after the swap.
        if (wglGetCurrentContext() != game.rc) wglMakeCurrent(game.dc, game.rc);
        if (!SaveFrame(png, int(settings.width), int(settings.height))) code = 1;
      }
      if (backglass.rc) DrawBackglass(backglass, game, settings, frame == 1);

      // Headless frames come as fast as they are drawn, while a loaded
      // library's animations run on the clock: a run that looks at them by
      // frame number gives each frame a least duration.
      if (options.min_frame_ms > 0)
        while (Seconds() - last < options.min_frame_ms / 1000.0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // The same least duration without the wait: what the frame did not take
      // is skipped on the clock every part reads.
      if (options.clock_frame_ms > 0)
        win::SkipClock(int64_t((options.clock_frame_ms / 1000.0 - (Seconds() - last)) * 1e9));
      const double now = Seconds();
      if (now > last) input.fps = 1.0 / (now - last);
      last = now;
    }
    if (world.built()) Log("physics: %s", world.Summary().c_str());
    if (!options.trace_file.empty() && !WriteWholeFile(options.trace_file, trace, error)) {
      Log("cannot write the trace: %s", error.c_str());
      code = 1;
    }
  }

  // End of the game: release the game context, then delete the contexts.
  wglMakeCurrent(game.dc, nullptr);
  if (backglass.rc) wglDeleteContext(backglass.rc);
  wglDeleteContext(game.rc);
  script.Close();
  world.Destroy();
  DestroyWindows(windows);
  if (code == 0) Log("%d frames drawn", frames_drawn);
  return code;
}

}  // namespace host
