// GLSL programs built from a module's resources, and the uniform blocks they
// share.
//
// Resources (type "GLSL", in the module given to Tools::SetModuleWithResources):
//   - a group manifest named by the group ("JIX", "DOTA2"): one program a line,
//       program NAME vs=RESOURCE fs=RESOURCE [defines=A,B] [samplers=S0,S1,..]
//     '#' starts a comment. Samplers are given texture units 0, 1, ... in order.
//   - the stage texts named in the manifests. A text may say `#include NAME`
//     (another "GLSL" resource) on a line of its own; the library puts the
//     version line, the defines and the declarations of the blocks below in
//     front of every stage.
//
// Blocks (std140; binding point = the block's kind):
//   0 "Common": mat4 V, VP; vec4 qevToneMap, qevToneMap2, qevPP, ambientLight;
//      int NumGlobalLights; LIGHT[8] {vec4 Col, PosAtt};
//      MATERIAL[256] {mat4 M; vec4 Kd, Ks, Ke, Spe, Rim, Extra}
//      (Extra.x: first bone of the instance in the bone block; Extra.y: bit i
//      set when texture slot i holds a texture, so empty slots read neutral).
//   1 "BonesBlock": mat4 Bones[512].
// Members are found by their GLSL names: "V", "LIGHT[3].Col",
// "MATERIAL[17].Kd", "Bones[5]" ("Bones" alone is element 0).
//
// Vertex attributes of every program: 0 position vec3, 1 normal vec3,
// 2 tangent vec4, 3 uv vec2, 4 bone indices uvec4 (integer), 5 bone weights
// vec4. Instance i of a draw reads slot SlotBase + gl_InstanceID of MATERIAL,
// where SlotBase is the program's int uniform (SetSlotBase).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rejix/api.h"

namespace ReJIX {
namespace RE {

class VORDEX_API ShaderManager {
 public:
  static constexpr int kMaterialSlots = 256;
  static constexpr int kLights = 8;
  static constexpr int kBonesPerBlock = 512;
  static constexpr unsigned kCommonBinding = 0;
  static constexpr unsigned kBonesBinding = 1;

  // A uniform block: CPU memory that callers write (by member name or by
  // address), uploaded to its own GL buffer by Update.
  class uniformBufferObject {
   public:
    enum Kind { kCommon = 0, kBones = 1 };

    // A new block of this block's kind; returns its index (GetUBO_Bones(i)
    // for bone blocks). -1 for the common block, which is unique.
    virtual int Create();
    // Uploads the whole block and binds it to its binding point.
    virtual void Update();
    // Binds the last upload again: bytes offset..offset+size (size 0: the
    // whole block; offset must keep the GL buffer-offset alignment).
    virtual void Bind(unsigned offset, unsigned size);
    virtual ~uniformBufferObject();

    // Copies size bytes into the member (never past its end; the rest of a
    // longer member is left). False for an unknown name.
    bool SetUniform(const char* name, const void* data, size_t size);
    template <typename T>
    bool SetUniform(const char* name, const T& value) {
      return SetUniform(name, &value, sizeof(T));
    }
    // Address of the member inside the block's memory, writable until the
    // library is released; null for an unknown name.
    void* GetUniformMemoryAdress(const char* name);
    // Byte offset of the member, -1 for an unknown name.
    int GetUniformOffset(const char* name) const;

    uint8_t* GetMemory() { return memory_.data(); }
    size_t GetSize() const { return memory_.size(); }
    Kind GetKind() const { return kind_; }
    unsigned GetBindingPoint() const { return static_cast<unsigned>(kind_); }
    int GetIndex() const { return index_; }
    unsigned GetBufferName() const { return buffer_; }
    // Uploads so far (for statistics).
    int GetUploadCount() const { return uploads_; }

    // Frees the GL buffer; the next Update makes a new one.
    void ReleaseGL();

   private:
    friend class ShaderManager;
    friend struct UboAccess;
    uniformBufferObject(Kind kind, int index);
    Kind kind_;
    int index_;
    std::vector<uint8_t> memory_;
    unsigned buffer_ = 0;
    int uploads_ = 0;
  };

  // Builds every program of the group's manifest that is not already there.
  // Returns the number built; -1 when the manifest is missing. A program
  // that fails to compile or link is logged and left out.
  static int AddShadersFromResources(const char* group);
  // Builds one program from stage texts (used by the manifest loader and by
  // tools); returns its index or -1. An existing program of that name is
  // replaced.
  static int AddProgram(const char* name, const char* vertexText, const char* fragmentText,
                        const std::vector<std::string>& defines,
                        const std::vector<std::string>& samplers);

  // Index of the program, -1 when absent.
  static int FindProgram(const char* name);
  // Name of program i, null past the last (and for a negative i).
  static const char* FindProgramName(int i);
  static int GetNumPrograms();
  // GL program name of program i, 0 when there is none.
  static unsigned GetProgramId(int i);
  // Sampler names of program i in texture-unit order.
  static const std::vector<std::string>& GetProgramSamplers(int i);
  // Makes program i current (nothing when it already is); false when there
  // is no such program.
  static bool UseProgram(int i);
  // Sets the current program's "SlotBase" (skipped when unchanged).
  static void SetSlotBase(int slot);
  // The program made current last by UseProgram, -1 after ForgetState.
  static int GetCurrentProgram();
  // Forgets what UseProgram and SetSlotBase remember (someone else used GL).
  static void ForgetState();
  // The log of the last failed compile or link ("" when none failed).
  static const char* GetLastError();

  static uniformBufferObject* GetUBO_Common();
  // Bone block i, null past the last. Block 0 always exists.
  static uniformBufferObject* GetUBO_Bones(int i);
  static int GetNumBoneBlocks();

  // Deletes every program, frees the blocks' GL buffers and drops the bone
  // blocks after block 0. Block memory stays where it is.
  static void ReleaseAll();
};

}  // namespace RE
}  // namespace ReJIX
