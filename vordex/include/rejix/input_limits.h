// Bounds on what the rendering library reads from outside (archives, model
// packages, pictures, model files, shader text): every size and count such
// input declares is checked against these before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "packing/input_limits.h"

namespace ReJIX::Tools {

// ---- archives

// A read archive is held in memory whole: this bounds what one open takes.
inline constexpr std::size_t kMaxArchiveBytes = std::size_t(1) << 30;
// One member unpacked: our writer builds a member whole in memory.
inline constexpr std::size_t kMaxMemberBytes = std::size_t(512) << 20;
// Members indexed at open: the whole directory is indexed before any read.
inline constexpr std::size_t kMaxMembers = 65536;
// A member name: read into a fixed buffer when the directory is indexed.
inline constexpr std::size_t kMaxMemberNameLength = 1024;
// Bytes per minizip call, and what a deflated stream can hold: the policy
// JIX's table reader shares (packing/input_limits.h).
using packing::DeflateCanHold;
using packing::kZipChunkBytes;

// ---- pictures

// A side in pixels: the most GL drivers commonly take for one texture.
inline constexpr int kMaxImageSide = 16384;
// Decoded pixels of one picture (also a JPEG decoder's working memory).
inline constexpr std::size_t kMaxImageBytes = std::size_t(256) << 20;
// One ancillary PNG chunk (profiles, compressed text) as libpng unpacks it:
// libpng would otherwise allocate whatever a chunk declares.
inline constexpr std::size_t kMaxPngChunkBytes = std::size_t(8) << 20;

// ---- model files and packages

// A PLY header read before Assimp sees the file (it reads on for ever after
// a malformed one).
inline constexpr std::size_t kMaxPlyHeaderBytes = std::size_t(1) << 20;
// Levels of nesting in a model file (elements, braces, arrays, records):
// Assimp's readers recurse once a level, on the stack of the import's thread.
inline constexpr uint64_t kMaxModelNesting = 1000;
// That thread's stack: far more than the deepest reader takes for
// kMaxModelNesting levels (under 1.5 KB a level); only what is used is
// touched.
inline constexpr std::size_t kImportStackBytes = std::size_t(64) << 20;
// A name in a package (model, node, mesh, material, texture source).
inline constexpr uint32_t kMaxPackageString = 4096;
// Bones of one model: a vertex names its bones by a byte.
inline constexpr uint32_t kMaxBones = 256;
// Nodes of one model's tree, and channels of one animation.
inline constexpr uint32_t kMaxNodes = 65536;
// Frames of one animation, and keys of one channel.
inline constexpr uint32_t kMaxFrames = 1u << 20;
// Vertices of one model read from a model file: what a vertex block member
// of kMaxMemberBytes holds with room for the indices.
inline constexpr uint32_t kMaxModelVertices = 1u << 23;
// Models, meshes of a model, materials, and images of a package's table.
inline constexpr uint32_t kMaxPackageModels = 65536;
inline constexpr uint32_t kMaxModelMeshes = 65536;
inline constexpr uint32_t kMaxPackageMaterials = 65536;
inline constexpr uint32_t kMaxPackageImages = 65536;
// Vertex blocks of a package, and animations of one model.
inline constexpr uint32_t kMaxPackageBlocks = 4096;
inline constexpr uint32_t kMaxModelAnimations = 4096;
// What the library holds from its packages together (vertex blocks and
// images): a table's packages share it, so many packages cannot each take
// a member's worth. A member that would take the whole past it is refused
// before it is unpacked.
inline constexpr uint64_t kMaxPackagesBytes = uint64_t(1) << 30;
// How far ahead of its parse a package member is unpacked: a member whose
// contents end early is refused after this much at most, not after its
// declared size.
inline constexpr std::size_t kMemberReadAheadBytes = std::size_t(1) << 20;

// ---- shaders

// One stage's text with its includes expanded.
inline constexpr std::size_t kMaxShaderStageText = std::size_t(1) << 20;
// Includes nested in one another: a cycle of includes would never end.
inline constexpr int kMaxShaderIncludeDepth = 8;

}  // namespace ReJIX::Tools
