// The display-list router and the GL interceptions around it, running in this
// process on Mesa: every call goes through JIX's interceptions, and a recorder
// attached below them sees which calls reach the driver and in what order.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Newton.h"
#include "detours.h"
#include "gl_fixture.h"
#include "entry/dllmain.h"
#include "elements/host_element_wrappers.h"
#include "hub/frame_hub.h"
#include "hub/hub_steps.h"
#include "files/host_files.h"
#include "elements/host_object_registry.h"
#include "physics/body_materials.h"
#include "core/interceptions.h"
#include "physics/physics_settings.h"
#include "core/gl_state_cache.h"
#include "hud/frame_stats.h"
#include "render/router/routed_gl.h"
#include "script/objects/script_classes.h"
#include "settings/reality_settings.h"
#include "tracking/samples.h"
#include "tracking/view.h"

namespace {

namespace S = GlStateCache;

// ---- the recorder under JIX's interceptions ----
std::vector<std::string> g_driver;
// Detours rewrites each of these pointers on attach to lead past the hook. The recorders must
// therefore forward through them, because a direct glCallList would enter the hook again.
decltype(&glCallList) Below_glCallList = glCallList;
decltype(&glMaterialfv) Below_glMaterialfv = glMaterialfv;
decltype(&glColor4fv) Below_glColor4fv = glColor4fv;
// Recorded before forwarding, so g_driver holds the order of arrival.
void APIENTRY Rec_glCallList(GLuint list) {
  g_driver.push_back("CallList " + std::to_string(list));
  Below_glCallList(list);
}
// Only the parameter name is kept, not the face or the values: GL_SPECULAR is logged as
// "Materialfv 4610".
void APIENTRY Rec_glMaterialfv(GLenum face, GLenum pname, const GLfloat* p) {
  g_driver.push_back("Materialfv " + std::to_string(pname));
  Below_glMaterialfv(face, pname, p);
}
void APIENTRY Rec_glColor4fv(const GLfloat* c) {
  g_driver.push_back("Color4fv");
  Below_glColor4fv(c);
}

// Puts both layers of hooks in place or takes them away. The state that lasts between the two
// calls sits in the pointers the entries refer to, so the entry arrays can be rebuilt here each
// time. An ASSERT leaves only this function, but a fatal failure during SetUp still makes gtest
// skip the test body.
void Attach(bool on) {
  const DetourEntry recorder[] = {
      MakeDetourEntry(&Below_glCallList, &Rec_glCallList, "glCallList"),
      MakeDetourEntry(&Below_glMaterialfv, &Rec_glMaterialfv, "glMaterialfv"),
      MakeDetourEntry(&Below_glColor4fv, &Rec_glColor4fv, "glColor4fv"),
  };
  // Attached beside GlDetours because the placement and shake tests need JIX to see translations,
  // scales and matrix products.
  const DetourEntry extra[] = {JIX_DETOUR(glTranslatef), JIX_DETOUR(glScalef), JIX_DETOUR(glMultMatrixf)};
  if (on) {
    // The recorder first, so JIX's saved entry points lead into it.
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    EXPECT_EQ(AttachDetourList(recorder, 3), 0);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
    // A second transaction is needed: JIX's hooks must find the recorder already committed, or
    // their saved entry points would lead straight to the driver and g_driver would stay empty.
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    EXPECT_EQ(AttachDetourList(GlDetours, GlDetourCount), 0);
    EXPECT_EQ(AttachDetourList(extra, 3), 0);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  } else {
    // Taken off in reverse order, JIX's layer first, because its saved entry points lead into the
    // recorder's hooks.
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    EXPECT_EQ(DetachDetourList(GlDetours, GlDetourCount), 0);
    EXPECT_EQ(DetachDetourList(extra, 3), 0);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    EXPECT_EQ(DetachDetourList(recorder, 3), 0);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  }
}

// A list that fills the 64x64 window with one colour.
GLuint FillList(float r, float g, float b) {
  const GLuint list = glGenLists(1);
  // Compiling goes through JIX, which classes the new list by the value ResourceLookup.lastId has
  // at this moment. Tests that want a cabinet part, the game room or a ball set lastId before they
  // compile.
  glNewList(list, GL_COMPILE);
  // The colour is compiled into the list, so what Draw reads back does not depend on the colour
  // current before the call.
  glColor3f(r, g, b);
  gltest::Quad(0, 0, 64, 64);
  glEndList();
  return list;
}

// Gives each test a fresh 64x64 context with both hook layers attached and the router's globals
// reset. Most state under test is global, so a test that changes something SetUp does not reset
// has to put it back itself.
class Router : public testing::Test {
 protected:
  void SetUp() override {
    Attach(true);
    // The cache is reset before the glDisable calls below, so that it records them and agrees with
    // the driver when the test starts.
    S::InitAtLoad();
    LiveReality = RealitySettings{};
    // -1 means no host resource is being loaded, so lists compiled now get no special class.
    ResourceLookup.lastId = -1;
    RE::ResetRendererState();
    RE::DrawsThisFrame = false;
    TextureAlphaClassList.clear();
    gltest::SetPixelSpace(64, 64);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    // Cleared last, so that calls made during the setup are not counted in the test.
    g_driver.clear();
  }
  // Resets the globals while the hooks are still attached and window_ is still alive; the member
  // is destroyed only after TearDown returns.
  void TearDown() override {
    RE::DrawsThisFrame = false;
    ResourceLookup.lastId = -1;
    RE::ResetRendererState();
    Attach(false);
  }
  // Clears to black, calls the list through the router, reads the centre.
  gltest::Rgba Draw(GLuint list) {
    // The clear is made outside the list, so a list the router drops leaves the centre black
    // instead of an earlier test colour.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glCallList(list);
    return gltest::ReadPixel(32, 32);
  }
  // Built with the fixture object, before SetUp runs, so a context exists for the GL calls made
  // there.
  gltest::GlWindow window_{64, 64};
};

// Alpha is 255 because Draw clears with alpha 1.
constexpr gltest::Rgba kBlack{0, 0, 0, 255};

// Compares whole entries, so "CallList 1" does not also count "CallList 12".
int Calls(const std::string& what) {
  int n = 0;
  for (const auto& s : g_driver) n += s == what;
  return n;
}

// The entry points the host fetches by name get JIX's replacements.
using ActiveTextureFn = void(APIENTRY*)(GLenum);
using UseProgramFn = void(APIENTRY*)(GLhandleARB);
// Goes through JIX's lookup as the host would. An address taken straight from the driver would
// switch units without the state cache noticing.
ActiveTextureFn HostActiveTexture() {
  return FunctionCast<ActiveTextureFn>(Routed_wglGetProcAddress("glActiveTexture"));
}
UseProgramFn HostUseProgram() {
  return FunctionCast<UseProgramFn>(Routed_wglGetProcAddress("glUseProgramObjectARB"));
}

// ---- texture units and host programs ----

TEST_F(Router, TextureUnitsSwitchedByTheHostAreRecordedPerUnit) {
  const auto active = HostActiveTexture();
  ASSERT_NE(active, nullptr);
  GLuint tex[3] = {};
  glGenTextures(3, tex);
  // Unit 0 gets a texture but GL_TEXTURE_2D is never enabled on it, so the checks below can tell
  // binding and enabling apart.
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  for (int unit : {1, 2}) {
    active(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, tex[unit]);
    glEnable(GL_TEXTURE_2D);
    // Asks the driver too, so the test fails if JIX records a switch without passing it on.
    GLint mesa = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &mesa);
    EXPECT_EQ(GLenum(mesa), S::State.activeTexture);
  }
  EXPECT_EQ(S::State.boundTexture[0], tex[0]);
  EXPECT_EQ(S::State.boundTexture[1], tex[1]);
  EXPECT_EQ(S::State.boundTexture[2], tex[2]);
  EXPECT_EQ(RE::LastBoundTexture(), tex[2]) << "an upload now fills unit 2's texture";
  EXPECT_FALSE(S::State.texture2D[0]);
  EXPECT_TRUE(S::State.texture2D[1]);
  EXPECT_TRUE(S::State.texture2D[2]);
  // Runs backwards to undo the units, then returns to unit 0, which the rest of the fixture
  // expects to be active.
  for (int unit : {2, 1}) {
    active(GLenum(GL_TEXTURE0 + unit));
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  active(GL_TEXTURE0);
  glDeleteTextures(3, tex);
}

// After each bind of a host program JIX uploads its three uniforms: the host
// colour, the DMD bulb scale and the DMD add colour (a DMD's own once, else
// the default base colour).
TEST_F(Router, HostProgramsGetJixsUniformsAtEachBind) {
  const auto use = HostUseProgram();
  ASSERT_NE(use, nullptr);
  const auto proc = [](const char* name) { return wglGetProcAddress(name); };
  const auto createShader = FunctionCast<PFNGLCREATESHADEROBJECTARBPROC>(proc("glCreateShaderObjectARB"));
  const auto source = FunctionCast<PFNGLSHADERSOURCEARBPROC>(proc("glShaderSourceARB"));
  const auto compile = FunctionCast<PFNGLCOMPILESHADERARBPROC>(proc("glCompileShaderARB"));
  const auto createProgram = FunctionCast<PFNGLCREATEPROGRAMOBJECTARBPROC>(proc("glCreateProgramObjectARB"));
  const auto attach = FunctionCast<PFNGLATTACHOBJECTARBPROC>(proc("glAttachObjectARB"));
  const auto link = FunctionCast<PFNGLLINKPROGRAMARBPROC>(proc("glLinkProgramARB"));
  const auto location = FunctionCast<PFNGLGETUNIFORMLOCATIONARBPROC>(proc("glGetUniformLocationARB"));
  const auto read = FunctionCast<PFNGLGETUNIFORMFVARBPROC>(proc("glGetUniformfvARB"));
  ASSERT_TRUE(createShader && source && compile && createProgram && attach && link && location && read);
  const char* vs = "void main() { gl_Position = ftransform(); }";
  // The output sums all three uniforms to keep each one active. A linker may drop an unused
  // uniform, and its location would then be -1.
  const char* fs =
      "uniform vec4 JIX_FrontMaterial_diffuse; uniform vec4 JIX_bulbScale; uniform vec4 dmdAddColor;\n"
      "void main() { gl_FragColor = JIX_FrontMaterial_diffuse + JIX_bulbScale + dmdAddColor; }";
  // Compiles the shared vertex shader with the given fragment shader and links them. It is called
  // again below to make a program with a different set of uniforms in another context.
  const auto build = [&](const char* fragment) {
    const GLhandleARB made = createProgram();
    for (auto [type, text] :
         {std::pair{GLenum(GL_VERTEX_SHADER_ARB), vs}, std::pair{GLenum(GL_FRAGMENT_SHADER_ARB), fragment}}) {
      const GLhandleARB shader = createShader(type);
      source(shader, 1, &text, nullptr);
      compile(shader);
      attach(made, shader);
    }
    link(made);
    return made;
  };
  // Not const, because the uniform lambda captures it by reference and must read the second
  // program after the reassignment below.
  GLhandleARB program = build(fs);
  const auto uniform = [&](const char* name) {
    // Starts at -1 so that a failed read, which writes nothing, cannot pass for an uploaded zero.
    std::vector<float> v(4, -1.0f);
    read(program, location(program, name), v.data());
    return v;
  };

  // The uploaded scale is the reciprocal of the bulb size: 4.0 gives 1 / 4 = 0.25 in x and zeros
  // in the rest.
  LiveReality.dmdBulbSize = 4.0;
  // Set before the bind, because the host colour is uploaded at the moment the program is bound.
  glColor4f(0.5f, 0.25f, 1.0f, 0.75f);
  use(program);
  EXPECT_EQ(uniform("JIX_FrontMaterial_diffuse"), (std::vector<float>{0.5f, 0.25f, 1.0f, 0.75f}));
  EXPECT_EQ(uniform("JIX_bulbScale"), (std::vector<float>{0.25f, 0, 0, 0}));
  EXPECT_EQ(uniform("dmdAddColor"), (std::vector<float>{0.2f, 0, 0, 0}));
  EXPECT_EQ(S::State.hostProgram, program);
  // A DMD's add colour goes into the next bind only.
  const float add[3] = {0.125f, 0.5f, 0.75f};
  std::memcpy(RE::Renderer.dmdAddColour, add, sizeof add);
  // The flag, not the colour's value, makes the next bind use dmdAddColour. That bind clears it,
  // so the one after falls back to 0.2.
  RE::Renderer.dmdAddColourPending = true;
  use(program);
  EXPECT_EQ(uniform("dmdAddColor"), (std::vector<float>{0.125f, 0.5f, 0.75f, 0}));
  EXPECT_FALSE(RE::Renderer.dmdAddColourPending);
  use(program);
  EXPECT_EQ(uniform("dmdAddColor"), (std::vector<float>{0.2f, 0, 0, 0}));
  use(0);
  EXPECT_EQ(S::State.hostProgram, 0u);

  // A new context hands the ids out again: its first program has the old
  // one's id and its uniforms elsewhere. The reset at context creation
  // forgets the old program's places.
  {
    // Kept to prove that the id really is reused. With different ids the stale-location case would
    // not be exercised at all.
    const GLhandleARB old = program;
    gltest::GlWindow next{16, 16};
    // With a single uniform the locations need not match the first program's, so an upload to a
    // remembered place could miss dmdAddColor.
    program = build("uniform vec4 dmdAddColor; void main() { gl_FragColor = dmdAddColor; }");
    ASSERT_EQ(program, old);
    // Must come before the bind: JIX knows programs by id and would otherwise reuse the locations
    // it looked up for the old one.
    RE::ResetRendererState();
    use(program);
    EXPECT_EQ(uniform("dmdAddColor"), (std::vector<float>{0.2f, 0, 0, 0}));
    use(0);
  }
  // The second window had its own context, so the fixture's must be current again before TearDown
  // runs.
  wglMakeCurrent(window_.dc(), window_.rc());
  LiveReality.dmdBulbSize = 1.0;
}

// ---- which lists are drawn ----

TEST_F(Router, CabinetPartsHideAndShowByTheirMaskBit) {
  // Lists compiled under 337 and 353 are collected as cabinet parts. Their position in
  // CabPartLists is their mask bit, so the order of compiling matters here.
  ResourceLookup.lastId = 337;
  const GLuint first = FillList(1, 0, 0);
  ResourceLookup.lastId = 353;
  const GLuint second = FillList(0, 1, 0);
  ResourceLookup.lastId = 100;  // not a cabinet part
  const GLuint other = FillList(0, 0, 1);
  // The third list must be absent; otherwise it would take bit 2 and be hidden by the masks below.
  ASSERT_EQ(RE::CabPartLists, (std::vector<GLuint>{first, second}));

  struct Case {
    int mask;
    gltest::Rgba first, second, other;
  };
  // Bit 0 belongs to the first list and bit 1 to the second: mask 1 shows only red, mask 2 only
  // green, and -1 has all bits set and shows both. The blue list ignores the mask.
  const Case cases[] = {
      {-1, gltest::kRed, gltest::kGreen, gltest::kBlue},
      {0, kBlack, kBlack, gltest::kBlue},
      {1, gltest::kRed, kBlack, gltest::kBlue},
      {2, kBlack, gltest::kGreen, gltest::kBlue},
  };
  for (const Case& c : cases) {
    RE::SetVisibleCabParts(c.mask);
    EXPECT_EQ(Draw(first), c.first) << "mask " << c.mask;
    EXPECT_EQ(Draw(second), c.second) << "mask " << c.mask;
    EXPECT_EQ(Draw(other), c.other) << "mask " << c.mask;
  }
  // A hidden list never reaches the driver.
  RE::SetVisibleCabParts(0);
  // Drops the calls of the loop above, some of which did draw this list.
  g_driver.clear();
  Draw(first);
  EXPECT_EQ(Calls("CallList " + std::to_string(first)), 0);
}

TEST_F(Router, GameRoomIsTheFirstListOfItsResourceAndFollowsTheSwitch) {
  ResourceLookup.lastId = 391;
  const GLuint room = FillList(1, 0, 0);
  // Compiled under the same resource id, to show that a later list neither takes the slot nor
  // follows the switch.
  const GLuint second = FillList(0, 1, 0);
  ASSERT_EQ(RE::GameRoomLists[0], int(room));
  RE::SetGameRoom(false);
  EXPECT_EQ(Draw(room), kBlack);
  EXPECT_EQ(Draw(second), gltest::kGreen);  // not replaced by the second list
  RE::SetGameRoom(true);
  EXPECT_EQ(Draw(room), gltest::kRed);
}

// The script's xJIX.GameRoom and xJIX.VisibleCabParts set what the router
// reads, and GameRoom answers the router's flag as a script boolean.
TEST_F(Router, ScriptPropertiesReachTheRouter) {
  // Released by hand at the end, since nothing else here owns the reference.
  xJIX* script = new xJIX;  // one reference, ours
  VARIANT_BOOL shown = 0;
  ASSERT_EQ(script->put_GameRoom(VARIANT_FALSE), S_OK);
  EXPECT_FALSE(RE::GameRoomVisible);
  ASSERT_EQ(script->get_GameRoom(&shown), S_OK);
  EXPECT_EQ(shown, VARIANT_FALSE);
  ASSERT_EQ(script->put_GameRoom(VARIANT_TRUE), S_OK);
  EXPECT_TRUE(RE::GameRoomVisible);
  ASSERT_EQ(script->get_GameRoom(&shown), S_OK);
  EXPECT_EQ(shown, VARIANT_TRUE);
  EXPECT_EQ(script->get_GameRoom(nullptr), E_POINTER);
  // 0x12 sets bits 1 and 4, a value that shows the mask arrives unchanged and not as a boolean.
  ASSERT_EQ(script->put_VisibleCabParts(0x12), S_OK);
  EXPECT_EQ(RE::VisibleCabParts, 0x12);
  // Back to all bits set, so that no cabinet part stays hidden after this test.
  RE::SetVisibleCabParts(-1);
  script->Release();
}

// A light extension's handler in the element table: it may hide the list or
// hand another list in its place.
GLuint g_swapTo = 0;
// The handler gets the list id by pointer and may rewrite it before the draw; 0 means nothing is
// drawn.
void HideList(unsigned* id, void*) { *id = 0; }
// Reads a global because a plain function pointer cannot carry a captured value.
void SwapList(unsigned* id, void*) { *id = g_swapTo; }

TEST_F(Router, HostElementListsMayBeHiddenOrSwapped) {
  const GLuint own = FillList(1, 0, 0);
  const GLuint replacement = FillList(0, 0, 1);
  RE::SetLightListEntry(own, nullptr, &HideList);
  EXPECT_EQ(Draw(own), kBlack);
  // A black pixel alone could also come from a list that drew nothing visible; the recorder shows
  // that the call itself was dropped.
  EXPECT_EQ(Calls("CallList " + std::to_string(own)), 0);
  g_swapTo = replacement;
  RE::SetLightListEntry(own, nullptr, &SwapList);
  EXPECT_EQ(Draw(own), gltest::kBlue);
  // A null handler ends the interference, so the list's own id is drawn again.
  RE::SetLightListEntry(own, nullptr, nullptr);
  EXPECT_EQ(Draw(own), gltest::kRed);
}

TEST_F(Router, InvisibleTexturesAreCountedAndSkippedOnlyWhenAsked) {
  const GLuint list = FillList(1, 0, 0);
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // The table is indexed by texture name, so it must reach past tex before the entry is set. Class
  // 2 is the one the router treats as invisible here.
  TextureAlphaClassList.assign(tex + 16, 0);
  TextureAlphaClassList[tex] = 2;
  glEnable(GL_TEXTURE_2D);
  const bool skip[] = {true, false};
  // Both counters must read 2 in either mode: the setting decides whether the calls reach the
  // driver, not whether they are counted.
  for (bool on : skip) {
    LiveReality.skipInvisible = on ? 1 : 0;
    // Starts a new frame, so that the list that published the previous round's statistics is not
    // counted in this one.
    ++SwapBufferCount;
    g_driver.clear();
    glCallList(list);
    glCallList(list);
    EXPECT_EQ(Calls("CallList " + std::to_string(list)), on ? 0 : 2) << on;
    // Statistics come out with the first list call after the swap count changes, so the two calls
    // above must be followed by a swap and one more call.
    ++SwapBufferCount;
    glCallList(FillList(0, 0, 0));  // opens the next frame: the stats are published
    EXPECT_EQ(RE::RouterFrameStats[0], 2) << on;
    EXPECT_EQ(RE::RouterFrameStats[1], 2) << on;
  }
  // A second textured unit keeps the list drawn; the host switches units
  // through the entry point JIX handed it.
  LiveReality.skipInvisible = 1;
  const auto active = HostActiveTexture();
  ASSERT_NE(active, nullptr);
  // With a texture on unit 1 the list may show something even though unit 0's texture is
  // invisible, so it has to be drawn despite the skip setting.
  active(GL_TEXTURE1);
  glEnable(GL_TEXTURE_2D);
  active(GL_TEXTURE0);
  g_driver.clear();
  glCallList(list);
  EXPECT_EQ(Calls("CallList " + std::to_string(list)), 1);
  active(GL_TEXTURE1);
  glDisable(GL_TEXTURE_2D);
  active(GL_TEXTURE0);
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &tex);
}

// ---- deferral ----

TEST_F(Router, WhileTheRendererDrawsMaterialsWaitForTheNextDraw) {
  const GLuint list = FillList(1, 0, 0);
  const float spec[4] = {0.5f, 0.5f, 0.5f, 1};
  const float diffuse[4] = {0.25f, 0.5f, 0.75f, 1};
  // The same three host calls run in both cases; only the order in which they reach the driver
  // differs.
  struct Case {
    bool draws;
    std::vector<std::string> driver;
  };
  const Case cases[] = {
      {false, {"Materialfv " + std::to_string(GL_SPECULAR), "Materialfv " + std::to_string(GL_DIFFUSE),
               "CallList " + std::to_string(list)}},
      // Deferred, then sent by the flush in the shadow's order: diffuse first.
      {true, {"Materialfv " + std::to_string(GL_DIFFUSE), "Materialfv " + std::to_string(GL_SPECULAR),
              "CallList " + std::to_string(list)}},
  };
  for (const Case& c : cases) {
    // Each round starts with an empty shadow and no dirty bits. Leftovers would be flushed with
    // the list call and add entries to g_driver.
    S::InitAtLoad();
    S::State.dirty = 0;
    RE::DrawsThisFrame = c.draws;
    g_driver.clear();
    // Specular is sent first on purpose: a deferred flush sends diffuse first, so the order shows
    // which path was taken.
    glMaterialfv(GL_FRONT, GL_SPECULAR, spec);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glCallList(list);
    EXPECT_EQ(g_driver, c.driver) << "renderer draws " << c.draws;
  }
  // The secondary window never defers.
  RE::DrawsThisFrame = true;
  EXPECT_TRUE(RE::DefersStateCalls());
  // Deferring needs both flags. With CleanDraw false, calls go straight through even while the
  // renderer draws the frame.
  RE::CleanDraw = false;
  EXPECT_FALSE(RE::DefersStateCalls());
  // Not among the globals SetUp assigns directly, so it is put back here.
  RE::CleanDraw = true;
}

// ---- the recognisers ----

struct SequenceCase {
  // Printed when a case fails, since the state number alone does not identify the sequence.
  const char* name;
  std::function<void()> calls;
  int state;
};

// The expected order is shininess, glColor4fv, glPushMatrix and then the placement. A matrix
// product ends in state 3. A translation gives 4, and a rotation after it completes to 3 only with
// lighting on. The other sequences here fall back to -1.
TEST_F(Router, BallPlacementRecogniser) {
  // Column-major, so the last row written here is the translation (5, 6, 7).
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  const float c[4] = {1, 1, 1, 1};
  const std::vector<SequenceCase> cases = {
      {"mult", [&] { glMaterialf(GL_FRONT, GL_SHININESS, 8), glColor4fv(c), glPushMatrix(), glMultMatrixf(m); }, 3},
      {"translate", [&] { glMaterialf(GL_FRONT, GL_SHININESS, 8), glColor4fv(c), glPushMatrix(), glTranslatef(1, 2, 3); }, 4},
      {"translate rotate lit",
       [&] {
         // Lighting is switched on inside the case, because the loop turns it off before each one.
         glEnable(GL_LIGHTING);
         glMaterialf(GL_FRONT, GL_SHININESS, 8), glColor4fv(c), glPushMatrix(), glTranslatef(1, 2, 3);
         glRotatef(90, 0, 0, 1);
       },
       3},
      {"translate rotate unlit",
       [&] {
         glMaterialf(GL_FRONT, GL_SHININESS, 8), glColor4fv(c), glPushMatrix(), glTranslatef(1, 2, 3);
         glRotatef(90, 0, 0, 1);
       },
       -1},
      {"colour4f does not break it",
       [&] { glMaterialf(GL_FRONT, GL_SHININESS, 8), glColor4f(1, 0, 0, 1), glColor4fv(c), glPushMatrix(), glMultMatrixf(m); }, 3},
      {"colour first", [&] { glColor4fv(c), glPushMatrix(), glMultMatrixf(m); }, -1},
      {"popped", [&] { glMaterialf(GL_FRONT, GL_SHININESS, 8), glColor4fv(c), glPushMatrix(), glPopMatrix(); }, -1},
      {"scaled", [&] { glMaterialf(GL_FRONT, GL_SHININESS, 8), glColor4fv(c), glPushMatrix(), glScalef(2, 2, 2); }, -1},
      {"two pushes", [&] { glMaterialf(GL_FRONT, GL_SHININESS, 8), glColor4fv(c), glPushMatrix(), glPushMatrix(), glMultMatrixf(m); }, -1},
  };
  for (const auto& k : cases) {
    glDisable(GL_LIGHTING);
    // Cleared for each case, or a sequence could continue from where the last one stopped.
    RE::DrawSequenceState = -1;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Cases leave between zero and two matrices pushed, so the depth is remembered and not
    // assumed.
    const int depth = S::Depth();
    k.calls();
    // Checked before the stack is unwound, since a pop itself breaks the sequence, as the "popped"
    // case shows.
    EXPECT_EQ(RE::DrawSequenceState, k.state) << k.name;
    while (S::Depth() > depth) glPopMatrix();
  }
  // A lit translate-rotate placement leaves the ball's own matrix: T(1,2,3) x R.
  glEnable(GL_LIGHTING);
  // Index 2 is the lit translate-rotate case; inserting a case before it would break this part.
  // The modelview is identity here, so the recorded matrix is the placement alone.
  cases[2].calls();
  glPopMatrix();
  glDisable(GL_LIGHTING);
  EXPECT_NEAR(RE::LastObjectMatrix[12], 1, 1e-5f);
  EXPECT_NEAR(RE::LastObjectMatrix[13], 2, 1e-5f);
  EXPECT_NEAR(RE::LastObjectMatrix[14], 3, 1e-5f);
  EXPECT_NEAR(RE::LastObjectMatrix[1], 1, 1e-5f);  // x axis turned onto y
}

TEST_F(Router, FlatPassRecogniser) {
  const auto flat = [] {
    glMatrixMode(GL_PROJECTION), glLoadIdentity(), glOrtho(0, 64, 0, 64, -1, 1);
    glMatrixMode(GL_TEXTURE), glLoadIdentity();
    glMatrixMode(GL_MODELVIEW), glLoadIdentity(), glLoadIdentity();
  };
  // glOrtho's step comes from the host's glOrtho interception; here it is
  // called as that interception does.
  const auto ortho = [] { RE::AdvanceOrthoPassMarker(); };
  // The state moves on with each expected call and falls to -1 on any listed deviation. The first
  // modelview identity gives 107 and the second 108, which marks the complete pass.
  const std::vector<SequenceCase> cases = {
      {"the host's flat pass",
       [&] {
         glMatrixMode(GL_PROJECTION), glLoadIdentity(), ortho();
         glMatrixMode(GL_TEXTURE), glLoadIdentity();
         glMatrixMode(GL_MODELVIEW), glLoadIdentity(), glLoadIdentity();
       },
       108},
      {"stops before the second identity",
       [&] {
         glMatrixMode(GL_PROJECTION), glLoadIdentity(), ortho();
         glMatrixMode(GL_TEXTURE), glLoadIdentity();
         glMatrixMode(GL_MODELVIEW), glLoadIdentity();
       },
       107},
      {"no ortho", [&] { glMatrixMode(GL_PROJECTION), glLoadIdentity(), glMatrixMode(GL_TEXTURE); }, -1},
      {"a material inside", [&] { glMatrixMode(GL_PROJECTION), glLoadIdentity(), ortho(), glMaterialf(GL_FRONT, GL_SHININESS, 1); }, -1},
      {"a translate after it",
       [&] {
         // Reaches the complete pass first, so this case shows that a later translation cancels
         // even a finished sequence.
         glMatrixMode(GL_PROJECTION), glLoadIdentity(), ortho();
         glMatrixMode(GL_TEXTURE), glLoadIdentity();
         glMatrixMode(GL_MODELVIEW), glLoadIdentity(), glLoadIdentity(), glTranslatef(1, 0, 0);
       },
       -1},
  };
  for (const auto& k : cases) {
    // Starts each case outside the sequence, so that it cannot profit from steps taken by the one
    // before.
    RE::OrthoSequenceState = -1;
    k.calls();
    EXPECT_EQ(RE::OrthoSequenceState, k.state) << k.name;
  }
  (void)flat;
  // The cases leave identity matrices behind, so the pixel projection is restored.
  gltest::SetPixelSpace(64, 64);
}

// A ratio is stored only when all components changed by one common factor. Halving (1, 1, 1, 2)
// gives 0.5; a component that is 0 in both colours is passed over, while one rising from 0 has no
// factor.
TEST_F(Router, ColourRatioOfTwoSuccessiveColours) {
  struct Case {
    float before[4], after[4];
    float ratio;  // 1.0 start value: unchanged
  };
  const Case cases[] = {
      {{1, 1, 1, 2}, {0.5f, 0.5f, 0.5f, 1}, 0.5f},
      {{0, 1, 1, 1}, {0, 0.25f, 0.25f, 0.25f}, 0.25f},  // 0 in both: still a ratio
      {{0, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, 1.0f},   // 0 to positive: none
      {{1, 1, 1, 1}, {0.5f, 0.4f, 0.5f, 1}, 1.0f},      // no common factor
  };
  for (const Case& c : cases) {
    glColor4f(c.before[0], c.before[1], c.before[2], c.before[3]);
    // Set after the first colour, which is itself compared with the colour before it and may store
    // a ratio. A remaining 1.0 then means the second colour stored nothing.
    RE::ColourRatio = 1.0f;
    glColor4f(c.after[0], c.after[1], c.after[2], c.after[3]);
    EXPECT_FLOAT_EQ(RE::ColourRatio, c.ratio) << c.after[0] << "," << c.after[1];
    EXPECT_EQ(RE::LastHostColour[3], c.after[3]);
  }
}

TEST_F(Router, TextureMaterialChangesColourAndSpecular) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  RE::TextureMaterial* m = RE::TextureMaterialFor(tex);
  ASSERT_NE(m, nullptr);
  // The material is filled in before the bind, which makes it the current one.
  m->edited = true;
  m->useColor = true;
  m->color[0] = 0.2f, m->color[1] = 0.4f, m->color[2] = 0.6f;
  // Scales the host's specular colour but not its alpha: 0.8 * 0.5 = 0.4, while alpha stays 1.
  m->specularLevel = 0.5;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, tex);
  ASSERT_EQ(RE::CurrentTextureMaterial, m);
  const float host[4] = {1, 1, 1, 0.5f};
  glColor4fv(host);
  EXPECT_EQ(RE::LastHostColour[0], 0.2f);
  EXPECT_EQ(RE::LastHostColour[2], 0.6f);
  EXPECT_EQ(RE::LastHostColour[3], 0.5f);  // the host's alpha stays
  float current[4];
  glGetFloatv(GL_CURRENT_COLOR, current);
  // Read back from the driver, to show that the replaced colour was sent and not only recorded.
  EXPECT_NEAR(current[1], 0.4f, 1e-6f);
  const float spec[4] = {0.8f, 0.8f, 0.8f, 1};
  // DrawsThisFrame is false here, so the call is not deferred and the driver can be asked for the
  // result at once.
  glMaterialfv(GL_FRONT, GL_SPECULAR, spec);
  float sent[4];
  glGetMaterialfv(GL_FRONT, GL_SPECULAR, sent);
  EXPECT_NEAR(sent[0], 0.4f, 1e-6f);
  EXPECT_NEAR(sent[3], 1.0f, 1e-6f);
  // Without 2D texturing on unit 0 the material is not consulted.
  glDisable(GL_TEXTURE_2D);
  // The texture is still bound, so only the disabled GL_TEXTURE_2D keeps the material out of this
  // colour.
  glColor4fv(host);
  EXPECT_EQ(RE::LastHostColour[0], 1.0f);
  glDeleteTextures(1, &tex);
}

TEST_F(Router, ReflectedModelsDrawOnlyAfterAnOpenedReflectionPass) {
  RE::ReflectionDrawn = false;
  // Closing a clip plane that was never opened must not count as a reflection pass. Only the
  // enable and disable pair further down sets ReflectionDrawn.
  glDisable(GL_CLIP_PLANE0);
  EXPECT_FALSE(RE::ReflectionDrawn);
  glEnable(GL_CLIP_PLANE0);
  EXPECT_TRUE(RE::ReflectionPassOpen);
  glDisable(GL_CLIP_PLANE0);
  EXPECT_TRUE(RE::ReflectionDrawn);
  EXPECT_FALSE(RE::ReflectionPassOpen);
}

TEST_F(Router, ReplacedTexturesAreBoundInsteadButRecordedAsTheHostsOwn) {
  GLuint tex[2] = {0, 0};
  glGenTextures(2, tex);
  RE::SetTextureReplacement(tex[0], tex[1]);
  // The table is indexed by texture name and grows with some room to spare, so its size follows
  // the name and not the number of replacements.
  EXPECT_GE(RE::TextureReplacementTable.size(), std::size_t(tex[0]) + 10);
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), tex[1]);
  // The recorded name must stay the host's own, or a later upload by the host would be taken to
  // belong to the replacement.
  EXPECT_EQ(RE::LastBoundTexture(), tex[0]);
  RE::SetTextureReplacement(tex[0], 0);
  // Replacements are applied at bind time, so removing one shows only after the host binds the
  // texture again.
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), tex[0]);
  // The game's end forgets every replacement: the next table's textures
  // reuse the names.
  RE::SetTextureReplacement(tex[0], tex[1]);
  RE::ReleaseRenderer();
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), tex[0]);
  EXPECT_TRUE(RE::TextureReplacementTable.empty());
  // Unbound before the names are deleted, so the cache does not keep a name that no longer exists.
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(2, tex);
}

TEST_F(Router, HostLogoFadesOutAndStaysOut) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  // The logo is known by this texture name, so the test makes its own texture stand for the host's
  // bitmap.
  HostBitmapTexture333 = int(tex);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, tex);
  glEnable(GL_ALPHA_TEST);
  glEnable(GL_BLEND);
  // Sends the host's colour again on each call, so the alpha returned is 0.7 unless JIX faded it
  // at glBegin. The empty quad draws nothing.
  const auto logo = [] {
    glColor4f(1, 1, 1, 0.7f);
    glBegin(GL_QUADS);
    glEnd();
    return S::State.color[3];
  };
  LiveReality.hideHostLogo = 1;
  // At 60 frames a second, five seconds are 300 physics frames: count 0 leaves the logo alone, and
  // 301 is just past the limit.
  PhysicsFps = 60;
  NewtonFrameCount = 0;
  // -1 means that no fade has started.
  RE::LogoFadeStart = -1;
  EXPECT_EQ(logo(), 0.7f);  // before five seconds of play
  EXPECT_EQ(RE::LogoFadeStart, -1);
  NewtonFrameCount = 301;
  logo();
  EXPECT_NE(RE::LogoFadeStart, -1);  // the fade started
  // Moves the start into the past instead of waiting. After 3.5 seconds the fade is complete, and
  // after 60 seconds the alpha must still be 0 and not wrap or start over.
  RE::LogoFadeStart = tracking::GetTimeMs() - 3500;
  EXPECT_EQ(logo(), 0.0f);
  RE::LogoFadeStart = tracking::GetTimeMs() - 60000;
  EXPECT_EQ(logo(), 0.0f);
  LiveReality.hideHostLogo = 0;
  EXPECT_EQ(logo(), 0.7f);
  EXPECT_EQ(RE::LogoFadeStart, -1);  // starts again when turned back on
  // These globals are not reset by the fixture, so a later test would otherwise see a running game
  // and a logo texture.
  NewtonFrameCount = 0;
  HostBitmapTexture333 = -1;
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &tex);
}

// A small shift in x and z with y at 0 counts as a shake and adds one to the push count, giving 2.
// No shift, a shift of 6 or any shift in y is an ordinary translation, and the count stays at the
// one real push.
TEST_F(Router, ScreenShakeIsRecognisedRightAfterTheLight) {
  const float pos[4] = {0, 100, 0, 1};
  struct Case {
    float x, y, z;
    int pushesAfter;
  };
  const Case cases[] = {{1, 0, 2, 2}, {0, 0, 0, 1}, {6, 0, 0, 1}, {1, 1, 0, 1}};
  for (const Case& c : cases) {
    // Each case plays in a frame of its own, so a light or shake seen earlier cannot affect it.
    ++SwapBufferCount;
    glMatrixMode(GL_MODELVIEW);
    RE::OnHostLight(GL_LIGHT0, GL_POSITION, pos);
    glPushMatrix();
    glTranslatef(c.x, c.y, c.z);
    EXPECT_EQ(RE::PushesSinceLight, c.pushesAfter) << c.x << "," << c.y << "," << c.z;
    // Removes the translation too, so the next case starts from the same matrix.
    glPopMatrix();
  }
}

// A host light's position is kept in eye space as a point under the frame's
// first view, whatever w the host gives it.
TEST_F(Router, LightPositionsAreKeptAsEyeSpacePoints) {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Moves the point (1, 2, 3) to (11, 22, 33). With w = 0 plain GL rules would drop the
  // translation and give (1, 2, 3), so the second round shows that w is not used.
  glTranslatef(10, 20, 30);
  for (float w : {1.0f, 0.0f}) {
    // A new frame, so that the view is taken again for this round.
    ++SwapBufferCount;
    const float pos[4] = {1, 2, 3, w};
    RE::OnHostLight(GL_LIGHT2, GL_POSITION, pos);
    const float* e = RE::HostLightEyePosition(2);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e[0], 11) << w;
    EXPECT_FLOAT_EQ(e[1], 22) << w;
    EXPECT_FLOAT_EQ(e[2], 33) << w;
  }
  glLoadIdentity();
}

// ---- ball lists ----

// The host's frame-rate text gets the filter status and asks for the frame
// statistics overlay; other texts do neither.
TEST_F(Router, TheFrameRateLineRequestsTheFrameStatistics) {
  RE::RendererCreated = true;
  struct Case {
    const char* text;
    // "Fps: 6" shows that the prefix alone is not enough to be taken for the frame-rate line.
    bool request;
  } cases[] = {{"Fps:   60.00", true}, {"Score: 1000000", false}, {"Fps: 6", false}};
  for (const Case& c : cases) {
    hud::frameStatsRequested = false;
    // The host's text is a string of list names, one byte for each character, so the count is the
    // string length without the terminator.
    Routed_glCallLists(static_cast<GLsizei>(std::strlen(c.text)), GL_UNSIGNED_BYTE, c.text);
    EXPECT_EQ(hud::frameStatsRequested, c.request) << c.text;
  }
  hud::frameStatsRequested = false;
}

// Needs no fixture, as the function works on plain arrays. Vertices and results both have a stride
// of 8 floats, with u and v in the first two of each result.
TEST(BallUVs, SeamAndPoleCorrections) {
  // Triangle 0 straddles the seam behind the ball (x ~ 0, z < 0); triangle 1
  // has its first vertex on the top pole.
  float v[6 * 8] = {};
  const float pos[6][3] = {{-1, 0, -13.46f}, {1, 0, -13.46f}, {0, 1, -13.4f},
                           {0, 13.5f, 0},    {13.5f, 0, 0},   {0, 0, 13.5f}};
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 3; ++k) v[i * 8 + k] = pos[i][k];
  float uv[6 * 8] = {};
  RE::ComputeBallUVs(v, 6, uv);
  // Seam: the u above 0.5 went below 0, so the triangle no longer wraps.
  for (int i = 0; i < 3; ++i) EXPECT_LE(uv[i * 8], 0.5f) << i;
  // With +z at 0.5 and +x at 0.75, the vertex at x = 1 behind the ball has a raw u near 0.988 and
  // the one at x = -1 near 0.012. Lowering the first by 1 gives about -0.012, so the two end up
  // close together.
  EXPECT_LT(std::fabs(uv[0] - uv[8]), 0.1f);
  // Pole: the mean of the other two u.
  EXPECT_NEAR(uv[3 * 8 + 1], 1.0f, 1e-6f);
  // On the pole x and z are both 0, so no direction defines u. The mean here is (0.75 + 0.5) / 2 =
  // 0.625.
  EXPECT_NEAR(uv[3 * 8], (uv[4 * 8] + uv[5 * 8]) / 2, 1e-6f);
  EXPECT_NEAR(uv[4 * 8], 0.75f, 1e-6f);  // +x
  EXPECT_NEAR(uv[5 * 8], 0.5f, 1e-6f);   // +z
  // A point on the equator lies halfway up, while the top pole has v = 1.
  EXPECT_NEAR(uv[5 * 8 + 1], 0.5f, 1e-6f);
}

TEST_F(Router, BallListsAreRebuiltWithSphericalCoordinates) {
  // An octahedron of the ball's radius, compiled as the host does under 437.
  const float p[6][3] = {{13.5f, 0, 0}, {0, 13.5f, 0}, {0, 0, 13.5f}, {-13.5f, 0, 0}, {0, -13.5f, 0}, {0, 0, -13.5f}};
  // Eight faces of three corners each, which makes the 24 vertices drawn below.
  const int tris[8][3] = {{0, 1, 2}, {2, 1, 3}, {3, 1, 5}, {5, 1, 0}, {0, 2, 4}, {2, 3, 4}, {3, 5, 4}, {5, 0, 4}};
  std::vector<float> verts;
  // Each vertex takes 8 floats: position, the same values again as the normal, and two zero
  // texture coordinates. That is the 32-byte stride passed to the array pointers.
  for (const auto& t : tris)
    for (int k : t) verts.insert(verts.end(), {p[k][0], p[k][1], p[k][2], p[k][0], p[k][1], p[k][2], 0, 0});
  // Must be set before glNewList, since the list is recognised as a ball by the resource being
  // loaded.
  ResourceLookup.lastId = 437;
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(3, GL_FLOAT, 32, verts.data());
  glNormalPointer(GL_FLOAT, 32, verts.data() + 3);
  // While a list is compiled, GL reads the client arrays at this call and stores the vertices. The
  // array enables around it are not stored in the list but take effect at once.
  glDrawArrays(GL_TRIANGLES, 0, 24);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glEndList();
  ResourceLookup.lastId = -1;
  ASSERT_EQ(RE::BallListIds, std::vector<GLuint>{list});
  const GLuint spherical = RE::SphericalBallLists[0];
  ASSERT_NE(spherical, 0u);
  EXPECT_TRUE(glIsList(spherical));
  // Ball lists must not be given a cabinet mask bit as well.
  EXPECT_TRUE(RE::CabPartLists.empty());
  // The rebuilt list draws the same sphere: it covers the centre.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The range of 16 holds the radius of 13.5, and the depth range of 20 keeps both the front and
  // the back from being clipped.
  glOrtho(-16, 16, -16, 16, -20, 20);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The ball list sets no colour of its own, so the current one shows in the pixel.
  glColor3f(0, 1, 0);
  EXPECT_EQ(Draw(spherical), gltest::kGreen);
  gltest::SetPixelSpace(64, 64);
}

// ---- body materials ----

TEST(BodyMaterials, OverridesPerBodyWithTheClassDefaultBehind) {
  // No hooks are attached in this test, so the saved entry point is set by hand and cleared again
  // at the end.
  Real_NewtonBodyGetMaterialGroupID = NewtonBodyGetMaterialGroupID;
  NewtonWorld* world = NewtonCreate(nullptr, nullptr);
  NewtonCollision* shape = NewtonCreateSphere(world, 1, 1, 1, nullptr);
  NewtonBody* playfield = NewtonCreateBody(world, shape);
  NewtonBody* ball = NewtonCreateBody(world, shape);
  // Newton hands out group ids one after another, so this goes on until ids 2 and 3 both exist.
  while (NewtonMaterialCreateGroupID(world) < 3) {
  }
  NewtonBodySetMaterialGroupID(playfield, 3);  // class 1
  NewtonBodySetMaterialGroupID(ball, 2);       // no class
  ASSERT_EQ(NewtonBodyGetMaterialGroupID(playfield), 3);
  ASSERT_EQ(NewtonBodyGetMaterialGroupID(ball), 2);
  const float* fallback = GetPhysicsMaterial(1);
  ASSERT_NE(fallback, nullptr);
  // Copied before any override is made, so the later checks compare with the untouched defaults.
  const float base[4] = {fallback[0], fallback[1], fallback[2], fallback[3]};

  EXPECT_EQ(GetBodyMaterial(playfield, false), nullptr);  // no override yet
  // The first value goes to element 1 and the second to element 0. An argument of -1 leaves its
  // element alone, so the others keep the class default.
  SetBodyMaterial(0.5f, -1, playfield, -1, -1);
  const float* m = GetBodyMaterial(playfield, false);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m[1], 0.5f);
  EXPECT_EQ(m[0], base[0]);
  EXPECT_EQ(m[2], base[2]);
  SetBodyMaterial(-1, 0.25f, playfield, 0.1f, 0.2f);
  // Reads through the pointer fetched earlier: a later change must update the body's entry in
  // place. Element 1 keeps its 0.5, because -1 does not undo an earlier override.
  EXPECT_EQ(m[0], 0.25f);
  EXPECT_EQ(m[1], 0.5f);
  EXPECT_EQ(m[3], 0.2f);
  // All four at -1 is the exception to leaving elements alone: it returns the whole entry to the
  // class defaults.
  SetBodyMaterial(-1, -1, playfield, -1, -1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m[i], base[i]) << i;

  // Compares counts because a body without a class has no defaults to build an entry from, so none
  // may be added.
  const int before = BodyMaterialOverrideCount();
  SetBodyMaterial(0.5f, -1, ball, -1, -1);  // group 2 has no class
  EXPECT_EQ(BodyMaterialOverrideCount(), before);
  EXPECT_EQ(GetBodyMaterial(ball, true), nullptr);
  // Overrides are kept by body, so they have to go with the host's objects before the world frees
  // those bodies.
  ClearHostObjects();
  EXPECT_EQ(BodyMaterialOverrideCount(), 0);
  NewtonReleaseCollision(world, shape);
  NewtonDestroy(world);
  Real_NewtonBodyGetMaterialGroupID = nullptr;
}

}  // namespace
