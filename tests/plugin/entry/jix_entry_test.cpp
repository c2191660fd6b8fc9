// JIX's entry run in this process: DllMain's attach and detach against the
// real interception kit, the real GL stand-in over Mesa and the real Newton
// library, with the attach lists checked against the host's functions.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "detours.h"
#include "gl_fixture.h"
#include "core/crash_report.h"
#include "entry/dllmain.h"
#include "core/interceptions.h"
#include "loader/plugins.h"
#include "jix_interception_names.h"
#include "tracking/samples.h"
#include "windows.h"

namespace {

using jixtest::kGlOrder;
using jixtest::kInputOrder;
using jixtest::kNewtonOrder;
using jixtest::kSystemOrder;

struct List {
  const DetourEntry* entries;
  int count;
};
std::vector<List> AllLists() {
  return {{SystemDetours, SystemDetourCount},
          {InputDetours, InputDetourCount},
          {GlDetours, GlDetourCount},
          {NewtonDetours, NewtonDetourCount}};
}

void* Stub(const char* name) { return detour_slots::FindStub(name); }
int Chain(const char* name) { return detour_slots::ChainLength(Stub(name)); }

HINSTANCE Self() { return GetModuleHandleA(nullptr); }
void Attach() { ASSERT_TRUE(DllMain(Self(), DLL_PROCESS_ATTACH, nullptr)); }
void Detach() { ASSERT_TRUE(DllMain(Self(), DLL_PROCESS_DETACH, nullptr)); }

// What lies below the top of a function's chain: attach a probe on top, read
// the pointer it would call, take the probe away again.
void* BelowTop(const char* name) {
  void* pointer = Stub(name);
  static const int probe = 0;  // never called, only an address
  void* detour = const_cast<int*>(&probe);
  EXPECT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourAttach(&pointer, detour), NO_ERROR) << name;
  EXPECT_EQ(DetourTransactionCommit(), NO_ERROR);
  void* below = pointer;
  EXPECT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourDetach(&pointer, detour), NO_ERROR) << name;
  EXPECT_EQ(DetourTransactionCommit(), NO_ERROR);
  return below;
}

TEST(JixEntry, AttachListsKeepTheirOrder) {
  const std::vector<std::vector<std::string>> expected = {kSystemOrder, kInputOrder, kGlOrder, kNewtonOrder};
  const std::vector<List> lists = AllLists();
  for (std::size_t l = 0; l < lists.size(); ++l) {
    ASSERT_EQ(std::size_t(lists[l].count), expected[l].size());
    for (int i = 0; i < lists[l].count; ++i) EXPECT_EQ(lists[l].entries[i].name, expected[l][std::size_t(i)]) << i;
  }
}

TEST(JixEntry, EveryInterceptionIsAttachedAtAttachAndRemovedAtDetach) {
  for (const List& list : AllLists())
    for (int i = 0; i < list.count; ++i) {
      ASSERT_NE(Stub(list.entries[i].name), nullptr) << list.entries[i].name << " is not hookable";
      ASSERT_EQ(Chain(list.entries[i].name), 0) << list.entries[i].name;
    }

  Attach();
  int attached = 0;
  for (const List& list : AllLists())
    for (int i = 0; i < list.count; ++i) {
      const DetourEntry& e = list.entries[i];
      EXPECT_EQ(Chain(e.name), 1) << e.name;
      // The host's call reaches JIX's replacement, which calls the original.
      EXPECT_EQ(BelowTop(e.name), e.routed) << e.name;
      EXPECT_NE(*e.real, nullptr) << e.name;
      EXPECT_NE(*e.real, Stub(e.name)) << e.name;
      ++attached;
    }
  EXPECT_EQ(attached, 36 + 1 + 37 + 28);
  // Saved, never attached.
  EXPECT_EQ(Chain("glTexGenfv"), 0);
  EXPECT_EQ(Chain("glTexGendv"), 0);
  EXPECT_EQ(reinterpret_cast<void*>(Real_glTexGenfv), Stub("glTexGenfv"));

  Detach();
  for (const List& list : AllLists())
    for (int i = 0; i < list.count; ++i) {
      const DetourEntry& e = list.entries[i];
      EXPECT_EQ(Chain(e.name), 0) << e.name;
      EXPECT_EQ(*e.real, Stub(e.name)) << e.name << ": the saved pointer names the function again";
    }
}

TEST(JixEntry, AttachAndDetachLeaveTheirBreadcrumbs) {
  Attach();
  EXPECT_STREQ(BreadcrumbTag[0], "TAG: FILE=dllmain, LINE=4037, FUNC=DllMain");
  EXPECT_STREQ(BreadcrumbTag[1], "TAG: FILE=dllmain, LINE=4037, FUNC=DllMain");
  ASSERT_NE(GetFaultHandler(), nullptr);
  EXPECT_TRUE(GetFaultHandler()->Armed());
  Detach();
  EXPECT_STREQ(BreadcrumbTag[0], "TAG: FILE=dllmain, LINE=4110, FUNC=DllMain");
  EXPECT_STREQ(BreadcrumbTag[1], "TAG: FILE=dllmain, LINE=4110, FUNC=DllMain");
  EXPECT_FALSE(GetFaultHandler()->Armed()) << "no report after detach";
}

TEST(JixEntry, ThreadNotificationsChangeNothing) {
  const char* before0 = BreadcrumbTag[0];
  EXPECT_TRUE(DllMain(Self(), DLL_THREAD_ATTACH, nullptr));
  EXPECT_TRUE(DllMain(Self(), DLL_THREAD_DETACH, nullptr));
  EXPECT_EQ(Chain("SwapBuffers"), 0);
  EXPECT_EQ(BreadcrumbTag[0], before0);
  Attach();
  EXPECT_TRUE(DllMain(Self(), DLL_THREAD_ATTACH, nullptr));
  EXPECT_TRUE(DllMain(Self(), DLL_THREAD_DETACH, nullptr));
  EXPECT_EQ(Chain("SwapBuffers"), 1);
  EXPECT_EQ(Chain("NewtonUpdate"), 1);
  Detach();
}

TEST(JixEntry, TrackerProgramFlagFollowsTheCommandLine) {
  struct Case {
    const char* line;
    bool tracker;
  };
  const Case cases[] = {
      {"\"C:\\Program Files\\JIX\\JIX-Tracker.exe\" /start", true},
      {"c:\\jix\\jix-tracker.exe", true},
      {"C:\\JIX\\jIx-TrAcKeR.eXe", true},
      {"\"C:\\Games\\Future Pinball.exe\" /open \"C:\\t.fpt\" /play", false},
      {"C:\\JIX\\JIX-Tracker.ex", false},
  };
  for (const Case& c : cases) {
    win::SetCommandLine(c.line);
    TrackerProgram = !c.tracker;
    Attach();
    EXPECT_EQ(TrackerProgram, c.tracker) << c.line;
    Detach();
  }
  win::SetCommandLine("");
}

TEST(JixEntry, IsTrackerProcessPointsAtTheMatch) {
  struct Case {
    const char* line;
    int at;  // -1: not found
  };
  const Case cases[] = {
      {"JIX-Tracker.exe", 0},
      {"C:\\JIX\\jix-tracker.exe /x", 7},
      {"\"D:\\a b\\JIX-TRACKER.EXE\"", 8},
      {"pinball.exe jix-tracker", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    const char* found = IsTrackerProcess(c.line);
    if (c.at < 0) { EXPECT_EQ(found, nullptr) << c.line; }
    else EXPECT_EQ(found, c.line + c.at) << c.line;
  }
  EXPECT_EQ(IsTrackerProcess(nullptr), nullptr);
}

TEST(JixEntry, DetachResetsTrackerStateBeforeRemovingInterceptions) {
  Attach();
  tracking::TrackerSample s{};
  s.sampleMs = 1;
  s.x = 1;
  tracking::PushSample(s);
  ASSERT_EQ(tracking::Ring.count, 1);
  plugins::Presented = true;
  plugins::RunningTracker = 0;  // no plug-in at that index: nothing to stop
  Detach();
  EXPECT_EQ(tracking::Ring.count, 0);
  EXPECT_FALSE(plugins::Presented);
  EXPECT_EQ(plugins::RunningTracker, -1);
  EXPECT_EQ(plugins::Count(), 0);
}

// ---- calls made while JIX is attached ----

// Test detours attached before JIX: JIX's replacement then calls them as the
// original, so they see the state JIX set up around the call.
struct Seen {
  int depth = -1;
  std::string crumb;
  int calls = 0;
};
Seen g_seen;
void See() {
  g_seen.depth = DetourDepth;
  g_seen.crumb = BreadcrumbTag[0] ? BreadcrumbTag[0] : "";
  ++g_seen.calls;
}

decltype(&CreateFileA) Below_CreateFileA = CreateFileA;
HANDLE WINAPI Under_CreateFileA(LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f, HANDLE t) {
  See();
  return Below_CreateFileA(n, a, s, sa, d, f, t);
}
decltype(&ReadFile) Below_ReadFile = ReadFile;
BOOL WINAPI Under_ReadFile(HANDLE h, LPVOID b, DWORD n, LPDWORD r, LPOVERLAPPED o) {
  See();
  return Below_ReadFile(h, b, n, r, o);
}
decltype(&glClear) Below_glClear = glClear;
void APIENTRY Under_glClear(GLbitfield mask) {
  See();
  Below_glClear(mask);
}
decltype(&glCallList) Below_glCallList = glCallList;
void APIENTRY Under_glCallList(GLuint list) {
  See();
  Below_glCallList(list);
}
decltype(&NewtonUpdate) Below_NewtonUpdate = NewtonUpdate;
int g_framesAtStep = -1;
void Under_NewtonUpdate(const NewtonWorld* world, dFloat step) {
  See();
  g_framesAtStep = NewtonFrameCount;
  Below_NewtonUpdate(world, step);
}

struct Under {
  void** pointer;
  void* detour;
};
const Under kUnder[] = {
    {reinterpret_cast<void**>(&Below_CreateFileA), reinterpret_cast<void*>(&Under_CreateFileA)},
    {reinterpret_cast<void**>(&Below_ReadFile), reinterpret_cast<void*>(&Under_ReadFile)},
    {reinterpret_cast<void**>(&Below_glClear), reinterpret_cast<void*>(&Under_glClear)},
    {reinterpret_cast<void**>(&Below_glCallList), reinterpret_cast<void*>(&Under_glCallList)},
    {reinterpret_cast<void**>(&Below_NewtonUpdate), reinterpret_cast<void*>(&Under_NewtonUpdate)},
};

class JixCalls : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    for (const Under& u : kUnder) ASSERT_EQ(DetourAttach(u.pointer, u.detour), NO_ERROR);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
    Attach();
  }
  void TearDown() override {
    Detach();
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    for (const Under& u : kUnder) EXPECT_EQ(DetourDetach(u.pointer, u.detour), NO_ERROR);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  }
};

TEST_F(JixCalls, HostInterceptionsCountTheirDepthAndLeaveBreadcrumb1) {
  SetBreadcrumb("coarse");
  g_seen = {};
  const HANDLE h = CreateFileA("C:\\no such folder\\none.fpt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "the original's answer comes back";
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.depth, 1);
  EXPECT_NE(g_seen.crumb.find("FUNC=Routed_CreateFileA"), std::string::npos) << g_seen.crumb;
  EXPECT_EQ(DetourDepth, 0);
  EXPECT_STREQ(BreadcrumbTag[1], "coarse") << "breadcrumb 2 keeps the coarse point";

  // The plain reads pass through without either.
  g_seen = {};
  char buffer[4];
  DWORD read = 7;
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.depth, 0);
  EXPECT_NE(g_seen.crumb.find("Routed_CreateFileA"), std::string::npos) << "unchanged: " << g_seen.crumb;
}

TEST_F(JixCalls, GlCallsDrawThroughJix) {
  gltest::GlWindow window(32, 32);
  gltest::SetPixelSpace(32, 32);
  g_seen = {};
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.depth, 1) << "the frame hub's clear is counted";
  EXPECT_EQ(gltest::ReadPixel(16, 16), (gltest::Rgba{0, 0, 255, 255}));

  // A display list drawn through the router's interceptions (not counted).
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glColor3f(1.0f, 0.0f, 0.0f);
  gltest::Quad(0, 0, 16, 32);
  glEndList();
  g_seen = {};
  glCallList(list);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.depth, 0);
  EXPECT_EQ(gltest::ReadPixel(8, 16), (gltest::Rgba{255, 0, 0, 255}));
  EXPECT_EQ(gltest::ReadPixel(24, 16), (gltest::Rgba{0, 0, 255, 255}));
  glDeleteLists(list, 1);
}

TEST_F(JixCalls, PhysicsStepsAreCountedBeforeTheRealStep) {
  NewtonWorld* world = NewtonCreate(nullptr, nullptr);
  ASSERT_NE(world, nullptr);
  const int before = NewtonFrameCount;
  for (int i = 1; i <= 3; ++i) {
    NewtonUpdate(world, 1.0f / 60.0f);
    EXPECT_EQ(NewtonFrameCount, before + i);
    EXPECT_EQ(g_framesAtStep, before + i) << "counted before the step runs";
  }
  EXPECT_EQ(g_seen.depth, 0) << "the physics interceptions are not counted";
  Detach();
  NewtonUpdate(world, 1.0f / 60.0f);
  EXPECT_EQ(NewtonFrameCount, before + 3) << "after detach the host's step reaches Newton directly";
  NewtonDestroy(world);
  Attach();  // for TearDown
}

}  // namespace
