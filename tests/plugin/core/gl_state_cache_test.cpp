// The GL state cache: fed by JIX's GL interceptions in this process, compared
// with what Mesa reports for the same calls, plus the stack rules that have no
// GL counterpart (model stack, list closing, dirty bits and their flush).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "detours.h"
#include "gl_fixture.h"
#include "core/interceptions.h"
#include "core/gl_state_cache.h"
#include "render/router/routed_gl.h"

namespace {

namespace S = GlStateCache;

// Both lists go into one Detours transaction, so they take effect together at the commit. The
// ASSERT macros return from this function alone: if the transaction can't begin, nothing is
// attached and the caller still carries on. They also require the function to return void.
void AttachAll(bool on) {
  const DetourEntry extra[] = {JIX_DETOUR(glTranslatef), JIX_DETOUR(glScalef), JIX_DETOUR(glMultMatrixf)};
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  if (on) {
    EXPECT_EQ(AttachDetourList(GlDetours, GlDetourCount), 0);
    EXPECT_EQ(AttachDetourList(extra, 3), 0);
  } else {
    EXPECT_EQ(DetachDetourList(GlDetours, GlDetourCount), 0);
    EXPECT_EQ(DetachDetourList(extra, 3), 0);
  }
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
}

// Runs each test with the interceptions attached and the cache and GL both starting from an
// identity modelview matrix. The window is a member, so it is built before SetUp and destroyed
// after TearDown, and outlives the fixture's own GL calls.
class Shadow : public testing::Test {
 protected:
  void SetUp() override {
    // Attaching comes first so that the glLoadIdentity below passes through the interceptions and
    // the cache sees the same calls as GL from the start.
    AttachAll(true);
    S::InitAtLoad();
    // While this is false, material calls go straight to GL, which lets a test read them back with
    // glGet at once.
    RE::DrawsThisFrame = false;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  void TearDown() override {
    // The pops must run before the detach: S::Depth() falls because the cache sees glPopMatrix, so
    // with the interceptions gone the loop would not end. For the same reason a test that leaves
    // pushes open has to finish in GL_MODELVIEW mode.
    RE::DrawsThisFrame = false;
    while (S::Depth() > 0) glPopMatrix();
    AttachAll(false);
  }
  gltest::GlWindow window_{64, 64};
};

// The tolerance is absolute, because the cache and Mesa multiply the matrices separately and may
// round differently.
void ExpectNear16(const float* a, const float* b, const std::string& what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-4f) << what << " element " << i;
}

// One run of GL calls, starting from identity at depth 0. The depth is the number of modelview
// pushes the calls leave open.
struct Sequence {
  const char* name;
  std::function<void()> calls;
  int depth;
};

TEST_F(Shadow, ModelviewTopFollowsMesaThroughCallSequences) {
  // Column-major: a turn of 90 degrees about z, taking x to y, followed by a move to (5, 6, 7).
  // Elements 12 to 14 hold the translation.
  const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  const std::vector<Sequence> cases = {
      {"translate", [] { glTranslatef(1, 2, 3); }, 0},
      {"rotate", [] { glRotatef(30, 0, 0, 1); }, 0},
      {"scale then rotate", [] { glScalef(2, 3, 4), glRotatef(-75, 1, 0, 0); }, 0},
      {"push and pop restore",
       [] {
         glTranslatef(1, 0, 0);
         glPushMatrix();
         glRotatef(90, 0, 1, 0);
         glPopMatrix();
       },
       0},
      {"camera then objects",
       [&] {
         // The order of multiplication shows in the result: m turns the offset (10, 0, -4) into
         // (0, 10, -4) and adds (5, 6, 7), so the top's translation is (5, 16, 3). The later
         // rotate and scale leave that column alone.
         glMultMatrixf(m);
         glPushMatrix();
         glTranslatef(10, 0, -4);
         glPushMatrix();
         glRotatef(45, 0, 0, 1);
         glScalef(0.5f, 0.5f, 2);
       },
       2},
      {"load identity inside a push",
       [] {
         // Compared while the push is still open. Here the translation by 4 must be gone from the
         // top, leaving the turn of 10 degrees alone.
         glTranslatef(4, 4, 4);
         glPushMatrix();
         glLoadIdentity();
         glRotatef(10, 0, 1, 0);
       },
       1},
      {"projection calls leave it alone",
       [] {
         // The matrix mode decides which stack a call belongs to. If the cache ignored it, the
         // turn of 50 degrees or the move by 3 would show up in the modelview top.
         glTranslatef(0, 0, -9);
         glMatrixMode(GL_PROJECTION);
         glPushMatrix();
         glRotatef(50, 1, 0, 0);
         glTranslatef(3, 3, 3);
         glPopMatrix();
         glMatrixMode(GL_MODELVIEW);
       },
       0},
  };
  for (const Sequence& c : cases) {
    // Each case needs both sides cleared: glLoadIdentity resets Mesa's matrix, ResetStacks the
    // cache's stacks, so nothing carries over from the case before.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    S::ResetStacks();
    c.calls();
    float mesa[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mesa);
    ExpectNear16(S::FullTop(), mesa, c.name);
    EXPECT_EQ(S::Depth(), c.depth) << c.name;
    // GL counts the bottom matrix and the cache does not: after two open pushes GL reports 3 and
    // the cache 2.
    GLint glDepth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &glDepth);
    EXPECT_EQ(S::Depth(), glDepth - 1) << c.name;
    while (S::Depth() > 0) glPopMatrix();
  }
  // These counters are global and outlive the fixture, so they are zeroed for whichever test runs
  // next.
  for (int& e : MatrixStackErrors) e = 0;
}

TEST_F(Shadow, MaterialColourNormalAndFieldsMatchMesa) {
  const float amb[4] = {0.1f, 0.2f, 0.3f, 1}, dif[4] = {0.4f, 0.5f, 0.6f, 0.7f}, spec[4] = {1, 0.9f, 0.8f, 1};
  const float emi[4] = {0.05f, 0, 0.25f, 1}, back[4] = {0.3f, 0.3f, 0.9f, 1};
  // The values differ between properties and between faces, so a write stored in the wrong slot
  // shows up. Front ambient starts at 0.1 and the later back ambient at 0.3, for instance, so the
  // second must not overwrite the first.
  glMaterialfv(GL_FRONT, GL_AMBIENT, amb);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, dif);
  glMaterialfv(GL_FRONT, GL_SPECULAR, spec);
  glMaterialfv(GL_FRONT, GL_EMISSION, emi);
  glMaterialf(GL_FRONT, GL_SHININESS, 40);
  glMaterialfv(GL_BACK, GL_AMBIENT, back);
  glColor4f(0.25f, 0.5f, 0.75f, 0.7f);
  glNormal3f(0, 0.6f, 0.8f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.25f);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_EQUAL, 3, 0x0F);
  glStencilOp(GL_KEEP, GL_INCR, GL_REPLACE);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT2);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
  // Enabled and then disabled, so the false expected below has to come from recording glDisable
  // and not just from an untouched default.
  glEnable(GL_CULL_FACE);
  glDisable(GL_CULL_FACE);

  // A reference to the live record, not a copy. The material table below points into it as well.
  const S::Record& r = S::State;
  struct MaterialCheck {
    const char* name;
    GLenum face, pname;
    const float* shadow;
  };
  const MaterialCheck materials[] = {
      {"front ambient", GL_FRONT, GL_AMBIENT, r.frontMaterial.ambient},
      {"front diffuse", GL_FRONT, GL_DIFFUSE, r.frontMaterial.diffuse},
      {"front specular", GL_FRONT, GL_SPECULAR, r.frontMaterial.specular},
      {"front emission", GL_FRONT, GL_EMISSION, r.frontMaterial.emission},
      {"back ambient", GL_BACK, GL_AMBIENT, r.backMaterial.ambient},
  };
  for (const MaterialCheck& m : materials) {
    float mesa[4];
    glGetMaterialfv(m.face, m.pname, mesa);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(m.shadow[i], mesa[i]) << m.name << " " << i;
  }
  float shininess = 0;
  glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
  EXPECT_FLOAT_EQ(r.frontMaterial.shininess, shininess);

  float colour[4], normal[3];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  glGetFloatv(GL_CURRENT_NORMAL, normal);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r.color[i], colour[i]);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(r.normal[i], normal[i]);

  struct Cap {
    GLenum cap;
    bool shadow;
  };
  // GL_LIGHT1 was never enabled while GL_LIGHT2 was, which catches an index that is off by one in
  // the light array.
  for (const Cap& c : {Cap{GL_BLEND, r.blend}, Cap{GL_ALPHA_TEST, r.alphaTest}, Cap{GL_STENCIL_TEST, r.stencilTest},
                       Cap{GL_LIGHTING, r.lighting}, Cap{GL_LIGHT2, r.light[2]}, Cap{GL_LIGHT1, r.light[1]},
                       Cap{GL_TEXTURE_2D, r.texture2D[0]}, Cap{GL_CULL_FACE, r.cullFace}})
    EXPECT_EQ(c.shadow, glIsEnabled(c.cap) == GL_TRUE) << std::hex << c.cap;

  GLint v = 0;
  glGetIntegerv(GL_BLEND_SRC, &v);
  EXPECT_EQ(GLenum(v), r.blendFunc[0]);
  glGetIntegerv(GL_BLEND_DST, &v);
  EXPECT_EQ(GLenum(v), r.blendFunc[1]);
  glGetIntegerv(GL_ALPHA_TEST_FUNC, &v);
  EXPECT_EQ(GLenum(v), r.alphaFunc);
  float ref = 0;
  glGetFloatv(GL_ALPHA_TEST_REF, &ref);
  EXPECT_FLOAT_EQ(ref, r.alphaRef);
  glGetIntegerv(GL_STENCIL_FUNC, &v);
  EXPECT_EQ(GLenum(v), r.stencilFunc);
  glGetIntegerv(GL_STENCIL_REF, &v);
  EXPECT_EQ(v, r.stencilRef);
  glGetIntegerv(GL_STENCIL_VALUE_MASK, &v);
  EXPECT_EQ(GLuint(v), r.stencilMask);
  // The three operations were set to different values, so this also fixes the array's order:
  // stencil fail, depth fail, depth pass.
  glGetIntegerv(GL_STENCIL_FAIL, &v);
  EXPECT_EQ(GLenum(v), r.stencilOp[0]);
  glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &v);
  EXPECT_EQ(GLenum(v), r.stencilOp[1]);
  glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &v);
  EXPECT_EQ(GLenum(v), r.stencilOp[2]);
  GLboolean mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  // Red is the highest of the four bits and alpha the lowest. Red and blue on gives 8 + 2 = 10,
  // which the next check states as a plain number so that it doesn't depend on what Mesa returns.
  EXPECT_EQ(r.colorMask, (mask[0] ? 8u : 0u) | (mask[1] ? 4u : 0u) | (mask[2] ? 2u : 0u) | (mask[3] ? 1u : 0u));
  EXPECT_EQ(r.colorMask, 10u);
  EXPECT_EQ(r.texEnvNotAdd[0], 0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// The texture environment of the active unit, each mode as the program
// choice reads it: other than GL_ADD, and GL_REPLACE (the texel alone).
TEST_F(Shadow, TextureEnvironmentModes) {
  // GL_REPLACE comes a second time straight after GL_ADD, so both flags have to rise again from
  // zero. GL_DECAL after it checks that the replace flag also falls.
  const struct {
    GLint mode;
    int32_t notAdd;
    bool replace;
  } cases[] = {{GL_REPLACE, 1, true}, {GL_MODULATE, 1, false}, {GL_ADD, 0, false},
               {GL_REPLACE, 1, true}, {GL_DECAL, 1, false},    {GL_BLEND, 1, false}};
  for (const auto& c : cases) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, c.mode);
    EXPECT_EQ(S::State.texEnvNotAdd[0], c.notAdd) << std::hex << c.mode;
    EXPECT_EQ(S::State.texEnvReplace[0], c.replace) << std::hex << c.mode;
  }
  // GL_MODULATE is GL's default mode.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

TEST_F(Shadow, ClipPlaneUnderARotationAgreesWithMesasEyePlane) {
  // With head at the origin and a pure rotation on the stack, the shadow's
  // plane for (a, b, c, d) is the plane Mesa keeps in eye space for
  // (a, -b, c, -d): the programs cut where it is above 0, and the mirrored
  // normal turns the distance's sign too.
  struct Case {
    float angle, ax, ay, az;
    double eq[4];
  };
  // Second case traced: (0, 1, 0, -5) is flipped to (0, -1, 0, 5), and the turn of 90 degrees
  // about z takes that normal to (1, 0, 0), so both sides should hold (1, 0, 0, 5).
  const Case cases[] = {{0, 0, 0, 1, {0, 1, 0, 0}}, {90, 0, 0, 1, {0, 1, 0, -5}}, {35, 1, 0, 0, {0.6, 0.8, 0, 2}},
                        {-120, 0, 1, 0, {0, 0, 1, 7}}};
  for (const Case& c : cases) {
    glLoadIdentity();
    S::ResetStacks();
    // The rotation must precede both plane calls, because a clip plane is transformed by the
    // modelview matrix current when it is given.
    glRotatef(c.angle, c.ax, c.ay, c.az);
    S::SetClipPlane(GL_CLIP_PLANE0, c.eq, S::ClipContext{});
    const double flipped[4] = {c.eq[0], -c.eq[1], c.eq[2], -c.eq[3]};
    // Mesa gets plane 1 because the cache does not record that plane, so State.clipPlane keeps the
    // value under test.
    glClipPlane(GL_CLIP_PLANE1, flipped);
    double mesa[4];
    glGetClipPlane(GL_CLIP_PLANE1, mesa);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(S::State.clipPlane[i], mesa[i], 1e-5) << c.angle << " " << i;
  }
}

// No window or interceptions here: the cache functions are called directly. Its state is global,
// so each of these tests begins with InitAtLoad.
TEST(ShadowRules, ClipPlaneWithHeadAndArcadePose) {
  S::InitAtLoad();
  const double eq[4] = {0.0005, 1, 0.0002, 3};
  // Not arcade: w = -((M3 n) . (M3 (X, -Y, Z)) + d); identity M3.
  S::ClipContext desk;
  desk.head[0] = 2, desk.head[1] = 4, desk.head[2] = 6;
  // With these numbers w is -(0.001 + 4 + 0.0012 + 3) = -7.0022.
  S::SetClipPlane(GL_CLIP_PLANE0, eq, desk);
  EXPECT_FLOAT_EQ(S::State.clipPlane[1], -1.0f);
  EXPECT_FLOAT_EQ(S::State.clipPlane[3], float(-(0.0005 * 2 + -1 * -4 + 0.0002 * 6 + 3)));
  // Arcade with unit scales, no translation and h = 0: n = (a, -b, c), d' = d.
  S::ClipContext arcade = desk;
  arcade.arcade = true;
  // The same plane and head in arcade form give 0.001 - 4 + 0.0012 + 3 = -0.9978: the sum is not
  // negated, and the head's y is not mirrored.
  S::SetClipPlane(GL_CLIP_PLANE0, eq, arcade);
  EXPECT_FLOAT_EQ(S::State.clipPlane[0], 0.0005f);
  EXPECT_FLOAT_EQ(S::State.clipPlane[1], -1.0f);
  EXPECT_FLOAT_EQ(S::State.clipPlane[3], float(2 * 0.0005 + 4 * -1 + 6 * 0.0002 + 3));
  // Components below 0.001 keep their scale out of the normal.
  arcade.pose[3] = 2, arcade.pose[4] = 3, arcade.pose[5] = 4;
  arcade.pose[0] = 10, arcade.pose[1] = 20, arcade.pose[2] = 30, arcade.h = 50;
  S::SetClipPlane(GL_CLIP_PLANE0, eq, arcade);
  EXPECT_FLOAT_EQ(S::State.clipPlane[0], 0.0005f);
  EXPECT_FLOAT_EQ(S::State.clipPlane[1], -1.0f / 16.0f);
  EXPECT_FLOAT_EQ(S::State.clipPlane[2], 0.0002f);
  // The plane's y goes with pose[2] and h, its z with pose[1]. The result is 3 - 0.005 + 0.004 +
  // 20 = 22.999, and the head's part then brings w to 22.7512.
  const double d2 = 3 - 0.0005 * 10 + 0.0002 * 20 + 1 * (50 - 30);
  EXPECT_FLOAT_EQ(S::State.clipPlane[3], float(2 * 0.0005 + 4 * (-1.0 / 16) + 6 * 0.0002 + d2));
  // Other planes are not recorded.
  const double other[4] = {9, 9, 9, 9};
  S::SetClipPlane(GL_CLIP_PLANE1, other, desk);
  EXPECT_NE(S::State.clipPlane[0], 9.0f);
}

TEST(ShadowRules, ModelStackStartsFreshAboveTheCameraLevels) {
  S::InitAtLoad();
  S::Translate(1, 2, 3);  // camera
  S::PushMatrix();        // depth 1
  S::Rotate(90, 0, 0, 1);
  // The turn of 90 degrees would have made this element 0. It reads 1 because depth 1 still counts
  // as a camera level.
  EXPECT_EQ(S::ModelTop()[0], 1.0f) << "depth 1 answers the identity";
  S::PushMatrix();  // from depth 1: a fresh model level
  // Element 12 is the x translation. The model level starts at 0, while the full matrix keeps the
  // camera's 1.
  EXPECT_EQ(S::ModelAt(2)[12], 0.0f);
  EXPECT_EQ(S::FullAt(2)[12], 1.0f);
  S::Translate(5, 0, 0);
  EXPECT_FLOAT_EQ(S::ModelTop()[12], 5.0f);
  // Rotate by 90 about z maps x to y.
  S::ResetStacks();
  S::Rotate(90, 0, 0, 1);
  EXPECT_NEAR(S::FullTop()[0], 0.0f, 1e-6f);
  EXPECT_NEAR(S::FullTop()[1], 1.0f, 1e-6f);
  // With clip plane 0 the fresh level is the one pushed from depth 2.
  S::InitAtLoad();
  S::SetCapability(GL_CLIP_PLANE0, true);
  S::Translate(1, 0, 0);
  S::PushMatrix();
  S::Translate(0, 7, 0);
  S::PushMatrix();
  // ModelAt reads the level as stored, while ModelTop applies the camera rule first. That is why
  // the same depth 2 gives 7 here and 0 in the next check.
  EXPECT_FLOAT_EQ(S::ModelAt(2)[13], 7.0f) << "from depth 1 the model level is copied";
  EXPECT_EQ(S::ModelTop()[13], 0.0f) << "depth 2 is a camera level in the reflection pass";
  S::PushMatrix();
  EXPECT_EQ(S::ModelAt(3)[13], 0.0f);
  EXPECT_EQ(S::ModelAt(3)[12], 0.0f);
  EXPECT_FLOAT_EQ(S::FullAt(3)[13], 7.0f);
}

TEST(ShadowRules, NinePushesGrowTheStacksAndKeepEveryLevel) {
  S::InitAtLoad();
  EXPECT_EQ(S::Capacity(), 8);
  for (int i = 1; i <= 9; ++i) {
    S::PushMatrix();
    S::Translate(1, 0, 0);
  }
  // Nine pushes plus the bottom need ten levels, more than the first 8, so the capacity has
  // doubled.
  EXPECT_EQ(S::Capacity(), 16);
  EXPECT_EQ(S::Depth(), 9);
  // Each push copies the level below and then moves it by 1, so level i holds x = i. A level lost
  // while growing would break the run.
  for (int i = 0; i <= 9; ++i) EXPECT_FLOAT_EQ(S::FullAt(i)[12], float(i)) << i;
}

// After LoadIdentity inside a push, the pop does not simply restore the lower level as GL would.
// It multiplies that level by what was built since: (2, 0, 0) and (0, 3, 0) end as (2, 3, 0).
TEST(ShadowRules, ClosingAListCarriesItsTransformDown) {
  S::InitAtLoad();
  S::Translate(2, 0, 0);
  S::PushMatrix();
  S::LoadIdentity();
  S::Translate(0, 3, 0);
  S::PopMatrix();
  EXPECT_EQ(S::Depth(), 0);
  EXPECT_FLOAT_EQ(S::FullTop()[12], 2.0f);
  EXPECT_FLOAT_EQ(S::FullTop()[13], 3.0f);
  // At depth 0 there is nothing to carry into: the top stays as it is.
  S::PopMatrix();
  EXPECT_EQ(S::Depth(), 0);
  EXPECT_FLOAT_EQ(S::FullTop()[12], 2.0f);
  EXPECT_FLOAT_EQ(S::FullTop()[13], 3.0f);
  S::LowerDepth();
  EXPECT_EQ(S::Depth(), 0);
}

struct Call {
  std::string what;
  GLenum face, pname;
  float v[4];
};
// The recorders below are plain functions without state of their own, so they share this list. A
// test clears it before the calls it wants to check.
std::vector<Call> g_calls;
// Copies four floats out of v, so the caller must pass at least four. Shininess, a single value,
// has its own recorder.
void APIENTRY RecMaterialfv(GLenum f, GLenum p, const GLfloat* v) {
  g_calls.push_back({"materialfv", f, p, {v[0], v[1], v[2], v[3]}});
}
void APIENTRY RecMaterialf(GLenum f, GLenum p, GLfloat v) { g_calls.push_back({"materialf", f, p, {v, 0, 0, 0}}); }
void APIENTRY RecNormal(GLfloat x, GLfloat y, GLfloat z) { g_calls.push_back({"normal", 0, 0, {x, y, z, 0}}); }
void APIENTRY RecColor(const GLfloat* c) { g_calls.push_back({"color", 0, 0, {c[0], c[1], c[2], c[3]}}); }

TEST(ShadowRules, DirtyBitsAndFlushOrder) {
  S::InitAtLoad();
  S::FlushEntries rec{RecMaterialfv, RecMaterialf, RecNormal, RecColor};
  // FlushTo returns how many calls it sent and clears the dirty bits.
  EXPECT_EQ(S::FlushTo(rec), 12) << "everything is sent once after load";
  EXPECT_EQ(S::State.dirty, 0u);
  g_calls.clear();

  const float red[4] = {1, 0, 0, 1};
  struct Step {
    const char* name;
    std::function<void()> call;
    uint64_t dirty;
  };
  // The steps depend on their order, since each setter compares with what earlier steps left in
  // the record: the same red raises a bit the first time and none the second. The -0 step shows
  // that colours are compared by their bits, as -0.0f == 0.0f would hold for floats.
  const std::vector<Step> steps = {
      {"front diffuse", [&] { S::SetMaterial(GL_FRONT, GL_DIFFUSE, red); }, S::kFrontDiffuse},
      {"same diffuse again", [&] { S::SetMaterial(GL_FRONT, GL_DIFFUSE, red); }, 0},
      {"front and back counts as front", [&] { S::SetMaterial(GL_FRONT_AND_BACK, GL_AMBIENT, red); },
       S::kFrontAmbient},
      {"back diffuse raises nothing", [&] { S::SetMaterial(GL_BACK, GL_DIFFUSE, red); }, 0},
      {"zero shininess raises nothing", [] { const float z = 0; S::SetMaterial(GL_FRONT, GL_SHININESS, &z); }, 0},
      {"non-zero shininess always", [] { const float s = 5; S::SetMaterial(GL_FRONT, GL_SHININESS, &s); },
       S::kFrontShininess},
      {"unknown pname", [&] { S::SetMaterial(GL_FRONT, GL_POSITION, red); }, 0},
      {"new colour", [] { const float c[4] = {0, 0, 0, 1}; S::SetColor(c); }, S::kColour},
      {"-0 differs from 0", [] { const float c[4] = {-0.0f, 0, 0, 1}; S::SetColor(c); }, S::kColour},
      {"same colour", [] { const float c[4] = {-0.0f, 0, 0, 1}; S::SetColor(c); }, 0},
      {"normal y changes", [] { S::SetNormal(S::State.normal[0], 0.5f, S::State.normal[2]); }, S::kNormal},
  };
  for (const Step& s : steps) {
    // Cleared before each step, so the check sees the bits of that step alone.
    S::State.dirty = 0;
    s.call();
    EXPECT_EQ(S::State.dirty, s.dirty) << s.name;
  }
  // The back diffuse was stored even though it raised no dirty bit.
  EXPECT_EQ(S::State.backMaterial.diffuse[0], 1.0f);
  EXPECT_EQ(S::State.frontMaterial.shininess, 5.0f);

  // Bits are set by hand to test the order of sending by itself: front material, back material,
  // normal, then colour.
  S::State.dirty = S::kColour | S::kBackSpecular | S::kFrontEmission | S::kFrontAmbient | S::kNormal;
  g_calls.clear();
  EXPECT_EQ(S::FlushTo(rec), 5);
  const std::vector<std::string> order = {"materialfv", "materialfv", "materialfv", "normal", "color"};
  // An ASSERT, because the checks below index into the list and must not run if it is short.
  ASSERT_EQ(g_calls.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(g_calls[i].what, order[i]) << i;
  EXPECT_EQ(g_calls[0].pname, GLenum(GL_AMBIENT));
  EXPECT_EQ(g_calls[1].pname, GLenum(GL_EMISSION));
  EXPECT_EQ(g_calls[2].face, GLenum(GL_BACK));
  EXPECT_EQ(g_calls[2].pname, GLenum(GL_SPECULAR));
  EXPECT_EQ(S::FlushTo(rec), 0);
}

TEST_F(Shadow, DeferredCallsReachGlOnlyAtTheFlushBeforeDrawing) {
  const float green[4] = {0, 1, 0, 1};
  glColor4f(1, 1, 1, 1);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, green);  // not deferred: reaches GL now
  float mesa[4];
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, mesa);
  EXPECT_EQ(mesa[1], 1.0f);

  // Drops the bits left by the load and the calls above, so the later check sees just the two
  // deferred calls.
  S::State.dirty = 0;
  RE::DrawsThisFrame = true;  // the new renderer draws: material waits for the flush
  const float blue[4] = {0, 0, 1, 1};
  glMaterialfv(GL_FRONT, GL_DIFFUSE, blue);
  glNormal3f(1, 0, 0);
  // GL still holds green, whose blue part is 0. The query itself does not cause a flush.
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, mesa);
  EXPECT_EQ(mesa[2], 0.0f) << "deferred";
  EXPECT_EQ(S::State.dirty, S::kFrontDiffuse | S::kNormal);
  glBegin(GL_POINTS);  // anything drawn flushes first
  glEnd();
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, mesa);
  EXPECT_EQ(mesa[2], 1.0f);
  float normal[3];
  glGetFloatv(GL_CURRENT_NORMAL, normal);
  // GL's default normal is (0, 0, 1), so a 1 in x can only have come from the flushed call.
  EXPECT_EQ(normal[0], 1.0f);
  EXPECT_EQ(S::State.dirty, 0u);
}

TEST_F(Shadow, UnbalancedPopIsCountedAndDepthStaysAtZero) {
  // Each entry is a running balance, up 1 for a push and down 1 for a pop: entry 0 for modelview,
  // entry 1 for projection. Here entry 0 goes 1, 0, -1.
  for (int& e : MatrixStackErrors) e = 0;
  glPushMatrix();
  EXPECT_EQ(MatrixStackErrors[0], 1);
  glPopMatrix();
  glPopMatrix();  // one too many: GL refuses it, the shadow stays at 0
  // Takes the stack underflow error the extra pop raised off GL, so that it isn't reported by a
  // later glGetError.
  glGetError();
  EXPECT_EQ(MatrixStackErrors[0], -1);
  EXPECT_EQ(S::Depth(), 0);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  EXPECT_EQ(MatrixStackErrors[1], 1);
  EXPECT_EQ(S::Depth(), 0) << "projection pushes leave the modelview shadow";
  // Popped before the mode changes back, or the pop would hit the modelview stack instead.
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  for (int& e : MatrixStackErrors) e = 0;
}

}  // namespace
