/*
 * Builds the scene's extra parts in a fixed order, passing one list of the table's image names to
 * the texture units and then the displays.
 */
#include "scene_extras.h"

#include "host_textures.h"

namespace host {

void SceneExtras::Build(const TableContents& table, const PlayerSettings& settings, float table_width,
                        float table_length) {
  std::vector<std::string> taken;
  for (const TableImage& img : table.images) taken.push_back(img.name);
  arcade_logo = LoadBitmapTexture(kArcadeLogoBitmap, "");
  balls.Build(settings);
  units.Build(taken);
  shaders.Build();
  // Comes last because it is handed the shaders built just above.
  displays.Build(table.elements, table_width, table_length, shaders, taken);
}

}  // namespace host
