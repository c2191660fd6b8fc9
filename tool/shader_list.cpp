#include "shader_list.h"

#include <algorithm>
#include <strings.h>

#include "rejix/shaders.h"

namespace meshwright {

namespace {

constexpr const char* kCombiner = "ReJIX_TextureCombiner";

bool SameText(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

int ShaderList::ProgramOfRow(int row) const {
  if (row < 0 || size_t(row) >= program.size() || program[size_t(row)] < 0) return 0;
  return program[size_t(row)];
}

ShaderList BuildShaderList(const std::vector<std::string>& programs, std::optional<int> previous) {
  ShaderList list;
  for (const std::string& name : programs)
    if (name != kCombiner) list.rows.push_back(name);
  std::stable_sort(list.rows.begin(), list.rows.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  // Rows are matched to programs by their whole name: a prefix match would
  // give "JIX_anim_diffuse_normal"'s row to "JIX_anim_diffuse".
  list.program.assign(list.rows.size(), -1);
  std::optional<int> wanted = previous;
  for (size_t i = 0; i < programs.size(); ++i) {
    for (size_t r = 0; r < list.rows.size(); ++r) {
      if (list.program[r] < 0 && list.rows[r] == programs[i]) {
        list.program[r] = int(i);
        break;
      }
    }
    if (!previous && programs[i] == kDefaultProgram) wanted = int(i);
  }
  if (!wanted) {
    list.selected = list.rows.empty() ? -1 : 0;
    return list;
  }
  if (*wanted < 0 || size_t(*wanted) >= programs.size()) return list;
  for (size_t r = 0; r < list.rows.size(); ++r)
    if (SameText(list.rows[r], programs[size_t(*wanted)])) {
      list.selected = int(r);
      break;
    }
  return list;
}

std::vector<std::string> LibraryProgramNames() {
  std::vector<std::string> names;
  for (int i = 0;; ++i) {
    const char* n = ReJIX::RE::ShaderManager::FindProgramName(i);
    if (!n) break;
    names.emplace_back(n);
  }
  return names;
}

}  // namespace meshwright
