// Building the scene inside the game context: font, textures, display lists
// and the element memory that points at them.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <strings.h>

#include "log.h"
#include "resources.h"
#include "scene.h"
#include "scene_extras.h"

namespace host {

using hostformat::Element;
using hostformat::ElementKind;
using namespace layout;

namespace {

constexpr int kFontCell = 16;          // pixels per glyph cell in the atlas
constexpr int kFontAtlas = 256;        // 16 x 16 cells
constexpr int kFontPixelSize = 13;
constexpr int32_t kTableTextureKind = 1;

const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
};

// The character a text byte stands for: the host's texts are in the
// Windows-1252 code page, which is Latin-1 but for 0x80..0x9F (bullet,
// dashes, quotes, ...). 0 where the code page has no character (0x7F and
// five bytes of that row): the font's missing-glyph box is drawn.
FT_ULong CharacterOfByte(int c) {
  static const uint16_t kRow80[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (c >= 0x80 && c < 0xA0) return kRow80[c - 0x80];
  return c == 0x7F ? 0 : FT_ULong(c);
}

void ColourFromWord(uint32_t word, float out[4]) {
  ColourWordToFloats(word, out);
  out[3] = 1;
}

// The table's size, guarded: everything is placed relative to its centre.
float Guarded(int32_t v) { return v > 0 && v <= 100000 ? float(v) : 1000.0f; }

// Uploads RGBA or RGB pixels to the texture bound on unit 0.
void Upload(int width, int height, int channels, const uint8_t* pixels) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  const GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
}

// glGenTextures(1, ...) straight into the texture object's id field, then
// bind and upload from here, not from inside another call.
void CreateTexture(hostmem::Handle obj, int width, int height, int channels, const uint8_t* pixels) {
  auto* id = static_cast<GLuint*>(hostmem::Address(obj, kTextureId));
  glGenTextures(1, id);
  glBindTexture(GL_TEXTURE_2D, *id);
  Upload(width, height, channels, pixels);
}

// "sphere <radius> <stacks> <slices>" lines: the host's model resource format.
std::vector<Mesh> ParseModel(const ResourceBytes& res) {
  std::vector<Mesh> parts;
  std::istringstream in(std::string(reinterpret_cast<const char*>(res.data),
                                    strnlen(reinterpret_cast<const char*>(res.data), res.size)));
  std::string kind;
  while (parts.size() < 8 && in >> kind) {
    float radius = 0;
    int stacks = 0, slices = 0;
    if (kind != "sphere" || !(in >> radius >> stacks >> slices)) break;
    if (!(radius > 0 && radius < 1000)) break;
    stacks = std::clamp(stacks, 3, 24);
    slices = std::clamp(slices, 3, 24);
    parts.push_back(Sphere(radius, stacks, slices));
  }
  return parts;
}

}  // namespace

Scene::Scene() = default;
Scene::~Scene() = default;

uint32_t Scene::CompileMesh(const Mesh& source) {
  const GLuint id = glGenLists(1);
  if (id) CompileInto(id, source);
  return id;
}

void Scene::CompileInto(uint32_t id, const Mesh& source) {
  meshes_.push_back(std::make_unique<Mesh>(source));
  RecordMeshList(id, *meshes_.back());
}

void RecordMeshList(uint32_t id, const Mesh& mesh) {
  glNewList(id, GL_COMPILE);
  const char* base = reinterpret_cast<const char*>(mesh.vertices.data());
  glVertexPointer(3, GL_FLOAT, sizeof(Vertex), base);
  glNormalPointer(GL_FLOAT, sizeof(Vertex), base + 12);
  glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), base + 24);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glDrawArrays(mesh.primitive == Mesh::Primitive::kTriangleFan ? GL_TRIANGLE_FAN : GL_TRIANGLES, 0,
               GLsizei(mesh.vertices.size()));
  glEndList();
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

uint32_t Scene::CompileCompound(const std::vector<std::pair<uint32_t, Mat4>>& parts) {
  const GLuint id = glGenLists(1);
  if (!id) return 0;
  glNewList(id, GL_COMPILE);
  for (const auto& [list, m] : parts) {
    glPushMatrix();
    glMultMatrixf(m.data());
    glCallList(list);
    glPopMatrix();
  }
  glEndList();
  return id;
}

hostmem::Handle Scene::TextureHandle(const std::string& name) const {
  if (name.empty()) return 0;
  for (const auto& [n, h] : textures_)
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return h;
  return 0;
}

bool Scene::BuildFont(std::string& error) {
  std::vector<uint8_t> atlas(std::size_t(kFontAtlas) * kFontAtlas * 4, 0);
  FT_Library ft = nullptr;
  FT_Face face = nullptr;
  float advance = 8;
  if (FT_Init_FreeType(&ft) == 0) {
    for (const char* file : kFontFiles)
      if (FT_New_Face(ft, file, 0, &face) == 0) break;
  }
  if (face && FT_Set_Pixel_Sizes(face, 0, kFontPixelSize) == 0) {
    const int baseline = kFontCell - 4;
    for (int c = 32; c < 256; ++c) {
      // Glyph 0 is the font's missing-glyph box.
      const FT_UInt index = FT_Get_Char_Index(face, CharacterOfByte(c));
      if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot g = face->glyph;
      if (c == 'M') advance = float(g->advance.x) / 64.0f;
      const int cell = c - 32;
      const int cx = (cell % 16) * kFontCell, cy = (cell / 16) * kFontCell;
      for (unsigned row = 0; row < g->bitmap.rows; ++row) {
        for (unsigned col = 0; col < g->bitmap.width; ++col) {
          const int x = cx + g->bitmap_left + int(col);
          const int y = cy + baseline - g->bitmap_top + int(row);
          if (x < cx || x >= cx + kFontCell || y < cy || y >= cy + kFontCell) continue;
          uint8_t* px = &atlas[(std::size_t(y) * kFontAtlas + x) * 4];
          px[0] = px[1] = px[2] = 255;
          px[3] = g->bitmap.buffer[row * g->bitmap.pitch + col];
        }
      }
    }
  } else {
    Log("no font file found: texts are drawn without glyphs");
  }
  if (face) FT_Done_Face(face);
  if (ft) FT_Done_FreeType(ft);

  // Texture 1 of the context; the name stays empty, it is no table image.
  font_texture_ = NewTextureObject("", 0);
  if (!font_texture_) return error = "host memory exhausted", false;
  CreateTexture(font_texture_, kFontAtlas, kFontAtlas, 4, atlas.data());

  // Lists 1..224 for characters 32..255: list = character - 31.
  font_first_list_ = glGenLists(224);
  if (!font_first_list_) return error = "no display lists for the font", false;
  if (font_first_list_ != 1) Log("font lists start at %u, not 1", font_first_list_);
  const float step = 1.0f / 16.0f;
  for (int c = 32; c < 256; ++c) {
    const int cell = c - 32;
    // Rows of the atlas run downwards; texture t = 0 is the first row.
    const float u0 = float(cell % 16) * step, v0 = float(cell / 16) * step;
    glNewList(font_first_list_ + GLuint(cell), GL_COMPILE);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0 + step);
    glVertex2f(0, 0);
    glTexCoord2f(u0 + step, v0 + step);
    glVertex2f(kFontCell, 0);
    glTexCoord2f(u0 + step, v0);
    glVertex2f(kFontCell, kFontCell);
    glTexCoord2f(u0, v0);
    glVertex2f(0, kFontCell);
    glEnd();
    glTranslatef(advance, 0, 0);
    glEndList();
  }
  return true;
}

void Scene::BuildTextures(TableContents& table) {
  for (TableImage& img : table.images) {
    // The GL keeps its own copy: the pixels go once the last name sharing
    // them is uploaded.
    const std::shared_ptr<const Image> picture = std::move(img.image);
    if (TextureHandle(img.name)) {
      Log("image \"%s\" appears twice; the first one is used", img.name.c_str());
      continue;
    }
    const hostmem::Handle obj = NewTextureObject(img.name, kTableTextureKind);
    if (!obj) break;
    CreateTexture(obj, picture->width, picture->height, picture->channels, picture->pixels.data());
    textures_.emplace_back(img.name, obj);
  }
  for (TableImage& img : table.images) img.image.reset();
}

void Scene::BuildLogo() {
  ResourceBytes res;
  if (!LoadHostResource(kLogoBitmapResource, "BMP", res)) {
    Log("logo bitmap resource missing");
    return;
  }
  Image img;
  std::string error;
  if (!DecodeImage("bmp", res.data, res.size, img, error)) {
    Log("logo bitmap not loaded: %s", error.c_str());
    return;
  }
  // The first single texture after the lookup is the logo's.
  logo_texture_ = NewTextureObject("", 0);
  if (logo_texture_) CreateTexture(logo_texture_, img.width, img.height, img.channels, img.pixels.data());
}

void Scene::BuildElements(const TableContents& table) {
  const float W = table_width_, L = table_length_;
  auto world_x = [&](float x) { return x - W / 2; };
  auto world_z = [&](float y) { return y - L / 2; };

  // The table itself: playfield and table-model lists.
  table_mem_ = NewElement();
  Object table_obj;
  table_obj.kind = ElementKind::Playfield;
  table_obj.type = HostType::Table;
  table_obj.mem = table_mem_;
  table_obj.name = "Table";
  table_obj.matrix = Identity();
  table_obj.texture_slot = kTablePlayfieldTexture;
  ColourFromWord(0x00808080, table_obj.colour);
  const Element* pf = nullptr;
  for (const Element& e : table.elements)
    if (e.kind == ElementKind::Playfield) {
      pf = &e;
      break;
    }
  float x0 = -W / 2, z0 = -L / 2, x1 = W / 2, z1 = L / 2, thickness = 10;
  if (pf) {
    x0 = world_x(pf->x);
    z0 = world_z(pf->y);
    x1 = x0 + pf->width;
    z1 = z0 + pf->length;
    thickness = pf->height;
    reflective_ = (pf->flags & hostformat::kReflective) != 0;
    table_obj.name = pf->name;
    ColourFromWord(pf->colour, table_obj.colour);
    if (const hostmem::Handle t = TextureHandle(pf->texture))
      hostmem::Set<uint32_t>(table_mem_, kTablePlayfieldTexture, t);
  }
  // The table's own lists (playfield, table model, then the cabinet and
  // game-room models) are compiled together after the elements': the lowest
  // and highest of them bound the table's lists alone. Drawn first all the same.
  const std::size_t table_index = objects_.size();
  table_obj.list_word = kTablePlayfieldList;
  objects_.push_back(table_obj);
  Object body_obj = table_obj;
  body_obj.name = "TableModel";
  body_obj.list_word = kTableModelList;
  body_obj.texture_slot = 0;
  ColourFromWord(0x00203040, body_obj.colour);
  objects_.push_back(body_obj);

  // Bulbs share one model: the bulb list and, right after it, its glow.
  uint32_t bulb_list = 0;

  for (const Element& e : table.elements) {
    Object o;
    o.kind = e.kind;
    o.name = e.name;
    o.flags = e.flags;
    ColourFromWord(e.colour, o.colour);
    switch (e.kind) {
      case ElementKind::Playfield:
      case ElementKind::DispDMD:  // the displays are the extras' (below)
      case ElementKind::HudDMD:
        continue;
      case ElementKind::Wall: {
        const float dx = e.x2 - e.x, dy = e.y2 - e.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        const float heading = float(std::atan2(dx, -dy) * 180.0 / 3.14159265358979323846);
        o.type = HostType::Wall;
        o.mem = NewElement();
        o.matrix = HeadingMatrix(world_x(e.x), e.z, world_z(e.y), heading);
        // Cut along its length: the lamps beside a wall light it unevenly.
        o.list = CompileMesh(Box({-e.width / 2, 0, -len}, {e.width / 2, e.height, 0}, 50));
        o.texture_slot = kWallTexture;
        break;
      }
      case ElementKind::Flipper: {
        o.type = HostType::Flipper;
        o.mem = NewElement();
        o.pivot[0] = world_x(e.x);
        o.pivot[1] = e.z;
        o.pivot[2] = world_z(e.y);
        o.start_deg = e.start_angle_deg;
        o.swing_deg = e.swing_deg;
        o.left = e.x < W / 2;
        o.matrix = HeadingMatrix(o.pivot[0], o.pivot[1], o.pivot[2], o.start_deg);
        const uint32_t blade =
            CompileMesh(FlipperBody(e.base_radius, e.tip_radius, e.flipper_length, e.height, 16));
        const uint32_t cap = CompileMesh(Disc(e.base_radius * 0.5f, e.height + 0.5f, 12));
        o.list = CompileCompound({{blade, Identity()}, {cap, Identity()}});
        AttachModelChain(o.mem, kFlipperModel, o.list);
        o.list_word = kFlipperModel;
        o.chained = true;
        hostmem::Write(o.mem, kFlipperPosition, o.pivot, sizeof o.pivot);
        hostmem::Set<int32_t>(o.mem, kFlipperAngle, int32_t(std::lround(o.start_deg)));
        o.texture_slot = kFlipperTexture;
        break;
      }
      case ElementKind::BallSpawn: {
        o.type = HostType::Kicker;
        o.mem = NewElement();
        const float spawn[3] = {world_x(e.x), e.z, world_z(e.y)};
        hostmem::Write(o.mem, kKickerPosition, spawn, sizeof spawn);
        Ball ball;
        ColourWordToFloats(e.colour, ball.rgb);
        for (float& c : ball.rgb) c *= 255.0f;
        ball.matrix = Identity();
        ball.matrix[12] = spawn[0];
        ball.matrix[13] = spawn[1] + kBallRadius;
        ball.matrix[14] = spawn[2];
        balls_.push_back(ball);
        break;
      }
      case ElementKind::Light: {
        o.type = HostType::Bulb;
        o.mem = NewElement();
        if (!bulb_list) {
          bulb_list = glGenLists(2);
          if (bulb_list) {
            CompileInto(bulb_list, Sphere(6, 8, 12));
            CompileInto(bulb_list + 1, Disc(1, 0, 24));  // the glow, scaled to its radius when drawn
          }
        }
        o.list = bulb_list;
        AttachModelChain(o.mem, kBulbModel, bulb_list);
        o.list_word = kBulbModel;
        o.chained = true;
        const float pos[3] = {world_x(e.x), e.z, world_z(e.y)};
        hostmem::Write(o.mem, kBulbPosition, pos, sizeof pos);
        hostmem::Set<float>(o.mem, kBulbHeight, 0.6f);
        const bool lit = e.flags & hostformat::kLit;
        hostmem::Set<float>(o.mem, kBulbLevel, lit ? 100.0f : 0.0f);
        hostmem::Set<float>(o.mem, kBulbIntensity, 1.0f);
        hostmem::Set<uint32_t>(o.mem, kBulbLitColour, e.colour);
        hostmem::Set<uint32_t>(o.mem, kBulbUnlitColour, e.colour_off);
        hostmem::Set<uint32_t>(o.mem, kBulbLitBytes, e.colour);
        hostmem::Set<uint32_t>(o.mem, kBulbUnlitBytes, e.colour_off);
        hostmem::Set<uint32_t>(o.mem, kBulbColourWords, e.colour);
        hostmem::Set<uint32_t>(o.mem, kBulbColourWords + 4, e.colour_off);
        hostmem::Set<uint32_t>(o.mem, kBulbColourWords + 8, lit ? e.colour : e.colour_off);
        hostmem::Set<int32_t>(o.mem, kBulbGlowSwitch, e.width > 0 ? 1 : 0);
        hostmem::Set<int32_t>(o.mem, kBulbGlowRadius, int32_t(std::lround(std::clamp(e.width, 0.0f, 1000.0f))));
        float block[4];
        ColourFromWord(e.colour, block);
        hostmem::Write(o.mem, kBulbMaterial, block, sizeof block);
        o.matrix = Identity();
        o.texture_slot = kBulbTexture;
        break;
      }
      case ElementKind::Surface:
      case ElementKind::Flasher:
      case ElementKind::Insert:
      case ElementKind::ShapeableLight:
      case ElementKind::ImageLight:
      case ElementKind::Overlay:
      case ElementKind::HudSeg:
      case ElementKind::HudReel:
      case ElementKind::DispSeg:
      case ElementKind::DispReel:
        if (!BuildMoreElement(e, o)) o.mem = 0;
        break;
      case ElementKind::Bumper: {
        // Drawn where it was built; the physics kicks from the stored position.
        o.type = HostType::Bumper;
        o.mem = NewElement();
        if (!o.mem) break;
        const float at[3] = {world_x(e.x), e.z, world_z(e.y)};
        hostmem::Write(o.mem, kBumperPosition, at, sizeof at);
        o.matrix = HeadingMatrix(at[0], at[1], at[2], 0);
        o.list = CompileMesh(Box({-e.width, 0, -e.width}, {e.width, e.height, e.width}));
        break;
      }
      case ElementKind::Toy: {
        o.type = HostType::Toy;
        o.mem = NewElement();
        o.matrix = HeadingMatrix(world_x(e.x), e.z, world_z(e.y), e.rotation_deg);
        o.list = CompileMesh(Box({-e.width / 2, 0, -e.length / 2}, {e.width / 2, e.height, e.length / 2}));
        o.texture_slot = kToyTexture;
        break;
      }
    }
    if (!o.mem) {
      Log("host memory exhausted at element \"%s\"", e.name.c_str());
      break;
    }
    if (o.type == HostType::Wall || o.type == HostType::Toy) {
      hostmem::Set<uint32_t>(o.mem, kHostList, o.list);
      o.list_word = kHostList;
    }
    if (o.texture_slot)
      if (const hostmem::Handle t = TextureHandle(e.texture)) hostmem::Set<uint32_t>(o.mem, o.texture_slot, t);
    objects_.push_back(std::move(o));
  }
  // The playfield's texture coordinates start (v = 0) at the player's end,
  // as the host's do: JIX lays its shadow maps over them that way.
  Mesh playfield_quad = TopQuad(x0, z0, x1, z1, 0);
  for (Vertex& v : playfield_quad.vertices) v.uv[1] = 1 - v.uv[1];
  objects_[table_index].list = CompileMesh(playfield_quad);
  hostmem::Set<uint32_t>(table_mem_, kTablePlayfieldList, objects_[table_index].list);
  objects_[table_index + 1].list = CompileMesh(Box({x0, -thickness, z0}, {x1, -0.5f, z1}));
  hostmem::Set<uint32_t>(table_mem_, kTableModelList, objects_[table_index + 1].list);
  // The models last: every list compiled after a model's lookup counts as
  // that model's, until the next lookup.
  BuildCabinet(pf ? pf->flags : 0);
}

void Scene::BuildBalls() {
  // Every list compiled while a ball model is the last resource looked up is
  // a ball list, so the balls come last.
  for (int id : kBallModelResources) {
    ResourceBytes res;
    if (!LoadHostResource(id, "MODEL", res)) {
      Log("ball model resource %d missing", id);
      continue;
    }
    for (const Mesh& part : ParseModel(res)) {
      const uint32_t list = CompileMesh(part);
      if (list) ball_lists_.push_back(list);
    }
  }
  if (ball_lists_.empty()) {
    // Without the resources the host still needs a ball to draw.
    ball_lists_.push_back(CompileMesh(Sphere(kBallRadius, 12, 16)));
  }
  ball_list_ = ball_lists_.front();
}

bool Scene::Build(TableContents& table, const PlayerSettings& settings, const GlExtensions& ext,
                  std::string& error) {
  settings_ = settings;
  ext_ = ext;
  table_width_ = Guarded(table.data.width);
  table_length_ = Guarded(table.data.length);
  camera_ = settings.arcade_mode ? ArcadeCamera(settings) : DesktopCamera(table_width_, table_length_, settings);
  // A table without a backbox height gets the one the table files default to.
  const float backbox_height = table.data.has_backbox_height ? Guarded(table.data.backbox_height) : 400.0f;
  const float far_height = table.data.height_b >= 0 && table.data.height_b <= 100000 ? float(table.data.height_b) : 0.0f;
  backbox_camera_ = BackboxCamera(table_width_, table_length_, far_height, backbox_height, settings);
  // The picture, as the Table Data names its extents: BackboxHeight across,
  // BackboxWidth up, of which 19 are its frame.
  const float backbox_width = table.data.has_backbox_width ? Guarded(table.data.backbox_width) : 519.0f;
  backbox_picture_[0] = backbox_height;
  backbox_picture_[1] = std::max(1.0f, backbox_width - kBackboxFrame);
  if (!BuildFont(error)) return false;
  BuildTextures(table);
  BuildLogo();
  BuildElements(table);
  extras_ = std::make_unique<SceneExtras>();
  extras_->Build(table, settings, table_width_, table_length_);
  BuildBalls();
  return true;
}

}  // namespace host
