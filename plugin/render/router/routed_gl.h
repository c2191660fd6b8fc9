// State the GL interceptions keep beside the state cache, and the renderer
// operations the display-list router offers to the rest of JIX. Everything
// here runs on the host's drawing thread.
#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "core/physics_step_links.h"  // LogoFadeStart
#include "render/router/texture_material.h"

// Push minus pop count per matrix mode (modelview, projection, texture) in the
// current frame; the frame hub reports and resets them at the swap.
extern int MatrixStackErrors[3];

namespace RE {
// DEV switch: while on (it starts on), material, normal and colour calls are
// deferred to the shadow's Flush whenever the new renderer draws the frame.
extern int32_t CleanDraw;
// Whether the new renderer draws the current frame (decided at the swap).
extern bool DrawsThisFrame;
// The global new-renderer state taken at the last context creation.
extern int RendererModeAtReset;
// Set once the new renderer was created for this table.
extern bool RendererCreated;
// The renderer's own program or vertex array is bound (the renderer sets them).
extern bool RendererProgramInUse;
extern bool RendererVertexArrayBound;
// The last colour the host set, as the renderer reads it.
extern float LastHostColour[4];
// Where the host last placed what it draws next (its last glTranslatef, or
// the translation of its last glMultMatrixf): light lists are shared and told
// apart by it.
extern float LastHostTranslation[3];
// The DMD add colour host programs get while no DMD asked for its own
// (the script's default matrix base colour).
extern float DefaultDmdBaseColour[4];
// After the host binds a program: JIX's uniforms (host colour, DMD bulb
// scale, DMD add colour) uploaded into it; nothing for program 0.
void ApplyProgramUniforms();
// Forgets the uniform locations looked up in the host's programs.
void ForgetHostPrograms();
// Common factor between the last two glColor4f colours (reflection dimming).
extern float ColourRatio;
// The texture material of the texture bound on unit 0, when edited.
extern const TextureMaterial* CurrentTextureMaterial;

// Ball placement recogniser: -1 idle, 0 material, 1 colour, 2 pushed,
// 3 placed (the next list is a ball), 4 translated.
extern int DrawSequenceState;
// Flat-pass recogniser: 101..108, 108 while the flat pass is set up; -1 idle.
extern int OrthoSequenceState;
extern int PushesSinceLight;
extern float LastBallTranslation[3];
extern float LastObjectMatrix[16];

// Lists the router knows by what the host compiled them for.
extern std::vector<GLuint> CabPartLists;
extern int VisibleCabParts;          // bit i shows CabPartLists[i]; -1 all
extern int GameRoomLists[2];         // -1 until seen
extern bool GameRoomVisible;
extern int ModelSurfaceList;         // -1 when no surface is named
extern int TableModelList;
extern bool DrawCustomModelsLast;
extern int LastModelDrawFrame;
extern std::vector<GLuint> BallListIds;
extern GLuint SphericalBallLists[3];
extern std::vector<GLuint> TextureReplacementTable;
extern bool ReflectionPassOpen;      // glEnable(GL_CLIP_PLANE0) seen
extern bool ReflectionDrawn;
extern GLuint CurrentCompiledList;
extern GLuint LastNewList;

// Published once a frame for the statistics page: calls routed, calls with
// an invisible unit-0 texture, vertex-array changes, program changes.
extern double RouterFrameStats[4];
// Counted by the new renderer, published and reset with the stats.
extern int VertexArrayChanges;
extern int ProgramChanges;

// Switches behind the script properties of the same names.
void SetVisibleCabParts(int mask);
void SetGameRoom(bool visible);
// The table's own lists, registered by the table wrapper.
void RegisterTableLists(const std::vector<uint32_t>& lists);

// True while material, normal and colour calls are only recorded.
bool DefersStateCalls();
// The renderer's part of the host's glMultMatrixf, glTranslatef and glLightfv.
void OnHostMultMatrix(const float* m);
void OnHostTranslate(float x, float y, float z);
void OnHostLight(unsigned int light, unsigned int pname, const float* params);
// Eye-space position of a host light (two copies kept for the renderer).
const float* HostLightEyePosition(int light);
// The parent transform of the last placed object, and view x parent.
const float* HostParentMatrix();
const float* HostViewParentMatrix();
// The host named the texture it just made alone (after glGenTextures(1)).
void RecordTextureName(GLuint* id);
// The host's vertex, texture-coordinate and normal arrays as its last pointer
// calls set them (null when not set since the list began).
void HostArrays(const void** vertices, const void** texCoords, const void** normals);
// The texture the host bound last, on whichever unit (what its next upload
// fills), and whether the host named it.
GLuint LastBoundTexture();
bool HasTextureName(GLuint id);
// Makes the host's binds of `hostTexture` bind `replacement` (0 removes it).
void SetTextureReplacement(GLuint hostTexture, GLuint replacement);
void SetCameraTranslation(const double c[3]);
const float* CameraTranslation();
// Blended drawing over the scene: depth-tested without depth writes, no
// stencil, alpha test, lighting, culling or fixed texturing.
void SetBlendedOverlayState();
// Draws in table coordinates over the host's frame (in the blended state
// above); the caller pops both matrices afterwards.
void BeginTableSpaceOverlay();
// The swap: whether the new renderer draws the coming frame.
void BeginFrame();
// The global new-renderer switch is off (state 0): the hub clears the
// draw-this-frame flag at the end of a frame instead of BeginFrame.
bool NewRendererOff();
void ClearDrawThisFrame();
// A new host context: forgets every per-table record.
void ResetRendererState();
// Clears the per-frame markers at the end of a game frame.
void ClearFrameMarkers();
// The host's glOrtho (and context switches): flat-pass step 102 -> 103.
void AdvanceOrthoPassMarker();
// glScalef breaks the ball placement sequence.
void OnHostScale();

// Spherical texture coordinates for a ball of the host's radius: `vertices`
// is the host's interleaved array (stride 32 bytes, position first), `uv`
// receives u, v at the same stride (offset 0 of each entry). Seams and poles
// are corrected per triangle.
void ComputeBallUVs(const float* vertices, int count, float* uv);
}  // namespace RE
