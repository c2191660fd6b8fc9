// What the host draws: its table elements compiled into display lists inside
// the game context, and the frame drawn in the host's fixed order.
//
// Building (in the game context, in this order): the font (texture 1, lists
// 1..224), the table's textures, the logo bitmap, the element lists, then the
// ball models, each model resource looked up before its lists are compiled.
//
// Each frame: camera at modelview depth 0, table lights, light 0 last, push;
// reflection pass; normal pass; balls; logo quad; flat overlay pass with the
// texts; pop. The caller swaps.
#pragma once
#include <GL/gl.h>

#include <memory>
#include <string>
#include <vector>

#include "camera.h"
#include "geometry.h"
#include "host_elements.h"
#include "host_objects.h"
#include "table_file.h"

namespace host {

struct SceneExtras;

// Entry points the host takes from wglGetProcAddress only.
struct GlExtensions {
  void (*ActiveTexture)(GLenum unit) = nullptr;
  void (*UseProgramObjectARB)(unsigned int program) = nullptr;
};

// The radius of a ball, for drawing and for physics.
constexpr float kBallRadius = 13.5f;
// The backbox picture's frame (Table Data units) and the picture's colour.
constexpr float kBackboxFrame = 19.0f;
constexpr float kBackboxColour[3] = {1.0f, 0.0f, 1.0f};

// Records drawing `mesh` from client arrays into display list `list`.
void RecordMeshList(uint32_t list, const Mesh& mesh);

struct FrameInput {
  bool left_flipper = false;   // key held
  bool right_flipper = false;
  bool show_fps = true;
  double fps = 0;
  bool paused = false;   // the pause screen shows
  bool look_at_backbox = false;  // Tab held, or the script looks at the backbox
  int entry_player = 0;  // the initials entry screen shows for this player
};

class Scene {
 public:
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Everything the frame needs, built with the game context current.
  bool Build(TableContents& table, const PlayerSettings& settings, const GlExtensions& ext,
             std::string& error);
  void DrawFrame(const FrameInput& in);

  const Camera& camera() const { return camera_; }
  const Camera& backbox_camera() const { return backbox_camera_; }
  std::size_t object_count() const { return objects_.size(); }

  // One drawn thing: an element of the table (or the table's own lists).
  struct Object {
    hostformat::ElementKind kind = hostformat::ElementKind::Toy;
    HostType type = HostType::Toy;
    hostmem::Handle mem = 0;
    std::string name;
    float colour[4] = {1, 1, 1, 1};
    Mat4 matrix{};
    uint32_t list = 0;             // the list as compiled
    std::size_t list_word = 0;     // where element memory holds it (read each frame)
    bool chained = false;          // list_word holds a model chain
    std::size_t texture_slot = 0;  // 0: untextured
    uint32_t flags = 0;            // the element's flags (chrome, detail...)
    // Lights other than bulbs; screen overlays (fade state offset); the
    // second list of displays and overlays (their panel); digits or reels.
    const layout::LampLayout* lamp = nullptr;
    std::size_t fade = 0;
    uint32_t panel_list = 0;
    int parts = 0;
    uint32_t colour_off = 0;
    // Flippers.
    float pivot[3] = {0, 0, 0};
    float start_deg = 0, swing_deg = 0;
    bool left = false;
  };
  struct Ball {
    float rgb[3] = {255, 255, 255};  // the colour it was created with
    float alpha = 1;
    Mat4 matrix{};
  };

  // The physics places flippers and balls here before each frame is drawn.
  std::vector<Object>& objects() { return objects_; }
  const std::vector<Object>& objects() const { return objects_; }
  std::vector<Ball>& balls() { return balls_; }
  float table_width() const { return table_width_; }
  float table_length() const { return table_length_; }
  // Programs, ball passes, second texture units, displays; null before Build.
  const SceneExtras* extras() const { return extras_.get(); }

 private:
  bool BuildFont(std::string& error);
  void BuildTextures(TableContents& table);
  void BuildLogo();
  void BuildElements(const TableContents& table);
  void BuildBalls();
  // Surfaces, the lights beside bulbs, overlays and the segment and reel
  // displays (scene_elements.cpp); false when host memory ran out.
  bool BuildMoreElement(const hostformat::Element& e, Object& o);
  // The cabinet and the game room, when the playfield asks for them.
  void BuildCabinet(uint32_t playfield_flags);
  uint32_t CompileMesh(const Mesh& mesh);
  void CompileInto(uint32_t list, const Mesh& mesh);
  uint32_t CompileCompound(const std::vector<std::pair<uint32_t, Mat4>>& parts);
  hostmem::Handle TextureHandle(const std::string& name) const;

  void ResetState();
  void SetCamera(bool look_at_backbox);
  void SetLights();
  void ReflectionPass();
  void NormalPass();
  void DrawObject(const Object& o, float dim);
  void DrawBulb(const Object& o, float dim);
  void DrawBalls(float dim);
  void DrawLogo();
  void BackboxPass();
  void OverlayPass(const FrameInput& in);
  void DrawText(float x, float y, const std::string& text);
  // The pause screen (tall) or the initials entry screen (wide): a dimmed
  // box centred five pixels right of the middle, its frame lines and a text.
  void DrawHostScreen(bool initials, int player);
  void UpdateBulbs();
  void UpdateLamps();
  void DrawElement(const Object& o, float dim);
  void DrawLamp(const Object& o, float dim);
  void DrawFlasher(const Object& o, float dim);
  void DrawGlow(hostmem::Handle glow, const float at[3], float level, float dim);
  void DrawStandingDisplay(const Object& o, float dim);
  void DrawScreenElements();
  uint32_t ListOf(const Object& o) const;

  PlayerSettings settings_;
  GlExtensions ext_;
  Camera camera_;
  Camera backbox_camera_;  // desktop only; arcade mode keeps its camera
  float table_width_ = 0, table_length_ = 0;
  float backbox_picture_[2] = {0, 0};  // its width and height, frame off
  bool reflective_ = false;

  hostmem::Handle font_texture_ = 0;
  GLuint font_first_list_ = 0;
  hostmem::Handle logo_texture_ = 0;
  std::vector<std::pair<std::string, hostmem::Handle>> textures_;
  hostmem::Handle table_mem_ = 0;
  std::vector<Object> objects_;  // [0] is the playfield, [1] the table model
  std::vector<Ball> balls_;
  uint32_t ball_list_ = 0;
  std::vector<uint32_t> ball_lists_;
  uint32_t glow_disc_ = 0;    // the lights' shared glow, a unit disc
  uint32_t digit_list_ = 0;   // a segment digit in the unit square
  uint32_t reel_lists_[2] = {0, 0};  // a reel drum and its window, unit square
  // Arrays the lists were compiled from stay alive: libraries in the process
  // may read them after glEndList.
  std::vector<std::unique_ptr<Mesh>> meshes_;
  std::unique_ptr<SceneExtras> extras_;
};

// Front and back material: colour as ambient and diffuse, a grey specular
// of the given level, and the emission (none when null).
void SetMaterial(const float colour[4], float specular, const float emission[3]);
// Binds the texture in the element's slot as it stands now (texturing off
// when the slot is empty).
void BindSlot(hostmem::Handle mem, std::size_t slot);

}  // namespace host
