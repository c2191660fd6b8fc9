// The shadow maps' files: the cache archive (one grey PNG per light and the
// light set's script text), the table export (a 1 x 1 TGA in front of that
// archive) and one light's map as a transparent TGA.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Assimp {
class IOSystem;
}

namespace shadows {

// Run-length TGA of RGBA pixels (rows top first), stored bottom-up as BGRA.
// The bytes replace `out`'s content.
bool WriteTgaRle(const uint8_t* rgba, int height, std::vector<uint8_t>& out, int width);
// The 23 bytes in front of an exported archive: one opaque magenta pixel.
std::vector<uint8_t> TgaZipPrefix();
constexpr std::size_t kTgaZipPrefixSize = 23;

// A light name made fit for a file or member name: letters, digits, blank,
// '_' and '-' kept, every other character '_'; "light" when nothing is left.
std::string SafeFileName(const std::string& name);
// The member names of the lights' PNGs, in light order: the safe name with
// ".png", and "~2", "~3"... before it where an earlier light took the name.
std::vector<std::string> LightMemberNames(const std::vector<std::string>& lightNames);

// The line a stored light set may differ by and still match.
inline const char* const kIgnoredCacheLine = "   xJIX.RemoveFlippersFromShadowmaps = TRUE\n";
// Whether a stored light-set text still describes the current one.
bool CacheTextMatches(const std::string& stored, const std::string& current);

// Table images: a name ending in "-shadows" (any case) of more than 40
// bytes, and data with the archive right after the prefix.
bool IsShadowImageName(const std::string& name, std::size_t size);
bool LooksLikeShadowImage(const uint8_t* data, std::size_t size);

// Grey PNG of a map layer (rows flipped on the way), and back: false unless
// the PNG is exactly width x height.
bool EncodeGreyPng(const uint8_t* layer, int width, int height, std::vector<uint8_t>& png);
bool DecodeGreyPng(const uint8_t* png, std::size_t size, int width, int height, uint8_t* layer);

// The lights' maps from a cache archive (or an exported image's archive):
// `layers` gets members.size() maps of width x height, in member order.
// False, with `layers` empty, when the stored text ("shadowmaps.txt") does
// not match `currentText` or a member is missing, unreadable or of another
// size. The archive stays open (the caller owns it).
bool ReadCacheArchive(Assimp::IOSystem* zip, const std::string& currentText, const std::vector<std::string>& members,
                      int width, int height, std::vector<uint8_t>& layers);

}  // namespace shadows
