// JIX's exports with memory running out: this program replaces the global
// allocator so that the n-th allocation from a chosen moment fails, and walks
// n up from 0 until a call gets through. Every failing call must come back
// to its caller (with the export's failure value), log what happened, and
// leave the menus either as they were or fully updated; the leak checker at
// exit sees anything half-built that was dropped.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "JIX.h"
#include "core/debug_log.h"
#include "hud/menu.h"
#include "loader/plugin_menus.h"
#include "loader/plugins.h"
#include "windows.h"

namespace {

// Allocations on this thread before the one that fails; -1 never fails.
thread_local long g_failIn = -1;
thread_local bool g_failed = false;

void* Allocate(std::size_t n) {
  if (g_failIn == 0) {
    g_failIn = -1;
    g_failed = true;
    throw std::bad_alloc();
  }
  if (g_failIn > 0) --g_failIn;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

fs::path DebugLogPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "JIX_debug.log"; }

std::string DebugLogText() {
  std::ifstream in(DebugLogPath(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int CountItems(hud::CMenuBase** page) {
  int k = 0;
  while (page && page[k]) ++k;
  return k;
}

// Runs `call` with the n-th allocation failing, n = 0, 1, ... until it runs
// through; `check(failed)` judges each outcome. Answers the number of
// failing runs.
int Sweep(const std::function<void()>& call, const std::function<void(bool failed)>& check) {
  int failures = 0;
  for (long n = 0; n < 200; ++n) {
    g_failed = false;
    g_failIn = n;
    call();
    g_failIn = -1;
    check(g_failed);
    if (!g_failed) return failures;
    ++failures;
  }
  ADD_FAILURE() << "the call never got through";
  return failures;
}

class ExportFaults : public testing::Test {
 protected:
  void SetUp() override {
    plugins::ResetForTests();
    fs::remove(DebugLogPath());
  }
  void TearDown() override { plugins::ResetForTests(); }
};

// Each menu export adds its items to a submenu; the allocation it needs fails
// at every point in turn.
TEST_F(ExportFaults, MenuExportsAddAllOrNothingAndReturn) {
  static double value = 1.0;
  static int choice = 0;
  static unsigned char rgba[4] = {1, 2, 3, 4};
  static const char* names[2] = {"one", "two"};
  struct Case {
    const char* name;
    int items;  // what a call that gets through adds
    std::function<void(int)> call;
  };
  const std::vector<Case> cases = {
      {"JIX_menu_add_info", 1, [](int m) { JIX_menu_add_info(m, "a line of text that is long enough to be on the heap"); }},
      {"JIX_menu_add_button", 1, [](int m) { JIX_menu_add_button(m, "button", nullptr); }},
      {"JIX_menu_button", 1, [](int m) { JIX_menu_button(m, 7, "button", nullptr, nullptr); }},
      {"JIX_menu_add_back_button", 1, [](int m) { JIX_menu_add_back_button(m); }},
      {"JIX_menu_add_info3D", 1,
       [](int m) { JIX_menu_add_info3D(m, "%f %f %f", &value, &value, &value, "help text for the point line"); }},
      {"JIX_menu_add_param", 1, [](int m) { JIX_menu_add_param(m, "%f", &value, 1, 10, "help"); }},
      {"JIX_menu_add_paramf", 1, [](int m) { JIX_menu_add_paramf(m, 3, "%f", &value, 1, 10, "help", nullptr); }},
      {"JIX_menu_add_param_units", 1, [](int m) { JIX_menu_add_param_units(m, "%f", &value, 1, 10, "help"); }},
      {"JIX_menu_add_key", 1, [](int m) { JIX_menu_add_key(m, "key", 65); }},
      {"JIX_menu_add_switch", 1, [](int m) { JIX_menu_add_switch(m, "%s", &choice, names, 2, "help"); }},
      {"JIX_menu_add_choice", 1, [](int m) { JIX_menu_add_choice(m, 4, "%s", &choice, names, 2, "help", 0); }},
      {"JIX_menu_add_RGBA", 1, [](int m) { JIX_menu_add_RGBA(m, 5, "colour", rgba, "help", 1); }},
      {"JIX_menu_add_3Points", 1, [](int m) { JIX_menu_add_3Points(m); }},
      {"JIX_menu_add_TL", 1, [](int m) { JIX_menu_add_TL(m); }},
      {"JIX_menu_add_cam", 2, [](int m) { JIX_menu_add_cam(m); }},
      {"JIX_menu_add_player_position", 3, [](int m) { JIX_menu_add_player_position(m, nullptr, 0, 1, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(DebugLogPath());
    int menu = 0, before = 0;
    // A fresh submenu for each failing run, so every run starts alike.
    const int failed = Sweep(
        [&] {
          const long failIn = g_failIn;
          g_failIn = -1;
          menu = JIX_create_submenu();
          JIX_menu_add_info(menu, "first");
          before = CountItems(plugins::SubmenuPage(menu));
          g_failIn = failIn;
          c.call(menu);
        },
        [&](bool failed) {
          const int after = CountItems(plugins::SubmenuPage(menu));
          if (!failed) {
            EXPECT_EQ(after, before + c.items);
            return;
          }
          // The three lines of a player position go in one by one.
          if (c.items == 1) {
            EXPECT_EQ(after, before);
          }
          EXPECT_GE(after, before);
          EXPECT_LE(after, before + c.items);
        });
    EXPECT_GT(failed, 0) << "no allocation on this path";
    const std::string log = DebugLogText();
    EXPECT_NE(log.find(std::string(c.name) + ": std::bad_alloc; the call did nothing"), std::string::npos) << log;
  }
}

// A submenu that could not be made is a handle naming nothing: adds to it
// are lost rather than landing in another list.
TEST_F(ExportFaults, SubmenuThatCouldNotBeMadeTakesNoItems) {
  int made = 0;
  const int failed = Sweep([&] { made = JIX_create_submenu(); },
                           [&](bool failed) {
                             if (!failed) return;
                             EXPECT_EQ(made, INT_MIN);
                             JIX_menu_add_info(made, "lost");
                             EXPECT_EQ(plugins::SubmenuPage(made), nullptr);
                           });
  EXPECT_GT(failed, 0);
  EXPECT_LT(made, 0);
  EXPECT_NE(plugins::SubmenuPage(made), nullptr);
  EXPECT_NE(DebugLogText().find("JIX_create_submenu: std::bad_alloc"), std::string::npos);
}

// The platform's message box records each box; without memory for that, the
// export still returns and says so in the log.
TEST_F(ExportFaults, MessageBoxReturnsWithoutMemory) {
  win::ClearMessageBoxLog();
  std::size_t boxes = 0;
  const int failed = Sweep([] { JIX_MessageBox("plug-in says %d", 42); },
                           [&](bool failed) {
                             const std::size_t now = win::MessageBoxLog().size();
                             EXPECT_EQ(now, boxes + (failed ? 0 : 1));
                             boxes = now;
                           });
  EXPECT_GT(failed, 0);
  ASSERT_FALSE(win::MessageBoxLog().empty());
  EXPECT_EQ(win::MessageBoxLog().back().text, "plug-in says 42");
  EXPECT_NE(DebugLogText().find("JIX_MessageBox: std::bad_alloc"), std::string::npos);
  win::ClearMessageBoxLog();
}

}  // namespace
