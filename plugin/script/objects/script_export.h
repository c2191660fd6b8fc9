// The table set-up as table-script text: the live lights, magnetic fields,
// shadow maps, camera sequences, flipper tweaks and texture materials written
// as xJIX calls that, pasted into a table script, set the same values again.
// Copied to the clipboard by the Ctrl+C chord and the menus' title rows.
#pragma once
#include <string>

namespace RE {
struct TextureMaterial;
}

namespace script {

// Each section is empty when it has nothing to set; otherwise its header
// comment, its lines and a blank line.
std::string MiniPlayfieldsSection();
std::string MagneticFieldsSection();
std::string ShadowMapsSection();
std::string CameraSequencesSection();
// Makes a flipper extension for every recognised flipper that has none, then
// writes the tweaks of each that differ from the physics defaults.
std::string FlippersSection();
std::string DefinedFlippersLine();
std::string PreHitSubs();
std::string DefinedDispDMDsLine();
std::string DefinedHudDMDsLine();

// The lights Sub, the Dim/Set blocks and "Sub JIX_Init()".
std::string BuildInitScript();
// The same framed by the physics document as a comment, the extension items
// and pre-hit Sub stubs.
std::string BuildExtendedInitScript();
// Clipboard and an on-screen confirmation.
void CopyInitScript();
void CopyExtendedInitScript();

// The host's name of a GL texture; empty for 0 or an unknown one.
std::string TextureNameOf(int texture);
// Letters and digits of `text`, '-' as '_'; everything else dropped.
std::string ScriptIdentifier(const std::string& text);
// The lines that fetch texture `index` and set its material; empty for an
// index outside the texture names.
std::string BuildTextureScript(int index, const RE::TextureMaterial& material);
// The same with the texture's live material.
std::string BuildTextureScript(int index);

}  // namespace script
