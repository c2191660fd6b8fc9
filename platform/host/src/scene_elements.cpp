// The table elements beyond walls, flippers, bulbs and toys: surfaces, the
// other lights (flasher, insert, shapeable light, image light), the screen
// overlays and the segment and reel displays; and the cabinet and game room
// models around the table. Everything a library may write is read back from
// element memory when it is drawn.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "host_dmd.h"
#include "log.h"
#include "resources.h"
#include "scene.h"
#include "scene_extras.h"

namespace host {

using hostformat::Element;
using hostformat::ElementKind;
using namespace layout;

namespace {

// Host-chosen words beyond the element fields libraries read.
constexpr std::size_t kPanelList = kHostList + 4;
constexpr std::size_t kHostTexture = kHostList + 100;  // overlays and image lights

constexpr float kInsertHeight = 0.3f;  // inserts lie just over the playfield

// The cabinet's three parts and the room, in the host's model format.
constexpr int kCabinetModels[3] = {337, 338, 351};
constexpr int kGameRoomModel = 391;

// Two triangles facing +z from (x0, y0) to (x1, y1) at depth z.
void PushQuad(Mesh& m, float x0, float y0, float x1, float y1, float z) {
  // Texture v runs downwards, so the bottom corners take v = 1 and the top ones v = 0: an image's
  // first row lands at the top. The corners go counterclockwise as seen from +z, matching the
  // normal.
  const Vertex bl{{x0, y0, z}, {0, 0, 1}, {0, 1}};
  const Vertex br{{x1, y0, z}, {0, 0, 1}, {1, 1}};
  const Vertex tr{{x1, y1, z}, {0, 0, 1}, {1, 0}};
  const Vertex tl{{x0, y1, z}, {0, 0, 1}, {0, 0}};
  for (const Vertex& v : {bl, br, tr, bl, tr, tl}) m.vertices.push_back(v);
}

// The seven segments of an "8" in the cell (x, y) .. (x + w, y + h).
void PushDigit(Mesh& m, float x, float y, float w, float h) {
  const float t = 0.12f;
  // Each bar is x0, y0, x1, y1 as fractions of the cell, with y upwards. With t = 0.12 the middle
  // bar runs from 0.44 to 0.56 and the top one from 0.88 to 1, so the digit stretches with
  // whatever cell it is given.
  const float bars[7][4] = {{0.15f, 1 - t, 0.85f, 1},     {0.15f, 0.5f - t / 2, 0.85f, 0.5f + t / 2},
                            {0.15f, 0, 0.85f, t},         {0.05f, 0.5f, 0.05f + t, 0.95f},
                            {0.95f - t, 0.5f, 0.95f, 0.95f}, {0.05f, 0.05f, 0.05f + t, 0.5f},
                            {0.95f - t, 0.05f, 0.95f, 0.5f}};
  for (const auto& b : bars) PushQuad(m, x + b[0] * w, y + b[1] * h, x + b[2] * w, y + b[3] * h, 0);
}

// A reel drum in the cell: light body with a dark band between two numbers.
void PushDrum(Mesh& m, float x, float y, float w, float h) {
  // The band is a gap, not geometry: nothing covers 0.45 to 0.55 of the height, so whatever was
  // drawn behind the drum, normally the panel, shows there.
  PushQuad(m, x, y, x + w, y + 0.45f * h, 0);
  PushQuad(m, x, y + 0.55f * h, x + w, y + h, 0);
}

// A thin frame around the cell.
void PushFrame(Mesh& m, float x, float y, float w, float h) {
  // The bars lie outside the cell and 0.01 in front of it, so they neither cover the drum nor
  // share its depth. In the unit square the reels use, t is 0.06.
  const float t = 0.06f * std::min(w, h);
  PushQuad(m, x - t, y - t, x + w + t, y, 0.01f);
  PushQuad(m, x - t, y + h, x + w + t, y + h + t, 0.01f);
  PushQuad(m, x - t, y, x, y + h, 0.01f);
  PushQuad(m, x + w, y, x + w + t, y + h, 0.01f);
}

// "box x0 y0 z0 x1 y1 z1" lines, x and z in halves of the table's width and
// length, y in host units: the cabinet and room models fit any table.
Mesh ParseBoxModel(const ResourceBytes& res, float half_width, float half_length) {
  Mesh mesh;
  // Resource bytes need not end in a zero, so the text stops at the first zero or at the
  // resource's size, whichever comes first.
  std::istringstream in(std::string(reinterpret_cast<const char*>(res.data),
                                    strnlen(reinterpret_cast<const char*>(res.data), res.size)));
  std::string kind;
  // At most 64 boxes are taken. The first line that is not a complete box ends the parse, and the
  // boxes before it are kept.
  for (int n = 0; n < 64 && in >> kind; ++n) {
    float v[6];
    if (kind != "box" || !(in >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5])) break;
    bool sane = true;
    // A NaN, an infinity or a huge coordinate ends the parse before it can reach the mesh. The
    // limit applies to the numbers as written, before scaling: on a table 1000 wide, an x of 1.2
    // becomes 600.
    for (float f : v) sane = sane && std::isfinite(f) && std::fabs(f) < 100000;
    if (!sane) break;
    // Cut finely: the room's faces are large and lit by lights close by.
    const Mesh box =
        Box({v[0] * half_width, v[1], v[2] * half_length}, {v[3] * half_width, v[4], v[5] * half_length}, 100);
    mesh.vertices.insert(mesh.vertices.end(), box.vertices.begin(), box.vertices.end());
  }
  return mesh;
}

// Returns 0 when memory runs out. The caller stores that as it is, and DrawGlow skips a zero
// handle, so the light merely loses its halo.
hostmem::Handle NewGlow(uint32_t colour, float radius) {
  const hostmem::Handle g = hostmem::Alloc(kGlowSize);
  if (!g) return 0;
  float c[3];
  ColourWordToFloats(colour, c);
  hostmem::Write(g, kGlowColour, c, sizeof c);
  hostmem::Set<float>(g, kGlowRadius, radius);
  return g;
}

float Level(hostmem::Handle mem, std::size_t offset) {
  const float v = hostmem::Get<float>(mem, offset);
  return v > 0 ? std::min(v, 100.0f) / 100.0f : 0.0f;  // NaN too
}

// Translation to `at`, scaled by (sx, sy, sz).
Mat4 Placed(const float at[3], float sx, float sy, float sz) {
  // The layout is the column-major one glMultMatrixf takes: the scale on the diagonal, the
  // translation in elements 12 to 14. A mesh built around the origin is scaled first and then
  // moved.
  Mat4 m = Identity();
  m[0] = sx;
  m[5] = sy;
  m[10] = sz;
  m[12] = at[0];
  m[13] = at[1];
  m[14] = at[2];
  return m;
}

}  // namespace

// Fills both the Object and its element memory, since drawing reads lists, colours and levels back
// from memory. The caller writes the texture handle into o.texture_slot afterwards, so this method
// just names the slot. On false the caller clears o.mem and stops building further elements.
bool Scene::BuildMoreElement(const Element& e, Object& o) {
  const float W = table_width_, L = table_length_;
  // World coordinates have their origin at the table's centre, and the table's y becomes z. On a
  // 1000 x 2000 table, an element at (250, 500) stands at x = -250, z = -500.
  const float cx = e.x - W / 2, cz = e.y - L / 2;
  const bool lit = e.flags & hostformat::kLit;
  o.mem = NewElement();
  if (!o.mem) return false;
  o.matrix = Identity();
  o.colour_off = e.colour_off;
  // One unit disc serves these lights, compiled when the first of them is met. If no list could be
  // had it stays 0, DrawGlow draws nothing, and the next such light tries again.
  if (!glow_disc_ && (e.kind == ElementKind::Flasher || e.kind == ElementKind::Insert ||
                      e.kind == ElementKind::ShapeableLight || e.kind == ElementKind::ImageLight))
    glow_disc_ = CompileMesh(Disc(1, 0, 24));
  // Shared by the three flat lamp kinds, which differ in where their fields lie. The layout is
  // kept by address, so it must outlive the scene's objects. An offset of 0 for glow_radius or
  // texture means the kind has no such field.
  auto lamp = [&](HostType type, const LampLayout& layout, const Mesh& mesh, uint32_t unlit) {
    o.type = type;
    o.lamp = &layout;
    o.list = CompileMesh(mesh);
    o.list_word = layout.list;
    hostmem::Set<uint32_t>(o.mem, layout.list, o.list);
    hostmem::Set<float>(o.mem, layout.level, lit ? 100.0f : 0.0f);
    hostmem::Set<uint32_t>(o.mem, layout.lit, e.colour);
    // A layout may keep both colours in one word. Writing the unlit colour there would overwrite
    // the lit one just stored.
    if (layout.unlit != layout.lit) hostmem::Set<uint32_t>(o.mem, layout.unlit, unlit);
    float block[4];
    ColourWordToFloats(e.colour, block);
    // The body gets 30% of the lit colour, so an unlit lamp can still be seen under the table's
    // lights. The glow of the lamp itself comes from the emission DrawLamp adds.
    for (int i = 0; i < 3; ++i) block[i] *= 0.3f;
    block[3] = 1;
    hostmem::Write(o.mem, layout.material, block, sizeof block);
    // The halo reaches past the lamp: 1.6 times the larger dimension, so a width of 20 and a
    // length of 10 give a radius of 32.
    const float radius = 1.6f * std::max(e.width, e.length);
    if (layout.glow_radius) hostmem::Set<int32_t>(o.mem, layout.glow_radius, int32_t(std::lround(radius)));
    hostmem::Set<uint32_t>(o.mem, layout.glow, NewGlow(e.colour, radius));
    o.texture_slot = layout.texture ? layout.texture : kHostTexture;
  };
  switch (e.kind) {
    case ElementKind::Surface: {
      o.type = HostType::Surface;
      // The two points may come in either order, so they are sorted to give the box its low corner
      // first.
      const float x0 = std::min(e.x, e.x2) - W / 2, x1 = std::max(e.x, e.x2) - W / 2;
      const float y0 = std::min(e.y, e.y2) - L / 2, y1 = std::max(e.y, e.y2) - L / 2;
      // For a surface e.z and e.height are the levels of its bottom and top, unlike a wall, whose
      // height is measured from its z. The corners are already in world coordinates, so the matrix
      // stays the identity.
      const float corners[6] = {x0, e.z, y0, x1, e.height, y1};
      hostmem::Write(o.mem, kSurfaceCorners, corners, sizeof corners);
      o.list = CompileMesh(Box({x0, e.z, y0}, {x1, e.height, y1}));
      o.list_word = kSurfaceList;
      hostmem::Set<uint32_t>(o.mem, kSurfaceList, o.list);
      o.texture_slot = kSurfaceTexture;
      break;
    }
    case ElementKind::Insert:
      // The pivot is also where DrawLamp centres the halo. The disc is built around the origin and
      // moved there by the matrix.
      o.pivot[0] = cx, o.pivot[1] = kInsertHeight, o.pivot[2] = cz;
      o.matrix = Placed(o.pivot, 1, 1, 1);
      lamp(HostType::Light, kInsertLayout, Disc(e.width, 0, 24), e.colour_off);
      // The element's z goes into this word and does not lift the lamp, which stays at
      // kInsertHeight.
      hostmem::Set<float>(o.mem, kInsertLayout.backbox, e.z);
      break;
    case ElementKind::ShapeableLight: {
      const float x0 = std::min(e.x, e.x2) - W / 2, x1 = std::max(e.x, e.x2) - W / 2;
      const float z0 = std::min(e.y, e.y2) - L / 2, z1 = std::max(e.y, e.y2) - L / 2;
      // The quad below is built in world coordinates and needs no matrix, so here the pivot serves
      // the halo alone.
      o.pivot[0] = (x0 + x1) / 2, o.pivot[1] = kInsertHeight, o.pivot[2] = (z0 + z1) / 2;
      lamp(HostType::ShapeableLight, kShapeableLayout, TopQuad(x0, z0, x1, z1, kInsertHeight), e.colour_off);
      hostmem::Set<float>(o.mem, kShapeableLayout.backbox, e.z);
      break;
    }
    case ElementKind::ImageLight:
      // Raised 0.05 above the inserts so that an image over one does not share its plane and
      // flicker.
      o.pivot[0] = cx, o.pivot[1] = kInsertHeight + 0.05f, o.pivot[2] = cz;
      o.matrix = Placed(o.pivot, 1, 1, 1);
      // The unlit colour passed is the lit one. As built, the mix in UpdateLamps therefore gives
      // the same colour at any level, and the level changes just the halo.
      lamp(HostType::ImageLight, kImageLightLayout, TopQuad(-e.width / 2, -e.length / 2, e.width / 2, e.length / 2, 0),
           e.colour);
      hostmem::Set<float>(o.mem, kImageLightLayout.backbox, e.z);
      break;
    case ElementKind::Flasher: {
      o.type = HostType::Flasher;
      // The position goes into element memory and DrawFlasher reads it from there, so o.matrix
      // plays no part in drawing a flasher.
      const float at[3] = {cx, e.z, cz};
      o.list = CompileMesh(Sphere(e.width, 8, 16));
      AttachModelChain(o.mem, kFlasherModel, o.list);
      o.list_word = kFlasherModel;
      o.chained = true;
      hostmem::Write(o.mem, kFlasherPosition, at, sizeof at);
      hostmem::Set<float>(o.mem, kFlasherLevel, lit ? 100.0f : 0.0f);
      hostmem::Set<uint32_t>(o.mem, kFlasherLitColour, e.colour);
      hostmem::Set<uint32_t>(o.mem, kFlasherUnlitColour, e.colour_off);
      hostmem::Set<float>(o.mem, kFlasherBackbox, e.z);
      float block[4];
      // The dome's material takes the unlit colour. UpdateLamps adds the lit colour, scaled by the
      // level, as emission.
      ColourWordToFloats(e.colour_off, block);
      block[3] = 1;
      hostmem::Write(o.mem, kFlasherMaterial, block, sizeof block);
      // The light it casts, a little above the dome.
      const hostmem::Handle light = hostmem::Alloc(kLightObjectSize);
      // The light object is optional: without memory for it, the flasher is still built and drawn.
      if (light) {
        // The width is the dome's radius. A dome of radius 15 at height 50 tops out at 65, and its
        // light sits at 80.
        const float p[3] = {at[0], at[1] + 2 * e.width, at[2]};
        float c[3];
        ColourWordToFloats(e.colour, c);
        hostmem::Write(light, kLightObjectPosition, p, sizeof p);
        hostmem::Write(light, kLightObjectColour, c, sizeof c);
        hostmem::Set<uint32_t>(o.mem, kFlasherLight, light);
      }
      hostmem::Set<uint32_t>(o.mem, kFlasherGlow, NewGlow(e.colour, 5 * e.width));
      break;
    }
    case ElementKind::Overlay: {
      o.type = HostType::Overlay;
      // A nonzero fade offset is what marks an object as drawn on the screen: DrawScreenElements
      // skips the others.
      o.fade = kOverlayFade;
      Mesh m;
      // Screen elements keep the file's own coordinates: they are not shifted to the table's
      // centre, and no object matrix is applied when they are drawn.
      PushQuad(m, e.x, e.y, e.x + e.width, e.y + e.height, 0);
      o.list = CompileMesh(m);
      o.list_word = kHostList;
      hostmem::Set<uint32_t>(o.mem, kHostList, o.list);
      o.texture_slot = kHostTexture;
      hostmem::Set<float>(o.mem, o.fade, 1.0f);
      break;
    }
    case ElementKind::HudSeg:
    case ElementKind::HudReel: {
      const bool reels = e.kind == ElementKind::HudReel;
      o.type = reels ? HostType::HudReel : HostType::HudSeg;
      o.fade = reels ? kHudReelFade : kHudSegFade;
      // The length holds the number of digits or reels. It must be at least 1, as the cell width
      // is divided by it.
      o.parts = int(e.length);
      Mesh panel, parts;
      PushQuad(panel, e.x, e.y, e.x + e.width, e.y + e.height, 0);
      const float cell = e.width / float(o.parts);
      for (int i = 0; i < o.parts; ++i) {
        // Each part leaves 12% of its cell free on either side. With a width of 100 and five
        // parts, cells are 20 wide and the second part runs from 22.4 to 37.6, measured from e.x.
        const float x = e.x + float(i) * cell + 0.12f * cell, w = 0.76f * cell;
        const float y = e.y + 0.12f * e.height, h = 0.76f * e.height;
        if (reels) PushDrum(parts, x, y, w, h);
        else PushDigit(parts, x, y, w, h);
      }
      // Panel and parts need separate lists because they are drawn in different colours: the unlit
      // colour behind, the element's colour in front.
      o.panel_list = CompileMesh(panel);
      o.list = CompileMesh(parts);
      o.list_word = kHostList;
      hostmem::Set<uint32_t>(o.mem, kPanelList, o.panel_list);
      hostmem::Set<uint32_t>(o.mem, kHostList, o.list);
      hostmem::Set<float>(o.mem, o.fade, 1.0f);
      break;
    }
    case ElementKind::DispSeg:
    case ElementKind::DispReel: {
      const bool reels = e.kind == ElementKind::DispReel;
      o.type = reels ? HostType::DispReel : HostType::DispSeg;
      o.parts = int(e.length);
      o.matrix = HeadingMatrix(cx, e.z, cz, e.rotation_deg);
      hostmem::Set<int32_t>(o.mem, kPlacement, kOnBackbox);
      hostmem::Set<float>(o.mem, kDisplayBackbox, e.z);
      Mesh panel;
      // A unit square: DrawStandingDisplay stretches it to the panel's rectangle, as it does with
      // the shared digit and reel lists.
      PushQuad(panel, 0, 0, 1, 1, 0);
      o.panel_list = CompileMesh(panel);
      hostmem::Set<uint32_t>(o.mem, kPanelList, o.panel_list);
      // The cells side by side on the panel, a little in front of it.
      const float cell = e.width / float(o.parts);
      auto cell_rect = [&](int i, float out[6]) {
        // Six floats, low corner then high corner, in the panel's own space: x centred, y up from
        // its lower edge. With a width of 100 and four parts, cell 0 runs from x = -47 to -28.
        const float x = -e.width / 2 + float(i) * cell;
        const float r[6] = {x + 0.12f * cell, 0.12f * e.height, 0.5f, x + 0.88f * cell, 0.88f * e.height, 0.5f};
        std::memcpy(out, r, sizeof r);
      };
      if (!reels) {
        if (!digit_list_) {
          Mesh digit;
          PushDigit(digit, 0, 0, 1, 1);
          digit_list_ = CompileMesh(digit);
        }
        hostmem::Set<uint32_t>(o.mem, kDispSegList, digit_list_);
        hostmem::Set<int32_t>(o.mem, kDispSegCount, o.parts);
        // Entry 0 is the whole panel and entry i + 1 is digit i. Each is six floats, the 24-byte
        // step DrawStandingDisplay reads with.
        std::vector<float> rects(std::size_t(o.parts + 1) * 6);
        const float whole[6] = {-e.width / 2, 0, 0, e.width / 2, e.height, 0};
        std::memcpy(rects.data(), whole, sizeof whole);
        for (int i = 0; i < o.parts; ++i) cell_rect(i, &rects[std::size_t(i + 1) * 6]);
        hostmem::Write(o.mem, kDispSegGeometry, rects.data(), rects.size() * sizeof(float));
      } else {
        if (!reel_lists_[0]) {
          Mesh drum, frame;
          PushDrum(drum, 0, 0, 1, 1);
          PushFrame(frame, 0, 0, 1, 1);
          reel_lists_[0] = CompileMesh(drum);
          reel_lists_[1] = CompileMesh(frame);
        }
        for (int i = 0; i < 2; ++i) hostmem::Set<uint32_t>(o.mem, kDispReelLists[i], reel_lists_[i]);
        float colour[3];
        ColourWordToFloats(e.colour, colour);
        for (int g = 0; g < o.parts; ++g) {
          // Floats 0 to 5 are the reel's window and 7 to 9 its colour; 6 and 10 stay zero. No
          // rectangle is stored for the panel: drawing derives it from the first and last windows.
          float group[11] = {};
          cell_rect(g, group);
          std::memcpy(group + 7, colour, sizeof colour);
          hostmem::Write(o.mem, kDispReelGeometry + std::size_t(g) * kReelGroupStride, group, sizeof group);
        }
      }
      o.list = o.panel_list;
      o.list_word = kPanelList;
      break;
    }
    // The caller takes false for exhausted memory and stops building, so a kind it newly sends
    // here needs a case of its own.
    default:
      return false;
  }
  return true;
}

void Scene::BuildCabinet(uint32_t flags) {
  const float hw = table_width_ / 2, hl = table_length_ / 2;
  auto build = [&](int id, std::size_t word, uint32_t colour) {
    // Each model is looked up right before its list is compiled.
    ResourceBytes res;
    // A missing or empty model is logged and left out, and the remaining ones are still built.
    if (!LoadHostResource(id, "MODEL", res)) {
      Log("model resource %d missing", id);
      return;
    }
    const Mesh mesh = ParseBoxModel(res, hw, hl);
    if (mesh.vertices.empty()) {
      Log("model resource %d holds no boxes", id);
      return;
    }
    Object o;
    // The parts share the table's element memory, each with its own list word. Being of the
    // Playfield kind, they reach DrawObject through the default case of DrawElement.
    o.kind = ElementKind::Playfield;
    o.type = HostType::Table;
    o.mem = table_mem_;
    o.name = "Model" + std::to_string(id);
    o.matrix = Identity();
    o.list = CompileMesh(mesh);
    o.list_word = word;
    ColourWordToFloats(colour, o.colour);
    hostmem::Set<uint32_t>(table_mem_, word, o.list);
    objects_.push_back(o);
  };
  if (flags & hostformat::kCabinet)
    for (int i = 0; i < 3; ++i) build(kCabinetModels[i], kTableCabinetLists[i], i == 2 ? 0x00202020 : 0x00183060);
  if (flags & hostformat::kGameRoom) build(kGameRoomModel, kTableGameRoomList, 0x00304050);
}

// Turns levels and colour words into the current colours that DrawLamp and DrawFlasher use as
// emission. Building does not compute them, so this must run before those draws, and again after a
// level or colour changes.
void Scene::UpdateLamps() {
  for (const Object& o : objects_) {
    if (o.lamp) {
      const LampLayout& l = *o.lamp;
      const float level = Level(o.mem, l.level);
      float lit[3], unlit[3], mix[3];
      ColourWordToFloats(hostmem::Get<uint32_t>(o.mem, l.lit), lit);
      ColourWordToFloats(hostmem::Get<uint32_t>(o.mem, l.unlit), unlit);
      // A linear mix: at level 25, a lit component of 1 and an unlit one of 0.2 give 0.25 + 0.15 =
      // 0.4.
      for (int i = 0; i < 3; ++i) mix[i] = lit[i] * level + unlit[i] * (1 - level);
      hostmem::Write(o.mem, l.colour, mix, sizeof mix);
    } else if (o.type == HostType::Flasher) {
      const float level = Level(o.mem, kFlasherLevel);
      float lit[3];
      ColourWordToFloats(hostmem::Get<uint32_t>(o.mem, kFlasherLitColour), lit);
      // Fades to black rather than to the unlit colour, which the dome's material already carries.
      for (float& c : lit) c *= level;
      hostmem::Write(o.mem, kFlasherColour, lit, sizeof lit);
    }
  }
}

void Scene::DrawElement(const Object& o, float dim) {
  switch (o.kind) {
    case ElementKind::BallSpawn:
    case ElementKind::Overlay:
    case ElementKind::HudSeg:
    case ElementKind::HudReel:
      return;  // nothing in the scene, or drawn on the screen
    case ElementKind::Light:
      return DrawBulb(o, dim);
    case ElementKind::Insert:
    case ElementKind::ShapeableLight:
    case ElementKind::ImageLight:
      return DrawLamp(o, dim);
    case ElementKind::Flasher:
      return DrawFlasher(o, dim);
    case ElementKind::DispSeg:
    case ElementKind::DispReel:
      return DrawStandingDisplay(o, dim);
    // Walls, flippers, bumpers, toys and surfaces come here, and so do the playfield, the table
    // model and the cabinet parts.
    default:
      return DrawObject(o, dim);
  }
}

void Scene::DrawGlow(hostmem::Handle glow, const float at[3], float level, float dim) {
  if (!glow || level <= 0 || !glow_disc_) return;
  float c[3];
  hostmem::Read(glow, kGlowColour, c, sizeof c);
  const float radius = hostmem::Get<float>(glow, kGlowRadius);
  // Written as a negated range so that a NaN radius is turned away too.
  if (!(radius > 0 && radius < 10000)) return;
  const float k = 0.6f * level;
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  // Adds the halo to what is already drawn, so overlapping halos brighten each other whatever
  // their order. With depth writes off, the disc does not hide things drawn later.
  glBlendFunc(GL_ONE, GL_ONE);
  glDepthMask(GL_FALSE);
  // The one factor of the pass dims every component alike, alpha too.
  glColor4f(c[0] * k * dim, c[1] * k * dim, c[2] * k * dim, dim);
  const float tint[4] = {1.5f, 1.5f, 1.5f, 1};
  if (extras_) extras_->shaders.BeginHalo(tint);
  glPushMatrix();
  // Lifted 0.2 so that it does not share the plane it lies on. The unit disc is flat, so just x
  // and z are scaled by the radius.
  const float above[3] = {at[0], at[1] + 0.2f, at[2]};
  glMultMatrixf(Placed(above, radius, 1, radius).data());
  glCallList(glow_disc_);
  glPopMatrix();
  if (extras_) extras_->shaders.Use(0);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  // Leaves lighting on, blending off and texturing off whatever held before, so callers must not
  // count on other settings surviving.
  glEnable(GL_LIGHTING);
}

void Scene::DrawLamp(const Object& o, float dim) {
  const LampLayout& l = *o.lamp;
  const uint32_t list = hostmem::Get<uint32_t>(o.mem, l.list);
  // A list word of 0 hides the halo as well as the body.
  if (!list) return;
  float block[4], current[3];
  hostmem::Read(o.mem, l.material, block, sizeof block);
  hostmem::Read(o.mem, l.colour, current, sizeof current);
  const float c[4] = {block[0] * dim, block[1] * dim, block[2] * dim, block[3] * dim};
  const float emit[3] = {current[0] * dim, current[1] * dim, current[2] * dim};
  glColor4f(c[0], c[1], c[2], c[3]);
  SetMaterial(c, 0.2f, emit);
  glMaterialf(GL_FRONT, GL_SHININESS, 30.0f);
  BindSlot(o.mem, o.texture_slot);
  glPushMatrix();
  glMultMatrixf(o.matrix.data());
  glCallList(list);
  glPopMatrix();
  glDisable(GL_TEXTURE_2D);
  // Comes after the body because the halo is blended over what is already in the frame.
  DrawGlow(hostmem::Get<uint32_t>(o.mem, l.glow), o.pivot, Level(o.mem, l.level), dim);
}

void Scene::DrawFlasher(const Object& o, float dim) {
  const uint32_t list = ModelChainList(o.mem, kFlasherModel);
  if (!list) return;
  float block[4], current[3], p[3];
  hostmem::Read(o.mem, kFlasherMaterial, block, sizeof block);
  hostmem::Read(o.mem, kFlasherColour, current, sizeof current);
  hostmem::Read(o.mem, kFlasherPosition, p, sizeof p);
  const float c[4] = {block[0] * dim, block[1] * dim, block[2] * dim, block[3] * dim};
  const float emit[3] = {current[0] * dim, current[1] * dim, current[2] * dim};
  glColor4f(c[0], c[1], c[2], c[3]);
  SetMaterial(c, 0.2f, emit);
  glMaterialf(GL_FRONT, GL_SHININESS, 60.0f);
  glDisable(GL_TEXTURE_2D);
  glPushMatrix();
  glMultMatrixf(Placed(p, 1, 1, 1).data());
  glCallList(list);
  glPopMatrix();
  // The halo lies on the playfield beneath the dome, at height 0, not around the dome itself.
  const float floor[3] = {p[0], 0.0f, p[2]};
  DrawGlow(hostmem::Get<uint32_t>(o.mem, kFlasherGlow), floor, Level(o.mem, kFlasherLevel), dim);
}

void Scene::DrawStandingDisplay(const Object& o, float dim) {
  const bool reels = o.type == HostType::DispReel;
  const uint32_t panel = hostmem::Get<uint32_t>(o.mem, kPanelList);
  float off[3];
  ColourWordToFloats(o.colour_off, off);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glPushMatrix();
  glMultMatrixf(o.matrix.data());
  // Each part placed by its floats as they stand now.
  auto part = [&](const float r[6], uint32_t list, const float colour[3]) {
    if (!list) return;
    glColor4f(colour[0] * dim, colour[1] * dim, colour[2] * dim, dim);
    glPushMatrix();
    // Moves the unit square to the low corner and scales it by high minus low: a cell from -47 to
    // -28 gives a shift of -47 and a scale of 19.
    Mat4 m = Placed(r, r[3] - r[0], r[4] - r[1], 1);
    glMultMatrixf(m.data());
    glCallList(list);
    glPopMatrix();
  };
  if (!reels) {
    // The count comes from writable memory, so the clamp bounds how far the geometry is read. The
    // loop runs to n inclusive because entry 0 is the panel.
    const int n = std::clamp(hostmem::Get<int32_t>(o.mem, kDispSegCount), 0, 32);
    const uint32_t digit = hostmem::Get<uint32_t>(o.mem, kDispSegList);
    for (int i = 0; i <= n; ++i) {
      float r[6];
      hostmem::Read(o.mem, kDispSegGeometry + std::size_t(i) * 24, r, sizeof r);
      part(r, i == 0 ? panel : digit, i == 0 ? off : o.colour);
    }
  } else {
    const uint32_t drum = hostmem::Get<uint32_t>(o.mem, kDispReelLists[0]);
    const uint32_t frame = hostmem::Get<uint32_t>(o.mem, kDispReelLists[1]);
    for (int g = 0; g < o.parts; ++g) {
      float group[11];
      hostmem::Read(o.mem, kDispReelGeometry + std::size_t(g) * kReelGroupStride, group, sizeof group);
      if (g == 0) {
        // The panel behind all the reels, from the first and last windows.
        float last[6];
        hostmem::Read(o.mem, kDispReelGeometry + std::size_t(o.parts - 1) * kReelGroupStride, last, sizeof last);
        // Half the gap below the first window. For a display 50 high the windows run from 6 to 44,
        // so the margin is 3 and the panel covers 3 to 47, at depth 0 behind them.
        const float margin = 0.5f * (group[1]);
        const float whole[6] = {group[0] - margin, group[1] - margin, 0, last[3] + margin, last[4] + margin, 0};
        part(whole, panel, off);
      }
      // The drum's colour is read from the reel's group in memory, so each reel can change on its
      // own. The frame uses the unlit colour.
      part(group, drum, group + 7);
      part(group, frame, off);
    }
  }
  glPopMatrix();
  glEnable(GL_LIGHTING);
}

void Scene::DrawScreenElements() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (const Object& o : objects_) {
    if (!o.fade) continue;
    uint32_t fade[3];
    hostmem::Read(o.mem, o.fade, fade, sizeof fade);
    // Hidden means that all three fade words are zero. With the opacity at 0 but another word set,
    // the element is still drawn, fully transparent.
    if ((fade[0] | fade[1] | fade[2]) == 0) continue;  // hidden
    float opacity = hostmem::Get<float>(o.mem, o.fade);
    opacity = opacity > 0 ? std::min(opacity, 1.0f) : 0.0f;  // NaN too
    // The panel goes first so that the digits or reels blend over it. Plain overlays have no
    // panel.
    if (o.panel_list) {
      float off[3];
      ColourWordToFloats(o.colour_off, off);
      glDisable(GL_TEXTURE_2D);
      glColor4f(off[0], off[1], off[2], opacity);
      glCallList(hostmem::Get<uint32_t>(o.mem, kPanelList));
    }
    BindSlot(o.mem, o.texture_slot);
    glColor4f(o.colour[0], o.colour[1], o.colour[2], o.colour[3] * opacity);
    // The list is looked up at draw time, and an element whose list is 0 draws nothing here.
    if (const uint32_t list = ListOf(o)) glCallList(list);
    glDisable(GL_TEXTURE_2D);
  }
  glDisable(GL_BLEND);
}

}  // namespace host
