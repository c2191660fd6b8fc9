// Programs: built from the resource module's group manifests, kept by name,
// made current through a small cache so repeated draws skip the GL call.
#include <GL/glew.h>

#include <climits>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "rejix/shaders.h"
#include "rejix/tools.h"
#include "shader_internal.h"

namespace ReJIX::RE {

void ReleaseBlocks();  // shader_ubo.cpp

namespace {

constexpr const char* kResourceType = "GLSL";
constexpr int kMaxIncludeDepth = Tools::kMaxShaderIncludeDepth;
constexpr size_t kMaxStageText = Tools::kMaxShaderStageText;

// A sampler's position in the list is its texture unit. slotBase stays -1 when the linked program
// has no such uniform, and slotBaseValue mirrors what was last sent to it.
struct Program {
  std::string name;
  GLuint id = 0;
  std::vector<std::string> samplers;
  GLint slotBase = -1;
  int slotBaseValue = INT_MIN;
};

// current indexes programs; -1 means the bound program is not known, which forces the next
// UseProgram to call GL.
struct State {
  std::vector<std::unique_ptr<Program>> programs;
  int current = -1;
  std::string lastError;
};

State& S() {
  static State s;
  return s;
}

const std::vector<std::string>& NoSamplers() {
  static const std::vector<std::string> none;
  return none;
}

// Writes out only on success. Trailing terminators must go because CompileStage passes no length:
// GL reads up to the first NUL, so one left at the end of an include would cut off everything
// after it.
bool ResourceText(const std::string& name, std::string& out) {
  const void* data = nullptr;
  std::size_t size = 0;
  if (!Tools::FindModuleResource(name.c_str(), kResourceType, &data, &size) || !data) return false;
  if (size > kMaxStageText) return false;
  out.assign(static_cast<const char*>(data), size);
  // A text resource may carry its terminator.
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return true;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Empty items are dropped and take no position: "a,,b" yields a and b, which as samplers get units
// 0 and 1.
std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ','))
    if (!(item = Trim(item)).empty()) out.push_back(item);
  return out;
}

// Replaces `#include NAME` lines by the named resources.
bool ExpandIncludes(const std::string& text, std::string& out, int depth, std::string& error) {
  // The stage text itself is depth 0. This bound is also what ends a file that includes itself.
  if (depth > kMaxIncludeDepth) {
    error = "includes nested too deep";
    return false;
  }
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    // A plain prefix test on the trimmed line, so the name may stand bare, in quotes or in angle
    // brackets.
    if (t.rfind("#include", 0) == 0) {
      std::string name = Trim(t.substr(8));
      if (name.size() >= 2 && (name.front() == '"' || name.front() == '<'))
        name = name.substr(1, name.size() - 2);
      std::string inc;
      if (!ResourceText(name, inc)) {
        error = "missing include " + name;
        return false;
      }
      if (!ExpandIncludes(inc, out, depth + 1, error)) return false;
      // Tested after each include because files that include several others can multiply the text
      // even at a modest depth.
      if (out.size() > kMaxStageText) {
        error = "stage text too long";
        return false;
      }
      continue;
    }
    out += line;
    out += '\n';
  }
  return true;
}

// Goes in front of the stage text, since #version has to come first and the defines must precede
// the code that tests them. A define "SKIN" becomes "#define SKIN 1" and "COUNT=4" becomes
// "#define COUNT 4".
std::string Preamble(GLenum stage, const std::vector<std::string>& defines) {
  std::string s = "#version 330 core\n";
  for (const auto& d : defines) {
    const size_t eq = d.find('=');
    s += "#define " + (eq == std::string::npos ? d + " 1" : d.substr(0, eq) + " " + d.substr(eq + 1));
    s += '\n';
  }
  s += stage == GL_VERTEX_SHADER ? "#define VORDEX_VERTEX 1\n" : "#define VORDEX_FRAGMENT 1\n";
  s += BlockDeclarations();
  s += "uniform int SlotBase;\n";
  if (stage == GL_VERTEX_SHADER) {
    s += "layout(location = 0) in vec3 aPosition;\n"
         "layout(location = 1) in vec3 aNormal;\n"
         "layout(location = 2) in vec4 aTangent;\n"
         "layout(location = 3) in vec2 aUV;\n"
         "layout(location = 4) in uvec4 aBones;\n"
         "layout(location = 5) in vec4 aWeights;\n";
  }
  // Restarts the numbering so that compile errors count lines of the expanded stage text, not of
  // this preamble.
  s += "#line 1\n";
  return s;
}

// The info log of a shader or a program, read through the matching getters.
template <typename GetIv, typename GetLog>
std::string InfoLog(GLuint object, GetIv getiv, GetLog getlog) {
  GLint len = 0;
  getiv(object, GL_INFO_LOG_LENGTH, &len);
  // The reported length includes the terminator. At least one byte is kept for an empty log, and
  // returning c_str() drops the padding.
  std::string log(static_cast<size_t>(len > 0 ? len : 1), '\0');
  getlog(object, static_cast<GLsizei>(log.size()), nullptr, log.data());
  return log.c_str();
}

GLuint CompileStage(GLenum stage, const std::string& text, std::string& error) {
  GLuint sh = glCreateShader(stage);
  const char* src = text.c_str();
  glShaderSource(sh, 1, &src, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    error = std::string(stage == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") +
            InfoLog(sh, glGetShaderiv, glGetShaderInfoLog);
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

GLuint Link(const std::string& vs, const std::string& fs, std::string& error) {
  GLuint v = CompileStage(GL_VERTEX_SHADER, vs, error);
  if (!v) return 0;
  GLuint f = CompileStage(GL_FRAGMENT_SHADER, fs, error);
  if (!f) {
    glDeleteShader(v);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  // Output locations take effect at link time, so this must precede glLinkProgram.
  glBindFragDataLocation(p, 0, "fragColor");
  glLinkProgram(p);
  // A shader still attached would only be marked for deletion and live as long as the program;
  // detaching first frees it now.
  glDetachShader(p, v);
  glDetachShader(p, f);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    error = "link: " + InfoLog(p, glGetProgramiv, glGetProgramInfoLog);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// Keeps only the latest failure; a later success does not clear it.
void Fail(const char* program, const std::string& error) {
  S().lastError = std::string(program ? program : "?") + ": " + error;
  Tools::dbg::log("shader %s failed: %s", program ? program : "?", error.c_str());
}

}  // namespace

// A context made by another window layer (the model tool's preview makes
// its own through the toolkit) is current without WGL knowing it; the driver
// answers GL_VERSION only with a context current.
bool HaveCurrentContext() {
  return wglGetCurrentContext() != nullptr || glGetString(GL_VERSION) != nullptr;
}

// Returns the program's index, or -1 on failure, in which case an older program of the same name
// stays in use.
int ShaderManager::AddProgram(const char* name, const char* vertexText, const char* fragmentText,
                              const std::vector<std::string>& defines,
                              const std::vector<std::string>& samplers) {
  if (!name || !*name || !vertexText || !fragmentText) return -1;
  // The GL entry points are pointers that remain null until GLEW has loaded them.
  if (!HaveCurrentContext() || !glCreateProgram) {
    Fail(name, "no GL context");
    return -1;
  }
  std::string error, vs, fs;
  if (!ExpandIncludes(vertexText, vs, 0, error) || !ExpandIncludes(fragmentText, fs, 0, error)) {
    Fail(name, error);
    return -1;
  }
  GLuint id = Link(Preamble(GL_VERTEX_SHADER, defines) + vs,
                   Preamble(GL_FRAGMENT_SHADER, defines) + fs, error);
  if (!id) {
    Fail(name, error);
    return -1;
  }
  // Blocks to their fixed binding points, samplers to their units.
  if (GLuint b = glGetUniformBlockIndex(id, "Common"); b != GL_INVALID_INDEX)
    glUniformBlockBinding(id, b, kCommonBinding);
  if (GLuint b = glGetUniformBlockIndex(id, "BonesBlock"); b != GL_INVALID_INDEX)
    glUniformBlockBinding(id, b, kBonesBinding);
  auto prog = std::make_unique<Program>();
  prog->name = name;
  prog->id = id;
  prog->samplers = samplers;
  prog->slotBase = glGetUniformLocation(id, "SlotBase");
  // glUniform1i acts on the current program, so the new one is bound for the setup and the
  // caller's is put back afterwards.
  GLint previous = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
  glUseProgram(id);
  for (size_t i = 0; i < samplers.size(); ++i) {
    // A sampler the linker dropped is skipped but keeps its number, so the third name still gets
    // unit 2.
    const GLint loc = glGetUniformLocation(id, samplers[i].c_str());
    if (loc >= 0) glUniform1i(loc, static_cast<GLint>(i));
  }
  if (prog->slotBase >= 0) glUniform1i(prog->slotBase, 0);
  prog->slotBaseValue = 0;
  glUseProgram(static_cast<GLuint>(previous));
  // If the program being rebuilt was current, its index would still match and UseProgram would
  // skip the bind, leaving the deleted program in use.
  S().current = -1;

  auto& programs = S().programs;
  const int existing = FindProgram(name);
  // Replacing in place keeps indices that callers already hold valid.
  if (existing >= 0) {
    glDeleteProgram(programs[static_cast<size_t>(existing)]->id);
    programs[static_cast<size_t>(existing)] = std::move(prog);
    return existing;
  }
  programs.push_back(std::move(prog));
  return static_cast<int>(programs.size()) - 1;
}

// Returns the number of programs newly built, or -1 without a manifest. A bad line or a failed
// build is logged and skipped, so the rest of the group still loads.
int ShaderManager::AddShadersFromResources(const char* group) {
  if (!group || !*group) return -1;
  std::string manifest;
  if (!ResourceText(group, manifest)) {
    Tools::dbg::log("shader group %s: no manifest", group);
    return -1;
  }
  int built = 0;
  std::stringstream in(manifest);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::stringstream words(line);
    std::string keyword, name, word;
    if (!(words >> keyword)) continue;
    if (keyword != "program" || !(words >> name)) {
      Tools::dbg::log("shader group %s line %d: not understood", group, lineNo);
      continue;
    }
    std::string vsName, fsName;
    std::vector<std::string> defines, samplers;
    while (words >> word) {
      // Splits at the first '=' only, so "defines=COUNT=4" gives the key "defines" and the value
      // "COUNT=4".
      const size_t eq = word.find('=');
      const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
      if (key == "vs") vsName = value;
      else if (key == "fs") fsName = value;
      else if (key == "defines") defines = SplitList(value);
      else if (key == "samplers") samplers = SplitList(value);
    }
    // A known name is left as it is, unlike in AddProgram, so loading the same group again builds
    // only what is absent.
    if (FindProgram(name.c_str()) >= 0) continue;
    std::string vs, fs;
    if (vsName.empty() || fsName.empty() || !ResourceText(vsName, vs) || !ResourceText(fsName, fs)) {
      Fail(name.c_str(), "missing stage text");
      continue;
    }
    if (AddProgram(name.c_str(), vs.c_str(), fs.c_str(), defines, samplers) >= 0) ++built;
  }
  Tools::dbg::log("shader group %s: %d programs built", group, built);
  return built;
}

int ShaderManager::FindProgram(const char* name) {
  if (!name) return -1;
  const auto& programs = S().programs;
  for (size_t i = 0; i < programs.size(); ++i)
    if (programs[i]->name == name) return static_cast<int>(i);
  return -1;
}

// The pointer lasts until the program is replaced or ReleaseAll runs.
const char* ShaderManager::FindProgramName(int i) {
  const auto& programs = S().programs;
  return i >= 0 && i < static_cast<int>(programs.size())
             ? programs[static_cast<size_t>(i)]->name.c_str()
             : nullptr;
}

int ShaderManager::GetNumPrograms() { return static_cast<int>(S().programs.size()); }

unsigned ShaderManager::GetProgramId(int i) {
  const auto& programs = S().programs;
  return i >= 0 && i < static_cast<int>(programs.size()) ? programs[static_cast<size_t>(i)]->id : 0;
}

const std::vector<std::string>& ShaderManager::GetProgramSamplers(int i) {
  const auto& programs = S().programs;
  return i >= 0 && i < static_cast<int>(programs.size())
             ? programs[static_cast<size_t>(i)]->samplers
             : NoSamplers();
}

// The cache holds only while binds go through here; code that calls glUseProgram itself must be
// followed by ForgetState.
bool ShaderManager::UseProgram(int i) {
  State& s = S();
  if (i < 0 || i >= static_cast<int>(s.programs.size())) return false;
  if (s.current != i) {
    glUseProgram(s.programs[static_cast<size_t>(i)]->id);
    s.current = i;
    ShaderManagerCountSwitch();
  }
  return true;
}

// Applies to the current program, so UseProgram comes first; with none current the call does
// nothing. Uniform values belong to their program and survive switches: if A was set to 5, going
// to B and back needs no new GL call for 5.
void ShaderManager::SetSlotBase(int slot) {
  State& s = S();
  if (s.current < 0) return;
  Program& p = *s.programs[static_cast<size_t>(s.current)];
  if (p.slotBase < 0 || p.slotBaseValue == slot) return;
  glUniform1i(p.slotBase, slot);
  p.slotBaseValue = slot;
}

int ShaderManager::GetCurrentProgram() { return S().current; }

void ShaderManager::ForgetState() { S().current = -1; }

const char* ShaderManager::GetLastError() { return S().lastError.c_str(); }

// Invalidates every index handed out. Without a context the records are dropped with no GL calls.
void ShaderManager::ReleaseAll() {
  State& s = S();
  const bool gl = HaveCurrentContext() && glDeleteProgram;
  // A program in use would only be marked for deletion, so it is unbound first.
  if (gl && s.current >= 0) glUseProgram(0);
  for (auto& p : s.programs)
    if (gl && p->id) glDeleteProgram(p->id);
  s.programs.clear();
  s.current = -1;
  ReleaseBlocks();
}

}  // namespace ReJIX::RE
