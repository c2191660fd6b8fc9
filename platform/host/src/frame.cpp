// One frame of the game window, in the host's order. Every state the frame
// needs is set here again: a library may leave any state behind in SwapBuffers.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "scene.h"
#include "scene_extras.h"

namespace host {

using hostformat::ElementKind;
using namespace layout;

namespace {

constexpr float kReflectionDim = 0.35f;  // one factor for r, g, b and a
constexpr float kObjectShininess = 20.0f;
constexpr float kBallShininess = 60.0f;
constexpr int kMaxTableLights = 7;
// The table's lights have no distance falloff (constant attenuation 1): each
// is kept faint so that together they do not wash out the room.
constexpr float kTableLightStrength = 0.25f;
const float kNoFalloff[3] = {1, 0, 0};  // constant, linear, quadratic

}  // namespace

void SetMaterial(const float colour[4], float specular, const float emission[3]) {
  const float spec[4] = {specular, specular, specular, colour[3]};
  const float emit[4] = {emission ? emission[0] : 0, emission ? emission[1] : 0, emission ? emission[2] : 0, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, colour);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, spec);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emit);
}

// Binds the texture in the element's slot as it stands now.
void BindSlot(hostmem::Handle mem, std::size_t slot) {
  const uint32_t id = slot ? TextureInSlot(mem, slot) : 0;
  if (id) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
}

uint32_t Scene::ListOf(const Object& o) const {
  if (!o.list_word) return o.list;
  return o.chained ? ModelChainList(o.mem, o.list_word) : hostmem::Get<uint32_t>(o.mem, o.list_word);
}

void Scene::UpdateBulbs() {
  // The level and the colour words may be changed by others at any time.
  for (const Object& o : objects_) {
    if (o.kind != ElementKind::Light) continue;
    const float level = std::clamp(hostmem::Get<float>(o.mem, kBulbLevel), 0.0f, 100.0f) / 100.0f;
    float lit[3], unlit[3], mix[3];
    ColourWordToFloats(hostmem::Get<uint32_t>(o.mem, kBulbLitColour), lit);
    ColourWordToFloats(hostmem::Get<uint32_t>(o.mem, kBulbUnlitColour), unlit);
    for (int i = 0; i < 3; ++i) mix[i] = lit[i] * level + unlit[i] * (1 - level);
    hostmem::Write(o.mem, kBulbCurrentColour, mix, sizeof mix);
  }
}

void Scene::ResetState() {
  if (ext_.UseProgramObjectARB) ext_.UseProgramObjectARB(0);
  if (ext_.ActiveTexture) ext_.ActiveTexture(GL_TEXTURE0);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColorMask(1, 1, 1, 1);
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_LIGHTING);
  glEnable(GL_NORMALIZE);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  const float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  if (extras_) extras_->units.Reset(ext_.ActiveTexture);
}

void Scene::SetCamera(bool look_at_backbox) {
  const Camera& c = look_at_backbox && !camera_.arcade ? backbox_camera_ : camera_;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (c.arcade)
    glOrtho(c.left, c.right, c.bottom, c.top, c.near_plane, c.far_plane);
  else
    glFrustum(c.left, c.right, c.bottom, c.top, c.near_plane, c.far_plane);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glMultMatrixf(c.rotation.data());
  glTranslated(c.translation[0], c.translation[1], c.translation[2]);
}

void Scene::SetLights() {
  // Table lights first, position first each; light 0's position comes last.
  int n = 0;
  for (const Object& o : objects_) {
    if (o.kind != ElementKind::Light || n == kMaxTableLights) continue;
    if (hostmem::Get<float>(o.mem, kBulbLevel) <= 0) continue;
    const GLenum light = GLenum(GL_LIGHT1 + n++);
    float p[3], c[3];
    hostmem::Read(o.mem, kBulbPosition, p, sizeof p);
    hostmem::Read(o.mem, kBulbCurrentColour, c, sizeof c);
    const float intensity = std::clamp(hostmem::Get<float>(o.mem, kBulbIntensity), 0.0f, 10.0f);
    const float position[4] = {p[0], p[1], p[2], 1};
    const float k = intensity * kTableLightStrength;
    const float diffuse[4] = {c[0] * k, c[1] * k, c[2] * k, 1};
    const float specular[4] = {diffuse[0] * 0.5f, diffuse[1] * 0.5f, diffuse[2] * 0.5f, 1};
    const float none[4] = {0, 0, 0, 1};
    glEnable(light);
    glLightfv(light, GL_POSITION, position);
    glLightfv(light, GL_DIFFUSE, diffuse);
    glLightfv(light, GL_SPECULAR, specular);
    glLightfv(light, GL_AMBIENT, none);
    glLightfv(light, GL_CONSTANT_ATTENUATION, kNoFalloff);
    glLightf(light, GL_LINEAR_ATTENUATION, kNoFalloff[1]);
    glLightf(light, GL_QUADRATIC_ATTENUATION, kNoFalloff[2]);
  }
  // Flashers light the table from their light objects, as they stand now.
  for (const Object& o : objects_) {
    if (o.type != HostType::Flasher || n == kMaxTableLights) continue;
    const float level = std::clamp(hostmem::Get<float>(o.mem, kFlasherLevel), 0.0f, 100.0f) / 100.0f;
    const uint32_t light_obj = hostmem::Get<uint32_t>(o.mem, kFlasherLight);
    if (!(level > 0) || !light_obj) continue;
    const GLenum light = GLenum(GL_LIGHT1 + n++);
    float p[3], c[3];
    hostmem::Read(light_obj, kLightObjectPosition, p, sizeof p);
    hostmem::Read(light_obj, kLightObjectColour, c, sizeof c);
    const float position[4] = {p[0], p[1], p[2], 1};
    const float k = level * kTableLightStrength;
    const float diffuse[4] = {c[0] * k, c[1] * k, c[2] * k, 1};
    const float specular[4] = {diffuse[0] * 0.5f, diffuse[1] * 0.5f, diffuse[2] * 0.5f, 1};
    const float none[4] = {0, 0, 0, 1};
    glEnable(light);
    glLightfv(light, GL_POSITION, position);
    glLightfv(light, GL_DIFFUSE, diffuse);
    glLightfv(light, GL_SPECULAR, specular);
    glLightfv(light, GL_AMBIENT, none);
    glLightfv(light, GL_CONSTANT_ATTENUATION, kNoFalloff);
  }
  for (int i = n; i < kMaxTableLights; ++i) glDisable(GLenum(GL_LIGHT1 + i));
  // The main light: a lamp high over the player's end of the table.
  const float ambient[4] = {0.125f, 0.125f, 0.125f, 1};
  const float diffuse[4] = {1, 1, 1, 1};
  const float specular[4] = {0.75f, 0.75f, 0.75f, 1};
  const float position[4] = {0, 500, 650, 1};
  glEnable(GL_LIGHT0);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
  glLightfv(GL_LIGHT0, GL_POSITION, position);
}

void Scene::DrawObject(const Object& o, float dim) {
  const uint32_t list = ListOf(o);
  if (!list) return;
  const float c[4] = {o.colour[0] * dim, o.colour[1] * dim, o.colour[2] * dim, o.colour[3] * dim};
  // Colour first, then the materials: the ball sequence (shininess, colour
  // vector, push, matrix, list) is kept for balls alone.
  glColor4f(c[0], c[1], c[2], c[3]);
  SetMaterial(c, 0.15f * dim, nullptr);
  glMaterialf(GL_FRONT, GL_SHININESS, kObjectShininess);
  BindSlot(o.mem, o.texture_slot);
  if (extras_) extras_->units.Begin(o.flags, ext_.ActiveTexture);
  glPushMatrix();
  glMultMatrixf(o.matrix.data());
  glCallList(list);
  glPopMatrix();
  if (extras_) extras_->units.End(o.flags, ext_.ActiveTexture);
}

void Scene::DrawBulb(const Object& o, float dim) {
  const uint32_t list = ListOf(o);
  if (!list) return;
  float block[4], current[3], p[3];
  hostmem::Read(o.mem, kBulbMaterial, block, sizeof block);
  hostmem::Read(o.mem, kBulbCurrentColour, current, sizeof current);
  hostmem::Read(o.mem, kBulbPosition, p, sizeof p);
  const float c[4] = {block[0] * dim, block[1] * dim, block[2] * dim, block[3] * dim};
  const float emit[3] = {current[0] * dim, current[1] * dim, current[2] * dim};
  SetMaterial(c, 0.3f * dim, emit);
  glMaterialf(GL_FRONT, GL_SHININESS, 40.0f);
  BindSlot(o.mem, o.texture_slot);
  glColor4fv(c);
  glPushMatrix();
  glTranslatef(p[0], p[1], p[2]);
  glCallList(list);
  glPopMatrix();
  const int32_t radius = hostmem::Get<int32_t>(o.mem, kBulbGlowRadius);
  if (hostmem::Get<int32_t>(o.mem, kBulbGlowSwitch) != 0 && radius > 0) {
    // The glow: the next list of the model, a flat disc added over the playfield.
    const float glow[4] = {current[0] * 0.6f * dim, current[1] * 0.6f * dim, current[2] * 0.6f * dim, dim};
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glDepthMask(GL_FALSE);
    glColor4f(glow[0], glow[1], glow[2], glow[3]);  // alpha dimmed with r, g and b
    const float tint[4] = {1.5f, 1.5f, 1.5f, 1};
    if (extras_) extras_->shaders.BeginHalo(tint);  // soft towards the rim
    glPushMatrix();
    glTranslatef(p[0], hostmem::Get<float>(o.mem, kBulbHeight), p[2]);
    glScalef(float(radius), 1, float(radius));
    glCallList(list + 1);
    glPopMatrix();
    if (extras_) extras_->shaders.Use(0);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_LIGHTING);
  }
}

void Scene::DrawBalls(float dim) {
  glDisable(GL_TEXTURE_2D);
  for (const Ball& b : balls_) {
    const float a = b.alpha * dim;
    const float c[4] = {b.rgb[0] / 255.0f * a, b.rgb[1] / 255.0f * a, b.rgb[2] / 255.0f * a, a};
    // One pass per ball texture, each placing the ball the same way.
    const std::size_t passes = extras_ ? extras_->balls.count() : 1;
    for (std::size_t pass = 0; pass < passes; ++pass) {
      if (extras_) extras_->balls.Begin(pass, ext_.ActiveTexture);
      SetMaterial(c, 0.3f * dim, nullptr);
      // Exactly: shininess, colour vector, push, matrix, list, pop.
      glMaterialf(GL_FRONT, GL_SHININESS, kBallShininess);
      glColor4fv(c);
      glPushMatrix();
      glMultMatrixf(b.matrix.data());
      glCallList(ball_list_);
      glPopMatrix();
    }
  }
  if (extras_) extras_->balls.End(ext_.ActiveTexture);
}

void Scene::ReflectionPass() {
  const Object& playfield = objects_[0];
  const uint32_t mirror = ListOf(playfield);
  glClear(GL_STENCIL_BUFFER_BIT);
  glEnable(GL_STENCIL_TEST);
  glColorMask(0, 0, 0, 0);
  glDepthMask(GL_FALSE);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  if (mirror) {
    glPushMatrix();
    glMultMatrixf(playfield.matrix.data());
    glCallList(mirror);
    glPopMatrix();
  }
  glDepthMask(GL_TRUE);
  glColorMask(1, 1, 1, 1);
  glStencilFunc(GL_EQUAL, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  // Keep what lies below the playfield once mirrored.
  const double below[4] = {0, -1, 0, 0};
  glEnable(GL_CLIP_PLANE0);
  glClipPlane(GL_CLIP_PLANE0, below);
  glPushMatrix();
  glScalef(1, -1, 1);
  for (std::size_t i = 2; i < objects_.size(); ++i) DrawElement(objects_[i], kReflectionDim);
  DrawBalls(kReflectionDim);
  glPopMatrix();
  glDisable(GL_CLIP_PLANE0);
  glDisable(GL_STENCIL_TEST);
}

void Scene::NormalPass() {
  if (reflective_) {
    // The playfield adds its colour to the reflection under it.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    DrawObject(objects_[0], 1);
    glDisable(GL_BLEND);
  } else {
    DrawObject(objects_[0], 1);
  }
  DrawObject(objects_[1], 1);
  for (std::size_t i = 2; i < objects_.size(); ++i) DrawElement(objects_[i], 1);
  if (extras_) extras_->displays.DrawInScene(extras_->shaders, ext_.ActiveTexture);
}

void Scene::DrawLogo() {
  // The arcade cabinet shows its own logo bitmap.
  const hostmem::Handle logo =
      settings_.arcade_mode && extras_ && extras_->arcade_logo ? extras_->arcade_logo : logo_texture_;
  const uint32_t id = logo ? hostmem::Get<uint32_t>(logo, kTextureId) : 0;
  if (!id) return;
  // Flat on the apron between the flippers and the near edge.
  const float x = 50, y = 0.5f, z1 = table_length_ / 2 - 5, z0 = z1 - 50;
  glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.05f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(1, 1, 1, 0.7f);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1);
  glVertex3f(-x, y, z1);
  glTexCoord2f(1, 1);
  glVertex3f(x, y, z1);
  glTexCoord2f(1, 0);
  glVertex3f(x, y, z0);
  glTexCoord2f(0, 0);
  glVertex3f(-x, y, z0);
  glEnd();
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
}

void Scene::DrawText(float x, float y, const std::string& text) {
  if (text.empty() || !font_first_list_) return;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, hostmem::Get<uint32_t>(font_texture_, kTextureId));
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(1, 1, 0.4f, 1);
  glPushMatrix();
  glTranslatef(x, y, 0);
  // Character c is list c - 31 when the font lists start at 1.
  glListBase(GLuint(int(font_first_list_) - 32));
  glCallLists(GLsizei(text.size()), GL_UNSIGNED_BYTE, text.data());
  glPopMatrix();
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
}

void Scene::BackboxPass() {
  if (settings_.arcade_mode || !settings_.desktop_backbox) return;
  const ViewSize view = RotatedView(settings_);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The window in pixels, with a depth range of its own: -1..1 is the
  // overlay pass's mark.
  glOrtho(0, view.width, 0, view.height, -10, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  // The picture fills the top third of the window, centred.
  const float w = backbox_picture_[0], h = backbox_picture_[1];
  const float scale = float(view.height) / 3.0f / h;
  // Each object is placed on the projection with exactly this sequence: the
  // depth test and lighting off, the projection chosen, then its translate
  // and its scale (libraries recognise the object by it).
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glTranslatef(float(view.width) / 2.0f, float(view.height) - h * scale / 2.0f, 0);
  glScalef(scale, scale, 1);
  glMatrixMode(GL_MODELVIEW);
  glColor3f(kBackboxColour[0], kBackboxColour[1], kBackboxColour[2]);
  glBegin(GL_QUADS);
  glVertex2f(-w / 2, -h / 2);
  glVertex2f(w / 2, -h / 2);
  glVertex2f(w / 2, h / 2);
  glVertex2f(-w / 2, h / 2);
  glEnd();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

void Scene::OverlayPass(const FrameInput& in) {
  const ViewSize view = RotatedView(settings_);
  const int r = int(settings_.rotate_degrees & 3);
  // Exactly this sequence, nothing in between: libraries recognise it.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, view.width, 0, view.height, -1, 1);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glLoadIdentity();
  if (r != 0) {
    glRotatef(90.0f * float(r), 0, 0, 1);
    if (r == 1) glTranslatef(0, -float(view.width), 0);
    else if (r == 2) glTranslatef(-float(view.width), -float(view.height), 0);
    else glTranslatef(-float(view.height), 0, 0);
  }
  // Texts are laid out in the frame the rotation turns into the view.
  const float height = float(r & 1 ? view.width : view.height);
  if (in.show_fps) {
    char fps[48];
    std::snprintf(fps, sizeof fps, "Fps: %7.2f", in.fps);  // always more than 10 characters
    DrawText(8, height - 20, fps);
  }
  if (extras_) extras_->displays.DrawOnScreen(extras_->shaders, ext_.ActiveTexture);
  DrawScreenElements();
  if (in.paused) DrawHostScreen(false, 0);
  else if (in.entry_player > 0) DrawHostScreen(true, in.entry_player);
}

void Scene::DrawHostScreen(bool initials, int player) {
  const ViewSize view = RotatedView(settings_);
  const int r = int(settings_.rotate_degrees & 3);
  const double w = view.width;
  const double h = r & 1 ? view.width : view.height;
  // left + right = w + 5: libraries recognise the box by it.
  const double right = std::floor(w / 2 + (initials ? 0.4 : 0.15) * w);
  const double left = w + 5 - right;
  const double bottom = std::floor(h * (initials ? 0.35 : 0.15));
  const double top = std::floor(h * (initials ? 0.65 : 0.85));
  const auto box = [](double x0, double y0, double x1, double y1) {
    glBegin(GL_LINES);
    glVertex2d(x0, y0), glVertex2d(x1, y0);
    glVertex2d(x1, y0), glVertex2d(x1, y1);
    glVertex2d(x1, y1), glVertex2d(x0, y1);
    glVertex2d(x0, y1), glVertex2d(x0, y0);
    glEnd();
  };
  glPushMatrix();
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(0, 0, 0, 0.66f);
  glBegin(GL_QUADS);
  glVertex2d(left, bottom);
  glVertex2d(right, bottom);
  glVertex2d(right, top);
  glVertex2d(left, top);
  glEnd();
  glDisable(GL_BLEND);
  glColor4f(0.2f, 1, 1, 1);
  glLineWidth(3);
  box(left, bottom, right, top);
  glLineWidth(1);
  box(left + 6, bottom + 6, right - 6, top - 6);
  char text[32];
  if (initials) std::snprintf(text, sizeof text, "PLAYER %d ENTER INITIALS", player);
  else std::snprintf(text, sizeof text, "PAUSED");
  DrawText(float(left + 16), float((bottom + top) / 2), text);
  glColor4f(0.2f, 1, 1, 1);
  glLineWidth(4);
  const double under = (bottom + top) / 2 - 8;
  glBegin(GL_LINES);
  glVertex2d(left + 16, under), glVertex2d(right - 16, under);
  glEnd();
  glBegin(GL_LINES);
  glVertex2d(left + 16, under - 6), glVertex2d(right - 16, under - 6);
  glEnd();
  glLineWidth(1);
  glPopMatrix();
}

void Scene::DrawFrame(const FrameInput& in) {
  UpdateBulbs();
  UpdateLamps();
  ResetState();
  SetCamera(in.look_at_backbox);
  SetLights();
  glPushMatrix();  // depth 1 holds the camera
  if (reflective_) ReflectionPass();
  NormalPass();
  DrawBalls(1);
  DrawLogo();
  BackboxPass();
  OverlayPass(in);
  glPopMatrix();
}

}  // namespace host
