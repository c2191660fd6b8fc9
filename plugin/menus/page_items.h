// Small makers for the items of the settings pages, so that each page reads
// as its list of lines. Every item is made once, when the library loads, and
// lives until the process ends (the page array holds it).
#pragma once
#include <cstddef>
#include <cstdint>

#include "hud/menu.h"

namespace menus::items {

inline hud::CMenuBase* Info(const char* text, bool (*hook)() = nullptr) {
  return new hud::CMenuInfo(text, hook);
}

inline hud::CMenuBase* Back(const char* text, void (*enter)(int) = nullptr, const char* help = nullptr,
                            bool (*hook)() = nullptr) {
  auto* item = new hud::CMenuBack(text, enter, hook);
  item->help = help;
  return item;
}

inline hud::CMenuBase* Link(const char* text, hud::MenuPage child, const char* help = nullptr,
                            bool (*hook)() = nullptr, void (*open)(int32_t) = nullptr) {
  return new hud::CMenuSubMenu(text, child, help, hook, open, 0);
}

// A number line: kind 'd' (double) or 'f' (float).
inline hud::CMenuBase* Number(const char* format, void* value, double step, double shiftStep,
                              const char* help = nullptr, bool (*hook)() = nullptr, char kind = 'd') {
  auto* item = new hud::CMenuValue(0, format, value, help, nullptr, step, shiftStep);
  item->kind = kind;
  item->hook0 = hook;
  return item;
}

template <int N>
hud::CMenuBase* Choice(const char* format, int32_t* value, const char* (&choices)[N], bool arrows,
                       const char* help = nullptr, bool (*hook)() = nullptr) {
  return new hud::CMenuSwitchMenu(format, value, choices, N, 0, help, hook, arrows, nullptr);
}

inline hud::CMenuBase* Key(const char* label, int32_t* code) { return new hud::CMenuKey(label, code, 0, 0); }

// Fills a page array in order; a page built in code rather than listed.
template <std::size_t N>
struct Fill {
  hud::CMenuBase* (&page)[N];
  std::size_t n = 0;
  explicit Fill(hud::CMenuBase* (&p)[N]) : page(p) {}
  Fill& operator<<(hud::CMenuBase* item) {
    if (n < N) page[n++] = item;
    return *this;
  }
};

inline hud::CMenuBase* Last() { return new hud::CMenuLast(); }
inline hud::CMenuBase* Change(int (*callback)(int32_t)) { return new hud::CMenuChange(callback); }

}  // namespace menus::items
