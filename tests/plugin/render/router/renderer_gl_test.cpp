// The shader loader, JIX's GL entry slots, the renderer's programs and their
// uniform upload, on Mesa with the GLSL resources linked into this process.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "core/debug_log.h"
#include "entry/dllmain.h"
#include "core/interceptions.h"
#include "hub/frame_hub.h"
#include "core/gl_state_cache.h"
#include "render/router/renderer.h"
#include "render/router/routed_gl.h"
#include "core/shader_loader.h"
#include "settings/settings.h"
#include "settings/reality_settings.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every name GL hands out for shaders and programs up to `limit` that is
// still alive.
int LiveShaderObjects(GLuint limit = 4096) {
  int n = 0;
  for (GLuint id = 1; id < limit; ++id) n += (glIsShader(id) ? 1 : 0) + (glIsProgram(id) ? 1 : 0);
  return n;
}

const char* const kVertexSource =
    "#version 120\n"
    "attribute vec3 vertex;\n"
    "attribute vec3 normal;\n"
    "attribute vec2 texture;\n"
    "attribute vec3 tangent;\n"
    "varying vec3 shade;\n"
    "void main() { shade = normal + tangent + vec3(texture, 0.0);\n"
    "  gl_Position = vec4(vertex, 1.0); }\n";
const char* const kFragmentSource =
    "#version 120\n"
    "varying vec3 shade;\n"
    "uniform vec4 colour;\n"
    "void main() { gl_FragColor = colour + vec4(shade, 0.0); }\n";

// A context, GLEW loaded, and JIX's log in a folder of the test's own.
class RendererGl : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<gltest::GlWindow>(64, 64);
    InitGlDebugOutput();
    glewExperimental = GL_TRUE;  // the test's own GL 2 calls
    glewInit();
    GlCalls::Resolve();  // JIX's shader calls, as the first swap resolves them
    dir_ = fs::path(testing::TempDir()) /
           (std::string("renderer_gl_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(ANCHOR_MODULE_PATH, dir_ / "libhostcore_anchor.so");
    anchor_ = LoadLibraryA((dir_ / "libhostcore_anchor.so").c_str());
    ASSERT_NE(anchor_, nullptr);
    SetLogModule(anchor_);
  }
  void TearDown() override {
    SetLogModule(nullptr);
    if (anchor_) FreeLibrary(anchor_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    window_.reset();
  }
  std::string Log() const { return ReadText(dir_ / "JIX_debug.log"); }

  std::unique_ptr<gltest::GlWindow> window_;
  fs::path dir_;
  HMODULE anchor_ = nullptr;
};

// Up to 50 characters a text names a resource, found without regard to case;
// 51 and more are source. An unknown name gives 0 and writes nothing.
// Before the first swap resolved JIX's shader calls (a plug-in compiling at
// its load), nothing is compiled and nothing is called through a null entry.
TEST(ShaderCalls, NothingIsCompiledBeforeTheEntryPointsAreResolved) {
  gltest::GlWindow window(16, 16);
  EXPECT_EQ(CompileShader(kVertexSource, GL_VERTEX_SHADER), 0u);
  EXPECT_EQ(BuildShaderProgram(kVertexSource, nullptr, kFragmentSource), 0u);
  EXPECT_EQ(JIX_compileShaders(kVertexSource, kFragmentSource), 0u);
  JIX_deleteShaders(7);
  GlCalls::Resolve();
  EXPECT_NE(JIX_compileShaders(kVertexSource, kFragmentSource), 0u) << "compiles once resolved";
}

TEST_F(RendererGl, ShortTextsNameResourcesLongOnesAreSource) {
  const std::string fifty(50, 'q');
  const std::string source51 = "void main() { gl_FragColor = vec4(1.0); }          ";
  ASSERT_EQ(source51.size(), 51u);
  const std::string source50 = source51.substr(0, 50);
  const struct {
    std::string text;
    GLenum type;
    bool compiles;
    const char* what;
  } cases[] = {
      {"vsRe", GL_VERTEX_SHADER, true, "resource"},
      {"VSRE", GL_VERTEX_SHADER, true, "resource in other case"},
      {"fsrenorm", GL_FRAGMENT_SHADER, true, "resource in lower case"},
      {fifty, GL_FRAGMENT_SHADER, false, "50 characters: a name nobody has"},
      {source50, GL_FRAGMENT_SHADER, false, "50 characters of source: taken as a name"},
      {source51, GL_FRAGMENT_SHADER, true, "51 characters: source"},
  };
  for (const auto& c : cases) {
    const GLuint shader = CompileShader(c.text.c_str(), c.type);
    EXPECT_EQ(shader != 0, c.compiles) << c.what;
    if (shader) glDeleteShader(shader);
  }
  EXPECT_EQ(CompileShader(nullptr, GL_VERTEX_SHADER), 0u);
  EXPECT_EQ(Log(), "") << "an unknown name writes nothing";
}

// A compile error on source text: the whole text between the separators,
// and no shader left.
TEST_F(RendererGl, CompileErrorWritesTheWholeSource) {
  const std::string bad = "#version 120\nvoid main() { gl_FragColor = vec4(1.0) this is not GLSL; }\n";
  const int before = LiveShaderObjects();
  EXPECT_EQ(CompileShader(bad.c_str(), GL_FRAGMENT_SHADER), 0u);
  EXPECT_EQ(Log(), "Error in: \n----------\n" + bad + "\n-------------\n");
  EXPECT_EQ(LiveShaderObjects(), before);
}

// The lighting the fragment programs share is one resource: a line
// `#include "name"` takes in the named text (any case), wherever the line is;
// a name nobody has fails. Only the composed text compiles.
TEST_F(RendererGl, SharedTextsAreComposedIntoResourceTexts) {
  const std::string uses =
      "void main() {\n  vec3 d, s;\n  Lighting(normalize(eyeNormal), 1.0, false, d, s);\n"
      "  gl_FragColor = vec4(Finish(Shade(vec3(1.0), d, s, vec3(1.0))), 1.0);\n}\n";
  const struct {
    std::string text;
    bool composes;
    const char* what;
  } cases[] = {
      {"#version 120\n#include \"lighting\"\n" + uses, true, "named in its own case"},
      {"#version 120\n#include \"LIGHTING\"\n" + uses, true, "named in upper case"},
      {"#version 120\n" + uses + "#include \"lighting\"", true, "last line without a line end"},
      {"#version 120\n#include \"nosuch\"\n" + uses, false, "a name nobody has"},
      {"#version 120\n#include \"lighting\n" + uses, false, "no closing quote"},
  };
  for (const auto& c : cases) {
    std::string composed;
    ASSERT_EQ(ComposeShaderIncludes(c.text.data(), c.text.size(), composed), c.composes) << c.what;
    if (!c.composes) continue;
    EXPECT_EQ(composed.find("\n#include \""), std::string::npos) << c.what;
    if (c.text.back() != '\n') continue;  // declared after use: composes, need not compile
    const GLuint shader = CompileShader(composed.c_str(), GL_FRAGMENT_SHADER);
    EXPECT_NE(shader, 0u) << c.what;
    if (shader) glDeleteShader(shader);
  }
  const std::string raw = "#version 120\n" + uses;
  EXPECT_EQ(CompileShader(raw.c_str(), GL_FRAGMENT_SHADER), 0u) << "without the shared text";
  EXPECT_NE(Log(), "");
}

// Programs: the attributes at 0, 1, 2, 3; a missing geometry stage or one
// that fails to compile still links the other two; after success and after
// a failed link no shader object remains, and after failure no program.
TEST_F(RendererGl, ProgramsBindTheAttributesAndLeaveNoShaders) {
  const int before = LiveShaderObjects();
  const GLuint p = BuildShaderProgram(kVertexSource, nullptr, kFragmentSource);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(glGetAttribLocation(p, "vertex"), 0);
  EXPECT_EQ(glGetAttribLocation(p, "normal"), 1);
  EXPECT_EQ(glGetAttribLocation(p, "texture"), 2);
  EXPECT_EQ(glGetAttribLocation(p, "tangent"), 3);
  EXPECT_EQ(LiveShaderObjects(), before + 1) << "only the program";
  GLint attached = -1;
  glGetProgramiv(p, GL_ATTACHED_SHADERS, &attached);
  EXPECT_EQ(attached, 0);
  JIX_deleteShaders(p);
  EXPECT_FALSE(glIsProgram(p));
  // A stage that reads only some attributes still finds them where bound.
  const std::string partial =
      "#version 120\nattribute vec3 tangent;\nattribute vec3 normal;\nvarying vec3 shade;\n"
      "void main() { shade = normal + tangent; gl_Position = vec4(shade, 1.0); }\n";
  const GLuint q = BuildShaderProgram(partial.c_str(), nullptr, kFragmentSource);
  ASSERT_NE(q, 0u);
  EXPECT_EQ(glGetAttribLocation(q, "normal"), 1);
  EXPECT_EQ(glGetAttribLocation(q, "tangent"), 3);
  glDeleteProgram(q);

  const std::string badGeometry = std::string(60, ' ') + "#version 150\nthis is not a geometry shader";
  const GLuint withBadGeometry = BuildShaderProgram(kVertexSource, badGeometry.c_str(), kFragmentSource);
  EXPECT_NE(withBadGeometry, 0u);
  glDeleteProgram(withBadGeometry);

  // A vertex stage without main compiles but does not link.
  const std::string vertexWithoutMain = "#version 120\nattribute vec3 vertex;\nvoid helper() {}\n" + std::string(40, ' ');
  ASSERT_NE(CompileShader(vertexWithoutMain.c_str(), GL_VERTEX_SHADER), 0u) << "compiles alone";
  const int beforeFailure = LiveShaderObjects();
  EXPECT_EQ(BuildShaderProgram(vertexWithoutMain.c_str(), nullptr, kFragmentSource), 0u);
  EXPECT_EQ(LiveShaderObjects(), beforeFailure) << "nothing after a failed link";
  JIX_deleteShaders(0);  // nothing to delete
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The export builds from resources or source and draws.
TEST_F(RendererGl, ExportedCompileDraws) {
  const GLuint p = JIX_compileShaders(kVertexSource, kFragmentSource);
  ASSERT_NE(p, 0u);
  glUseProgram(p);
  glUniform4f(glGetUniformLocation(p, "colour"), 0, 0, 1, 1);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glBegin(GL_TRIANGLES);
  glVertexAttrib3f(0, -1, -1, 0);
  glVertexAttrib3f(0, 3, -1, 0);
  glVertexAttrib3f(0, -1, 3, 0);
  glEnd();
  glUseProgram(0);
  EXPECT_EQ(gltest::ReadPixel(32, 32), gltest::kBlue);
  JIX_deleteShaders(p);
}

// Every slot holds the unresolved marker until the first resolve, which goes
// through wglGetProcAddress and fills all twenty in order.
TEST_F(RendererGl, SlotsResolveThroughWglGetProcAddress) {
  const GlExt::Registry& r = GlExt::Entries();
  ASSERT_EQ(r.names.size(), 20u);
  EXPECT_STREQ(r.names.front(), "glGenVertexArrays");
  EXPECT_STREQ(r.names.back(), "glUniform4iv");
  ASSERT_FALSE(GlExt::AllResolved());
  for (void** slot : r.slots) {
    void* value = nullptr;
    std::memcpy(&value, slot, sizeof value);
    EXPECT_EQ(value, GlExt::kUnresolvedEntry);
  }
  RE::ResolveGlEntryPoints();
  EXPECT_TRUE(GlExt::AllResolved());
  for (std::size_t i = 0; i < r.names.size(); ++i) {
    void* value = nullptr;
    std::memcpy(&value, r.slots[i], sizeof value);
    EXPECT_EQ(value, reinterpret_cast<void*>(wglGetProcAddress(r.names[i]))) << r.names[i];
  }
}

// ---- the renderer's programs ----

class RendererPrograms : public RendererGl {
 protected:
  void SetUp() override {
    RendererGl::SetUp();
    savedReality_ = LiveReality;
    savedSettings_ = LiveSettings;
    LiveReality.rendererState = 2;
    RE::RendererModeAtReset = 2;
    RE::ResetRendererCaptures();
    // No scene ambient (GL's own is 0.2): each test lights what it checks.
    const float none[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
  }
  void TearDown() override {
    RE::ReleaseRenderer();
    RE::ResetRendererCaptures();
    RE::RendererModeAtReset = 0;
    LiveReality = savedReality_;
    LiveSettings = savedSettings_;
    RendererGl::TearDown();
  }
  RealitySettings savedReality_;
  Settings savedSettings_;
};

// All 29 programs and both DMD programs compile and link on Mesa, each
// with its vertex array; release leaves no program, shader or array behind
// (the playfield's included).
TEST_F(RendererPrograms, EveryProgramBuildsAndReleaseLeavesNothing) {
  const int before = LiveShaderObjects();
  RE::CreateRenderer();
  ASSERT_TRUE(RE::RendererBuilt());
  for (int i = 0; i < RE::kProgramCount; ++i) {
    const RE::ShaderProgram& p = RE::Programs[i];
    EXPECT_NE(p.program, 0u) << RE::kProgramSources[i].vertex << " + " << RE::kProgramSources[i].fragment;
    EXPECT_TRUE(glIsVertexArray(p.vertexArray)) << i;
    EXPECT_EQ(p.attribVertex, 0) << i;
  }
  EXPECT_NE(RE::DmdPrograms[0], 0u);
  EXPECT_NE(RE::DmdPrograms[1], 0u);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(LiveShaderObjects(), before + RE::kProgramCount + 2) << "programs only, no shaders";
  const GLuint playfieldArray = RE::Programs[RE::kProgPlayfieldWithShadows].vertexArray;
  const GLuint positionArray = RE::PositionVertexArray;
  EXPECT_TRUE(glIsVertexArray(positionArray));

  RE::ReleaseRenderer();
  EXPECT_FALSE(RE::RendererBuilt());
  EXPECT_EQ(LiveShaderObjects(), before);
  EXPECT_FALSE(glIsVertexArray(playfieldArray));
  EXPECT_FALSE(glIsVertexArray(positionArray));
}

// With the renderer off nothing is built (the switch is still taken).
TEST_F(RendererPrograms, OffBuildsNothing) {
  LiveReality.rendererState = 0;
  RE::CreateRenderer();
  EXPECT_FALSE(RE::RendererBuilt());
  EXPECT_TRUE(RE::RendererCreated);
}

// The captured geometry lands in the buffers, each program's vertex array
// draws it, and the vertex array feeds the attributes from the 44-byte
// records (the test program shows texture coordinates as colour).
TEST_F(RendererPrograms, CapturedGeometryDrawsThroughAProgram) {
  struct HostVertex {
    float p[3], n[3], uv[2];
  };
  const HostVertex quad[4] = {{{-1, -1, 0}, {0, 0, 1}, {0.25f, 0.75f}},
                              {{1, -1, 0}, {0, 0, 1}, {0.25f, 0.75f}},
                              {{1, 1, 0}, {0, 0, 1}, {0.25f, 0.75f}},
                              {{-1, 1, 0}, {0, 0, 1}, {0.25f, 0.75f}}};
  RE::CurrentCompiledList = 3;
  RE::CaptureArrays(GL_TRIANGLE_FAN, 4, quad[0].p, quad[0].uv, quad[0].n);
  RE::CurrentCompiledList = 0;
  RE::CreateRenderer();
  ASSERT_TRUE(RE::RendererBuilt());
  EXPECT_TRUE(RE::CapturedVertices.empty()) << "the GPU has them";
  EXPECT_EQ(RE::CapturedPositions.size(), 12u);
  const RE::CapturedListEntry* e = RE::CapturedListFor(3);
  ASSERT_NE(e, nullptr);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  GlStateCache::ResetStacks();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  RE::Programs[RE::kProgTest2].Apply();
  glDrawElements(e->mode, GLsizei(e->count), GL_UNSIGNED_INT, reinterpret_cast<const void*>(uintptr_t(e->first) * 4));
  glUseProgram(0);
  glBindVertexArray(0);
  const gltest::Rgba p = gltest::ReadPixel(32, 32);
  EXPECT_NEAR(p[0], 64, 1);
  EXPECT_NEAR(p[1], 191, 1);
  EXPECT_EQ(p[2], 0);
}

// The uniform cache: a second Apply with equal values uploads nothing (a
// value changed behind its back stays), a changed value is uploaded, and a
// program change uploads everything again.
TEST_F(RendererPrograms, EqualValuesAreNotUploadedTwice) {
  RE::CreateRenderer();
  ASSERT_TRUE(RE::RendererBuilt());
  RE::ShaderProgram& plain = RE::Programs[RE::kProgPlain];
  RE::ShaderProgram& tex = RE::Programs[RE::kProgTex];
  const auto read = [&](GLuint program, GLint location) {
    float v[4] = {-9, -9, -9, -9};
    glGetUniformfv(program, location, v);
    return std::vector<float>(v, v + 4);
  };
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1};
  std::memcpy(RE::LastHostColour, colour, sizeof colour);
  plain.Apply();
  const GLint where = plain.uniform[RE::kUFrontMaterialDiffuse];
  ASSERT_GE(where, 0);
  EXPECT_EQ(read(plain.program, where), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));

  glUniform4f(where, 9, 9, 9, 9);  // behind the cache's back
  const uint64_t uploads = RE::UniformUploads;
  plain.Apply();
  EXPECT_EQ(RE::UniformUploads, uploads) << "equal values: no upload";
  EXPECT_EQ(read(plain.program, where), (std::vector<float>{9, 9, 9, 9}));

  RE::LastHostColour[0] = 0.125f;
  plain.Apply();
  EXPECT_EQ(read(plain.program, where), (std::vector<float>{0.125f, 0.5f, 0.75f, 1}));

  tex.Apply();
  EXPECT_EQ(read(tex.program, tex.uniform[RE::kUFrontMaterialDiffuse]),
            (std::vector<float>{0.125f, 0.5f, 0.75f, 1}));
  GLint sampler = -1;
  glGetUniformiv(tex.program, tex.uniform[RE::kUTex], &sampler);
  EXPECT_EQ(sampler, 0);
  glUseProgram(plain.program);
  glUniform4f(where, 9, 9, 9, 9);
  plain.Apply();
  EXPECT_EQ(read(plain.program, where), (std::vector<float>{0.125f, 0.5f, 0.75f, 1})) << "back to plain: uploaded";

  // The router leaves the program and the vertex array for the host's own
  // drawing: the next Apply binds both again.
  glUseProgram(0);
  RE::RendererProgramInUse = false;
  glBindVertexArray(0);
  RE::RendererVertexArrayBound = false;
  plain.Apply();
  GLint current = 0, array = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &array);
  EXPECT_EQ(GLuint(current), plain.program);
  EXPECT_EQ(GLuint(array), plain.vertexArray);
  EXPECT_TRUE(RE::RendererProgramInUse);
  EXPECT_TRUE(RE::RendererVertexArrayBound);
  glUseProgram(0);
  glBindVertexArray(0);
}

// A context made current, and the host's flat projection, leave JIX's
// program: the host's next fixed-function drawing must not go through it,
// and the next Apply binds and uploads everything again. Before the entry
// points are resolved the slot holds 1 and must not be called.
TEST_F(RendererPrograms, ContextChangeLeavesTheProgramAndClearsTheMarker) {
  RE::CreateRenderer();
  ASSERT_TRUE(RE::RendererBuilt());
  RE::ShaderProgram& plain = RE::Programs[RE::kProgPlain];
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1};
  std::memcpy(RE::LastHostColour, colour, sizeof colour);
  plain.Apply();
  const GLint where = plain.uniform[RE::kUFrontMaterialDiffuse];
  ASSERT_GE(where, 0);
  const auto current = [] {
    GLint p = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &p);
    return GLuint(p);
  };
  const auto read = [&] {
    float v[4] = {-9, -9, -9, -9};
    glGetUniformfv(plain.program, where, v);
    return std::vector<float>(v, v + 4);
  };
  const std::vector<float> want(colour, colour + 4);

  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"glOrtho", [] { Routed_glOrtho(0, 64, 0, 64, -1, 1); }},
      {"wglMakeCurrent", [&] { hub::MakeCurrentTracked(window_->dc(), window_->rc()); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    plain.Apply();
    ASSERT_EQ(current(), plain.program);
    c.change();
    EXPECT_EQ(current(), 0u);
    EXPECT_FALSE(RE::RendererProgramInUse);
    // A value changed behind the cache's back is uploaded again: the
    // program counts as changed.
    glUseProgram(plain.program);
    glUniform4f(where, 9, 9, 9, 9);
    glUseProgram(0);
    plain.Apply();
    EXPECT_EQ(current(), plain.program);
    EXPECT_EQ(read(), want);
  }

  const auto saved = GlExt::UseProgram;
  GlExt::UseProgram = reinterpret_cast<PFNGLUSEPROGRAMPROC>(GlExt::kUnresolvedEntry);
  Routed_glOrtho(0, 64, 0, 64, -1, 1);
  GlExt::UseProgram = saved;
  EXPECT_EQ(current(), plain.program) << "nothing called through the unresolved slot";
  glUseProgram(0);
  glBindVertexArray(0);
}

}  // namespace

namespace {

std::vector<float> Floats(GLuint program, GLint location, int n = 4) {
  std::vector<float> v(16, -99.0f);
  glGetUniformfv(program, location, v.data());
  v.resize(std::size_t(n));
  return v;
}
std::vector<int> Ints(GLuint program, GLint location) {
  std::vector<int> v(4, -99);
  glGetUniformiv(program, location, v.data());
  return v;
}
void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " [" << i << "]";
}

// The uniforms Apply computes from the settings, the host's state and the
// texture material, read back from the one-shader program.
TEST_F(RendererPrograms, UniformsFollowSettingsStateAndMaterial) {
  win::FakeClock clock;
  win::SetClock(&clock);
  RE::CreateRenderer();
  ASSERT_TRUE(RE::RendererBuilt());
  RE::ShaderProgram& one = RE::Programs[RE::kProgOneShader];
  const GLint* u = one.uniform;  // of the program Apply binds
  // src gamma, src specular, out diffuse, out specular, specular colour,
  // brightness, contrast, gamma, saturation
  const double pipe[9] = {2.2, 0.5, 0.8, 0.6, 1, 0.1, 1.2, 0.9, 0.7};
  std::memcpy(LiveSettings.colorPipeline, pipe, sizeof pipe);
  LiveSettings.lightSize = 10;
  LiveReality.srgbFramebuffer = 0;
  GlStateCache::Record& s = GlStateCache::State;
  s.light[0] = true;  // without a light the specular values go unread
  s.frontMaterial.shininess = 32;
  const float spec[4] = {0.5f, 0.25f, 1, 1};
  std::memcpy(s.frontMaterial.specular, spec, sizeof spec);
  const float colour[4] = {1, 1, 1, 0.5f};
  std::memcpy(RE::LastHostColour, colour, sizeof colour);
  s.texture2D[0] = false;
  s.texture2D[1] = true;
  s.texGenS[1] = true;
  s.reflectionMap[1] = false;
  s.texture2D[2] = true;
  s.texGenS[2] = true;
  s.reflectionMap[2] = true;
  s.texture2D[3] = false;
  s.texGenS[3] = true;
  one.uniMode = 3;
  one.Apply();
  ExpectNear(Floats(one.program, u[RE::kUToneMap]), {2.2f, 10 / 0.5f * 32, 0.8f, 0.6f}, "tone map, host shininess");
  ExpectNear(Floats(one.program, u[RE::kUToneMap2]), {1, 0, 0, 0}, "tone map 2, no material");
  // The specular colour reaches the programs in linear light (source gamma 2.2).
  const auto linear = [](std::vector<float> c) {
    for (float& v : c) v = std::pow(v, 2.2f);
    return c;
  };
  ExpectNear(Floats(one.program, u[RE::kULinearSpecular], 3), linear({0.25f, 0.125f, 0.5f}), "host specular x alpha");
  ExpectNear(Floats(one.program, u[RE::kUPP]), {0.7f, 0.05f, 1.2f, 0.9f}, "post-processing");
  EXPECT_EQ(Ints(one.program, u[RE::kUUni]), (std::vector<int>{2, 3, 1, 1})) << "uni row 3";
  EXPECT_EQ(Ints(one.program, u[RE::kUTexCoords]), (std::vector<int>{0, 1, 3, 0})) << "coordinate sources";

  // A texture material on unit 0, turning its latitude-longitude texture.
  RE::TextureMaterials.resize(6);
  RE::TextureMaterial& m = RE::TextureMaterials[5];
  m.shininess = 8;
  m.specularLevel = 2;
  m.specularBalance = 0.3;
  m.specularColorRed = 0.1;
  m.specularColorGreen = 0.2;
  m.specularColorBlue = 0.3;
  m.heightMap_scale = 0.5;
  m.heightMap_bias = -0.25;
  m.latlongRotation = 2.5;
  s.texture2D[0] = true;
  s.boundTexture[0] = 5;
  LiveReality.srgbFramebuffer = 1;
  clock.AdvanceMilliseconds(500);
  const struct {
    double rotation;
    float phase;
  } phases[] = {{2.5, 0.2f}, {-2.5, -0.2f}, {0.0005, 0}, {0.00005, 0}};
  for (const auto& c : phases) {
    m.latlongRotation = c.rotation;
    one.Apply();
    ExpectNear(Floats(one.program, u[RE::kUToneMap2]), {0.3f, 0.05f, -0.025f, c.phase}, "tone map 2 with a material");
  }
  ExpectNear(Floats(one.program, u[RE::kUToneMap]), {2.2f, 10 / 0.5f * 8, 0.8f, 1.2f}, "tone map, material shininess");
  ExpectNear(Floats(one.program, u[RE::kULinearSpecular], 3), linear({0.1f, 0.2f, 0.3f}), "material specular colour");
  ExpectNear(Floats(one.program, u[RE::kUPP]), {0.7f, 0.05f, 1.2f, 0.9f * 2.2f}, "sRGB output");
  EXPECT_EQ(Ints(one.program, u[RE::kUTexCoords]), (std::vector<int>{0, 1, 3, 0}));
  for (int mode = 0; mode <= 5; ++mode) {
    static const std::vector<int> kRows[6] = {{1, 0, 0, 0}, {2, 0, 1, 0}, {1, 3, 0, 1},
                                              {2, 3, 1, 1}, {4, 0, 1, 1}, {3, 0, 0, 1}};
    one.uniMode = mode;
    one.Apply();
    EXPECT_EQ(Ints(one.program, u[RE::kUUni]), kRows[mode]) << "uni row " << mode;
  }
  RE::TextureMaterials.clear();
  s.light[0] = false;
  s.texture2D[0] = s.texture2D[1] = s.texture2D[2] = false;
  s.boundTexture[0] = 0;
  glUseProgram(0);
  glBindVertexArray(0);
  win::SetClock(nullptr);
}

}  // namespace

// A square facing the eye at z = -2 captured as list 3, the renderer built
// over it, and a flat view straight down -z: the list's record.
const RE::CapturedListEntry* BuildFacingSquare() {
  struct HostVertex {
    float p[3], n[3], uv[2];
  };
  const HostVertex quad[4] = {{{-1, -1, -2}, {0, 0, 1}, {0, 0}},
                              {{1, -1, -2}, {0, 0, 1}, {1, 0}},
                              {{1, 1, -2}, {0, 0, 1}, {1, 1}},
                              {{-1, 1, -2}, {0, 0, 1}, {0, 1}}};
  RE::CurrentCompiledList = 3;
  RE::CaptureArrays(GL_TRIANGLE_FAN, 4, quad[0].p, quad[0].uv, quad[0].n);
  RE::CurrentCompiledList = 0;
  RE::CreateRenderer();
  if (!RE::RendererBuilt()) return nullptr;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, 0.5, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  GlStateCache::ResetStacks();
  return RE::CapturedListFor(3);
}

void DrawCaptured(const RE::CapturedListEntry* e) {
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDrawElements(e->mode, GLsizei(e->count), GL_UNSIGNED_INT, reinterpret_cast<const void*>(uintptr_t(e->first) * 4));
}

// The plain program's lighting per pixel: a light in front lights the
// surface, one behind leaves an opaque surface dark and shines through a
// translucent one by 1 - alpha (but not in the host's mirror pass, whose
// alpha is its dimming), a light left off counts for nothing, and the
// lights on add up (the program Apply binds is built for their count).
// A light's distance attenuation dims it as fixed function does, and the
// material's emission (a lit lamp) adds its own light, lit or not.
TEST_F(RendererPrograms, PlainProgramLightsFrontsAndTranslucentBacks) {
  const RE::CapturedListEntry* e = BuildFacingSquare();
  ASSERT_NE(e, nullptr);
  // Neutral colour pipeline: no gamma, no specular, no grading.
  const double pipe[9] = {1, 1, 1, 0, 0, 0, 1, 1, 1};
  std::memcpy(LiveSettings.colorPipeline, pipe, sizeof pipe);
  const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1}, half[4] = {0.5f, 0.5f, 0.5f, 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, black);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  // Lights 1 and 2 give half light each where they face the surface head on.
  for (GLenum l : {GL_LIGHT1, GL_LIGHT2}) {
    glLightfv(l, GL_DIFFUSE, half);
    glLightfv(l, GL_SPECULAR, black);
    glLightf(l, GL_CONSTANT_ATTENUATION, 1);
  }

  const struct {
    float lightZ, alpha;
    int lights;
    double gamma;
    int red;
    // Light 0's linear and quadratic attenuation; the material's emission.
    float linear = 0, quadratic = 0, emission = 0;
    bool mirrorPass = false;
  } cases[] = {
      {-1, 1, 1, 1, 128},   // in front, facing it: full diffuse x 0.5
      {-3, 1, 1, 1, 0},     // behind an opaque surface
      {-3, 0.5f, 1, 1, 64}, // behind a translucent one: diffuse x (1 - alpha)
      {-3, 0.5f, 1, 1, 0, 0, 0, 0, true},  // behind, in the mirror pass
      {-1, 0.5f, 1, 1, 128, 0, 0, 0, true},  // in front, in the mirror pass
      {-1, 1, 0, 1, 0},     // the light is off
      {-3, 1, 2, 1, 64},    // light 0 behind, light 1 in front: 0.5 x 0.5
      {-3, 1, 3, 1, 128},   // and light 2 as well: 0.5 x (0.5 + 0.5)
      // Source gamma 2: the colour lit in linear light, (0.25 x 0.5)^(1/2).
      {-3, 0.5f, 1, 2, 90},
      // One unit away with linear attenuation 1: 0.5 x 1 / (1 + 1).
      {-1, 1, 1, 1, 64, 1, 0},
      // Two units away with quadratic attenuation 0.75: 0.5 x 1 / (1 + 0.75 x 4).
      {0, 1, 1, 1, 32, 0, 0.75f},
      // Four units away with both: 0.5 x 1 / (1 + 0.25 x 4 + 0.125 x 16).
      {2, 1, 1, 1, 32, 0.25f, 0.125f},
      // Emission alone (no light), and added to the lit colour.
      {-1, 1, 0, 1, 64, 0, 0, 0.25f},
      {-1, 1, 1, 1, 191, 0, 0, 0.25f},
      // In linear light like the rest: 0.5^2 there and back.
      {-1, 1, 0, 2, 128, 0, 0, 0.5f},
  };
  RE::ShaderProgram& plain = RE::Programs[RE::kProgPlain];
  for (const auto& c : cases) {
    LiveSettings.colorPipeline[0] = c.gamma;
    const float colour[4] = {0.5f, 0.5f, 0.5f, c.alpha};
    std::memcpy(RE::LastHostColour, colour, sizeof colour);
    const float emission[4] = {c.emission, c.emission, c.emission, 1};
    GlStateCache::SetMaterial(GL_FRONT, GL_EMISSION, emission);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, c.linear);
    glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, c.quadratic);
    for (int i = 0; i < 3; ++i) GlStateCache::State.light[i] = i < c.lights;
    // A plane that keeps the whole square.
    const float keepAll[4] = {0, 0, 0, -1};
    GlStateCache::State.clipPlane0 = c.mirrorPass;
    std::memcpy(GlStateCache::State.clipPlane, keepAll, sizeof keepAll);
    ++SwapBufferCount;  // a frame each: one light-count copy is built a frame
    plain.Apply();
    glUniform3f(plain.uniform[RE::kULightPos0], 0, 0, c.lightZ);
    glUniform3f(plain.uniform[RE::kULightPos0 + 1], 0, 0, -1);
    glUniform3f(plain.uniform[RE::kULightPos0 + 2], 0, 0, -1);
    DrawCaptured(e);
    const gltest::Rgba p = gltest::ReadPixel(32, 32);
    EXPECT_NEAR(p[0], c.red, 1) << c.lightZ << " " << c.alpha << " " << c.lights << " " << c.gamma << " "
                                << c.linear << " " << c.quadratic << " " << c.emission << " " << c.mirrorPass;
    EXPECT_EQ(p[2], p[0]) << "grey: drawn over the blue clear";
  }
  const float none[4] = {0, 0, 0, 1};
  GlStateCache::SetMaterial(GL_FRONT, GL_EMISSION, none);
  GlStateCache::State.clipPlane0 = false;
  glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0);
  glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0);
  for (int i = 0; i < 3; ++i) GlStateCache::State.light[i] = false;
  glUseProgram(0);
  glBindVertexArray(0);
}

// Where a texture multiplies the surface it multiplies the emission too (as
// fixed function modulates the lit colour); a texture added as a reflection
// does not. A grey 0.5 texel on both units, the emission 0.5, no light.
TEST_F(RendererPrograms, EmissionIsMultipliedByTheSurfacesTexture) {
  const RE::CapturedListEntry* e = BuildFacingSquare();
  ASSERT_NE(e, nullptr);
  const double pipe[9] = {1, 1, 1, 0, 0, 0, 1, 1, 1};
  std::memcpy(LiveSettings.colorPipeline, pipe, sizeof pipe);
  const float black[4] = {0, 0, 0, 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, black);
  GLuint grey = 0;
  glGenTextures(1, &grey);
  const unsigned char texel[4] = {128, 128, 128, 255};
  for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) {
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, grey);
  }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  GlStateCache::Record& s = GlStateCache::State;
  const float emission[4] = {0.5f, 0.5f, 0.5f, 1};
  GlStateCache::SetMaterial(GL_FRONT, GL_EMISSION, emission);
  const float colour[4] = {1, 1, 1, 1};
  std::memcpy(RE::LastHostColour, colour, sizeof colour);
  const struct {
    RE::ProgramIndex program;
    bool unit0, unit1;
    int red;  // the surface is black (no light): emission x texel, plus any reflection
  } cases[] = {
      {RE::kProgTex, true, false, 64},
      {RE::kProgTexTex, true, true, 32},
      {RE::kProgReflection, false, true, 128 + 128},
      {RE::kProgPlain, false, false, 128},
  };
  for (const auto& c : cases) {
    s.texture2D[0] = c.unit0;
    s.texture2D[1] = c.unit1;
    ++SwapBufferCount;
    RE::ShaderProgram& p = RE::Programs[c.program];
    p.Apply();
    DrawCaptured(e);
    EXPECT_NEAR(gltest::ReadPixel(32, 32)[0], std::min(c.red, 255), 1) << RE::kProgramSources[c.program].fragment;
  }
  const float none[4] = {0, 0, 0, 1};
  GlStateCache::SetMaterial(GL_FRONT, GL_EMISSION, none);
  s.texture2D[0] = s.texture2D[1] = false;
  glDeleteTextures(1, &grey);
  glUseProgram(0);
  glBindVertexArray(0);
}

// A lit program's copy cuts at the reflection's clip plane only when built
// for clip plane 0 on, and raises to the output power only when built for a
// power other than 1 (the plane x > 0 cuts the right half; output power 2
// squares 0.5). Each copy ignores what it was not built for: a cutting plane
// or a power put into its uniforms changes nothing. With the full-work
// switch every copy does both, as the general program always does. The
// same for the playfield's program (its own lighting, over a white texture).
TEST_F(RendererPrograms, CopiesCutAndRaiseOnlyWhenBuiltTo) {
  const RE::CapturedListEntry* e = BuildFacingSquare();
  ASSERT_NE(e, nullptr);
  const double pipe[9] = {1, 1, 1, 0, 0, 0, 1, 1, 1};
  std::memcpy(LiveSettings.colorPipeline, pipe, sizeof pipe);
  LiveReality.srgbFramebuffer = 0;
  const float white[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, white);  // the colour as it is, with no light on
  const float colour[4] = {0.5f, 0.5f, 0.5f, 1};
  std::memcpy(RE::LastHostColour, colour, sizeof colour);
  GlStateCache::Record& s = GlStateCache::State;
  for (bool& on : s.light) on = false;
  const float cutRight[4] = {1, 0, 0, 0};
  std::memcpy(s.clipPlane, cutRight, sizeof cutRight);
  const int kCut = -1;  // the blue clear shows
  const struct {
    bool clipPlane;
    double outputGamma;
    bool fullWork;
    bool copyClips, copyRaises;  // the copy Apply binds
    int left, right;             // drawn as Apply set it up
    int forcedLeft, forcedRight; // with the plane and power 2 put in
  } cases[] = {
      {false, 1, false, false, false, 128, 128, 128, 128},
      {true, 1, false, true, false, 128, kCut, 128, kCut},
      {false, 2, false, false, true, 64, 64, 64, 64},
      {true, 2, false, true, true, 64, kCut, 64, kCut},
      {false, 1, true, true, true, 128, 128, 64, kCut},
  };
  GLuint whiteTexture = 0;
  glGenTextures(1, &whiteTexture);
  glBindTexture(GL_TEXTURE_2D, whiteTexture);
  const unsigned char texel[4] = {255, 255, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // Until Apply picks a copy each holds its general program.
  const GLuint generalPlain = RE::Programs[RE::kProgPlain].program;
  const GLuint generalPlayfield = RE::Programs[RE::kProgPlayfieldWithShadows].program;
  for (const RE::ProgramIndex index : {RE::kProgPlain, RE::kProgPlayfieldWithShadows}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << RE::kProgramSources[index].fragment << ": clip " << c.clipPlane
                                      << ", output gamma " << c.outputGamma << ", full " << c.fullWork);
      RE::ShaderProgram& drawn = RE::Programs[index];
      const GLuint general = index == RE::kProgPlain ? generalPlain : generalPlayfield;
      s.clipPlane0 = c.clipPlane;
      LiveSettings.colorPipeline[7] = c.outputGamma;
      RE::FullFragmentWork = c.fullWork;
      ++SwapBufferCount;
      drawn.Apply();
      EXPECT_NE(drawn.program, general);
      EXPECT_EQ(drawn.program, drawn.ProgramForLights(0, c.copyClips, c.copyRaises));
      if (index == RE::kProgPlayfieldWithShadows) {
        // What the shadow code sets: the whole transform and light 0's ambient.
        float projection[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glUniformMatrix4fv(glGetUniformLocation(drawn.program, "MVP"), 1, GL_FALSE, projection);
        glUniform4fv(glGetUniformLocation(drawn.program, "lightParam[0].ambient"), 1, white);
      }
      const auto expect = [&](int left, int right) {
        DrawCaptured(e);
        const gltest::Rgba l = gltest::ReadPixel(16, 32), r = gltest::ReadPixel(48, 32);
        for (const auto& [p, want] : {std::pair{l, left}, std::pair{r, right}}) {
          if (want == kCut) {
            EXPECT_EQ(p[2], 255) << "cut";
            EXPECT_EQ(p[0], 0) << "cut";
          } else {
            EXPECT_NEAR(p[0], want, 1);
            EXPECT_EQ(p[2], p[0]);
          }
        }
      };
      expect(c.left, c.right);
      glUniform4fv(drawn.uniform[RE::kUClipPlane], 1, cutRight);
      const float squared[4] = {1, 0, 1, 2};
      glUniform4fv(drawn.uniform[RE::kUPP], 1, squared);
      expect(c.forcedLeft, c.forcedRight);
      RE::ResetUniformCache();  // it holds no longer what the program has
    }
  }
  glDeleteTextures(1, &whiteTexture);
  RE::FullFragmentWork = false;
  s.clipPlane0 = false;
  glUseProgram(0);
  glBindVertexArray(0);
}

// A draw with every colour write off marks only where it covers (the host's
// stencil mark of a mirror): Apply binds the copy that lights nothing, and
// it marks the stencil exactly where the lit program does. The alpha test
// and the clip plane's cut decide from the fragment, and the full-work
// switch keeps the lit work: the lit copy draws those. The same for the
// playfield's program.
TEST_F(RendererPrograms, ColourlessDrawsMarkWhatTheLitProgramMarks) {
  const RE::CapturedListEntry* e = BuildFacingSquare();
  ASSERT_NE(e, nullptr);
  // The square turned and inside the window: its slanted edges show any
  // difference in where the two vertex stages place it.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1.4, 1.4, -1.4, 1.4, 0.5, 10);
  glMatrixMode(GL_MODELVIEW);
  glRotatef(20, 0, 0, 1);
  GlStateCache::Rotate(20, 0, 0, 1);
  GlStateCache::Record& s = GlStateCache::State;
  for (bool& on : s.light) on = false;
  const float colour[4] = {0.5f, 0.5f, 0.5f, 1};
  std::memcpy(RE::LastHostColour, colour, sizeof colour);
  const float cutRight[4] = {1, 0, 0, 0};
  std::memcpy(s.clipPlane, cutRight, sizeof cutRight);
  glAlphaFunc(GL_GREATER, 0.5f);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  constexpr int kSize = 64;
  const struct {
    bool colourOff, alphaTest, clipPlane, fullWork;
    bool coverage;  // Apply binds the coverage copy
    bool right;     // the right half is marked (the left always is)
  } cases[] = {
      {true, false, false, false, true, true},   {true, true, false, false, false, true},
      {true, false, true, false, false, false},  {true, false, false, true, false, true},
      {false, false, false, false, false, true},
  };
  for (const RE::ProgramIndex index : {RE::kProgPlain, RE::kProgPlayfieldWithShadows}) {
    std::vector<uint8_t> lit;  // the stencil of the last case, drawn lit
    std::vector<uint8_t> covered;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << RE::kProgramSources[index].fragment << ": colour off " << c.colourOff
                                      << ", alpha test " << c.alphaTest << ", clip " << c.clipPlane << ", full "
                                      << c.fullWork);
      RE::ShaderProgram& drawn = RE::Programs[index];
      const GLboolean on = c.colourOff ? GL_FALSE : GL_TRUE;
      GlStateCache::SetColorMask(on, on, on, on);
      s.alphaTest = c.alphaTest;
      s.clipPlane0 = c.clipPlane;
      RE::FullFragmentWork = c.fullWork;
      ++SwapBufferCount;  // a copy may be built this frame
      drawn.Apply();
      ASSERT_NE(drawn.program, 0u);
      EXPECT_EQ(drawn.program == drawn.CoverageProgram(), c.coverage);
      if (index == RE::kProgPlayfieldWithShadows) {
        float projection[16], modelview[16], mvp[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        GlStateCache::Multiply(projection, modelview, mvp);
        glUniformMatrix4fv(glGetUniformLocation(drawn.program, "MVP"), 1, GL_FALSE, mvp);
      }
      glClearStencil(0);
      glClear(GL_STENCIL_BUFFER_BIT);
      if (c.alphaTest) glEnable(GL_ALPHA_TEST);
      glColorMask(on, on, on, on);
      DrawCaptured(e);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glDisable(GL_ALPHA_TEST);
      std::vector<uint8_t> stencil(kSize * kSize);
      glReadPixels(0, 0, kSize, kSize, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
      EXPECT_EQ(stencil[0], 0) << "a corner outside the square";
      EXPECT_EQ(stencil[32 * kSize + 16], 1) << "left";
      EXPECT_EQ(stencil[32 * kSize + 48], c.right ? 1 : 0) << "right";
      if (c.coverage) covered = stencil;
      lit = stencil;
      RE::ResetUniformCache();
    }
    EXPECT_EQ(covered, lit) << "the coverage copy marks every pixel the lit program marks, and no other";
  }
  GlStateCache::SetColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  s.alphaTest = s.clipPlane0 = false;
  RE::FullFragmentWork = false;
  glDisable(GL_STENCIL_TEST);
  glUseProgram(0);
  glBindVertexArray(0);
}

// Light turns into colour alike in the plain program and the playfield's:
// up to a sum of 1 in linear light (source gamma 2 brightens a half light
// to its square root), beyond 1 as fixed function does, multiplying the
// displayed colour and clamping only the result; the scene's ambient adds
// to light 0's. No light is on: the ambients alone light a 0.5 grey.
TEST_F(RendererPrograms, LightBeyondOneBrightensAsFixedFunctionDoes) {
  const RE::CapturedListEntry* e = BuildFacingSquare();
  ASSERT_NE(e, nullptr);
  const double pipe[9] = {1, 1, 1, 0, 0, 0, 1, 1, 1};
  std::memcpy(LiveSettings.colorPipeline, pipe, sizeof pipe);
  LiveReality.srgbFramebuffer = 0;
  const float colour[4] = {0.5f, 0.5f, 0.5f, 1};
  std::memcpy(RE::LastHostColour, colour, sizeof colour);
  for (bool& on : GlStateCache::State.light) on = false;
  const struct {
    float scene, light0;  // the ambients
    double gamma;
    int red;
  } cases[] = {
      {0, 0.5f, 1, 64},     // 0.5 x 0.5
      {0, 0.5f, 2, 90},     // (0.25 x 0.5)^(1/2)
      {0, 1.5f, 1, 191},    // 0.5 x 1.5
      {0, 1.5f, 2, 191},    // the same: beyond 1 as fixed function
      {0, 3, 2, 255},       // 0.5 x 3, clamped
      {0.25f, 0.5f, 1, 96}, // 0.5 x (0.25 + 0.5)
      {0.5f, 1, 2, 191},    // 0.5 x (0.5 + 1)
  };
  for (const RE::ProgramIndex index : {RE::kProgPlain, RE::kProgPlayfieldWithShadows}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << RE::kProgramSources[index].fragment << ": scene " << c.scene << ", light 0 "
                                      << c.light0 << ", gamma " << c.gamma);
      LiveSettings.colorPipeline[0] = c.gamma;
      const float scene[4] = {c.scene, c.scene, c.scene, 1}, light0[4] = {c.light0, c.light0, c.light0, 1};
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, scene);
      glLightfv(GL_LIGHT0, GL_AMBIENT, light0);
      ++SwapBufferCount;
      RE::ShaderProgram& drawn = RE::Programs[index];
      drawn.Apply();
      if (index == RE::kProgPlayfieldWithShadows) {
        // What the shadow code sets: the whole transform and light 0's ambient.
        float projection[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glUniformMatrix4fv(glGetUniformLocation(drawn.program, "MVP"), 1, GL_FALSE, projection);
        glUniform4fv(glGetUniformLocation(drawn.program, "lightParam[0].ambient"), 1, light0);
      }
      DrawCaptured(e);
      const gltest::Rgba p = gltest::ReadPixel(32, 32);
      EXPECT_NEAR(p[0], c.red, 1);
      EXPECT_EQ(p[2], p[0]) << "grey: drawn over the blue clear";
    }
  }
  glUseProgram(0);
  glBindVertexArray(0);
}

// The DEV views (normals, texture coordinates and tangents as colours, and
// the normal and tangent lines) are cut by the host's clip plane as the lit
// programs are, so the mirror pass shows them where it keeps the surface:
// the plane keeps x <= -0.25 of a band across the view, and of the lines
// along its edges (its normals lean right, its tangents run right). The
// plane has a z term: measured against the projected vertex (z -0.68 there
// instead of -2) it would keep x <= -0.58 only.
TEST_F(RendererPrograms, DevViewsAreCutByTheHostsClipPlane) {
  struct HostVertex {
    float p[3], n[3], uv[2];
  };
  const float y = 0.515625f;  // rows 15 and 48 through their centres
  const HostVertex band[4] = {{{-1, -y, -2}, {0.6f, 0, 0.8f}, {0.1f, 0.1f}},
                              {{1, -y, -2}, {0.6f, 0, 0.8f}, {0.9f, 0.1f}},
                              {{1, y, -2}, {0.6f, 0, 0.8f}, {0.9f, 0.9f}},
                              {{-1, y, -2}, {0.6f, 0, 0.8f}, {0.1f, 0.9f}}};
  RE::CurrentCompiledList = 3;
  RE::CaptureArrays(GL_TRIANGLE_FAN, 4, band[0].p, band[0].uv, band[0].n);
  RE::CurrentCompiledList = 0;
  RE::CreateRenderer();
  ASSERT_TRUE(RE::RendererBuilt());
  const RE::CapturedListEntry* e = RE::CapturedListFor(3);
  ASSERT_NE(e, nullptr);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, 0.5, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  GlStateCache::ResetStacks();
  const double keepLeft[4] = {-1, 0, -0.25, -0.75};
  glClipPlane(GL_CLIP_PLANE0, keepLeft);
  const auto drawn = [](int x, int row) {
    const gltest::Rgba p = gltest::ReadPixel(x, row);
    return !(p[0] == 0 && p[1] == 0 && p[2] == 255);  // not the blue clear
  };
  const struct {
    RE::ProgramIndex program;
    int row;  // a row the view draws on (the band, or a line along its edge)
  } views[] = {{RE::kProgTest1, 32}, {RE::kProgTest2, 32}, {RE::kProgTest3, 32}, {RE::kProgNormals, 48}};
  for (const auto& v : views) {
    for (const bool cut : {false, true}) {
      SCOPED_TRACE(testing::Message() << RE::kProgramSources[v.program].vertex << (cut ? ", cut" : ", whole"));
      cut ? glEnable(GL_CLIP_PLANE0) : glDisable(GL_CLIP_PLANE0);
      RE::Programs[v.program].Apply();
      DrawCaptured(e);
      EXPECT_TRUE(drawn(8, v.row)) << "far left of the plane";
      EXPECT_TRUE(drawn(19, v.row)) << "just left of it";
      EXPECT_EQ(drawn(40, v.row), !cut) << "right of it";
    }
  }
  glDisable(GL_CLIP_PLANE0);
  glUseProgram(0);
  glBindVertexArray(0);
}

// In the host's mirror pass a lit program cuts where the host's clip plane
// cuts, by itself (the driver's clip plane off here). The host's eye is 3
// above the table looking along -z; it enables its plane (0, -1, 0, d),
// which keeps the mirrored world below height d, then mirrors y. A square
// whose mirror image spans heights 2 to 4 fills the view: the rows below
// height d are kept (window row 32 x (d - 2)). Plane and eye both carry a
// distance: a wrong sign of either keeps another band.
TEST_F(RendererPrograms, MirrorPassCutsWhereTheHostsClipPlaneKeeps) {
  struct HostVertex {
    float p[3], n[3], uv[2];
  };
  const HostVertex square[4] = {{{-1, -4, -2}, {0, 0, 1}, {0, 0}},
                                {{1, -4, -2}, {0, 0, 1}, {1, 0}},
                                {{1, -2, -2}, {0, 0, 1}, {1, 1}},
                                {{-1, -2, -2}, {0, 0, 1}, {0, 1}}};
  RE::CurrentCompiledList = 3;
  RE::CaptureArrays(GL_TRIANGLE_FAN, 4, square[0].p, square[0].uv, square[0].n);
  RE::CurrentCompiledList = 0;
  RE::CreateRenderer();
  ASSERT_TRUE(RE::RendererBuilt());
  const RE::CapturedListEntry* e = RE::CapturedListFor(3);
  ASSERT_NE(e, nullptr);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, 0.5, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const double pipe[9] = {1, 1, 1, 0, 0, 0, 1, 1, 1};
  std::memcpy(LiveSettings.colorPipeline, pipe, sizeof pipe);
  const float white[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, white);  // the colour as it is
  const float colour[4] = {0.5f, 0.5f, 0.5f, 1};
  std::memcpy(RE::LastHostColour, colour, sizeof colour);
  GlStateCache::Record& s = GlStateCache::State;
  for (bool& on : s.light) on = false;
  GlStateCache::ClipContext eye;
  eye.head[1] = 3;
  for (const double d : {2.5, 3.5}) {
    SCOPED_TRACE(testing::Message() << "plane distance " << d);
    GlStateCache::ResetStacks();
    GlStateCache::Translate(0, -3, 0);  // the camera
    GlStateCache::PushMatrix();
    const double below[4] = {0, -1, 0, d};
    GlStateCache::SetCapability(GL_CLIP_PLANE0, true);
    GlStateCache::SetClipPlane(GL_CLIP_PLANE0, below, eye);
    GlStateCache::PushMatrix();
    GlStateCache::Scale(1, -1, 1);
    ++SwapBufferCount;
    RE::Programs[RE::kProgPlain].Apply();
    DrawCaptured(e);
    const int keptBelow = int(32 * (d - 2));
    for (const int row : {4, 20, 44, 60}) {
      const gltest::Rgba p = gltest::ReadPixel(32, row);
      if (row < keptBelow) {
        EXPECT_NEAR(p[0], 128, 1) << "row " << row << " kept";
        EXPECT_EQ(p[2], p[0]) << "row " << row << " kept";
      } else {
        EXPECT_EQ(p[0], 0) << "row " << row << " cut";
        EXPECT_EQ(p[2], 255) << "row " << row << " cut";
      }
    }
  }
  GlStateCache::SetCapability(GL_CLIP_PLANE0, false);
  GlStateCache::ResetStacks();
  glUseProgram(0);
  glBindVertexArray(0);
}

// A lit program gets a copy per light count, built when that count is first
// drawn with and kept, one copy a frame (the general program draws until
// then); a count whose copy fails to build draws with the general program;
// release deletes every copy.
TEST_F(RendererPrograms, LitProgramsAreBuiltPerLightCount) {
  // Output power 1 and clip plane 0 off: the copies that do neither.
  LiveSettings.colorPipeline[7] = 1;
  LiveReality.srgbFramebuffer = 0;
  GlStateCache::State.clipPlane0 = false;
  const int before = LiveShaderObjects();
  RE::CreateRenderer();
  ASSERT_TRUE(RE::RendererBuilt());
  RE::ShaderProgram& plain = RE::Programs[RE::kProgPlain];
  const GLuint general = plain.program;
  ASSERT_NE(general, 0u);
  GlStateCache::Record& s = GlStateCache::State;
  const auto applyWith = [&](RE::ShaderProgram& p, int lights, bool newFrame = true) {
    for (int i = 0; i < RE::kMaxLights; ++i) s.light[i] = i < lights;
    if (newFrame) ++SwapBufferCount;
    p.Apply();
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), p.program) << lights;
    return p.program;
  };
  const GLuint two = applyWith(plain, 2);
  EXPECT_NE(two, general);
  EXPECT_EQ(plain.ProgramForLights(2), two);
  EXPECT_EQ(plain.uniform[RE::kUNumLight], -1) << "the count is a constant in the copy";
  EXPECT_GE(plain.uniform[RE::kULightPos0 + 1], 0);
  EXPECT_EQ(plain.ProgramForLights(3), 0u) << "not drawn with yet";
  const GLuint three = applyWith(plain, 3);
  EXPECT_NE(three, two);
  EXPECT_EQ(applyWith(plain, 2), two) << "kept";
  EXPECT_EQ(LiveShaderObjects(), before + RE::kProgramCount + 2 + 2);
  // A second program wanting a copy in the same frame waits a frame.
  RE::ShaderProgram& tex = RE::Programs[RE::kProgTex];
  const GLuint texGeneral = tex.program;
  EXPECT_NE(applyWith(plain, 4), two) << "a copy for 4, this frame";
  EXPECT_EQ(applyWith(tex, 4, false), texGeneral) << "the frame's copy is built";
  EXPECT_EQ(tex.ProgramForLights(4), 0u);
  const GLuint texFour = applyWith(tex, 4);
  EXPECT_NE(texFour, texGeneral);
  EXPECT_EQ(tex.ProgramForLights(4), texFour);
  EXPECT_EQ(LiveShaderObjects(), before + RE::kProgramCount + 2 + 4);
  // Unlit programs have one program whatever the count.
  RE::ShaderProgram& red = RE::Programs[RE::kProgRed];
  const GLuint redProgram = red.program;
  EXPECT_EQ(applyWith(red, 4), redProgram);
  EXPECT_EQ(red.ProgramForLights(4), 0u);

  // A copy that does not build: the general program draws, and is told.
  const std::string fragment =
      "#version 120\n"
      "#if defined(JIX_LIGHTS) && JIX_LIGHTS == 1\nnot glsl\n#endif\n"
      "uniform int NumLight;\n"
      "void main() { gl_FragColor = vec4(float(NumLight) * 0.25); }\n";
  RE::ShaderProgram own;
  ASSERT_TRUE(own.Create(kVertexSource, nullptr, fragment.c_str()));
  const GLuint ownGeneral = own.program;
  EXPECT_NE(applyWith(own, 0), ownGeneral);
  EXPECT_EQ(applyWith(own, 1), ownGeneral);
  EXPECT_EQ(own.ProgramForLights(1), 0u);
  EXPECT_NE(Log().find("for 1 lights failed"), std::string::npos) << Log();
  own.Release();

  for (int i = 0; i < RE::kMaxLights; ++i) s.light[i] = false;
  glUseProgram(0);
  glBindVertexArray(0);
  RE::ReleaseRenderer();
  EXPECT_EQ(LiveShaderObjects(), before);
}
