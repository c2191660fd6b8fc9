// The script's view of the table the scene built: its name and block, and
// every element block with the names the script knows them by.
#include <algorithm>
#include <strings.h>

#include "scene.h"
#include "scene_extras.h"
#include "script_host.h"
#include "table_file.h"

namespace host {

ScriptSetup ScriptSetupOf(const Scene& scene, const TableContents& table) {
  ScriptSetup s;
  s.script = table.data.script;
  const auto& objects = scene.objects();
  if (!objects.empty()) {
    s.table_name = objects[0].name;
    s.table_mem = objects[0].mem;
  }
  // Sizes as the scene guarded them.
  auto guarded = [](int32_t v) { return v > 0 && v <= 100000 ? float(v) : 1000.0f; };
  s.table_width = guarded(table.data.width);
  s.table_length = guarded(table.data.length);
  for (const Scene::Object& o : objects) {
    // The table's own objects share its block; every other block is one element.
    if (!o.mem || o.mem == s.table_mem || o.name.empty()) continue;
    ScriptElement e;
    e.name = o.name;
    e.type = o.type;
    e.mem = o.mem;
    e.start_deg = o.start_deg;
    e.swing_deg = o.swing_deg;
    s.elements.push_back(std::move(e));
  }
  // The displays keep their blocks beside the scene's objects.
  if (const SceneExtras* extras = scene.extras()) {
    for (const DmdDisplays::Display& d : extras->displays.displays()) {
      if (!d.mem || d.name.empty()) continue;
      ScriptElement e;
      e.name = d.name;
      e.type = HostType(d.type);
      e.mem = d.mem;
      s.elements.push_back(std::move(e));
    }
  }
  // In the order of the table file.
  auto rank = [&](const std::string& name) {
    for (std::size_t i = 0; i < table.elements.size(); ++i)
      if (strcasecmp(table.elements[i].name.c_str(), name.c_str()) == 0) return i;
    return table.elements.size();
  };
  std::stable_sort(s.elements.begin(), s.elements.end(),
                   [&](const ScriptElement& a, const ScriptElement& b) { return rank(a.name) < rank(b.name); });
  return s;
}

}  // namespace host
