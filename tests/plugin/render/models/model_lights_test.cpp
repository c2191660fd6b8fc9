// The host's lights mirrored into the rendering library's common block (its
// memory, no GL): ambient and colour maths, attenuation, the light count,
// and the positions of a pass, with light 0's locked position handed back
// to the host's GL as four floats.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "entry/dllmain.h"
#include "core/interceptions.h"
#include "render/models/model_frame.h"
#include "render/models/model_lights.h"
#include "rejix/shaders.h"
#include "settings/settings.h"

using namespace RE;
using ReJIX::RE::ShaderManager;

namespace {

std::vector<float> g_handed;
void APIENTRY RecordLight(GLenum light, GLenum pname, const GLfloat* params) {
  if (light == GL_LIGHT0 && pname == GL_POSITION) g_handed.assign(params, params + 4);
}

class Lights : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = LiveSettings;
    savedLight_ = Real_glLightfv;
    ModelsReady = true;
    SetLight(GL_LIGHT0, kBindLightUniforms, nullptr);
    ASSERT_TRUE(LightMirror().bound);
  }
  void TearDown() override {
    ModelsReady = false;
    ResetLightMirror();
    ModelView = glm::mat4(1.0f);
    TrackingOwnsCamera = false;
    LiveSettings = savedSettings_;
    Real_glLightfv = savedLight_;
  }
  static float* At(const char* name) {
    return static_cast<float*>(ShaderManager::GetUBO_Common()->GetUniformMemoryAdress(name));
  }
  static int32_t Count() {
    return *static_cast<int32_t*>(ShaderManager::GetUBO_Common()->GetUniformMemoryAdress("NumGlobalLights"));
  }
  Settings savedSettings_;
  decltype(Real_glLightfv) savedLight_;
};

TEST_F(Lights, AmbientColourAttenuationAndCount) {
  const float ambient[4] = {0.2f, 0, 0, 1};
  LiveSettings.lightSystem = 1;
  SetLight(GL_LIGHT0, GL_AMBIENT, ambient);
  EXPECT_NEAR(At("ambientLight")[0], 0.2323f, 1e-4f);
  EXPECT_EQ(At("ambientLight")[3], 1.0f);
  LiveSettings.lightSystem = 3;
  SetLight(GL_LIGHT0, GL_AMBIENT, ambient);
  EXPECT_FLOAT_EQ(At("ambientLight")[0], 0.2f) << "the new renderer's ambient is passed as it is";

  // Attenuation: constant 0 gives the largest scale; light 0's colour keeps
  // the intensity of its specular value over its red.
  const float none[3] = {0, 0, 0}, half[3] = {0.5f, 1, 2};
  SetLight(GL_LIGHT0, GL_CONSTANT_ATTENUATION, none);
  EXPECT_EQ(LightMirror().scale[0], 10000.0f);
  SetLight(GL_LIGHT0, GL_CONSTANT_ATTENUATION, half);
  EXPECT_FLOAT_EQ(LightMirror().scale[0], 2.0f);
  EXPECT_FLOAT_EQ(LightMirror().falloff[0], (0.01f + 2) * 2);
  const float spec[4] = {0.8f, 0, 0, 1}, diffuse[4] = {0.5f, 0.25f, 0.125f, 1}, dark[4] = {0, 0, 0, 1};
  SetLight(GL_LIGHT0, GL_SPECULAR, spec);
  SetLight(GL_LIGHT0, GL_DIFFUSE, diffuse);
  const float* col0 = At("LIGHT[0].Col");
  EXPECT_FLOAT_EQ(col0[0], 1.0f);
  EXPECT_FLOAT_EQ(col0[2], 0.25f);
  EXPECT_FLOAT_EQ(col0[3], 0.8f / 0.5f);
  SetLight(GL_LIGHT0, GL_DIFFUSE, dark);
  EXPECT_FLOAT_EQ(col0[1], 2 * 0.0001f);
  EXPECT_FLOAT_EQ(col0[3], 0.8f / 0.0001f);
  // Other lights: fourth value 2; the count grows to the highest light.
  SwapBufferCount += 1;
  const float pos[4] = {1, 2, 3, 1};
  SetLight(GL_LIGHT0, GL_POSITION, pos);
  EXPECT_EQ(Count(), 1) << "the first position of a frame starts the count";
  SetLight(GL_LIGHT0 + 3, GL_DIFFUSE, diffuse);
  EXPECT_EQ(Count(), 4);
  EXPECT_EQ(At("LIGHT[3].Col")[3], 2.0f);
  SetLight(GL_LIGHT0 + 1, GL_DIFFUSE, diffuse);
  EXPECT_EQ(Count(), 4);
  SetLight(GL_LIGHT0 + 1, GL_POSITION, pos);
  EXPECT_EQ(Count(), 4) << "only the first position of the frame";
  // JIX's own values; lights beyond 7 and models not ready write nothing.
  const float tone[4] = {1, 2, 3, 4};
  SetLight(GL_LIGHT0, kToneMap2, tone);
  EXPECT_EQ(At("qevToneMap2")[3], 4.0f);
  SetLight(GL_LIGHT0 + 8, GL_DIFFUSE, diffuse);
  ModelsReady = false;
  SetLight(GL_LIGHT0, GL_AMBIENT, tone);
  EXPECT_FLOAT_EQ(At("ambientLight")[0], 0.2f);
}

TEST_F(Lights, PassPositionsAndTheLockedLight) {
  const float pos[4] = {1, 2, 3, 1};
  const float att[3] = {1, 0, 0.5f};
  SetLight(GL_LIGHT0 + 2, GL_POSITION, pos);
  SetLight(GL_LIGHT0 + 2, GL_CONSTANT_ATTENUATION, att);
  ModelView = glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0));
  SetModelLights(false);
  const float* p = At("LIGHT[2].PosAtt");
  EXPECT_EQ(std::vector<float>(p, p + 4), (std::vector<float>{11, 2, 3, 0.5f}));
  SetModelLights(true);
  EXPECT_EQ(p[1], -2.0f) << "mirrored about the table plane";

  // Locked light 0 under a tracked camera: the block gets host position plus
  // the view's translation; the host's GL gets a whole positional light.
  LiveSettings.lockLightPosition = 1;
  TrackingOwnsCamera = true;
  Real_glLightfv = RecordLight;
  g_handed.clear();
  SetLight(GL_LIGHT0, GL_POSITION, pos);
  ModelView = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(5, 6, 7)), glm::vec3(2));
  SetModelLights(false);
  const float* p0 = At("LIGHT[0].PosAtt");
  EXPECT_EQ(std::vector<float>(p0, p0 + 3), (std::vector<float>{6, 8, 10}));
  EXPECT_EQ(g_handed, (std::vector<float>{0.5f, 1, 1.5f, 1})) << "four floats, w = 1";
}

}  // namespace
