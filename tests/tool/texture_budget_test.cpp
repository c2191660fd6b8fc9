// The bound on a model's decoded textures: images past it are left out
// (never decoded) and told, through an import and through a package; the
// rest decode off the calling thread, and a cancel meanwhile is served
// within a second and leaves the model shown.
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>

#include "package_file.h"
#include "png_out.h"
#include "tool_fixture.h"

namespace {

using namespace tooltest;
using meshwright::State;
namespace RE = ReJIX::RE;

class TextureBudgetTest : public ToolTest {
 protected:
  // An OBJ of `count` triangles, each with a material of its own showing a
  // square PNG (libpng's) of `side` pixels in a colour of its own.
  std::string TexturedModel(int count, int side) {
    std::ofstream obj(Path("model.obj")), mtl(Path("model.mtl"));
    obj << "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
    for (int i = 0; i < count; ++i) {
      const std::string png = "t" + std::to_string(i) + ".png";
      const std::vector<uint8_t> rgb = Colour(i);
      std::vector<uint8_t> row(size_t(side) * 3), pixels(row.size() * size_t(side));
      for (size_t p = 0; p < row.size(); p += 3) std::memcpy(row.data() + p, rgb.data(), 3);
      for (size_t y = 0; y < size_t(side); ++y) std::memcpy(pixels.data() + y * row.size(), row.data(), row.size());
      std::string error;
      EXPECT_TRUE(host::WritePng(Path(png), side, side, pixels, error)) << error;
      mtl << "newmtl m" << i << "\nKd 1 1 1\nmap_Kd " << png << "\n";
      obj << "usemtl m" << i << "\nf 1/1 2/2 3/3\n";
    }
    return Path("model.obj");
  }
  static std::vector<uint8_t> Colour(int i) { return {uint8_t(40 * i + 10), uint8_t(200 - 30 * i), 77}; }

  static meshwright::Outcome OpenWith(const std::string& file, const std::function<bool()>& keepReading = {}) {
    const int program = RE::ShaderManager::FindProgram("JIX_diffuse_normal");
    return meshwright::OpenModel(file, program, "JIX_diffuse_normal", keepReading);
  }

  // The texture's pixel at its centre, read back from GL.
  static std::vector<uint8_t> CentrePixel(uint32_t texture) {
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const size_t at = (size_t(h / 2) * size_t(w) + size_t(w / 2)) * 3;
    return {px.begin() + long(at), px.begin() + long(at) + 3};
  }

  // The current model's materials in order: those with an uploaded
  // texture, those left out, and the notice naming the left-out ones.
  struct Shown {
    std::vector<std::string> kept, leftOut;
  };
  static Shown Textures() {
    Shown s;
    for (const RE::PartMaterial* m : State().currentModel->GetMaterials()) {
      if (!*m->GetTextureSrc(0)) continue;
      const bool out = m->TextureLeftOut(0);
      EXPECT_EQ(m->GetTexturesSet().Get(0) == 0, out) << m->GetName();
      EXPECT_FALSE(m->TextureBytes(0).empty()) << m->GetName() << ": its image stays for the package";
      (out ? s.leftOut : s.kept).push_back(m->GetName());
      if (!out) {
        const int i = std::stoi(std::string(m->GetName()).substr(1));
        EXPECT_EQ(CentrePixel(m->GetTexturesSet().Get(0)), Colour(i)) << m->GetName();
      }
    }
    return s;
  }
};

// Six images of 1 MB decoded under a bound of 3 MB: the first three are
// shown, the other three left out without being decoded, and the user is
// told which; saved and loaded again the package keeps all six, which show
// under the default bound and are left out again under the small one.
TEST_F(TextureBudgetTest, TexturesPastTheBoundAreLeftOutAndTold) {
  const std::string model = TexturedModel(6, 512);
  State().textureBudgetBytes = uint64_t(3) << 20;
  uint64_t decodes = RE::GetImageWork().decodes;
  meshwright::Outcome r = OpenWith(model);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(RE::GetImageWork().decodes - decodes, 3u) << "the images left out are not decoded";
  const std::vector<std::string> kept = {"m0", "m1", "m2"}, out = {"m3", "m4", "m5"};
  Shown shown = Textures();
  EXPECT_EQ(shown.kept, kept);
  EXPECT_EQ(shown.leftOut, out);
  const std::string told =
      "These textures were left out: decoded, the model's textures would take more than the 3 MB Meshwright "
      "keeps for them; their parts are drawn without them:\n  m3: t3.png\n  m4: t4.png\n  m5: t5.png";
  EXPECT_EQ(r.message, told);

  const std::string package = Path("model.tga");
  ASSERT_TRUE(meshwright::SaveModelPackage(package, meshwright::kPackagePixel).ok);
  State().textureBudgetBytes = meshwright::kTextureBudgetBytes;
  r = meshwright::LoadModelPackage(package);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message, "");
  shown = Textures();
  EXPECT_EQ(shown.kept.size(), 6u);
  EXPECT_TRUE(shown.leftOut.empty());

  State().textureBudgetBytes = uint64_t(3) << 20;
  r = meshwright::LoadModelPackage(package);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message, told);
  shown = Textures();
  EXPECT_EQ(shown.kept, kept);
  EXPECT_EQ(shown.leftOut, out);
}

// Two images of 2048 x 2048: the second decodes while the first uploads,
// and the cancel comes then. The cancel is served within a second, and the model shown
// stays with its textures.
TEST_F(TextureBudgetTest, ACancelWhileDecodingIsServedWithinASecond) {
  const std::string model = TexturedModel(2, 2048);
  Open(kStatic);
  RE::ModelToDraw* before = State().currentModel;
  const size_t drawn = State().drawList.size();
  const int materials = RE::MaterialManager::GetCount();
  const uint64_t decodes = RE::GetImageWork().decodes;
  std::chrono::steady_clock::time_point cancelled{};
  const meshwright::Outcome r = OpenWith(model, [&] {
    if (cancelled == std::chrono::steady_clock::time_point{} && RE::GetImageWork().decodes > decodes)
      cancelled = std::chrono::steady_clock::now();
    return cancelled == std::chrono::steady_clock::time_point{};
  });
  const auto served = std::chrono::steady_clock::now() - cancelled;
  ASSERT_NE(cancelled, std::chrono::steady_clock::time_point{}) << "asked after the first image";
  EXPECT_LT(served, std::chrono::seconds(1));
  EXPECT_EQ(RE::GetImageWork().decodes - decodes, 1u) << "the cancel came before the last image";
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(State().currentModel, before);
  EXPECT_EQ(State().drawList.size(), drawn);
  EXPECT_EQ(RE::GetNumOfModels(), 1);
  EXPECT_EQ(RE::MaterialManager::GetCount(), materials);
  EXPECT_TRUE(State().modelReady);
}

}  // namespace
