// The menu and HUD text family of JIX's exported interface: plug-ins build
// their menus with these during JIX_load and print on the HUD each frame.
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <limits>

#include "JIX.h"
#include "core/export_guard.h"
#include "files/fpt_file_reader/table_info.h"
#include "loader/plugin_menus.h"
#include "settings/settings.h"
#include "hud/draw_text.h"
#include "hud/menu.h"
#include "settings/reality_settings.h"
#include "tracking/samples.h"

namespace {

using plugins::AddPluginMenuItem;
using plugins::CopyText;

// A value item with the plug-in's change callback.
class PluginValue : public hud::CMenuValue {
 public:
  int (*onChange)() = nullptr;
  using CMenuValue::CMenuValue;
  // The base item handles the key first, and the callback runs after it. The callback also runs
  // for a left, right or typed-number key that the base did not consume, and its result is
  // ignored.
  bool OnKey(int key) override {
    const bool consumed = CMenuValue::OnKey(key);
    if (onChange && (hud::IsLeftKey(key) || hud::IsRightKey(key) || key == hud::kTypedNumberKey)) onChange();
    return consumed;
  }
};

// A button with the plug-in's enable test.
class PluginButton : public hud::CMenuBack {
 public:
  int (*enabled)() = nullptr;
  using CMenuBack::CMenuBack;
  // The plug-in's test is called again on each query, so a button can come and go while the menu
  // is in use. Without a test the base class decides.
  bool IsVisible() override { return enabled ? enabled() != 0 : CMenuBack::IsVisible(); }
};

// A switch that keeps the plug-in's extra value.
class PluginChoice : public hud::CMenuSwitchMenu {
 public:
  int extra = 0;
  using CMenuSwitchMenu::CMenuSwitchMenu;
};

class PluginRGBA : public hud::CMenuRGBA {
 public:
  int extra = 0;
  using CMenuRGBA::CMenuRGBA;
};

// The last tracked position as (x, z, y), read when the line is drawn.
class TrackedPoint : public hud::CMenuPoint {
 public:
  // The item's own storage, which the base class holds pointers into; the object must therefore
  // stay at one address.
  double xyz[3] = {0, 0, 0};
  // The base gets the addresses in the order x, z, y, so the second number shown is xyz[2].
  explicit TrackedPoint(const char* format) : CMenuPoint(format, &xyz[0], &xyz[2], &xyz[1], nullptr, nullptr) {}
  const char* GetText() override {
    // Loaded once into a local, so the three numbers come from the same Load; the base then
    // formats them through its pointers.
    const PlayerPosition p = tracking::TrackedPosition.Load();
    xyz[0] = p.x;
    xyz[1] = p.y;
    xyz[2] = p.z;
    return CMenuPoint::GetText();
  }
};

// What JIX_create_submenu answers when it could not make one: a handle that
// names no submenu, so adds to it add nothing.
constexpr int kNoSubmenu = std::numeric_limits<int>::min();

// Storage that items point into and that never moves.
std::deque<int> g_keyCodes;
// Wraps the array because a container cannot hold a bare array as its element; &point.v then has
// the double(*)[3] type that the value lines take.
struct RealPoint {
  double v[3];
};
// A deque, since push_back leaves references to its existing elements valid, whereas a growing
// vector could move points that menu lines still use.
std::deque<RealPoint> g_realPoints;

// Addresses handed to plug-ins as indexes (an address does not fit an int
// on 64 bits): slot k of this table is index k + 1.
std::vector<void*> g_dataAddresses;

// An address already in the table gets its old index back, so repeated requests do not grow it.
// Slots are only appended here, which keeps the indexes already handed out valid. Index 0 is never
// given.
int DataIndex(void* address) {
  for (std::size_t k = 0; k < g_dataAddresses.size(); ++k)
    if (g_dataAddresses[k] == address) return int(k + 1);
  g_dataAddresses.push_back(address);
  return int(g_dataAddresses.size());
}

// Adds a line that opens one of JIX's own pages from LinkPages instead of a page the plug-in
// built; it has no callback.
void AddLink(int menu, const char* title, plugins::LinkPage page, const char* help) {
  AddPluginMenuItem(menu, new hud::CMenuSubMenu(title, plugins::LinkPages[page], help, nullptr, nullptr, 0));
}

}  // namespace

// Each export below runs behind plugins::ExportGuard: what an allocation or a
// plug-in callback throws is logged, and the caller gets the failure value.
using plugins::ExportGuard;

extern "C" {

void JIX_menu_create(int id, const char* title, const char* help) {
  ExportGuard(__func__, [&] { plugins::MenuCreate(id, title, help); });
}

// If creation throws, the plug-in receives kNoSubmenu and can pass it on: adds to it then have no
// effect.
int JIX_create_submenu(void) { return ExportGuard(__func__, kNoSubmenu, [] { return plugins::CreateSubmenu(); }); }

// Returns the view mode of the parent menu, also when the submenu is unknown and nothing is added.
// The submenu takes over that mode only once its item has been accepted, so a failed add leaves
// the submenu's mode alone.
int JIX_menu_new_submenu(int menu, void (*callback)(int), const char* title, int submenu, const char* help,
                         int value) {
  return ExportGuard(__func__, 0, [&] {
    hud::CMenuBase** page = plugins::SubmenuPage(submenu);
    const int mode = plugins::MenuViewMode(menu);
    if (!page) return mode;
    if (AddPluginMenuItem(menu, new hud::CMenuSubMenu(title, page, help, nullptr, callback, value)))
      plugins::SetMenuViewMode(submenu, mode);
    return mode;
  });
}

int JIX_menu_add_submenu(int menu, const char* title, int submenu, const char* help) {
  return JIX_menu_new_submenu(menu, nullptr, title, submenu, help, 0);
}

void JIX_set_submenu_cam_info(int submenu, int type) {
  ExportGuard(__func__, [&] {
    // Only negative handles name submenus here, so a top-level menu's view mode cannot be changed
    // through this call.
    if (submenu >= 0) return;
    // Type 1 gives mode 4, type 2 gives mode 2, and everything else gives mode 3. Linking the
    // submenu with JIX_menu_new_submenu afterwards overwrites this with the parent's mode.
    plugins::SetMenuViewMode(submenu, type == 1 ? 4 : (type == 2 ? 2 : 3));
  });
}

void JIX_menu_add_back_button(int menu) {
  ExportGuard(__func__, [&] {
    AddPluginMenuItem(menu, new hud::CMenuBack("back to previous menu#m350#", nullptr, nullptr));
  });
}

void JIX_menu_add_button(int menu, const char* text, void (*callback)(int)) {
  ExportGuard(__func__, [&] { AddPluginMenuItem(menu, new hud::CMenuBack(text, callback, nullptr)); });
}

void JIX_menu_button(int menu, int id, const char* text, void (*callback)(int), int (*enabled)(void)) {
  ExportGuard(__func__, [&] {
    auto* item = new PluginButton(text, callback, nullptr);
    item->id = id;
    // May be null, in which case PluginButton falls back to the base class's visibility.
    item->enabled = enabled;
    AddPluginMenuItem(menu, item);
  });
}

void JIX_menu_add_info(int menu, const char* text) {
  ExportGuard(__func__, [&] {
    // Null text becomes an empty line. The copy lets the plug-in reuse its buffer after the call.
    const char* copy = CopyText(text ? text : "");
    AddPluginMenuItem(menu, new hud::CMenuInfo(copy, nullptr));
  });
}

void JIX_menu_add_info3D(int menu, const char* fmt, double* x, double* y, double* z, const char* help) {
  ExportGuard(__func__, [&] {
    const char* format = CopyText(fmt);
    const char* helpText = CopyText(help);
    // Only the texts are copied: x, y and z are the plug-in's own variables and must outlive the
    // menu item.
    AddPluginMenuItem(menu, new hud::CMenuPoint(format, x, y, z, helpText, nullptr));
  });
}

void JIX_menu_add_param(int menu, const char* fmt, double* value, double step, double shiftStep,
                        const char* help) {
  ExportGuard(__func__, [&] {
    const char* format = CopyText(fmt);
    const char* helpText = CopyText(help);
    auto* item = new hud::CMenuValue(0, format, value, helpText, nullptr, step, shiftStep);
    // The kind must match the pointer's type, here a double; the other kinds stand for four-byte
    // values.
    item->kind = 'd';
    AddPluginMenuItem(menu, item);
  });
}

void JIX_menu_add_paramf(int menu, int id, const char* fmt, void* value, double step, double shiftStep,
                         const char* help, int (*onChange)(void)) {
  ExportGuard(__func__, [&] {
    auto* item = new PluginValue(id, fmt, value, help, nullptr, step, shiftStep);
    // The parameter is a void pointer, so the compiler cannot check it: the plug-in must pass the
    // address of a float. JIX_menu_add_param is the call for doubles.
    item->kind = 'f';
    item->onChange = onChange;
    AddPluginMenuItem(menu, item);
  });
}

void JIX_menu_add_param_units(int menu, const char* fmt, double* value, double step, double shiftStep,
                              const char* help) {
  ExportGuard(__func__, [&] {
    const char* format = CopyText(fmt);
    const char* helpText = CopyText(help);
    // This constructor takes the kind but no help text, so the help is set on the item afterwards.
    auto* item = new hud::CMenuValueUnit(format, value, 'd', step, shiftStep, nullptr);
    item->help = helpText;
    AddPluginMenuItem(menu, item);
  });
}

void JIX_menu_add_key(int menu, const char* text, int key) {
  ExportGuard(__func__, [&] {
    // The key arrives by value but the item needs an address, so the code is stored in the deque,
    // where later additions do not move it.
    g_keyCodes.push_back(key);
    AddPluginMenuItem(menu, new hud::CMenuKey(text, &g_keyCodes.back(), 0, 0));
  });
}

void JIX_menu_add_switch(int menu, const char* fmt, int* value, const char** names, int count, const char* help) {
  ExportGuard(__func__, [&] {
    // A negative count is treated as an empty list of names.
    AddPluginMenuItem(menu, new hud::CMenuSwitchMenu(fmt, value, names, count < 0 ? 0 : count, 0, help, nullptr,
                                                     true, nullptr));
  });
}

void JIX_menu_add_choice(int menu, int id, const char* fmt, int* value, const char** names, int count,
                         const char* help, int extra) {
  ExportGuard(__func__, [&] {
    auto* item = new PluginChoice(fmt, value, names, count < 0 ? 0 : count, 0, help, nullptr, true, nullptr);
    item->id = id;
    // Kept on the item only; nothing in this function acts on it.
    item->extra = extra;
    AddPluginMenuItem(menu, item);
  });
}

void JIX_menu_add_RGBA(int menu, int id, const char* fmt, unsigned char rgba[4], const char* help, int a) {
  ExportGuard(__func__, [&] {
    auto* item = new PluginRGBA(fmt, rgba, help, nullptr);
    item->id = id;
    item->extra = a;
    AddPluginMenuItem(menu, item);
  });
}

void JIX_menu_add_player_position(int menu, double* pos, int units, double step, double v) {
  (void)units;
  (void)v;
  ExportGuard(__func__, [&] {
    // Without a position from the plug-in, the lines edit the static camera in the live settings
    // directly. Otherwise pos must point to at least three doubles.
    double(*table)[3] = reinterpret_cast<double(*)[3]>(pos ? pos : LiveSettings.staticCam);
    static const char* const kLines[3] = {"#@25#-Cam X:#r165##+ #cfff#%.2f %s", "#@04#-Cam Y:#r165##+ #cfff#%.2f %s",
                                          "#@03#-Cam Z:#r165##+ #cfff#%.2f %s"};
    // The second and third lines swap components: the line labelled Y works on element 2 and the
    // one labelled Z on element 1.
    static const int kComponents[3] = {0, 2, 1};
    // The three lines of one call share this point, and each call gets a new one, so two sets of
    // lines do not disturb each other.
    g_realPoints.push_back({{0, 0, 0}});
    // The last two arguments are the step and ten times the step: 0.5 gives 0.5 and 5.
    for (int k = 0; k < 3; ++k)
      AddPluginMenuItem(menu, new hud::CMenuValueReal(kLines[k], table, &g_realPoints.back().v, kComponents[k], 0,
                                                      step, step * 10));
  });
}

void JIX_menu_add_cam(int menu) {
  ExportGuard(__func__, [&] {
    AddPluginMenuItem(menu, new hud::CMenuInfo("#c777##-Tracked cam position#m350#", nullptr));
    // TrackedPoint reads the position whenever its text is asked for, so the plug-in has nothing
    // to update.
    AddPluginMenuItem(menu, new TrackedPoint("#-Cam:#r160##+ #cfff#%.1f#r70#,#l5# %.1f#r70#,#l5# %.1f#r70#"));
  });
}

void JIX_menu_add_3Points(int menu) {
  ExportGuard(__func__, [&] {
    AddLink(menu, "\"3 Points\"#m350#", plugins::kLink3Points, "Show JIX where is Your display.");
  });
}
void JIX_menu_add_TL(int menu) {
  ExportGuard(__func__, [&] {
    AddLink(menu, "Table & Lighting#m350#", plugins::kLinkTableLighting,
            "Table: scale & translate. Light position & params.");
  });
}
void JIX_menu_add_Reality(int menu) {
  ExportGuard(__func__, [&] { AddLink(menu, "Config#m350#", plugins::kLinkReality, "Configuration"); });
}
void JIX_menu_add_StartCalibration(int menu) {
  ExportGuard(__func__, [&] {
    AddLink(menu, "Start calibration#m350#", plugins::kLinkStartCalibration, "Start calibration process.");
  });
}
void JIX_menu_add_CalibrationBoard(int menu) {
  ExportGuard(__func__, [&] {
    AddLink(menu, "Calibration Board#m350#", plugins::kLinkBoard, "Set postions of LEDs on Calibration Board.");
  });
}

void JIX_get_menu_position(int* menu, int* item) {
  ExportGuard(__func__, [&] { plugins::GetMenuPosition(menu, item); });
}

// Hands out indexes that JIX_menu_data_pointer turns back into addresses. Null outputs are skipped
// and take no slot. The last two outputs repeat the latency and minimum distance addresses: with
// an empty table and all outputs given, the first eight get 1 to 8, then latency2 gets 3 and
// minDistance2 gets 4.
void JIX_menu_additional_data(int* screenDiagonal, int* displayUnits, int* latency, int* minDistance,
                              int* translateY, int* translateZ, int* tableAngle, int* slope, int* latency2,
                              int* minDistance2) {
  ExportGuard(__func__, [&] {
    void* const addresses[10] = {&LiveReality.screenDiagonalIn, &LiveReality.displayUnits, &LiveReality.latencyMs,
                                 &LiveReality.latencyMinDist,    &LiveSettings.tableTranslate[1],
                                 &LiveSettings.tableTranslate[2], &LiveSettings.tableAngle, &TableInfo::Slope,
                                 &LiveReality.latencyMs,         &LiveReality.latencyMinDist};
    int* const out[10] = {screenDiagonal, displayUnits, latency, minDistance, translateY,
                          translateZ,     tableAngle,   slope,   latency2,    minDistance2};
    for (int k = 0; k < 10; ++k)
      if (out[k]) *out[k] = DataIndex(addresses[k]);
  });
}

void JIX_menu_additional_data2(int* x, int* y, int* z) {
  ExportGuard(__func__, [&] {
    int* const out[3] = {x, y, z};
    // The three components of the static camera get an index each, from the same table as
    // JIX_menu_additional_data.
    for (int k = 0; k < 3; ++k)
      if (out[k]) *out[k] = DataIndex(&LiveSettings.staticCam[k]);
  });
}

void* JIX_menu_data_pointer(int index) {
  return ExportGuard(__func__, static_cast<void*>(nullptr), [&]() -> void* {
    // Index k is slot k - 1; zero, negative and too large values give null. The table does not
    // record types, so the caller has to know what the address points to.
    return index >= 1 && index <= int(g_dataAddresses.size()) ? g_dataAddresses[std::size_t(index - 1)] : nullptr;
  });
}

void JIX_printf2(int x, int y, double size, char flag, const char* text) {
  ExportGuard(__func__, [&] {
    // The text is already finished and is passed on as it is; null prints nothing.
    if (text) hud::PrintText(x, y, float(size), flag != 0, text);
  });
}

// Formats with the C library's rules, so the variable arguments must match the format exactly. The
// exception guard is the one inside JIX_printf2.
void JIX_printf(int x, int y, double size, char flag, const char* fmt, ...) {
  if (!fmt) return;
  char text[2048];
  va_list args;
  va_start(args, fmt);
  // Longer output is cut to 2047 characters and still terminated.
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  JIX_printf2(x, y, size, flag, text);
}

}  // extern "C"
