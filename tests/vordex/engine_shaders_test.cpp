// Programs built from resources: the shipped groups compile and link under
// Mesa with the block layout the library writes; test groups registered
// here cover missing and broken programs.
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"

JIX_EMBEDDED_RESOURCES(VordexShaders, "GLSL")

namespace {

using ReJIX::RE::ShaderManager;
using enginetest::EngineTest;
using enginetest::ThisModule;

// Registers under the module that SetUp hands to the library, which is how AddShadersFromResources
// finds the text. The size leaves out the terminating zero. A failed ASSERT returns from this
// helper only; the calling test goes on.
void AddText(const char* name, const std::string& text) {
  ASSERT_TRUE(win::RegisterResource(ThisModule(), "GLSL", name, text.data(), text.size()));
}

// Offset that GL gives a uniform of the program, -1 when it has none.
GLint GlOffset(GLuint program, const char* name) {
  // GL writes GL_INVALID_INDEX for a name that is not an active uniform, so the start value and
  // the check below agree on what "not found" looks like.
  GLuint index = GL_INVALID_INDEX;
  glGetUniformIndices(program, 1, &name, &index);
  if (index == GL_INVALID_INDEX) return -1;
  GLint offset = -1;
  glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
  return offset;
}

// The size GL itself worked out for the block in the linked program, or -1 when the program has no
// such block. Comparing it with GetSize catches a member added on only one side.
GLint BlockSize(GLuint program, const char* block) {
  const GLuint b = glGetUniformBlockIndex(program, block);
  if (b == GL_INVALID_INDEX) return -1;
  GLint size = -1;
  glGetActiveUniformBlockiv(program, b, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
  return size;
}

// Reads the binding point back from the program, so the test sees what the library really set and
// not just its constant.
GLint BlockBinding(GLuint program, const char* block) {
  const GLuint b = glGetUniformBlockIndex(program, block);
  if (b == GL_INVALID_INDEX) return -1;
  GLint binding = -1;
  glGetActiveUniformBlockiv(program, b, GL_UNIFORM_BLOCK_BINDING, &binding);
  return binding;
}

using ShaderResources = EngineTest;

TEST_F(ShaderResources, ShippedGroupsCompileAndLinkWithTheLibrarysLayout) {
  EXPECT_EQ(ShaderManager::FindProgram("JIX_diffuse_normal"), -1);
  EXPECT_EQ(ShaderManager::AddShadersFromResources("JIX"), 5) << ShaderManager::GetLastError();
  EXPECT_EQ(ShaderManager::AddShadersFromResources("DOTA2"), 2) << ShaderManager::GetLastError();
  EXPECT_STREQ(ShaderManager::GetLastError(), "");
  const char* expected[] = {"JIX_diffuse_normal", "JIX_anim_diffuse_normal", "JIX_diffuse",
                            "JIX_anim_diffuse",   "ReJIX_TextureCombiner",   "DOTA2_hero",
                            "DOTA2_anim_hero"};
  for (const char* name : expected) EXPECT_GE(ShaderManager::FindProgram(name), 0) << name;

  ShaderManager::uniformBufferObject* common = ShaderManager::GetUBO_Common();
  ShaderManager::uniformBufferObject* bones = ShaderManager::GetUBO_Bones(0);
  // GL names each element of an array of structs separately, so single elements can be looked up.
  // The far ones matter most: a MATERIAL stride wrong by 16 bytes would put MATERIAL[255] off by
  // 255 * 16 = 4080.
  const char* members[] = {"V",
                           "VP",
                           "qevToneMap",
                           "qevToneMap2",
                           "qevPP",
                           "ambientLight",
                           "NumGlobalLights",
                           "LIGHT[0].Col",
                           "LIGHT[0].PosAtt",
                           "LIGHT[7].PosAtt",
                           "MATERIAL[0].M",
                           "MATERIAL[0].Kd",
                           "MATERIAL[1].Kd",
                           "MATERIAL[128].Spe",
                           "MATERIAL[255].Extra"};
  // FindProgramName gives null past the last program, which ends the loop. The same index serves
  // for GetProgramId.
  for (int i = 0; const char* name = ShaderManager::FindProgramName(i); ++i) {
    SCOPED_TRACE(name);
    const GLuint id = ShaderManager::GetProgramId(i);
    ASSERT_NE(id, 0u);
    GLint linked = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    if (std::strcmp(name, "ReJIX_TextureCombiner") == 0) continue;  // uses no block
    EXPECT_EQ(BlockSize(id, "Common"), static_cast<GLint>(common->GetSize()));
    EXPECT_EQ(BlockBinding(id, "Common"), static_cast<GLint>(ShaderManager::kCommonBinding));
    for (const char* m : members) EXPECT_EQ(GlOffset(id, m), common->GetUniformOffset(m)) << m;
    // The name decides which programs must have the bones block: of the seven expected above, the
    // two JIX_anim ones and DOTA2_anim_hero.
    if (std::strstr(name, "anim")) {
      EXPECT_EQ(BlockSize(id, "BonesBlock"), static_cast<GLint>(bones->GetSize()));
      EXPECT_EQ(BlockBinding(id, "BonesBlock"), static_cast<GLint>(ShaderManager::kBonesBinding));
      // A plain array is one uniform: element 0's offset, a stride, a size.
      const char* bonesName = "Bones[0]";
      GLuint index = GL_INVALID_INDEX;
      glGetUniformIndices(id, 1, &bonesName, &index);
      ASSERT_NE(index, GL_INVALID_INDEX);
      GLint offset = -1, stride = -1, count = -1;
      glGetActiveUniformsiv(id, 1, &index, GL_UNIFORM_OFFSET, &offset);
      glGetActiveUniformsiv(id, 1, &index, GL_UNIFORM_ARRAY_STRIDE, &stride);
      glGetActiveUniformsiv(id, 1, &index, GL_UNIFORM_SIZE, &count);
      EXPECT_EQ(offset, bones->GetUniformOffset("Bones[0]"));
      // The library's stride is the distance between its first two elements. If GL's differed,
      // bone 0 would still be right and each later bone would be read from further off.
      EXPECT_EQ(stride, bones->GetUniformOffset("Bones[1]") - bones->GetUniformOffset("Bones[0]"));
      EXPECT_EQ(count, ShaderManager::kBonesPerBlock);
    }
  }
  // Samplers sit on the units the manifest orders them in.
  const int prog = ShaderManager::FindProgram("DOTA2_hero");
  const auto& samplers = ShaderManager::GetProgramSamplers(prog);
  // An ASSERT, because samplers[2] below would read past the end of a shorter list.
  ASSERT_EQ(samplers.size(), 4u);
  EXPECT_EQ(samplers[2], "Masks1");
  for (size_t unit = 0; unit < samplers.size(); ++unit) {
    GLint value = -1;
    // The unit is read from the program object, so the program need not be in use. Masks1, third
    // in the list, must hold unit 2.
    glGetUniformiv(ShaderManager::GetProgramId(prog),
                   glGetUniformLocation(ShaderManager::GetProgramId(prog), samplers[unit].c_str()),
                   &value);
    EXPECT_EQ(value, static_cast<GLint>(unit)) << samplers[unit];
  }
  // A second load of a group builds nothing new.
  const int count = ShaderManager::GetNumPrograms();
  // The result counts the programs built by this call. 0 means the group was found but its
  // programs were there already; a group that does not exist gives -1.
  EXPECT_EQ(ShaderManager::AddShadersFromResources("JIX"), 0);
  EXPECT_EQ(ShaderManager::GetNumPrograms(), count);
}

TEST_F(ShaderResources, LookupsAnswerMinusOneAndNullOutsideTheList) {
  ASSERT_EQ(ShaderManager::AddShadersFromResources("JIX"), 5);
  EXPECT_EQ(ShaderManager::FindProgram("JIX_no_such_program"), -1);
  EXPECT_EQ(ShaderManager::FindProgram(""), -1);
  EXPECT_EQ(ShaderManager::FindProgram(nullptr), -1);
  EXPECT_EQ(ShaderManager::FindProgramName(-1), nullptr);
  // Five programs have the indices 0 to 4, so 5 is the first one outside.
  EXPECT_EQ(ShaderManager::FindProgramName(5), nullptr);
  EXPECT_STREQ(ShaderManager::FindProgramName(ShaderManager::FindProgram("JIX_diffuse")),
               "JIX_diffuse");
  EXPECT_EQ(ShaderManager::GetProgramId(99), 0u);
  EXPECT_TRUE(ShaderManager::GetProgramSamplers(99).empty());
  EXPECT_FALSE(ShaderManager::UseProgram(99));
  EXPECT_EQ(ShaderManager::AddShadersFromResources("NO_SUCH_GROUP"), -1);
  EXPECT_EQ(ShaderManager::AddShadersFromResources(nullptr), -1);
}

TEST_F(ShaderResources, BrokenProgramsAreLeftOutAndTheRestBuilt) {
  // VP and aPosition are declared nowhere in this text, so T_good can only compile if the library
  // puts their declarations in front of it.
  AddText("t_flat.vert", "void main() { gl_Position = VP * vec4(aPosition, 1.0); }\n");
  AddText("t_flat.frag",
          "out vec4 fragColor;\nuniform vec4 Tint;\nvoid main() { fragColor = Tint; }\n");
  AddText("t_bad.frag", "out vec4 fragColor;\nvoid main() { fragColor = undefined_thing; }\n");
  // The file includes itself, so expanding it has to be cut off somewhere. T_loop must then fail
  // instead of hanging the load.
  AddText("t_loop.inc", "#include t_loop.inc\n");
  AddText("t_loop.frag", "#include t_loop.inc\nout vec4 fragColor;\nvoid main() {}\n");
  AddText("TESTGROUP",
          "# comment line\n"
          "program T_good vs=t_flat.vert fs=t_flat.frag defines=A,B=2\n"
          "program T_bad vs=t_flat.vert fs=t_bad.frag\n"
          "program T_missing vs=t_flat.vert fs=t_absent.frag\n"
          "program T_loop vs=t_flat.vert fs=t_loop.frag\n"
          "program T_noname\n"
          "garbage line here\n"
          "\n");
  // Only T_good counts. The other lines fail one by one, through a compile error, a missing file,
  // an endless include, missing fields and an unknown keyword, and none of them turns the result
  // into -1.
  EXPECT_EQ(ShaderManager::AddShadersFromResources("TESTGROUP"), 1);
  EXPECT_GE(ShaderManager::FindProgram("T_good"), 0);
  EXPECT_EQ(ShaderManager::FindProgram("T_bad"), -1);
  EXPECT_EQ(ShaderManager::FindProgram("T_missing"), -1);
  EXPECT_EQ(ShaderManager::FindProgram("T_loop"), -1);
  EXPECT_EQ(ShaderManager::FindProgram("T_noname"), -1);
  // The last failure is kept with the program's name.
  EXPECT_NE(std::string(ShaderManager::GetLastError()).find("T_"), std::string::npos);
}

TEST_F(ShaderResources, CompileErrorsAreReportedWithTheProgramsName) {
  // GLSL does not convert an int to a vec4, so the vertex stage fails while the fragment source is
  // fine. The message must name that stage.
  const int bad = ShaderManager::AddProgram("T_direct_bad", "void main() { gl_Position = 1; }",
                                            "out vec4 fragColor; void main() {}", {}, {});
  EXPECT_EQ(bad, -1);
  EXPECT_NE(std::string(ShaderManager::GetLastError()).find("T_direct_bad: vertex"),
            std::string::npos);
  // Replacing a program by name keeps its index.
  const char* vs = "void main() { gl_Position = vec4(0.0); }";
  const int a = ShaderManager::AddProgram("T_same", vs, "out vec4 fragColor; void main() {}", {}, {});
  ASSERT_GE(a, 0);
  const GLuint first = ShaderManager::GetProgramId(a);
  EXPECT_EQ(ShaderManager::AddProgram("T_same", vs, "out vec4 fragColor; void main() {fragColor=vec4(1.0);}",
                                      {}, {}),
            a);
  // The index survives a replacement but the GL name does not, so code that keeps a program should
  // hold the index and ask for the id when it needs it.
  EXPECT_NE(ShaderManager::GetProgramId(a), first);
  // One entry in all: the failed T_direct_bad left nothing behind, and the second T_same took the
  // place of the first.
  EXPECT_EQ(ShaderManager::GetNumPrograms(), 1);
}

TEST_F(ShaderResources, ReleaseAllForgetsProgramsAndTheyCanBeBuiltAgain) {
  ASSERT_EQ(ShaderManager::AddShadersFromResources("JIX"), 5);
  ReJIX::RE::ReleaseAll();
  EXPECT_EQ(ShaderManager::FindProgram("JIX_diffuse_normal"), -1);
  EXPECT_EQ(ShaderManager::GetNumPrograms(), 0);
  EXPECT_EQ(ShaderManager::GetNumBoneBlocks(), 1);
  ASSERT_TRUE(ReJIX::RE::Init());
  // The result is 5 and not 0 because the release emptied the list that a repeated load is checked
  // against.
  EXPECT_EQ(ShaderManager::AddShadersFromResources("JIX"), 5);
}

TEST(ShaderWithoutContext, NothingIsBuiltAndInitFails) {
  // This is a plain TEST without the fixture's window. A context left current by an earlier test
  // would make the checks below meaningless, so that is ruled out first.
  ASSERT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_FALSE(ReJIX::RE::Init());
  EXPECT_EQ(ShaderManager::AddProgram("T_nocontext", "void main(){}", "void main(){}", {}, {}), -1);
  EXPECT_EQ(ShaderManager::FindProgram("T_nocontext"), -1);
  // Blocks still take writes without GL.
  EXPECT_TRUE(ShaderManager::GetUBO_Common()->SetUniform("NumGlobalLights", 2));
  ShaderManager::GetUBO_Common()->Update();  // no context: nothing to do
  EXPECT_EQ(ShaderManager::GetUBO_Common()->GetBufferName(), 0u);
}

}  // namespace
