// JIX's software copy of the host's fixed-function GL state: the modelview
// stacks (the full one with the camera, and the model one above the camera
// levels), material, normal, colour, clip plane 0 and the capability, texture,
// blend and stencil fields the interceptions record. While the new renderer
// draws, material, normal and colour are only recorded here with dirty bits and
// sent by Flush just before something is drawn.
// There is one record, touched only on the host's drawing thread.
#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <vector>

namespace GlStateCache {

// r := a x b, column-major (b applied first to a vertex); r may be a or b.
void Multiply(const float* a, const float* b, float* r);

constexpr int kUnits = 8;

// Dirty bits.
enum : uint64_t {
  kFrontAmbient = 0x001,
  kFrontDiffuse = 0x002,
  kFrontSpecular = 0x004,
  kFrontEmission = 0x008,
  kFrontShininess = 0x010,
  kBackAmbient = 0x020,
  kBackDiffuse = 0x040,
  kBackSpecular = 0x080,
  kBackEmission = 0x100,
  kBackShininess = 0x200,
  kNormal = 0x400,
  kColour = 0x800,
};

struct Material {
  float ambient[4];
  float diffuse[4];
  float specular[4];
  float emission[4];
  float shininess;
};

struct Record {
  GLenum matrixMode;
  float normal[3];
  GLenum activeTexture;
  bool texGenS[kUnits];
  bool reflectionMap[kUnits];
  int32_t texEnvNotAdd[kUnits];
  bool texEnvReplace[kUnits];  // GL_REPLACE: the texel alone, the lit colour ignored
  bool texture2D[kUnits];
  uint32_t boundTexture[kUnits];
  uint32_t hostProgram;
  bool lighting;
  bool light[8];
  bool clipPlane0;
  bool blend;
  bool stencilTest;
  bool cullFace;
  bool alphaTest;
  bool depthTest;
  bool insideBegin;
  GLenum alphaFunc;
  float alphaRef;
  GLenum stencilFunc;
  int32_t stencilRef;
  uint32_t stencilMask;
  GLenum stencilOp[3];
  uint32_t colorMask;  // red 8, green 4, blue 2, alpha 1
  float clipPlane[4];
  GLenum blendFunc[2];
  Material frontMaterial;
  Material backMaterial;
  uint64_t dirty;
  float color[4];
};

// The one record.
extern Record State;

// Back to the values at library load: stacks of capacity 8 at depth 0 with
// identity tops, colour mask 15, texture environment "not add" on units 0-2,
// every flag false and every dirty bit set.
void InitAtLoad();

// ---- matrix stacks (modelview only) ----
void PushMatrix();
// Closes a display list: the list's accumulated transform is carried into the
// level below. At depth 0 the top is multiplied by itself.
void PopMatrix();
// Only lowers the depth (never below 0); the host's glPopMatrix.
void LowerDepth();
void LoadMatrix(const float m[16]);
void LoadIdentity();
void MultMatrix(const float m[16]);
void Translate(float x, float y, float z);
void Scale(float x, float y, float z);
void Rotate(float angle, float x, float y, float z);
void ResetStacks();
bool InModelview();

int Depth();
int Capacity();
// The model transform of the object being drawn (identity at the camera levels).
const float* ModelTop();
const float* FullTop();
// Raw stack entries, for inspection; null outside 0..Depth().
const float* FullAt(int level);
const float* ModelAt(int level);

// ---- material, colour, normal ----
void SetMaterial(GLenum face, GLenum pname, const float* params);
void SetShininess(GLenum face, float value);  // glMaterialf(face, GL_SHININESS, v)
void SetColor(const float rgba[4]);
// True when the normal changed (and bit 0x400 was raised).
bool SetNormal(float x, float y, float z);

// ---- clip plane ----
// What the plane computation needs besides the equation.
struct ClipContext {
  bool arcade = false;          // host arcade mode or Force Arcade Mode
  double head[3] = {0, 0, 0};   // player position (table units)
  double pose[6] = {0, 0, 0, 1, 1, 1};  // table pose: translation, scale
  double h = 0;                 // (HeightA + HeightB) / 2
};
void SetClipPlane(GLenum plane, const double equation[4], const ClipContext& context);

// ---- capabilities and the small fields ----
// glEnable/glDisable: records the capability; true when it is one recorded.
bool SetCapability(GLenum cap, bool on);
void SetActiveTexture(GLenum unit);
void SetBoundTexture(GLenum target, uint32_t texture);
void SetTexGenMode(GLenum coord, GLenum pname, float param);
void SetTexEnvMode(GLenum target, GLenum pname, GLint param);
void SetColorMask(bool r, bool g, bool b, bool a);

// ---- flush ----
// The entry points Flush sends through (the saved entry points of the
// interceptions, so nothing is recorded twice).
struct FlushEntries {
  void(APIENTRY* Materialfv)(GLenum, GLenum, const GLfloat*) = glMaterialfv;
  void(APIENTRY* Materialf)(GLenum, GLenum, GLfloat) = glMaterialf;
  void(APIENTRY* Normal3f)(GLfloat, GLfloat, GLfloat) = glNormal3f;
  void(APIENTRY* Color4fv)(const GLfloat*) = glColor4fv;
};
// Sends every dirty value in order (front ambient, diffuse, specular,
// emission, shininess, the same for the back, normal, colour) and clears the
// bits. Returns the number of calls made.
int FlushTo(const FlushEntries& out);
// The interceptions' Flush: sends only while the renderer defers (render code).
void Flush();

}  // namespace GlStateCache
