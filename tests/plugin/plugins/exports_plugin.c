/* A plug-in written in C that uses JIX's drawing, font, shader, NVRAM, time,
   table, unit, host and interception exports inside the host, and records
   what it saw in the file named by JIX_PLUGIN_RECORD: one line per check,
   fields split by '|'. Pixels are read back from a framebuffer of its own.
   The font comes from the files named by JIX_TEST_FONT_IMAGE and
   JIX_TEST_FONT_DESCRIPTION. */
#define _POSIX_C_SOURCE 200809L
#include <GL/gl.h>
#include <GL/glext.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

#include "JIX.h"

/* The GL stand-in's own entries (not in <GL/gl.h>). */
extern void* wglGetProcAddress(const char* name);
extern int SwapBuffers(struct HDC__* dc);
/* The window stand-in's entries, for the host's main window title. */
struct HWND__;
extern struct HWND__* FindWindowA(const char* className, const char* title);
extern int GetWindowTextA(struct HWND__* window, char* text, int size);
extern int SetWindowTextA(struct HWND__* window, const char* text);

enum { kFboWidth = 512, kFboHeight = 256, kMainFrame = 6 };

static int g_swaps = 0;
static double g_startJix = 0.0;
static double g_startMono = 0.0;
static int g_hookCalls = 0;
static int (*g_below)(struct HDC__*) = SwapBuffers;
static int (*g_notHookable)(int) = NULL;

static PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
static PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
static PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
static PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
static PFNGLUSEPROGRAMPROC UseProgram;
static PFNGLISPROGRAMPROC IsProgram;

static void Record(const char* format, ...) {
  const char* path = getenv("JIX_PLUGIN_RECORD");
  FILE* f = path ? fopen(path, "a") : NULL;
  va_list args;
  if (!f) return;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

static double MonotonicMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static int HookedSwap(struct HDC__* dc) {
  ++g_hookCalls;
  return g_below(dc);
}

static int Unhookable(int v) { return v; }

static unsigned char* ReadFile(const char* path, long* size) {
  FILE* f = path ? fopen(path, "rb") : NULL;
  unsigned char* data = NULL;
  if (!f) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (*size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
    data = (unsigned char*)malloc((size_t)*size + 1);
    if (data && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
      free(data);
      data = NULL;
    }
    if (data) data[*size] = 0;
  }
  fclose(f);
  return data;
}

/* The plug-in's font holds only the glyphs of `keep`: the description's
   lines for other characters are dropped (in place). */
static void KeepGlyphs(char* description, const char* keep) {
  char* out = description;
  const char* line = description;
  while (*line) {
    const char* end = strchr(line, '\n');
    const size_t length = end ? (size_t)(end - line) + 1 : strlen(line);
    int code = -1;
    if (strncmp(line, "char id=", 8) != 0 || (sscanf(line + 8, "%d", &code) == 1 && code > 0 && code < 256 &&
                                               strchr(keep, code) != NULL)) {
      memmove(out, line, length);
      out += length;
    }
    line += length;
  }
  *out = 0;
}

static int LoadGl(void) {
  GenFramebuffers = (PFNGLGENFRAMEBUFFERSPROC)wglGetProcAddress("glGenFramebuffers");
  DeleteFramebuffers = (PFNGLDELETEFRAMEBUFFERSPROC)wglGetProcAddress("glDeleteFramebuffers");
  FramebufferTexture2D = (PFNGLFRAMEBUFFERTEXTURE2DPROC)wglGetProcAddress("glFramebufferTexture2D");
  CheckFramebufferStatus = (PFNGLCHECKFRAMEBUFFERSTATUSPROC)wglGetProcAddress("glCheckFramebufferStatus");
  UseProgram = (PFNGLUSEPROGRAMPROC)wglGetProcAddress("glUseProgram");
  IsProgram = (PFNGLISPROGRAMPROC)wglGetProcAddress("glIsProgram");
  return GenFramebuffers && DeleteFramebuffers && FramebufferTexture2D && CheckFramebufferStatus && UseProgram &&
         IsProgram;
}

static void ClearGlErrors(void) {
  while (glGetError() != GL_NO_ERROR) {
  }
}

static void RecordViewport(const char* step) {
  GLint v[4];
  glGetIntegerv(GL_VIEWPORT, v);
  Record("viewport|%s|%d,%d,%d,%d|%d", step, v[0], v[1], v[2], v[3], (int)glGetError());
}

/* The saved viewport: at first the whole window, which the stereo output
   saves at the end of every frame; then set, re-applied, and a saved x of
   -1 that leaves GL's viewport alone. */
static void CheckViewport(void) {
  GLint host[4];
  glGetIntegerv(GL_VIEWPORT, host);
  ClearGlErrors();
  glViewport(1, 2, 3, 4);
  JIX_Viewport(-1, -1, -1, -1);
  RecordViewport("first");
  JIX_Viewport(10, 20, 300, 200);
  RecordViewport("set");
  glViewport(0, 0, 64, 64);
  JIX_Viewport(-1, -1, -1, -1);
  RecordViewport("again");
  JIX_Viewport(-1, 5, 6, 7);
  RecordViewport("x-1");
  JIX_Viewport(-1, -1, -1, -1);
  RecordViewport("x-1-again");
  glViewport(host[0], host[1], host[2], host[3]);
}

/* Lit pixels of the framebuffer: those whose colour is mostly `channel`
   (0 red, 1 green), their count and their columns' extent. */
static void Scan(const unsigned char* px, int channel, int* count, int* minX, int* maxX) {
  int x, y;
  *count = 0, *minX = kFboWidth, *maxX = -1;
  for (y = 0; y < kFboHeight; ++y)
    for (x = 0; x < kFboWidth; ++x) {
      const unsigned char* p = px + ((size_t)y * kFboWidth + (size_t)x) * 4;
      if (p[channel] >= 128 && p[1 - channel] < 64 && p[2] < 64) {
        ++*count;
        if (x < *minX) *minX = x;
        if (x > *maxX) *maxX = x;
      }
    }
}

static void ReadAndRecord(const char* what, int channel, unsigned char* px) {
  int count, minX, maxX;
  glReadPixels(0, 0, kFboWidth, kFboHeight, GL_RGBA, GL_UNSIGNED_BYTE, px);
  Scan(px, channel, &count, &minX, &maxX);
  Record("pixels|%s|%d|%d|%d", what, count, minX, maxX);
}

static void ClearBlack(void) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

/* Text in the plug-in's own font, drawn into its framebuffer and read back:
   plain, clipped to the left half of its width, and as a ticker. */
static void CheckFont(unsigned char* px) {
  long imageSize = 0, descriptionSize = 0;
  unsigned char* image = ReadFile(getenv("JIX_TEST_FONT_IMAGE"), &imageSize);
  unsigned char* description = ReadFile(getenv("JIX_TEST_FONT_DESCRIPTION"), &descriptionSize);
  const int red = (int)0xFF0000FFu; /* RGBA, red in the low byte */
  float width;
  Record("font|files|%d|%d", image != NULL, description != NULL);
  if (!image || !description) {
    free(image);
    free(description);
    return;
  }
  /* Without a font of its own the plug-in measures nothing. */
  Record("font|before|%.2f", JIX_CalcWidth("HELLO", 0));
  KeepGlyphs((char*)description, " HELO");
  JIX_CreateFonts(image, (int)imageSize, (const char*)description);
  free(image);
  free(description);
  JIX_SetFontStyle(48.0f, 0.0f, red, red, 0, 128, 128, 0, 0, 0.0f, 0.0f, 0.0f);
  width = JIX_CalcWidth("HELLO", 0);
  Record("font|width|%.2f|%.2f|%.2f", width, JIX_CalcWidth("HELLO", 2), JIX_CalcWidth("W", 0));

  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, kFboWidth, 0, kFboHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();

  ClearBlack();
  JIX_SetCursor(20.0f, 100.0f);
  JIX_Print("HELLO", 0);
  ReadAndRecord("queued", 0, px);
  JIX_Flush();
  ReadAndRecord("text", 0, px);

  ClearBlack();
  JIX_Clip(0, 20.0f, 0.0f, width / 2, (float)kFboHeight);
  JIX_SetCursor(20.0f, 100.0f);
  JIX_Print("HELLO", 0);
  JIX_Flush();
  ReadAndRecord("clipped", 0, px);
  JIX_Clip(0, -10000.0f, -10000.0f, 20000.0f, 20000.0f);

  ClearBlack();
  JIX_SetCursor(100.0f, 100.0f);
  JIX_PrintScroll("HELLO HELLO HELLO", 30, 150);
  JIX_Flush();
  ReadAndRecord("ticker", 0, px);

  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

/* HUD text at a point, in the current GL colour: red text read back, and
   nothing for a null text. */
static void CheckPrintf2(unsigned char* px) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, kFboWidth, 0, kFboHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  ClearBlack();
  glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
  JIX_printf2(20, 100, 1.0, 0, NULL);
  ReadAndRecord("printf2-null", 0, px);
  JIX_printf2(20, 100, 1.0, 0, "HELLO");
  ReadAndRecord("printf2", 0, px);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

/* A program from source text fills the right half of the framebuffer. */
static void CheckShaders(unsigned char* px) {
  static const char* vertex =
      "#version 120\n"
      "// the vertex as given, in clip space\n"
      "void main() { gl_Position = gl_Vertex; }\n";
  static const char* fragment =
      "#version 120\n"
      "// one flat green\n"
      "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
  static const char* noMain =
      "#version 120\n"
      "// compiles, but no program links without a main\n"
      "float Half(float v) { return v * 0.5; }\n";
  const unsigned int program = JIX_compileShaders(vertex, fragment);
  const unsigned int bad = JIX_compileShaders(noMain, fragment);
  int live, deleted;
  ClearBlack();
  if (program) {
    UseProgram(program);
    glBegin(GL_QUADS);
    glVertex2f(0.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    UseProgram(0);
  }
  ReadAndRecord("program", 1, px);
  live = program ? IsProgram(program) : 0;
  JIX_deleteShaders(program);
  deleted = program ? IsProgram(program) : 0;
  JIX_deleteShaders(0);
  Record("shader|%u|%d|%d|%u", program, live, deleted, bad);
}

static void CheckDrawing(void) {
  GLuint fbo = 0, texture = 0;
  GLint bound = -1, host[4];
  unsigned char* px = (unsigned char*)malloc((size_t)kFboWidth * kFboHeight * 4);
  unsigned int r;
  if (!px) return;
  glGetIntegerv(GL_VIEWPORT, host);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kFboWidth, kFboHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
  glBindTexture(GL_TEXTURE_2D, 0);
  GenFramebuffers(1, &fbo);
  r = JIX_BindFramebuffer(fbo);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  Record("framebuffer|bind|%d|%d", r == fbo, bound == (GLint)fbo);
  FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  Record("framebuffer|complete|%d", CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
  JIX_Viewport(0, 0, kFboWidth, kFboHeight);

  CheckFont(px);
  CheckPrintf2(px);
  CheckShaders(px);

  r = JIX_BindFramebuffer(0);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  Record("framebuffer|window|%u|%d", r, bound);
  JIX_Viewport(host[0], host[1], host[2], host[3]);
  DeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &texture);
  free(px);
}

/* The table's name and id in every buffer case. */
static void CheckTableId(void) {
  char id[40], name[64];
  int size, length;
  memset(id, '#', sizeof id);
  memset(name, '#', sizeof name);
  size = 63;
  JIX_GetTableId(id, name, &size);
  length = size;
  Record("tableid|id|%.33s", id);
  /* Not terminated: the byte behind the name is as it was. */
  Record("tableid|name|%d|%.*s|%c", size, length, name, length >= 0 && length < 63 ? name[length] : '?');

  memset(name, '#', sizeof name);
  size = length - 1;
  JIX_GetTableId(NULL, name, &size);
  {
    int zeros = 0, k;
    for (k = 0; k < length - 1; ++k) zeros += name[k] == 0;
    Record("tableid|small|%d|%d|%c", size, zeros, name[length - 1]);
  }

  memset(name, '#', sizeof name);
  JIX_GetTableId(NULL, name, NULL);
  Record("tableid|nosize|%.8s", name);
  size = -5;
  JIX_GetTableId(NULL, NULL, &size);
  Record("tableid|onlysize|%d", size);

  /* The host shows unsaved changes with a '*' in its main window's title. */
  {
    struct HWND__* hostWindow = FindWindowA("FuturePinball", NULL);
    char title[256] = {0}, changed[260];
    if (!hostWindow) {
      Record("tableid|changed|nowindow");
      return;
    }
    GetWindowTextA(hostWindow, title, (int)sizeof title);
    snprintf(changed, sizeof changed, "%s*", title);
    SetWindowTextA(hostWindow, changed);
    memset(id, '#', sizeof id);
    JIX_GetTableId(id, NULL, NULL);
    SetWindowTextA(hostWindow, title);
    Record("tableid|changed|%.33s|%s", id, title);
  }
}

static double* DataPointer(int index) { return (double*)JIX_menu_data_pointer(index); }

static void CheckUnitsAndView(void) {
  int diagonal = 0, units = 0, cx = 0, cy = 0, cz = 0, cpu = 0;
  int* unitFlag;
  int savedUnits;
  double inch, cm, real1[3], real2[3], back[3], cam[3], *ret;
  const double p1[3] = {0.0, 0.0, 0.0}, p2[3] = {100.0, 0.0, 0.0}, p3[3] = {123.0, -45.0, 67.0};
  double dx, dy, dz, dist;
  JIX_menu_additional_data(&diagonal, &units, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  unitFlag = (int*)JIX_menu_data_pointer(units);
  if (!unitFlag) {
    Record("units|nopointer");
    return;
  }
  savedUnits = *unitFlag;
  *unitFlag = 0;
  inch = JIX_convert_unitToFP(1.0);
  JIX_convert_FpToReal(p1, real1);
  JIX_convert_FpToReal(p2, real2);
  dx = real2[0] - real1[0], dy = real2[1] - real1[1], dz = real2[2] - real1[2];
  dist = dx * dx + dy * dy + dz * dz;
  dist = dist > 0 ? JIX_convert_unitToFP(sqrt(dist)) : 0.0;
  *unitFlag = 1;
  cm = JIX_convert_unitToFP(2.54);
  *unitFlag = savedUnits;
  Record("units|%.6f|%.6f|%.6f|%.6f", inch, cm, dist, *DataPointer(diagonal));
  JIX_convert_FpToReal(p3, real1);
  JIX_convert_RealToFp(real1, back);
  Record("convert|%.4f,%.4f,%.4f|%.4f,%.4f,%.4f", real1[0], real1[1], real1[2], back[0], back[1], back[2]);

  JIX_menu_additional_data2(&cx, &cy, &cz);
  memset(cam, 0, sizeof cam);
  ret = JIX_GetStaticCam(cam);
  Record("staticcam|%d|%.3f,%.3f,%.3f|%.3f,%.3f,%.3f", ret == cam, cam[0], cam[1], cam[2], *DataPointer(cx),
         *DataPointer(cy), *DataPointer(cz));
  {
    const int same = JIX_GetCpuSpeed(&cpu) == &cpu;
    Record("cpuspeed|%d|%d|%d", same, cpu, JIX_GetCpuSpeed(NULL) == NULL);
  }
  Record("size|%d|%d", JIX_GetWidth(), JIX_GetHeight());
}

static void CheckNvRam(void) {
  int value = 12345, r1, r2, r3;
  r1 = JIX_nvGetInt(&value, "NoSuchVariable");
  Record("nvram|missing|%d|%d", r1, value);
  r2 = JIX_nvSetIntAtIdx(4321, "nvHighScore", 3);
  r3 = JIX_nvGetIntAtIdx(&value, "nvHighScore", 3);
  Record("nvram|roundtrip|%d|%d|%d", r2, r3, value);
  {
    char text[32];
    memset(text, '#', sizeof text);
    r1 = JIX_nvSetStrAtIdx("TITLE", "nvSpecialHighScoreTitle", 1);
    r2 = JIX_nvGetStr(text, "nvSpecialHighScoreTitle");
    r3 = JIX_nvSetStrAtIdx("TITLE", "NoSuchVariable", 1);
    Record("nvram|string|%d|%d|%s|%d", r1, r2, r2 == 0 ? text : "-", r3);
  }
}

/* The pushes of a tracker, from a plug-in that is not the running one: each
   is refused and answered with the running tracker's id, as the plain push
   answers. The frame rate has no tracker check. */
static void CheckPushes(void) {
  const int plain = JIX_push_raw_XYZ(20002, 1.0, 2.0, 3.0);
  Record("push|%d|%d|%d|%d|%d", plain, JIX_push_raw_XYZ_wts(20002, 1.0, 2.0, 3.0, 5.0),
         JIX_push_raw_XYZ_2Eyes(20002, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0),
         JIX_push_raw_XYZ_2Eyes_wts(20002, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0),
         JIX_push_setFrameRate(20002, 60.0));
}

/* Text through the variadic-list forms: the long debug text reaches JIX's
   debug log, the message box the host's dialog. */
static void LongText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  JIX_VhudDebugLong(format, args);
  va_end(args);
}
static void BoxText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  JIX_VMessageBox(format, args);
  va_end(args);
}

/* Menu links: a submenu whose opening calls back with its value, holding
   links to JIX's configuration, calibration start and calibration board. */
static int g_submenu = 0;
static void Opened(int value) {
  Record("menu|opened|%d", value);
}

static void CheckHost(void) {
  Record("host|keycodes|%d|%d|%d|%d|%d", JIX_GetKeyCode(0), JIX_GetKeyCode(1), JIX_GetKeyCode(2),
         JIX_GetKeyCode(3), JIX_GetKeyCode(99));
  Record("host|nameentry|%d", JIX_NameEntryComplete(7, 9));
  Record("host|buttons|%d|%d", JIX_GetAsyncButtonState('A') & 0x8000, JIX_GetAsyncButtonState('B') & 0x8000);
}

/* The table's "Checker" image by name, and a texture of the plug-in's bound
   in its place whenever it is bound. */
static void CheckTextures(void) {
  const unsigned int checker = JIX_GetTextureId(L"CHECKER");
  GLuint mine = 0;
  GLint bound = 0, boundAfter = 0;
  int first, second, negative, huge;
  glGenTextures(1, &mine);
  Record("texture|find|%d|%d|%u", checker != 0, checker ? (int)glIsTexture(checker) : 0,
         JIX_GetTextureId(L"NoSuchTexture"));
  first = JIX_ReplaceTexture((int)checker, (int)mine);
  glBindTexture(GL_TEXTURE_2D, checker);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  second = JIX_ReplaceTexture((int)checker, 0);
  glBindTexture(GL_TEXTURE_2D, checker);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundAfter);
  glBindTexture(GL_TEXTURE_2D, 0);
  negative = JIX_ReplaceTexture(-3, (int)mine);
  huge = JIX_ReplaceTexture(0x7FFFFFF0, (int)mine);
  Record("texture|replace|%d|%d|%d|%d|%d|%d", first, bound == (GLint)mine, second == (int)mine,
         boundAfter == (GLint)checker, negative, huge);
  glDeleteTextures(1, &mine);
}

void JIX_load(struct HINSTANCE__* jix) {
  int mode;
  (void)jix;
  JIX_menu_create(20002, "Exports test", "Uses JIX's exports from C.");
  g_submenu = JIX_create_submenu();
  JIX_menu_add_Reality(g_submenu);
  JIX_menu_add_StartCalibration(g_submenu);
  JIX_menu_add_CalibrationBoard(g_submenu);
  mode = JIX_menu_new_submenu(20002, Opened, "Links", g_submenu, "JIX's pages.", 77);
  Record("menu|new|%d", mode);
}

void JIX_AttachDetours(void) {
  JIX_AttachDetour((void**)&g_below, (void*)&HookedSwap);
  /* Not an interceptable function: the error is shown, nothing attached. */
  g_notHookable = Unhookable;
  JIX_AttachDetour((void**)&g_notHookable, (void*)&HookedSwap);
  Record("detour|attach");
}

void JIX_DetachDetours(void) {
  int unknown = JIX_DetachDetour((void**)&g_notHookable, (void*)&HookedSwap);
  int rc = JIX_DetachDetour((void**)&g_below, (void*)&HookedSwap);
  Record("detour|detach|%d|%d|%d", g_hookCalls > 0, rc, unknown);
}

void JIX_swapBuffers(struct HDC__* dc) {
  (void)dc;
  ++g_swaps;
  if (g_swaps == 3) {
    const struct timespec pause = {0, 60 * 1000000L};
    g_startJix = JIX_GetTime();
    g_startMono = MonotonicMs();
    nanosleep(&pause, NULL);
    return;
  }
  if (g_swaps > kMainFrame) {
    int menu = 0, item = 0;
    JIX_get_menu_position(&menu, &item);
    Record("menu|position|%d|%d|%d|%d", g_swaps, menu, item, g_submenu);
    return;
  }
  if (g_swaps != kMainFrame) return;
  Record("gl|%d", LoadGl());
  CheckViewport();
  if (GenFramebuffers) CheckDrawing();
  CheckTableId();
  CheckUnitsAndView();
  CheckNvRam();
  CheckHost();
  CheckTextures();
  CheckPushes();
  LongText("long text %d|%s\n", 42, "from C");
  BoxText("box text %d|%s", 43, "from C");
  JIX_ReadMouse();
  {
    const double jix = JIX_GetTime() - g_startJix;
    const double mono = MonotonicMs() - g_startMono;
    Record("time|%.3f|%.3f", jix, mono);
  }
}
