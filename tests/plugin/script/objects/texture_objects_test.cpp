// The script's Texture object over the renderer's material records: each
// member's field and conversion, the map names read back, and an index
// beyond the records (nothing changed, nothing read).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/router/texture_material.h"
#include "script/objects/script_classes.h"

namespace {

using RE::TextureMaterial;

// Compares field by field and exactly. The edited mark is included, so a member that only marks a
// record without changing a value is noticed as well. A field added to the record has to be added
// here, or changes to it go unseen.
bool Same(const TextureMaterial& a, const TextureMaterial& b) {
  return a.heightMap_scale == b.heightMap_scale && a.heightMap_bias == b.heightMap_bias &&
         a.shininess == b.shininess && a.specularLevel == b.specularLevel && a.specularBalance == b.specularBalance &&
         a.specularColorRed == b.specularColorRed && a.specularColorGreen == b.specularColorGreen &&
         a.specularColorBlue == b.specularColorBlue && a.normalMapScale == b.normalMapScale &&
         a.normalMap == b.normalMap && a.specularMap == b.specularMap && a.latlong == b.latlong &&
         a.latlongRotation == b.latlongRotation && a.color[0] == b.color[0] && a.color[1] == b.color[1] &&
         a.color[2] == b.color[2] && a.useColor == b.useColor && a.colorScale == b.colorScale &&
         a.edited == b.edited;
}

class TextureObject : public testing::Test {
 protected:
  void SetUp() override {
    // Ten records make 0 to 9 the valid indices: 3 is used as an ordinary texture and 50 as one
    // out of range.
    RE::TextureMaterials.assign(10, TextureMaterial{});
    // The position in this list is the texture's GL name, so 5 is Stone-NormalMap. An empty entry
    // is a texture without a name. The list is shorter than the records, so both lengths matter to
    // a lookup.
    RE::TextureNameList = {"", "", "", "Wood", "", "Stone-NormalMap", "Stone-SpecularMap"};
  }
  void TearDown() override {
    // The test's own references go first and the lists' after them. The global tables are cleared
    // only once the objects that index into them have been let go.
    for (Texture* t : made_) t->Release();
    DeleteScriptObjects();
    RE::TextureMaterials.clear();
    RE::TextureNameList.clear();
  }
  // The fixture keeps the creator's reference, so tests use the pointer without releasing it.
  Texture* Make(unsigned index) {
    auto* t = new Texture(index);
    made_.push_back(t);
    return t;
  }
  // Takes the getter as a member pointer so that both map properties share one check. The returned
  // string belongs to the caller and is freed here. A null string becomes (null), which cannot be
  // confused with the text for a missing map.
  static std::wstring Map(Texture* t, HRESULT (STDMETHODCALLTYPE Texture::*get)(BSTR*)) {
    BSTR b = nullptr;
    EXPECT_EQ((t->*get)(&b), S_OK);
    std::wstring out = b ? b : L"(null)";
    SysFreeString(b);
    return out;
  }
  std::vector<Texture*> made_;
};

using Put = HRESULT (STDMETHODCALLTYPE Texture::*)(FLOAT);
using Get = HRESULT (STDMETHODCALLTYPE Texture::*)(FLOAT*);
// Pairs each property with the record field it must reach. The properties work in single precision
// while the fields are doubles.
const struct FloatMember {
  const char* name;
  Put put;
  Get get;
  double TextureMaterial::*field;
} kFloatMembers[] = {
    {"shininess", &Texture::put_shininess, &Texture::get_shininess, &TextureMaterial::shininess},
    {"specularLevel", &Texture::put_specularLevel, &Texture::get_specularLevel, &TextureMaterial::specularLevel},
    {"heightMap_bias", &Texture::put_heightMap_bias, &Texture::get_heightMap_bias, &TextureMaterial::heightMap_bias},
    {"heightMap_scale", &Texture::put_heightMap_scale, &Texture::get_heightMap_scale,
     &TextureMaterial::heightMap_scale},
    {"specularBalance", &Texture::put_specularBalance, &Texture::get_specularBalance,
     &TextureMaterial::specularBalance},
    {"specularColorRed", &Texture::put_specularColorRed, &Texture::get_specularColorRed,
     &TextureMaterial::specularColorRed},
    {"specularColorGreen", &Texture::put_specularColorGreen, &Texture::get_specularColorGreen,
     &TextureMaterial::specularColorGreen},
    {"specularColorBlue", &Texture::put_specularColorBlue, &Texture::get_specularColorBlue,
     &TextureMaterial::specularColorBlue},
    {"normalMapScale", &Texture::put_normalMapScale, &Texture::get_normalMapScale, &TextureMaterial::normalMapScale},
    {"latlongRotation", &Texture::put_latlongRotation, &Texture::get_latlongRotation,
     &TextureMaterial::latlongRotation},
};

TEST_F(TextureObject, EachMemberEditsItsFieldOfTheTexturesRecord) {
  Texture* t = Make(3);
  VARIANT_BOOL valid = 0;
  ASSERT_EQ(t->get_isValid(&valid), S_OK);
  EXPECT_EQ(valid, 1);
  // The value grows by 0.5 per member, from 0.75 to 5.25, so a put that lands in another member's
  // field is caught. These steps are exact in float and double, which allows plain equality.
  float v = 0.25f;
  for (const FloatMember& m : kFloatMembers) {
    SCOPED_TRACE(m.name);
    v += 0.5f;
    ASSERT_EQ((t->*m.put)(v), S_OK);
    EXPECT_EQ(RE::TextureMaterials[3].*m.field, double(v));
    EXPECT_EQ(RE::TextureMaterials[2].*m.field, TextureMaterial{}.*m.field) << "the neighbour stays";
    float back = -1;
    ASSERT_EQ((t->*m.get)(&back), S_OK);
    EXPECT_EQ(back, v);
  }
  // Colours in 0..255 become 0..1; the colour is marked as set.
  ASSERT_EQ(t->SetColor(255, 128, 0), S_OK);
  // A reference into the global vector, so the later calls show through it. It stays valid because
  // nothing here resizes the vector.
  const TextureMaterial& r = RE::TextureMaterials[3];
  EXPECT_TRUE(r.useColor);
  EXPECT_FLOAT_EQ(r.color[0], 1.0f);
  EXPECT_FLOAT_EQ(r.color[1], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(r.color[2], 0.0f);
  ASSERT_EQ(t->SetSpecularColor(255, 51, 0), S_OK);
  EXPECT_DOUBLE_EQ(r.specularColorRed, 1.0);
  // 51 / 255 is 0.2. The specular channels are doubles, so they are held to a tighter tolerance
  // than the float colour above.
  EXPECT_DOUBLE_EQ(r.specularColorGreen, 0.2);
  EXPECT_DOUBLE_EQ(r.specularColorBlue, 0.0);
  // Brightness is stored as written.
  ASSERT_EQ(t->put_brightness(0.37f), S_OK);
  float b = 0;
  ASSERT_EQ(t->get_brightness(&b), S_OK);
  EXPECT_EQ(b, 0.37f);
  // Any non-zero switches lat-long mapping on, stored as 1.
  VARIANT_BOOL on = 0;
  ASSERT_EQ(t->put_latlong(5), S_OK);
  EXPECT_EQ(r.latlong, 1);
  ASSERT_EQ(t->get_latlong(&on), S_OK);
  // The record holds 1, but the getter has to answer with VARIANT_TRUE, which is -1.
  EXPECT_EQ(on, VARIANT_TRUE);
  ASSERT_EQ(t->put_latlong(0), S_OK);
  EXPECT_EQ(r.latlong, 0);
  ASSERT_EQ(t->get_latlong(&on), S_OK);
  EXPECT_EQ(on, VARIANT_FALSE);
}

TEST_F(TextureObject, MapsReadBackByTheNameTheHostGaveTheirTexture) {
  Texture* t = Make(3);
  const struct Case {
    // Besides the two named textures, the cases cover name 0, an entry with an empty name, an
    // index past the list and a negative one, which must not be used as an index.
    int32_t glName;
    const wchar_t* shown;
  } cases[] = {{5, L"Stone-NormalMap"}, {6, L"Stone-SpecularMap"}, {0, L"[no texture]"},
               {4, L"[no texture]"},    {99, L"[no texture]"},     {-3, L"[no texture]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glName);
    RE::TextureMaterials[3].normalMap = c.glName;
    RE::TextureMaterials[3].specularMap = c.glName;
    EXPECT_EQ(Map(t, &Texture::get_normalMap), c.shown);
    EXPECT_EQ(Map(t, &Texture::get_specularMap), c.shown);
  }
  // A name the host does not know: no map.
  RE::TextureMaterials[3].normalMap = 5;
  // The map is set to 5 beforehand, so the 0 found afterwards can only come from this put.
  BSTR unknown = SysAllocString(L"NoSuchMap");
  ASSERT_EQ(t->put_normalMap(unknown), S_OK);
  SysFreeString(unknown);
  EXPECT_EQ(RE::TextureMaterials[3].normalMap, 0);
  EXPECT_EQ(Map(t, &Texture::get_normalMap), L"[no texture]");
}

// A texture the host did not have is GL name 0: not valid, and its puts
// reach only record 0, which no host texture uses. An index beyond the
// records changes nothing and reads nothing.
TEST_F(TextureObject, UnknownAndOutOfRangeTexturesTouchNoTexturesRecord) {
  const std::vector<TextureMaterial> before = RE::TextureMaterials;
  Texture* unknown = Make(0);
  // Starts at a value that is neither answer, so the check proves the getter wrote to it.
  VARIANT_BOOL valid = 7;
  ASSERT_EQ(unknown->get_isValid(&valid), S_OK);
  EXPECT_EQ(valid, 0);
  ASSERT_EQ(unknown->put_shininess(9), S_OK);
  EXPECT_EQ(RE::TextureMaterials[0].shininess, 9);
  // Starts at 1 because record 0 has just been changed on purpose.
  for (size_t i = 1; i < before.size(); ++i)
    EXPECT_TRUE(Same(RE::TextureMaterials[i], before[i])) << i;

  // Undoes the write to record 0, so the final comparison can cover every record.
  RE::TextureMaterials = before;
  Texture* beyond = Make(50);
  ASSERT_EQ(beyond->get_isValid(&valid), S_OK);
  EXPECT_EQ(valid, 1) << "valid means found, not in range";
  for (const FloatMember& m : kFloatMembers) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ((beyond->*m.put)(3), S_OK);
    // The getter reports success but leaves the output alone, so callers see their own starting
    // value, here -42.
    float untouched = -42;
    EXPECT_EQ((beyond->*m.get)(&untouched), S_OK);
    EXPECT_EQ(untouched, -42);
  }
  EXPECT_EQ(beyond->SetColor(1, 2, 3), S_OK);
  EXPECT_EQ(beyond->SetSpecularColor(1, 2, 3), S_OK);
  EXPECT_EQ(beyond->put_latlong(VARIANT_TRUE), S_OK);
  EXPECT_EQ(beyond->put_brightness(2), S_OK);
  // Wood is a name the host knows, at index 3. The lookup can therefore succeed, and only the
  // object's own index keeps the record from being written.
  BSTR name = SysAllocString(L"Wood");
  EXPECT_EQ(beyond->put_normalMap(name), S_OK);
  SysFreeString(name);
  EXPECT_EQ(Map(beyond, &Texture::get_normalMap), L"[no texture]");
  // A put must not grow the records to make room for index 50. The check is fatal because the loop
  // below indexes both vectors by the old size.
  ASSERT_EQ(RE::TextureMaterials.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_TRUE(Same(RE::TextureMaterials[i], before[i])) << i;
}

}  // namespace
