// Dot-matrix displays: DispDMD stands in the 3D scene (on the backbox), HudDMD
// lies on the screen in the flat overlay pass. Each shows a 128 x 32 picture
// (unit 0) through eight dot levels side by side (unit 1) with the host's
// display program, from three display lists: the housing, the dot matrix and
// the bezel.
//
// Element memory, read LIVE every frame (a library may write any of it):
//   DispDMD  lists at 772, 776, 780; matrix colour float[4] at 824 (the 4th
//            float at 836); half colour float[3] at 856; program word at 872
//            (876 holds the same program); backbox position float at 436.
//   HudDMD   lists at 12000, 12004, 12008; matrix colour float[4] at 556;
//            half colour float[3] at 588; program word at 604 (and 608);
//            fade state at 1016 (float opacity, two words; all zero: hidden).
// Per display and frame: the picture on unit 0, the dots on unit 1,
// glUseProgramObjectARB(word), the display uniforms on the bound program,
// glColor4fv(colour), glCallList of the three lists, glUseProgramObjectARB(0).
#pragma once
#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera.h"
#include "geometry.h"
#include "host_elements.h"
#include "host_objects.h"
#include "win/hostmem.h"

namespace host {

class HostShaders;

namespace layout {
constexpr int32_t kHudDmdType = 39;
constexpr int32_t kDispDmdType = 40;
constexpr int32_t kOnBackbox = 2;  // H(64) of an element standing on the backbox

constexpr std::size_t kDispDmdLists[3] = {772, 776, 780};
constexpr std::size_t kDispDmdColour = 824;      // float[4]
constexpr std::size_t kDispDmdHalfColour = 856;  // float[3]
constexpr std::size_t kDispDmdProgram = 872;
constexpr std::size_t kDispDmdProgram2 = 876;
constexpr std::size_t kDispDmdBackbox = 436;  // float

constexpr std::size_t kHudDmdLists[3] = {12000, 12004, 12008};
constexpr std::size_t kHudDmdColour = 556;      // float[4]
constexpr std::size_t kHudDmdHalfColour = 588;  // float[3]
constexpr std::size_t kHudDmdProgram = 604;
constexpr std::size_t kHudDmdProgram2 = 608;
constexpr std::size_t kHudDmdFade = 1016;  // float opacity, then two words
}  // namespace layout

constexpr int kDmdWidth = 128;
constexpr int kDmdHeight = 32;
constexpr int kDotLevels = 8;
constexpr int kDotCell = 16;  // pixels per dot in the dot texture

// The picture the host shows: rows from the top, RGBA. The outer ring of
// dots is dark (the housing and bezel sample it), the first 16 columns show
// the eight levels two columns each, the rest is lit but for two dark rows.
std::vector<uint8_t> DisplayPicture();
// Eight dot levels side by side, kDotCell pixels each, RGBA.
std::vector<uint8_t> DotLevels();

class DmdDisplays {
 public:
  DmdDisplays();
  ~DmdDisplays();
  DmdDisplays(const DmdDisplays&) = delete;
  DmdDisplays& operator=(const DmdDisplays&) = delete;

  // Element memory, textures and lists for every DispDMD and HudDMD of the
  // table, with the game context current. `taken` holds the texture names in
  // use (the table's images): the displays' names avoid them.
  void Build(const std::vector<hostformat::Element>& elements, float table_width, float table_length,
             const HostShaders& shaders, const std::vector<std::string>& taken);

  struct Display {
    std::string name;
    int32_t type = 0;  // layout::kDispDmdType or kHudDmdType
    hostmem::Handle mem = 0;
    hostmem::Handle picture = 0;  // texture object
    Mat4 matrix{};                // DispDMD: where it stands
  };
  const std::vector<Display>& displays() const { return displays_; }

  // The DispDMDs, in the normal pass (modelview at depth 1).
  void DrawInScene(const HostShaders& shaders, void (*active_texture)(GLenum)) const;
  // The HudDMDs, in the flat overlay pass.
  void DrawOnScreen(const HostShaders& shaders, void (*active_texture)(GLenum)) const;

 private:
  uint32_t Compile(const Mesh& mesh);
  void Draw(const Display& d, const HostShaders& shaders, void (*active_texture)(GLenum), const float* colour,
            std::size_t program_word, const std::size_t lists[3]) const;

  hostmem::Handle dots_ = 0;
  std::vector<Display> displays_;
  std::vector<std::unique_ptr<Mesh>> meshes_;  // the lists' arrays stay alive
};

}  // namespace host
