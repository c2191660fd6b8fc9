#include "tablebuilder/table_builder.h"

#include <zip.h>

#include "gif_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

// The package make-demo-model wrote, embedded while building.
#ifndef JIX_EMBEDDED_FILE_DEFINED
#define JIX_EMBEDDED_FILE_DEFINED
struct EmbeddedFile {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};
#endif
extern const EmbeddedFile DemoModelPackageBytes[];

namespace tablebuilder {
namespace {

const EmbeddedFile* DemoModelPackageFiles() { return ::DemoModelPackageBytes; }

using hostformat::Element;
using hostformat::ElementKind;

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string StoragePath(const std::string& name) { return std::string(kTableStorage) + "/" + name; }

}  // namespace

std::vector<uint8_t> BuildTableData(const TableSpec& spec) {
  std::vector<uint8_t> out;
  const int32_t words[5] = {spec.width, spec.length, spec.height_a, spec.height_b,
                            static_cast<int32_t>(spec.slope_word)};
  for (uint32_t i = 0; i < 5; ++i) hostformat::AppendInt32Record(&out, spec.first_tag + i, words[i]);
  if (spec.backbox_width)
    hostformat::AppendInt32Record(&out, spec.first_tag + hostformat::kBackboxWidthTag, *spec.backbox_width);
  if (spec.backbox_height)
    hostformat::AppendInt32Record(&out, spec.first_tag + hostformat::kBackboxHeightTag, *spec.backbox_height);
  for (const auto& r : spec.extra_records)
    hostformat::AppendRecord(&out, spec.first_tag + r.relative_tag, r.payload.data(), r.payload.size());
  if (spec.script) {
    const std::vector<uint8_t> payload = hostformat::PackScriptPayload(*spec.script);
    hostformat::AppendRecord(&out, hostformat::kLzoTag, payload.data(), payload.size());
  }
  return out;
}

std::vector<uint8_t> BuildImageStream(const TableImage& image) {
  std::vector<uint8_t> out;
  const uint32_t base = image.base_tag;
  for (uint32_t pos = 0; pos < hostformat::kImageDataPosition; ++pos) {
    if (pos == hostformat::kImageNamePosition)
      hostformat::AppendStringRecord(&out, base + pos, image.name);
    else if (pos == hostformat::kImagePathPosition)
      hostformat::AppendStringRecord(&out, base + pos, image.import_path);
    else
      hostformat::AppendInt32Record(&out, base + pos, 0);  // fields readers skip
  }
  const uint32_t data_tag = base + hostformat::kImageDataTag;
  if (image.packed) {
    const std::vector<uint8_t> packed = hostformat::LzoPack(image.data.data(), image.data.size());
    hostformat::AppendRecord(&out, data_tag, packed.data(), packed.size());
  } else {
    hostformat::AppendRecord(&out, data_tag, image.data.data(), image.data.size());
  }
  return out;
}

std::vector<uint8_t> BuildMac(const std::array<uint32_t, 4>& words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) Put32(&out, w);
  return out;
}

bool TableEntries(const TableSpec& spec, std::vector<CompoundEntry>* entries, std::string* error) {
  entries->clear();
  // A record whose stored tag reads "zLZO" would be taken for the script.
  for (uint32_t relative : {hostformat::kBackboxWidthTag, hostformat::kBackboxHeightTag})
    if (spec.first_tag + relative == hostformat::kLzoTag)
      return Fail(error, "first tag makes a backbox record's tag read \"zLZO\"");
  for (const auto& r : spec.extra_records)
    if (spec.first_tag + r.relative_tag == hostformat::kLzoTag)
      return Fail(error, "an extra record's tag reads \"zLZO\"");

  entries->push_back({StoragePath("Table Data"), spec.raw_table_data ? *spec.raw_table_data : BuildTableData(spec)});
  if (spec.mac) entries->push_back({StoragePath("Table MAC"), BuildMac(*spec.mac)});

  std::set<std::string> names;
  for (const auto& image : spec.images) {
    if (image.stream_name.rfind("Image ", 0) != 0)
      return Fail(error, "image stream \"" + image.stream_name + "\" does not begin \"Image \"");
    if (!names.insert(image.stream_name).second)
      return Fail(error, "image stream \"" + image.stream_name + "\" is given twice");
    entries->push_back({StoragePath(image.stream_name), BuildImageStream(image)});
  }
  if (spec.elements) {
    std::vector<uint8_t> bytes;
    if (!hostformat::SerializeElements(*spec.elements, &bytes, error)) return false;
    entries->push_back({StoragePath(hostformat::kElementsStreamName), std::move(bytes)});
  }
  for (const auto& e : spec.extra_entries) entries->push_back(e);
  return true;
}

bool BuildTable(const TableSpec& spec, std::vector<uint8_t>* out, std::string* error) {
  std::vector<CompoundEntry> entries;
  if (!TableEntries(spec, &entries, error)) return false;
  return BuildCompound(entries, spec.compound, out, error);
}

bool WriteTable(const std::string& path, const TableSpec& spec, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!BuildTable(spec, &bytes, error)) return false;
  return WriteFileWhole(path, bytes, error);
}

std::vector<uint8_t> MakeBmp(int width, int height, const std::function<uint32_t(int x, int y)>& pixel) {
  if (width <= 0 || height <= 0) return {};
  const uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t pixels = row * static_cast<uint32_t>(height);
  std::vector<uint8_t> out;
  // File header, then a 40-byte info header; rows bottom-up, BGR.
  out.push_back('B');
  out.push_back('M');
  Put32(&out, 14 + 40 + pixels);
  Put32(&out, 0);
  Put32(&out, 14 + 40);
  Put32(&out, 40);
  Put32(&out, static_cast<uint32_t>(width));
  Put32(&out, static_cast<uint32_t>(height));
  Put16(&out, 1);
  Put16(&out, 24);
  Put32(&out, 0);  // uncompressed
  Put32(&out, pixels);
  Put32(&out, 2835);  // 72 dpi
  Put32(&out, 2835);
  Put32(&out, 0);
  Put32(&out, 0);
  for (int y = height - 1; y >= 0; --y) {
    size_t start = out.size();
    for (int x = 0; x < width; ++x) {
      const uint32_t c = pixel(x, y);
      out.push_back(static_cast<uint8_t>(c >> 16));
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c));
    }
    while (out.size() - start < row) out.push_back(0);
  }
  return out;
}

std::vector<uint8_t> MakeCheckerBmp(int width, int height, int cell, uint32_t colour_a,
                                    uint32_t colour_b) {
  if (cell <= 0) return {};
  return MakeBmp(width, height,
                 [&](int x, int y) { return ((x / cell + y / cell) % 2) ? colour_b : colour_a; });
}

std::vector<uint8_t> MakeTga(int width, int height, const std::function<uint32_t(int x, int y)>& pixel) {
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return {};
  std::vector<uint8_t> out(18, 0);
  out[2] = 2;  // uncompressed true colour
  out[12] = static_cast<uint8_t>(width);
  out[13] = static_cast<uint8_t>(width >> 8);
  out[14] = static_cast<uint8_t>(height);
  out[15] = static_cast<uint8_t>(height >> 8);
  out[16] = 32;
  out[17] = 0x28;  // 8 alpha bits, rows top first
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = pixel(x, y);
      out.push_back(static_cast<uint8_t>(c >> 16));  // B G R A
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 24));
    }
  return out;
}

namespace {

Element Wall(const char* name, float x, float y, float x2, float y2) {
  Element e;
  e.kind = ElementKind::Wall;
  e.name = name;
  e.x = x;
  e.y = y;
  e.x2 = x2;
  e.y2 = y2;
  e.width = 20;
  e.height = 60;
  e.colour = 0x00603020;
  return e;
}

Element Flipper(const char* name, float x, float y, float start_deg, float swing_deg) {
  Element e;
  e.kind = ElementKind::Flipper;
  e.name = name;
  e.x = x;
  e.y = y;
  e.height = 25;
  e.start_angle_deg = start_deg;
  e.swing_deg = swing_deg;
  e.flipper_length = 75;
  e.base_radius = 12;
  e.tip_radius = 6;
  e.colour = 0x00F0F0F0;
  return e;
}

Element Light(const char* name, float x, float y, uint32_t lit, uint32_t unlit, bool on) {
  Element e;
  e.kind = ElementKind::Light;
  e.name = name;
  e.x = x;
  e.y = y;
  e.z = 15;
  e.width = 30;
  e.colour = lit;
  e.colour_off = unlit;
  e.flags = on ? static_cast<uint32_t>(hostformat::kLit) : 0u;
  return e;
}

// The line that says who plays is kept apart: DemoTable puts it in front.
const char kDemoScript[] =
    "' Demo table: it plays by itself, flipping when the ball comes down to the\r\n"
    "' flippers, until a flipper key is pressed; then the flippers are the\r\n"
    "' player's. A line of debug text per key, a heartbeat every 30 ticks.\r\n"
    "\r\n"
    "' Ticks of 10 ms (one a frame); table units from the far end.\r\n"
    "Const FlipLine = 930\r\n"
    "Const HoldTicks = 10\r\n"
    "Const RestTicks = 20\r\n"
    "Dim KeyCount, Beats, Ticks, Hold, Rest\r\n"
    "KeyCount = 0\r\n"
    "Beats = 0\r\n"
    "Ticks = 0\r\n"
    "Hold = 0\r\n"
    "Rest = 0\r\n"
    "FuturePinball.AddDebugText \"Demo table ready\"\r\n"
    "HostTimer.Interval = 10\r\n"
    "HostTimer.Enabled = True\r\n"
    "\r\n"
    "Sub FuturePinball_KeyPressed(ByVal KeyCode)\r\n"
    "  KeyCount = KeyCount + 1\r\n"
    "  If KeyCode = FuturePinball.GetKeyCode(0) Or KeyCode = FuturePinball.GetKeyCode(1) Then StopAutoPlay\r\n"
    "  If KeyCode = FuturePinball.GetKeyCode(0) Then LeftFlipper.SolenoidOn\r\n"
    "  If KeyCode = FuturePinball.GetKeyCode(1) Then RightFlipper.SolenoidOn\r\n"
    "  FuturePinball.AddDebugText \"Key pressed: \" & KeyCode & \" (\" & KeyCount & \")\"\r\n"
    "End Sub\r\n"
    "\r\n"
    "Sub FuturePinball_KeyReleased(ByVal KeyCode)\r\n"
    "  If KeyCode = FuturePinball.GetKeyCode(0) Then LeftFlipper.SolenoidOff\r\n"
    "  If KeyCode = FuturePinball.GetKeyCode(1) Then RightFlipper.SolenoidOff\r\n"
    "  FuturePinball.AddDebugText \"Key released: \" & KeyCode\r\n"
    "End Sub\r\n"
    "\r\n"
    "Sub StopAutoPlay()\r\n"
    "  If AutoPlay And Hold > 0 Then\r\n"
    "    LeftFlipper.SolenoidOff\r\n"
    "    RightFlipper.SolenoidOff\r\n"
    "  End If\r\n"
    "  AutoPlay = False\r\n"
    "End Sub\r\n"
    "\r\n"
    "Sub HostTimer_Expired()\r\n"
    "  Ticks = Ticks + 1\r\n"
    "  If Ticks Mod 30 = 0 Then\r\n"
    "    Beats = Beats + 1\r\n"
    "    FuturePinball.AddDebugText \"Timer: \" & Beats\r\n"
    "  End If\r\n"
    "  If Ticks = 1 Then StartMarquee\r\n"
    "  If Ticks = 1 Then TintDisplay\r\n"
    "  If Ticks = 1 Then StartModel\r\n"
    "  If Ticks Mod ModelMoveTicks = 0 Then MoveModel\r\n"
    "  If Ticks = ModelRecolourTicks Then RecolourModel\r\n"
    "  If AutoPlay Then PlayBall\r\n"
    "End Sub\r\n"
    "\r\n"
    "' The animated marquee on the screen card, where JIX offers xJIX.\r\n"
    "Dim Marquee\r\n"
    "Sub StartMarquee()\r\n"
    "  On Error Resume Next\r\n"
    "  Set Marquee = xJIX.LoadGif(\"Marquee\")\r\n"
    "  Marquee.ReplaceTexture \"MarqueeBase\"\r\n"
    "  Marquee.UpdateInterval = 200\r\n"
    "  Marquee.Frame 0, Marquee.NumFrames - 1, 0\r\n"
    "End Sub\r\n"
    "\r\n"
    "' The dot-matrix display's dots in cyan, where JIX offers xJIX.\r\n"
    "Sub TintDisplay()\r\n"
    "  On Error Resume Next\r\n"
    "  xJIX.DispDMD(\"Display\").SetMatrixColor 64, 200, 255\r\n"
    "End Sub\r\n"
    "\r\n"
    "' When the ball comes down to the flippers, the flipper on its side (both\r\n"
    "' in the middle) goes up for a few ticks, then both rest a while.\r\n"
    "Sub PlayBall()\r\n"
    "  Dim X, Y\r\n"
    "  If Hold > 0 Then\r\n"
    "    Hold = Hold - 1\r\n"
    "    If Hold = 0 Then\r\n"
    "      LeftFlipper.SolenoidOff\r\n"
    "      RightFlipper.SolenoidOff\r\n"
    "      Rest = RestTicks\r\n"
    "    End If\r\n"
    "  ElseIf Rest > 0 Then\r\n"
    "    Rest = Rest - 1\r\n"
    "  ElseIf FuturePinball.BallCount > 0 Then\r\n"
    "    X = FuturePinball.BallX(0)\r\n"
    "    Y = FuturePinball.BallY(0)\r\n"
    "    If Y > FlipLine Then\r\n"
    "      If X < 285 Then LeftFlipper.SolenoidOn\r\n"
    "      If X > 245 Then RightFlipper.SolenoidOn\r\n"
    "      Hold = HoldTicks\r\n"
    "    End If\r\n"
    "  End If\r\n"
    "End Sub\r\n";

// The playfield's shadow maps, which JIX builds from the lights JIX_Init
// names (and keeps in its cache for the next start): the sky's soft shadow
// under everything and the two white bulbs' over the stone blocks.
const char kDemoShadowScript[] =
    "\r\n"
    "' JIX's shadow maps: the sky and the two white bulbs.\r\n"
    "Sub JIX_Init\r\n"
    "  xJIX.ShadowMap \"Ambient light\", 120, 1, 7000, 5000, 50\r\n"
    "  xJIX.ShadowMap \"StoneLight\", 160, 1, 8, 1, 1.5, 0.15, 0.15\r\n"
    "  xJIX.ShadowMap \"PlainLight\", 160, 1, 8, 1, 1.5, 0.15, 0.15\r\n"
    "End Sub\r\n";

// The custom model's part of the script (see kDemoModelImage), where JIX
// offers its Model objects: JIX sets JIX_VERSION in a script that declares
// it, and xJIX.CreateModel alone tells JIX that the script uses custom
// models. Places are table units; the Model object takes them as they are.
std::string DemoModelScript() {
  auto num = [](float v) { return std::to_string(int(std::lround(v))); };
  const std::string x0 = num(kDemoModelPlaces[0][0]), x1 = num(kDemoModelPlaces[1][0]);
  const std::string y0 = num(kDemoModelPlaces[0][1]);
  const float* red = kDemoModelRecolour;
  return "\r\n"
         "' The custom model, where JIX runs: made, swung, moved and recoloured\r\n"
         "' through xJIX's Model object.\r\n"
         "Const JIX_VERSION = 0\r\n"
         "Const ModelMoveTicks = " + std::to_string(kDemoModelMoveTicks) + "\r\n"
         "Const ModelRecolourTicks = " + std::to_string(kDemoModelRecolourTicks) + "\r\n"
         "Dim ModelPlace, DemoModel\r\n"
         "ModelPlace = 0\r\n"
         "' JIX's \"!JIX\" file-name channel takes model commands as text too.\r\n"
         "Sub JixCommand(ByVal Text)\r\n"
         "  Dim Reply\r\n"
         "  Reply = FuturePinball.OpenTextFile(\"!JIX\" & Text)\r\n"
         "End Sub\r\n"
         "Sub StartModel()\r\n"
         "  If JIX_VERSION = 0 Then Exit Sub\r\n"
         "  Set DemoModel = xJIX.CreateModel(\"" + std::string(kDemoModelImage) + "\", " + x0 + ", " + y0 + ", 0, " +
         num(kDemoModelHeight) + ")\r\n"
         "  DemoModel.Mode = xJIX.Reset\r\n"
         "  DemoModel.Loop \"A\"\r\n"
         "End Sub\r\n"
         "Sub MoveModel()\r\n"
         "  If JIX_VERSION = 0 Then Exit Sub\r\n"
         "  ModelPlace = 1 - ModelPlace\r\n"
         "  If ModelPlace = 0 Then DemoModel.Position.X = " + x0 + "\r\n"
         "  If ModelPlace = 1 Then DemoModel.Position.X = " + x1 + "\r\n"
         "End Sub\r\n"
         "Sub RecolourModel()\r\n"
         "  If JIX_VERSION = 0 Then Exit Sub\r\n"
         "  DemoModel.Kd.Set " + std::to_string(red[0]) + ", " + std::to_string(red[1]) + ", " +
         std::to_string(red[2]) + "\r\n"
         "End Sub\r\n";
}

}  // namespace

std::string DemoShadowScript() { return kDemoShadowScript; }

void RemoveDemoModel(TableSpec& spec) {
  std::erase_if(spec.images, [](const TableImage& i) { return i.name == kDemoModelImage; });
}

std::vector<uint8_t> DemoModelPackage() {
  for (const EmbeddedFile* f = DemoModelPackageFiles(); f->name; ++f) return {f->data, f->data + f->size};
  return {};
}

namespace {

// Little-endian fields of the rendering library's package members.
struct MemberBytes {
  std::vector<uint8_t> bytes;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void F32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    U32(u);
  }
  void Raw(const std::vector<uint8_t>& v) { bytes.insert(bytes.end(), v.begin(), v.end()); }
  void Str(const std::string& v) {
    U32(uint32_t(v.size()));
    bytes.insert(bytes.end(), v.begin(), v.end());
  }
  void Identity() {
    for (int i = 0; i < 16; ++i) F32(i % 5 == 0 ? 1.0f : 0.0f);
  }
};

constexpr uint32_t kMaterialsTag = 0x4D4D5856, kVboTag = 0x42565856, kModelsTag = 0x444D5856;
constexpr uint32_t kMemberVersion = 2;
constexpr int kTextureSlots = 4;

}  // namespace

std::vector<uint8_t> BuildModelPackageZip(const std::vector<std::vector<uint8_t>>& images) {
  const uint32_t n = uint32_t(images.size());
  MemberBytes materials;
  materials.U32(kMaterialsTag);
  materials.U32(kMemberVersion);
  materials.U32(n);
  for (const std::vector<uint8_t>& image : images) {
    materials.U32(uint32_t(image.size()));
    materials.Raw(image);
  }
  materials.U32(n);
  for (uint32_t i = 0; i < n; ++i) {
    materials.Str("m" + std::to_string(i));
    materials.Str("JIX_diffuse_normal");
    for (int c = 0; c < 5 * 4; ++c) materials.F32(1.0f);
    for (int slot = 0; slot < kTextureSlots; ++slot) {
      materials.Str(slot == 0 && !images[i].empty() ? "t" + std::to_string(i) + ".png" : "");
      materials.I32(slot == 0 && !images[i].empty() ? int32_t(i) : -1);
    }
  }
  // One block: a triangle of three vertices (56 bytes each, zeroed) and its
  // three 16-bit indices.
  MemberBytes vbo;
  vbo.U32(kVboTag);
  vbo.U32(kMemberVersion);
  vbo.U32(1);
  vbo.U32(3);
  vbo.U32(6);
  vbo.Raw(std::vector<uint8_t>(3 * 56, 0));
  vbo.Raw({0, 0, 1, 0, 2, 0});
  MemberBytes models;
  models.U32(kModelsTag);
  models.U32(kMemberVersion);
  models.U32(1);
  models.Str("many");
  for (int k = 0; k < 6; ++k) models.F32(k < 3 ? -1.0f : 1.0f);
  models.U32(1);  // one node, no bones
  models.Str("root");
  models.I32(-1);
  models.Identity();
  models.U32(0);
  models.Identity();
  models.U32(n);
  for (uint32_t i = 0; i < n; ++i) {
    models.Str("mesh" + std::to_string(i));
    models.I32(int32_t(i));  // material
    models.I32(0);           // block
    models.I32(3);           // index count
    models.U32(0x1403);      // 16-bit indices
    models.I32(0);
    models.I32(0);
    models.U32(3);  // vertices
  }
  models.U32(0);  // animations
  std::vector<uint8_t> zip;
  std::string error;
  if (!BuildPack({{"vordex/materials.bin", materials.bytes, false},
                  {"vordex/vbo.bin", vbo.bytes, false},
                  {"vordex/models.bin", models.bytes, false}},
                 &zip, &error))
    return {};
  return zip;
}

std::vector<uint8_t> MakeModelPackage(const std::vector<std::vector<uint8_t>>& images) {
  const std::vector<uint8_t> demo = DemoModelPackage();
  const std::vector<uint8_t> zip = BuildModelPackageZip(images);
  if (demo.size() < 23 || zip.empty()) return {};
  std::vector<uint8_t> out(demo.begin(), demo.begin() + 23);
  out.insert(out.end(), zip.begin(), zip.end());
  return out;
}

std::vector<uint32_t> DemoMarqueeColours() {
  // None of them the checker's red or white, nor a mix of the two.
  return {0x00FF8000, 0x0000FF00, 0x00FF00FF, 0x0000FFFF};
}

std::vector<uint8_t> MakeDemoMarqueeGif() {
  giftest::GifSpec gif;
  gif.screenWidth = kDemoMarqueeWidth;
  gif.screenHeight = kDemoMarqueeHeight;
  gif.globalMap = DemoMarqueeColours();
  const int frames = int(DemoMarqueeColours().size());
  for (int i = 0; i < frames; ++i) {
    giftest::FrameSpec f;
    f.width = kDemoMarqueeWidth;
    f.height = kDemoMarqueeHeight;
    f.disposal = 1;
    f.delay = kDemoMarqueeIntervalMs / 10;
    f.indices.assign(std::size_t(f.width * f.height), uint8_t(i));
    gif.frames.push_back(f);
  }
  return giftest::WriteGifWithLibrary(gif);
}

TableSpec DemoTable(DemoPlay play, DemoShadows shadows) {
  TableSpec spec;
  spec.width = 530;
  spec.length = 1100;
  spec.height_a = 116;  // the far end lies 1100 * tan(6 deg) above the near end
  spec.height_b = 0;
  spec.slope_word = hostformat::SlopeWordFromDegrees(6.0f);
  spec.backbox_width = 530;
  spec.backbox_height = 600;
  spec.script = std::string(play == DemoPlay::Auto ? "Dim AutoPlay\r\nAutoPlay = True\r\n"
                                                    : "Dim AutoPlay\r\nAutoPlay = False\r\n") +
                kDemoScript + DemoModelScript() + (shadows == DemoShadows::On ? kDemoShadowScript : "");
  spec.mac = std::array<uint32_t, 4>{0x6A1B2C3D, 0x11223344, 0x55667788, 0x0BADF00D};

  TableImage checker;
  checker.stream_name = "Image 1";
  checker.name = "Checker";
  checker.import_path = "C:\\Tables\\Demo\\checker.bmp";
  checker.data = MakeCheckerBmp(64, 64, 8, 0x000000FF, 0x00FFFFFF);
  checker.packed = true;
  spec.images.push_back(checker);

  TableImage marquee;
  marquee.stream_name = "Image Marquee";
  marquee.name = "Marquee";
  marquee.import_path = "C:\\Tables\\Demo\\marquee.gif";
  marquee.data = MakeDemoMarqueeGif();
  marquee.packed = true;
  spec.images.push_back(marquee);
  TableImage marquee_base;
  marquee_base.stream_name = "Image Marquee Base";
  marquee_base.name = "MarqueeBase";
  marquee_base.import_path = "C:\\Tables\\Demo\\marquee.bmp";
  // Without JIX the score card looks as the other checkers do.
  marquee_base.data = MakeCheckerBmp(64, 64, 8, 0x000000FF, 0x00FFFFFF);
  marquee_base.packed = true;
  spec.images.push_back(marquee_base);

  TableImage model;
  model.stream_name = "Image Demo Model";
  model.name = kDemoModelImage;
  model.import_path = "C:\\Tables\\Demo\\demo_model.tga";
  model.data = DemoModelPackage();
  model.packed = true;
  spec.images.push_back(model);

  std::vector<Element> elements;
  Element playfield;
  playfield.kind = ElementKind::Playfield;
  playfield.name = "Playfield";
  playfield.width = 530;
  playfield.length = 1100;
  playfield.height = 10;
  playfield.colour = 0x00305020;
  playfield.flags = hostformat::kReflective | hostformat::kCabinet | hostformat::kGameRoom;
  elements.push_back(playfield);

  // Outer walls on the edges, open at the drain; inlane guides towards the flippers.
  elements.push_back(Wall("WallLeft", 10, 0, 10, 1100));
  elements.push_back(Wall("WallRight", 520, 0, 520, 1100));
  elements.push_back(Wall("WallTop", 0, 10, 530, 10));
  elements.push_back(Wall("GuideLeft", 10, 870, 172, 992));
  elements.push_back(Wall("GuideRight", 520, 870, 358, 992));

  // Tips rest pointing down towards the centre; a 30-unit gap between them.
  elements.push_back(Flipper("LeftFlipper", 185, 1000, 120, -60));
  elements.push_back(Flipper("RightFlipper", 345, 1000, -120, 60));

  Element ball;
  ball.kind = ElementKind::BallSpawn;
  ball.name = "BallStart";
  ball.x = 420;
  ball.y = 300;
  ball.colour = 0x00FFFFFF;
  elements.push_back(ball);

  elements.push_back(Light("Light1", 165, 600, 0x000000FF, 0x00000040, true));
  elements.push_back(Light("Light2", 365, 600, 0x0000FF00, 0x00004000, false));
  elements.push_back(Light("Light3", 265, 450, 0x00FF0000, 0x00400000, true));
  elements.push_back(Light("Light4", 265, 750, 0x0000FFFF, 0x00004040, false));

  Element toy;
  toy.kind = ElementKind::Toy;
  toy.name = "Logo";
  toy.texture = "Checker";
  toy.x = 265;
  toy.y = 200;
  toy.width = 120;
  toy.length = 80;
  toy.height = 5;
  toy.colour = 0x00FFFFFF;
  elements.push_back(toy);

  // Behind the ball's start, out of its way: a chrome post (a reflection on
  // the second unit alone), the checker with chrome over it, and the checker
  // with a detail texture multiplied in.
  Element post;
  post.kind = ElementKind::Toy;
  post.name = "ChromePost";
  post.flags = hostformat::kChrome;
  post.x = 60;
  post.y = 80;
  post.width = post.length = post.height = 30;
  post.colour = 0x00A0A0A0;
  elements.push_back(post);
  Element shiny = toy;
  shiny.name = "ChromeChecker";
  shiny.flags = hostformat::kChrome;
  shiny.x = 120;
  shiny.y = 80;
  shiny.width = shiny.length = 40;
  elements.push_back(shiny);
  Element worn = shiny;
  worn.name = "WornChecker";
  worn.flags = hostformat::kDetail;
  worn.x = 420;
  elements.push_back(worn);

  // The dot-matrix display, standing beyond the far end above the top wall.
  Element dmd;
  dmd.kind = ElementKind::DispDMD;
  dmd.name = "Display";
  dmd.x = 265;
  dmd.y = -20;
  dmd.z = 70;
  dmd.width = 384;
  dmd.height = 96;
  dmd.colour = 0x00108CFF;      // orange dots
  dmd.colour_off = 0x00083080;  // half-lit
  elements.push_back(dmd);

  // One of each further kind, clear of the ball's way and of the pieces above.
  for (Element& e : MoreDemoElements()) elements.push_back(std::move(e));

  spec.elements = std::move(elements);
  AddRendererShowcase(&spec);
  return spec;
}

static std::vector<std::string> PhysicsDocumentLines(const PhysicsDocument& d) {
  std::string flipper = "  <flipper mass=\"40\" omega=\"36\" releaseOmega=\"18\" newtonDamping=\"0.1\"";
  if (d.chart) flipper += " rotationSpeedChart=\"" + *d.chart + "\"";
  flipper += " />";
  return {
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
      "<document>",
      "<physics fps=\"240\" slope=\"" + d.slope + "\" name=\"" + d.name + "\">",
      "  <ball gravity=\"" + d.gravity + "\" mass=\"18\" damping=\"0.3\" newtonDamping=\"0.001\" />",
      flipper,
      "  <defaultMat elasticCoef=\"0.4\" softnessCoef=\"0.1\" staticFriction=\"0.5\" kineticFriction=\"0.4\" />",
      "  <playfieldMat elasticCoef=\"0.3\" softnessCoef=\"0.1\" staticFriction=\"0.2\" kineticFriction=\"0.15\" />",
      "  <metalMat elasticCoef=\"0.5\" softnessCoef=\"0.1\" staticFriction=\"0.15\" kineticFriction=\"0.1\" />",
      "  <woodMat elasticCoef=\"0.45\" softnessCoef=\"0.1\" staticFriction=\"0.3\" kineticFriction=\"0.25\" />",
      "  <plasticMat elasticCoef=\"0.55\" softnessCoef=\"0.1\" staticFriction=\"0.2\" kineticFriction=\"0.15\" />",
      "  <rubberHardMat elasticCoef=\"0.7\" softnessCoef=\"0.2\" staticFriction=\"0.6\" kineticFriction=\"0.5\" />",
      "  <rubberIntMat elasticCoef=\"0.8\" softnessCoef=\"0.3\" staticFriction=\"0.7\" kineticFriction=\"0.6\" />",
      "  <rubberSoftMat elasticCoef=\"0.9\" softnessCoef=\"0.4\" staticFriction=\"0.8\" kineticFriction=\"0.7\" />",
      "  <gateMat elasticCoef=\"0.3\" softnessCoef=\"0.1\" staticFriction=\"0.2\" kineticFriction=\"0.1\" />",
      "  <kickerMat elasticCoef=\"0.2\" softnessCoef=\"0.1\" staticFriction=\"0.5\" kineticFriction=\"0.4\" />",
      "  <rampMat elasticCoef=\"0.3\" softnessCoef=\"0.1\" staticFriction=\"0.2\" kineticFriction=\"0.15\" />",
      "  <plungerMat elasticCoef=\"0.6\" softnessCoef=\"0.1\" staticFriction=\"0.5\" kineticFriction=\"0.4\" />",
      "  <spindiskMat elasticCoef=\"0.3\" softnessCoef=\"0.1\" staticFriction=\"0.6\" kineticFriction=\"0.5\" />",
      "</physics>",
      "</document>",
  };
}

std::string PhysicsDocumentText(const PhysicsDocument& doc) {
  std::string out;
  for (const std::string& line : PhysicsDocumentLines(doc)) out += (out.empty() ? "" : "\r\n") + line;
  return out;
}

std::string PhysicsDocumentComment(const PhysicsDocument& doc) {
  std::string out;
  for (const std::string& line : PhysicsDocumentLines(doc)) out += "'" + line + "\r\n";
  return out;
}

// The mechanics scene's script, before the table's own: its first lines are
// the physics document JIX reads from the script's leading comment.
const char kMechanicsPhysics[] =
    "'<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "'<document>\r\n"
    "'<physics fps=\"240\" slope=\"6\" name=\"Mechanics demo\">\r\n"
    "'  <ball gravity=\"4000\" mass=\"18\" damping=\"0.3\" newtonDamping=\"0.001\" />\r\n"
    "'  <flipper mass=\"40\" omega=\"36\" releaseOmega=\"18\" newtonDamping=\"0.1\" "
    "rotationSpeedChart=\"{0,10},{20,30},{40,50}\" />\r\n"
    "'</physics>\r\n"
    "'</document>\r\n"
    "Dim LeftExt\r\n"
    "Set LeftExt = xJIX.Flipper(\"LeftFlipper\")\r\n"
    "LeftExt.Omega = 72\r\n";

static std::string MechanicsScript() {
  auto n = [](double v) {
    std::ostringstream o;
    o << v;
    return o.str();
  };
  const double tilt = (kMechanicsTiltTo - kMechanicsTiltFrom) * kMechanicsTiltPerTick;
  return "\r\n' Mechanics: a box tilting the table with the ball rolling on it, a magnet\r\n"
         "' holding a custom ball.\r\n"
         "Dim Tilt, Magnet, MechTicks\r\n"
         "MechTicks = 0\r\n"
         "Sub NewtonPhysicsTick()\r\n"
         "  MechTicks = MechTicks + 1\r\n"
         "  If MechTicks = " + n(kMechanicsTiltFrom) + " Then\r\n"
         "    Set Tilt = xJIX.CreateMiniPlayfield(0, 530, 0, 1100, -30, 300, 265, 550, 0)\r\n"
         "    Tilt.PhysicsMove = True\r\n"
         "  ElseIf MechTicks > " + n(kMechanicsTiltFrom) + " And MechTicks <= " + n(kMechanicsTiltTo) + " Then\r\n"
         "    Tilt.MoveTo 265, 550, 0, 0, (MechTicks - " + n(kMechanicsTiltFrom) + ") * " +
         n(kMechanicsTiltPerTick) + ", 0, 1, 0\r\n"
         "  ElseIf MechTicks > " + n(kMechanicsLevelFrom) + " And MechTicks <= " + n(kMechanicsLevelTo) + " Then\r\n"
         "    Tilt.MoveTo 265, 550, 0, 0, " + n(tilt) + " - (MechTicks - " + n(kMechanicsLevelFrom) + ") * " +
         n(tilt / (kMechanicsLevelTo - kMechanicsLevelFrom)) + ", 0, 1, 0\r\n"
         "  ElseIf MechTicks = " + n(kMechanicsLevelTo + 1) + " Then\r\n"
         "    Tilt.PhysicsMove = False\r\n"
         "  End If\r\n"
         "  If MechTicks = " + n(kMechanicsBallTick * 4) + " Then\r\n"
         "    MakeCustomBall\r\n"
         "    Set Magnet = xJIX.CreateMagneticField(" + n(kMechanicsMagnet[0]) + ", " + n(kMechanicsMagnet[1]) +
         ", 0, 150, " + n(kMechanicsMagnetStrength) + ")\r\n"
         "    Magnet.Horizontal = True\r\n"
         "    FuturePinball.AddDebugText \"magnet on\"\r\n"
         "  End If\r\n"
         "End Sub\r\n"
         "Sub MakeCustomBall()\r\n"
         "  On Error Resume Next\r\n"
         "  Dim Info\r\n"
         "  Set Info = xJIX_CreateBall(0, 255, 255, \"\", \"\", \"\")\r\n"
         "  BallStart.CreateBall Info.Red, Info.Green, Info.Blue\r\n"
         "  FuturePinball.AddDebugText \"custom ball \" & Info.Red & \" \" & Info.Green & \" \" & Info.Blue\r\n"
         "End Sub\r\n";
}

TableSpec MechanicsDemoTable(Mechanics mechanics, DemoShadows shadows) {
  TableSpec spec = DemoTable(DemoPlay::Auto, shadows);
  if (mechanics == Mechanics::On) spec.script = kMechanicsPhysics + *spec.script + MechanicsScript();
  return spec;
}

namespace {

// The stone texture: 64 x 64 of bricks 32 x 16, every other row shifted by
// half a brick, 2 pixels of mortar; each brick's face bevelled at its edges
// and rippled, so its relief shows under a light.
constexpr int kStoneSize = 64;
float StoneHeight(int x, int y) {
  x = ((x % kStoneSize) + kStoneSize) % kStoneSize;
  y = ((y % kStoneSize) + kStoneSize) % kStoneSize;
  const int row = y / 16;
  const int bx = (x + (row % 2) * 16) % 32;
  const int by = y % 16;
  if (bx < 2 || by < 2) return 0.0f;  // mortar
  const int edge = std::min({bx - 2, 31 - bx, by - 2, 15 - by});
  const float bevel = std::min(1.0f, (float(edge) + 1.0f) / 4.0f);
  return bevel * (0.85f + 0.15f * std::sin(float(x) * 0.7f) * std::sin(float(y) * 0.9f));
}
uint32_t StoneColour(int x, int y) {
  if (StoneHeight(x, y) == 0.0f) return 0x00B4BCC0;  // grey mortar
  const int row = y / 16;
  const int brick = (x + (row % 2) * 16) / 32 + row * 3;
  const uint32_t shade = uint32_t(brick * 37 % 48);
  return ((0x30 + shade / 2) << 16) | ((0x58 + shade) << 8) | (0xA8 + shade);  // red-brown
}
uint32_t StoneNormal(int x, int y) {
  const float strength = 6.0f;
  const float nx = -(StoneHeight(x + 1, y) - StoneHeight(x - 1, y)) * strength * 0.5f;
  const float ny = (StoneHeight(x, y + 1) - StoneHeight(x, y - 1)) * strength * 0.5f;  // rows run down
  const float length = std::sqrt(nx * nx + ny * ny + 1.0f);
  auto byte = [](float v) { return uint32_t(std::lround((v * 0.5f + 0.5f) * 255.0f)); };
  const uint32_t height = uint32_t(std::lround(StoneHeight(x, y) * 255.0f));
  return (height << 24) | (byte(1.0f / length) << 16) | (byte(ny / length) << 8) | byte(nx / length);
}
uint32_t StoneSpecular(int x, int y) { return StoneHeight(x, y) == 0.0f ? 0x00101010 : 0x00C0C0C0; }

}  // namespace

void AddRendererShowcase(TableSpec* spec) {
  const std::vector<uint8_t> colour = MakeBmp(kStoneSize, kStoneSize, StoneColour);
  const struct {
    const char* name;
    const char* file;
    std::vector<uint8_t> data;
  } images[] = {
      {"Stone-ColorMap", "stone.bmp", colour},
      {"Stone-NormalMap", "stone_normal.tga", MakeTga(kStoneSize, kStoneSize, StoneNormal)},
      {"Stone-SpecularMap", "stone_specular.bmp", MakeBmp(kStoneSize, kStoneSize, StoneSpecular)},
      {"StonePlain", "stone_plain.bmp", colour},
  };
  for (const auto& i : images) {
    TableImage image;
    // Numbered apart from the images tests add after the first.
    image.stream_name = "Image " + std::to_string(101 + (&i - images));
    image.name = i.name;
    image.import_path = std::string("C:\\Tables\\Demo\\") + i.file;
    image.data = i.data;
    image.packed = true;
    spec->images.push_back(std::move(image));
  }
  if (!spec->elements) spec->elements.emplace();
  // Mirrored about the table's long axis, beside the logo; a white bulb
  // nearer the player than each block.
  const struct {
    const char* block;
    const char* texture;
    const char* light;
    float x;
  } blocks[] = {{"StoneBlock", "Stone-ColorMap", "StoneLight", 100}, {"PlainBlock", "StonePlain", "PlainLight", 430}};
  // Among the toys, before the displays and the further kinds.
  std::vector<Element> added;
  for (const auto& b : blocks) {
    Element block;
    block.kind = ElementKind::Toy;
    block.name = b.block;
    block.texture = b.texture;
    block.x = b.x;
    block.y = 190;
    block.width = 100;
    block.length = 80;
    block.height = 5;
    block.colour = 0x00FFFFFF;
    added.push_back(block);
    added.push_back(Light(b.light, b.x, 250, 0x00FFFFFF, 0x00404040, true));
  }
  std::vector<Element>& list = *spec->elements;
  const auto at = std::find_if(list.begin(), list.end(), [](const Element& e) { return e.kind == ElementKind::DispDMD; });
  list.insert(at, added.begin(), added.end());
}

std::vector<Element> MoreDemoElements() {
  std::vector<Element> out;
  Element surface;
  surface.kind = ElementKind::Surface;
  surface.name = "Ledge";
  surface.x = 40;
  surface.y = 420;
  surface.x2 = 110;
  surface.y2 = 520;
  surface.z = 0;
  surface.height = 30;
  surface.colour = 0x00C08040;
  out.push_back(surface);

  Element flasher;
  flasher.kind = ElementKind::Flasher;
  flasher.name = "Flasher1";
  flasher.x = 470;
  flasher.y = 500;
  flasher.z = 30;
  flasher.width = 16;
  flasher.colour = 0x000060FF;
  flasher.colour_off = 0x00002040;
  flasher.flags = hostformat::kLit;
  out.push_back(flasher);

  Element insert;
  insert.kind = ElementKind::Insert;
  insert.name = "Insert1";
  insert.x = 265;
  insert.y = 880;
  insert.width = 18;
  insert.colour = 0x0000FFFF;
  insert.colour_off = 0x00003030;
  insert.flags = hostformat::kLit;
  out.push_back(insert);

  Element arrow;
  arrow.kind = ElementKind::ShapeableLight;
  arrow.name = "ArrowLight";
  arrow.x = 200;
  arrow.y = 340;
  arrow.x2 = 330;
  arrow.y2 = 380;
  arrow.colour = 0x0000FF40;
  arrow.colour_off = 0x00003010;
  arrow.flags = hostformat::kLit;
  out.push_back(arrow);

  Element picture;
  picture.kind = ElementKind::ImageLight;
  picture.name = "CheckerLight";
  picture.texture = "Checker";
  picture.x = 265;
  picture.y = 560;
  picture.width = 60;
  picture.length = 60;
  picture.colour = 0x00FFFFFF;
  picture.flags = hostformat::kLit;
  out.push_back(picture);

  // On the screen: a picture card, score digits and credit reels.
  Element card;
  card.kind = ElementKind::Overlay;
  card.name = "ScoreCard";
  card.texture = "MarqueeBase";  // the animated marquee's place (DemoTable's script)
  card.x = 16;
  card.y = 16;
  card.width = 120;
  card.height = 60;
  card.colour = 0x00FFFFFF;
  out.push_back(card);

  Element digits;
  digits.kind = ElementKind::HudSeg;
  digits.name = "ScoreDigits";
  digits.x = 160;
  digits.y = 16;
  digits.width = 240;
  digits.height = 60;
  digits.length = 6;
  digits.colour = 0x000000FF;
  digits.colour_off = 0x00100808;
  out.push_back(digits);

  Element reels;
  reels.kind = ElementKind::HudReel;
  reels.name = "CreditReels";
  reels.x = 420;
  reels.y = 16;
  reels.width = 120;
  reels.height = 60;
  reels.length = 3;
  reels.colour = 0x00E0E0E0;
  reels.colour_off = 0x00202060;
  out.push_back(reels);

  // Beside the dot-matrix display, standing beyond the far end.
  Element seg;
  seg.kind = ElementKind::DispSeg;
  seg.name = "BackboxDigits";
  seg.x = 120;
  seg.y = -40;
  seg.z = 180;
  seg.width = 200;
  seg.height = 50;
  seg.length = 5;
  seg.colour = 0x0000FF00;
  seg.colour_off = 0x00081008;
  out.push_back(seg);

  Element drum;
  drum.kind = ElementKind::DispReel;
  drum.name = "BackboxReels";
  drum.x = 410;
  drum.y = -40;
  drum.z = 180;
  drum.width = 200;
  drum.height = 50;
  drum.length = 4;
  drum.colour = 0x00F0F0F0;
  drum.colour_off = 0x00401010;
  out.push_back(drum);
  return out;
}

namespace {

// A growable file in memory for the zip writer.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  uint64_t pos = 0;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int) { return opaque; }
uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<MemoryFile*>(stream);
  if (f->pos >= f->bytes.size()) return 0;
  const uint64_t n = std::min<uint64_t>(size, f->bytes.size() - f->pos);
  std::memcpy(buf, f->bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<uLong>(n);
}
uLong ZCALLBACK MemWrite(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* f = static_cast<MemoryFile*>(stream);
  if (f->pos + size > f->bytes.size()) f->bytes.resize(f->pos + size);
  std::memcpy(f->bytes.data() + f->pos, buf, size);
  f->pos += size;
  return size;
}
ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->pos; }
long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<MemoryFile*>(stream);
  const uint64_t from = origin == ZLIB_FILEFUNC_SEEK_CUR ? f->pos
                        : origin == ZLIB_FILEFUNC_SEEK_END ? f->bytes.size() : 0;
  f->pos = from + offset;
  return 0;
}
int ZCALLBACK MemClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

}  // namespace

bool BuildPack(const std::vector<PackMember>& members, std::vector<uint8_t>* out, std::string* error) {
  MemoryFile file;
  zlib_filefunc64_def io{};
  io.zopen64_file = MemOpen;
  io.zread_file = MemRead;
  io.zwrite_file = MemWrite;
  io.ztell64_file = MemTell;
  io.zseek64_file = MemSeek;
  io.zclose_file = MemClose;
  io.zerror_file = MemError;
  io.opaque = &file;
  zipFile zip = zipOpen2_64("pack", APPEND_STATUS_CREATE, nullptr, &io);
  if (!zip) return Fail(error, "zip writer failed to start");
  for (const auto& m : members) {
    zip_fileinfo info{};
    const int method = m.deflate ? Z_DEFLATED : 0;
    if (zipOpenNewFileInZip(zip, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                            Z_DEFAULT_COMPRESSION) != ZIP_OK ||
        (!m.data.empty() && zipWriteInFileInZip(zip, m.data.data(), static_cast<unsigned>(m.data.size())) != ZIP_OK) ||
        zipCloseFileInZip(zip) != ZIP_OK) {
      zipClose(zip, nullptr);
      return Fail(error, "zip writer failed on member \"" + m.name + "\"");
    }
  }
  if (zipClose(zip, nullptr) != ZIP_OK) return Fail(error, "zip writer failed to finish");
  *out = std::move(file.bytes);
  return true;
}

bool WritePack(const std::string& path, const std::vector<PackMember>& members, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!BuildPack(members, &bytes, error)) return false;
  return WriteFileWhole(path, bytes, error);
}

std::string XmlCommentLines(const std::string& xml) {
  std::string out;
  std::size_t pos = 0;
  while (pos < xml.size()) {
    std::size_t end = xml.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = xml.size();
    out += "'" + xml.substr(pos, end - pos) + "\r\n";
    pos = end;
    if (pos < xml.size() && xml[pos] == '\r') ++pos;
    if (pos < xml.size() && xml[pos] == '\n') ++pos;
  }
  return out;
}

}  // namespace tablebuilder
