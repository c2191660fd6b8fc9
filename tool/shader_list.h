// The form's list of shader programs: every program of the library but the
// texture combiner, sorted, each row mapped to its program index.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace meshwright {

struct ShaderList {
  std::vector<std::string> rows;  // sorted program names
  std::vector<int> program;       // program index of each row
  int selected = -1;              // row, -1 for none

  // The program of a row; a row without one (and no row) gives 0.
  int ProgramOfRow(int row) const;
  int SelectedProgram() const { return ProgramOfRow(selected); }
};

// The default choice on the first fill.
inline constexpr const char* kDefaultProgram = "JIX_anim_diffuse_normal";

// Builds the list from the library's program names (index = position).
// `previous` is the program selected before a refill (none on the first
// fill, when the default program is chosen, else row 0). A previous program
// that has no row leaves the list without a selection.
ShaderList BuildShaderList(const std::vector<std::string>& programs, std::optional<int> previous);

// The library's program names, in program order.
std::vector<std::string> LibraryProgramNames();

}  // namespace meshwright
