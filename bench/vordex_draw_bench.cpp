// Instanced draw throughput: many small meshes drawn the way JIX and the
// model tool draw them (256 parts per upload of the common block, one
// instanced call per batch) against one draw call and one upload per part.
// Each frame of one way (the process's CPU, the driver's threads too) is
// paired with one of the other, the order turned every pair; prints parts per second for both (medians) and the
// median of the pairs' ratios with its spread. An optional argument scales
// the cubes (default 0.5: the grid fills the view; 0.01: vertex-bound).
#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "bench_aim.h"
#include "rejix/draw.h"
#include "rejix/engine.h"
#include "rejix/shaders.h"
#include "rejix/tools.h"
#include "bench_gl.h"
#include "windows.h"

JIX_EMBEDDED_RESOURCES(VordexShaders, "GLSL")

namespace {

using ReJIX::RE::ParamsToDraw;
using ReJIX::RE::ShaderManager;
constexpr int kSize = 256;
const int kParts = bench::Count(20000, 512);
const int kPairs = bench::Count(9, 1);
static float kCubeScale = 0.5f;

// A small cube: 24 vertices, 36 indices, in the library's vertex layout.
GLuint MakeCube(GLuint* buffers) {
  struct V {
    float p[3], n[3], t[4], uv[2];
    uint8_t b[4], w[4];
  };
  std::vector<V> v;
  std::vector<uint16_t> idx;
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      const uint16_t base = static_cast<uint16_t>(v.size());
      for (int k = 0; k < 4; ++k) {
        float p[3];
        p[axis] = static_cast<float>(sign);
        p[(axis + 1) % 3] = (k & 1) ? 1.f : -1.f;
        p[(axis + 2) % 3] = (k & 2) ? 1.f : -1.f;
        V x{};
        for (int c = 0; c < 3; ++c) {
          x.p[c] = p[c];
          x.n[c] = c == axis ? static_cast<float>(sign) : 0.f;
        }
        x.t[(axis + 1) % 3] = 1;
        x.t[3] = 1;
        x.w[0] = 255;
        v.push_back(x);
      }
      const uint16_t q[6] = {0, 1, 3, 0, 3, 2};
      for (uint16_t i : q) idx.push_back(static_cast<uint16_t>(base + i));
    }
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(V)), v.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 2), idx.data(),
               GL_STATIC_DRAW);
  const auto at = [](size_t o) { return reinterpret_cast<const void*>(o); };
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(V), at(offsetof(V, p)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(V), at(offsetof(V, n)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(V), at(offsetof(V, t)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(V), at(offsetof(V, uv)));
  glEnableVertexAttribArray(4);
  glVertexAttribIPointer(4, 4, GL_UNSIGNED_BYTE, sizeof(V), at(offsetof(V, b)));
  glEnableVertexAttribArray(5);
  glVertexAttribPointer(5, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V), at(offsetof(V, w)));
  return vao;
}

// The process's CPU seconds (the driver's threads too) of one frame of
// kParts parts, `perBatch` parts per upload.
double Run(const std::vector<ParamsToDraw>& parts, int perBatch, int stride) {
  ShaderManager::uniformBufferObject* common = ShaderManager::GetUBO_Common();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glFinish();
  const double start = bench::ProcessCpuUs();
  for (size_t first = 0; first < parts.size(); first += static_cast<size_t>(perBatch)) {
    const size_t n = std::min(parts.size() - first, static_cast<size_t>(perBatch));
    for (size_t k = 0; k < n; ++k)
      parts[first + k].UpdateUniform(nullptr, static_cast<int>(k) * stride, common);
    common->Update();
    ShaderManager::SetSlotBase(0);
    glDrawElementsInstancedBaseVertex(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr,
                                      static_cast<GLsizei>(n), 0);
  }
  glFinish();
  return (bench::ProcessCpuUs() - start) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kCubeScale = static_cast<float>(std::atof(argv[1]));
  if (!bench::MakeGlContext("VordexBench", kSize, kSize)) {
    std::fprintf(stderr, "no GL context\n");
    return 1;
  }
  static int anchor;
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&anchor), &self);
  ReJIX::Tools::SetModuleWithResources(self);
  if (!ReJIX::RE::Init() || ShaderManager::AddShadersFromResources("JIX") <= 0) {
    std::fprintf(stderr, "engine start failed: %s\n", ShaderManager::GetLastError());
    return 1;
  }
  ShaderManager::uniformBufferObject* common = ShaderManager::GetUBO_Common();
  const int stride =
      common->GetUniformOffset("MATERIAL[1].Kd") - common->GetUniformOffset("MATERIAL[0].Kd");
  const glm::vec3 eye(0, 0, 2);
  const glm::mat4 p = ReJIX::RE::BuildProjectionMatrix(0, {kSize, kSize}, {kSize, kSize}, eye, 1, 500);
  const glm::mat4 v = ReJIX::RE::BuildViewMatrix(0, {0, 0, -1}, {0, 1, 0}, {0, 0, 200}, eye);
  common->SetUniform("V", v);
  common->SetUniform("VP", p * v);
  common->SetUniform("qevToneMap", glm::vec4(1));
  common->SetUniform("qevPP", glm::vec4(1, 0, 1, 1));
  common->SetUniform("ambientLight", glm::vec4(0.2f, 0.2f, 0.2f, 1));
  common->SetUniform("NumGlobalLights", 1);
  common->SetUniform("LIGHT[0].Col", glm::vec4(1));
  common->SetUniform("LIGHT[0].PosAtt", glm::vec4(0, 100, 0, 0));

  // Parts on a grid filling the view, each a 1-unit cube (a few pixels).
  std::vector<ParamsToDraw> parts(kParts);
  const int side = 142;
  for (int i = 0; i < kParts; ++i) {
    const float x = (static_cast<float>(i % side) - side / 2) * 1.4f;
    const float y = (static_cast<float>(i / side) - side / 2) * 1.4f;
    parts[static_cast<size_t>(i)].Set(glm::scale(glm::translate(glm::mat4(1.0f), {x, y, 0}), glm::vec3(kCubeScale)));
    parts[static_cast<size_t>(i)].Kd = {static_cast<float>(i % 7) / 7.0f, 0.5f, 0.5f, 1.0f};
  }
  GLuint buffers[2];
  const GLuint vao = MakeCube(buffers);
  glViewport(0, 0, kSize, kSize);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  ReJIX::RE::BindVertexArray(vao);
  ShaderManager::UseProgram(ShaderManager::FindProgram("JIX_diffuse_normal"));

  Run(parts, ShaderManager::kMaterialSlots, stride);  // the first frames build the driver's programs
  Run(parts, 1, stride);
  std::vector<double> batchedS, singleS;
  bench::Alternate(
      kPairs, [&] { return Run(parts, ShaderManager::kMaterialSlots, stride); }, [&] { return Run(parts, 1, stride); },
      &batchedS, &singleS);
  const double batched = bench::MedianAndSpread(batchedS).value, single = bench::MedianAndSpread(singleS).value;
  const bench::Figure ratio = bench::PairRatios(batchedS, singleS);
  std::printf("instanced draw, %d parts of 12 triangles, %dx%d, medians of %d frames each way\n", kParts, kSize, kSize,
              kPairs);
  std::printf("  batched (256 per upload, one instanced call): %8.2f ms/frame  %10.0f parts/s\n",
              batched * 1e3, kParts / batched);
  std::printf("  one upload and one call per part:            %8.2f ms/frame  %10.0f parts/s\n",
              single * 1e3, kParts / single);
  std::printf("  ratio batched / single: %.1fx +- %.1f\n", ratio.value, ratio.spread);
  bench::AimAbove("batched at least 2x the parts per second of one call per part", ratio, 2);
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(2, buffers);
  ReJIX::RE::ReleaseAll();
  return 0;
}
