/*
 * Turns the plugin's current settings into VBScript text that a table author can paste into a
 * table script. Small builders each return one block, or an empty string when there is nothing to
 * write, and BuildInitScript joins them around the JIX_Init sub. BuildExtendedInitScript wraps
 * that result in banners, comment lines and pre-hit stubs, and the two Copy functions place either
 * form on the clipboard with an on-screen message. The texture functions at the end are separate:
 * they write the statements for one texture from its material.
 */
#include "script/objects/script_export.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/debug_log.h"  // FormatFixed
#include "elements/host_object_registry.h"
#include "hud/messages.h"
#include "physics/flipper_ext.h"
#include "physics/physics_settings.h"
#include "render/shadows/shadow_script.h"
#include "render/router/texture_material.h"
#include "script/objects/flipper_ext_object.h"
#include "script/objects/lights_script.h"
#include "script/objects/magnetic_field_script.h"
#include "script/objects/mini_playfield_script.h"
#include "script/objects/script_text.h"
#include "tracking/camera_sequences.h"

namespace script {

namespace {

// An empty body drops the header too, so callers can append the result without testing it.
std::string Section(const char* header, const std::string& body) {
  return body.empty() ? std::string() : header + body + "\n";
}

std::string FF(int width, double value, int precision) { return FormatFixed(width, value, precision); }

// Host item types of the display extensions.
constexpr int kDispDmdType = 40, kHudDmdType = 39;

std::string DefinedLine(const char* header, int hostType) {
  std::string names;
  ListExtItemNames(names, hostType);
  return names.empty() ? std::string() : header + CommentSafe(names) + "\n";
}

std::string Bar() { return "' " + std::string(101, '#') + "\n"; }
// The hash counts are chosen per caption so that a banner is as wide as Bar(): 38 + 19 characters
// of text + 44 gives 101, and so does 33 + 27 + 41.
std::string Banner(int left, const char* words, int right) {
  return "' " + std::string(std::size_t(left), '#') + words + std::string(std::size_t(right), '#') + "\n";
}

// Older messages are cleared before the new one is pushed; in the reverse order the confirmation
// would be cleared as well.
void ToClipboard(const std::string& text, const char* message) {
  hud::CopyTextToClipboard(text.c_str());
  hud::ClearMessages();
  hud::PushMessage(540, 300, 3.0f, true, 3000, message);
}

}  // namespace

std::string MiniPlayfieldsSection() {
  return Section("'------------- Set Mini-playfields -----------\n", CopyMiniPlayfieldScript());
}

std::string MagneticFieldsSection() {
  return Section("'------------- Set Magnetic fields -----------\n", BuildMagneticFieldsScript());
}

std::string ShadowMapsSection() {
  return Section("'------------- Set Shadow Maps -----------\n", BuildShadowMapScript());
}

std::string CameraSequencesSection() {
  std::string body = camseq::ExportDesktopSequences();
  // The separator is added only after desktop output, so a cabinet-only export does not begin with
  // a blank line.
  if (!body.empty()) body += "\n";
  body += camseq::ExportCabinetSequences();
  return Section("'------------- Set Camera Seq -----------\n", body);
}

// Works in two passes: the first asks for the settings of each recognised flipper, the second
// lists the extensions and writes only the values that differ. With nothing changed, the body
// stays empty and no header is written.
std::string FlippersSection() {
  if (flipperJoints.empty()) return {};
  // Every recognised flipper gets its extension, so the section covers them all.
  const std::size_t joints = std::min<std::size_t>(flipperJoints.size(), kFlipperNameCount);
  for (std::size_t i = 0; i < joints; ++i) {
    const char* name = flipperNames[i];
    // A joint without a recognised name has a null entry here and must be skipped before the
    // string is built.
    if (!name) continue;
    const std::string narrow = name;
    // Widens byte by byte, which is correct only for plain ASCII names.
    const std::wstring wide(narrow.begin(), narrow.end());
    FlipperSettings scratch;
    GetFlipperExtSettings(scratch, wide.c_str());
  }
  // Must come after the loop above, so that extensions obtained there are in the list.
  const std::vector<std::wstring> names = ListFlipperExts();
  if (names.empty()) return {};

  std::vector<std::string> vars;
  std::size_t column = 1;
  for (const std::wstring& n : names) {
    vars.push_back(NarrowName(n) + "Ext");
    column = std::max(column, vars.back().size());
  }
  // One more than the longest name, so each pad has at least one space and the subtraction below
  // cannot wrap. With LeftFlipperExt (14) and RightFlipperExt (15) the column is 16, giving pads
  // of 2 and 1.
  ++column;

  std::string body;
  for (std::size_t i = 0; i < names.size(); ++i) {
    FlipperSettings s;
    GetFlipperExtSettings(s, names[i].c_str());
    const std::string& v = vars[i];
    const std::string pad(column - v.size(), ' ');
    // A name the script could not hold as an item is written as a comment:
    // whatever it contains stays inert text.
    const bool usable = IsIdentifier(v);
    // Both leads are three characters wide, so commented lines keep the same indent as live ones.
    const std::string lead = usable ? "   " : "'  ";
    const std::string shown = usable ? v : CommentSafe(v);
    if (s.massChanged) body += lead + shown + ".Mass  " + pad + "= " + FF(10, s.mass, 2) + "\n";
    if (s.omegaChanged) body += lead + shown + ".Omega " + pad + "= " + FF(10, s.omega, 2) + "\n";
    // Compared with the value loaded for the table rather than a fixed default, so an untouched
    // flipper writes no line.
    if (s.releaseOmega != LivePhysics.loadedFlipperReleaseOmega)
      body += lead + shown + ".ReleaseOmega " + pad + "= " + FF(10, s.releaseOmega, 2) + "\n";
    // The four material values are arguments of one call, so a difference in one of them writes
    // them all.
    if (s.materialDiffers)
      body += lead + shown + ".SetMaterial " + pad + FF(10, s.elasticCoef, 3) + ", " + FF(10, s.softnessCoef, 3) +
              ", " + FF(10, s.staticFriction, 5) + ", " + FF(10, s.kineticFriction, 5) + "\n";
  }
  return body.empty() ? std::string() : "'------------- Set Flippers -----------\n" + body;
}

std::string DefinedFlippersLine() {
  const std::vector<std::wstring> names = ListFlipperExts();
  if (names.empty()) return {};
  std::string out = "' --- Defined Flippers: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += CommentSafe(NarrowName(names[i])) + "Ext";
  }
  return out + "\n";
}

// The per-flipper subs are written fully commented out, as templates; only the shared
// OnPreHitFlipperExt is live code. Names therefore appear only inside comments, where CommentSafe
// is enough and no identifier check is needed.
std::string PreHitSubs() {
  const std::vector<std::wstring> names = ListFlipperExts();
  if (names.empty()) return {};
  std::string out;
  for (const std::wstring& wide : names) {
    const std::string n = CommentSafe(NarrowName(wide));
    out += "\n'Sub " + n + "_prehit()\n";
    out += "' Custom pre-hit subroutine for " + n + "\n";
    out += "'End Sub\n";
  }
  out += "\nSub OnPreHitFlipperExt(FlipperExt)\n";
  out += "' Pre-hit subroutine for flipper\n";
  out += "End Sub\n";
  return out;
}

std::string DefinedDispDMDsLine() { return DefinedLine("' --- Defined DispDMDs: ", kDispDmdType); }
std::string DefinedHudDMDsLine() { return DefinedLine("' --- Defined HudDMDs: ", kHudDmdType); }

// Mini-playfields, magnetic fields and lights go before the sub, while shadow maps, camera
// sequences and flippers become its body. The sub is written even when all of those are empty.
std::string BuildInitScript() {
  std::string head = MiniPlayfieldsSection();
  if (!head.empty()) head += "\n";
  head += MagneticFieldsSection();
  if (!head.empty()) head += "\n";
  head += BuildLightsScript();
  std::string out = head + "\n";
  out += "Sub JIX_Init()\n";
  out += ShadowMapsSection();
  out += CameraSequencesSection();
  out += FlippersSection();
  // Written as a comment, so the call does nothing until the table author removes the quote.
  out += "'   SetLightsParamsInJIX()\n";
  out += "End Sub\n";
  return out;
}

std::string BuildExtendedInitScript() {
  const bool flippers = !flipperJoints.empty();
  std::string out = Bar();
  // "Initalization" is the banner's own spelling; table scripts search for it.
  out += Banner(38, " JIX Initalization ", 44);
  out += Bar();
  out += PhysicsXmlAsComment();
  // A live statement outside any sub, unlike the comment lines around it.
  out += "\nxJIX.CreateAllExt()\n";
  if (flippers) out += DefinedFlippersLine();
  out += DefinedDispDMDsLine();
  out += DefinedHudDMDsLine();
  out += "\n";
  out += BuildInitScript();
  if (flippers) out += PreHitSubs();
  out += "\n" + Bar();
  out += Banner(33, " End of JIX Initialization ", 41);
  out += Bar();
  return out;
}

void CopyInitScript() { ToClipboard(BuildInitScript(), "#c0f0#CLIPBOARD: JIX_Init.#m0#"); }

void CopyExtendedInitScript() {
  ToClipboard(BuildExtendedInitScript(), "#c0f0#CLIPBOARD: EXTENDED JIX_Init.#m0#");
}

// ---- texture materials -----------------------------------------------------

std::string TextureNameOf(int texture) {
  // Index 0 means no texture, so a material whose map index is 0 gets an empty name and its map
  // lines are left out.
  if (texture <= 0 || std::size_t(texture) >= RE::TextureNameList.size()) return {};
  return RE::TextureNameList[std::size_t(texture)];
}

// Keeps ASCII letters and digits, turns a hyphen into an underscore and drops everything else,
// including existing underscores: "wall-01 a.png" becomes "wall_01apng".
std::string ScriptIdentifier(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += char(c);
    else if (c == '-') out += '_';
  }
  return out;
}

std::string BuildTextureScript(int index, const RE::TextureMaterial& m) {
  if (index < 0 || std::size_t(index) >= RE::TextureNameList.size()) return {};
  const std::string name = TextureNameOf(index);
  const std::string nm = TextureNameOf(m.normalMap);
  const std::string sm = TextureNameOf(m.specularMap);
  // The prefix makes the variable start with a letter even if the texture name starts with a
  // digit: "01-wall" gives "tex01_wall".
  const std::string v = "tex" + ScriptIdentifier(name);
  // Names go in as string literals that cannot be broken out of.
  std::string t = "Dim " + v + "\n";
  t += "Set " + v + " = xJIX.GetTexture(" + StringLiteral(name) + ")\n";
  // Scale and bias matter only with a normal map, so they are skipped without one, whatever their
  // values.
  if (!nm.empty()) {
    t += v + ".normalMap = " + StringLiteral(nm) + "\n";
    if (m.normalMapScale > 0) t += v + ".normalMapScale = " + FF(6, m.normalMapScale, 3) + "\n";
    if (m.heightMap_bias > 0) t += v + ".heightMap_bias = " + FF(6, m.heightMap_bias, 3) + "\n";
    if (m.heightMap_scale > 0) t += v + ".heightMap_scale = " + FF(6, m.heightMap_scale, 3) + "\n";
  }
  if (!sm.empty()) t += v + ".specularMap = " + StringLiteral(sm) + "\n";
  if (m.shininess > 0) t += v + ".shininess = " + FF(6, m.shininess, 2) + "\n";
  if (m.specularLevel != 1.0) t += v + ".specularLevel = " + FF(6, m.specularLevel, 2) + "\n";
  if (m.specularBalance > 0) t += v + ".specularBalance = " + FF(6, m.specularBalance, 3) + "\n";
  // One channel away from 1.0 writes all three. Channels are scaled by 255 for the script, so 0.5
  // is written as 127.5.
  if (m.specularColorRed != 1.0 || m.specularColorGreen != 1.0 || m.specularColorBlue != 1.0)
    t += v + ".SetSpecularColor " + FF(6, m.specularColorRed * 255, 1) + ", " + FF(6, m.specularColorGreen * 255, 1) +
         ", " + FF(6, m.specularColorBlue * 255, 1) + "\n";
  if (m.useColor)
    t += v + ".SetColor " + FF(6, double(m.color[0]) * 255, 1) + ", " + FF(6, double(m.color[1]) * 255, 1) + ", " +
         FF(6, double(m.color[2]) * 255, 1) + "\n";
  if (m.latlong != 0) t += v + ".latlong = TRUE\n";
  if (m.latlongRotation != 0) t += v + ".latlongRotation = " + FF(6, m.latlongRotation, 3) + "\n";
  if (m.colorScale != 1.0f) t += v + ".brightness = " + FF(6, m.colorScale, 3) + "\n";
  t += "' ---------------------------------------------- End " + v + "\n";
  return t;
}

std::string BuildTextureScript(int index) {
  if (index < 0 || std::size_t(index) >= RE::TextureNameList.size()) return {};
  const RE::TextureMaterial fresh;
  // The material list can be shorter than the name list; a texture beyond its end is written from
  // a default material. That default is a local declared before the pointer, so it outlives the
  // call below.
  const RE::TextureMaterial* m =
      std::size_t(index) < RE::TextureMaterials.size() ? &RE::TextureMaterials[std::size_t(index)] : &fresh;
  return BuildTextureScript(index, *m);
}

}  // namespace script
