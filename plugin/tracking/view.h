// The view of the table from the player's eye: the screen matrix, the
// off-axis projection onto the table plane, the table pose, the lighting of
// the host's 3D pass and the placement of the backbox picture. The host's GL
// calls reach this code through JIX's interceptions; what it issues itself
// goes to the saved entry points in view::Real so it never re-enters them.
#pragma once
#include <GL/gl.h>

#include <cstdint>

#include "settings/player_position.h"

namespace view {

// GL entry points the view calls "for real". They start at the library's own
// functions; the host bridge points them at the saved entries of its
// interceptions once they are attached.
struct GlEntries {
  void(APIENTRY* Lightfv)(GLenum, GLenum, const GLfloat*) = glLightfv;
  void(APIENTRY* Lightf)(GLenum, GLenum, GLfloat) = glLightf;
  void(APIENTRY* Translated)(GLdouble, GLdouble, GLdouble) = glTranslated;
  void(APIENTRY* Translatef)(GLfloat, GLfloat, GLfloat) = glTranslatef;
  void(APIENTRY* Scalef)(GLfloat, GLfloat, GLfloat) = glScalef;
  void(APIENTRY* Scaled)(GLdouble, GLdouble, GLdouble) = glScaled;
  void(APIENTRY* Rotatef)(GLfloat, GLfloat, GLfloat, GLfloat) = glRotatef;
  void(APIENTRY* MultMatrixf)(const GLfloat*) = glMultMatrixf;
  void(APIENTRY* LoadMatrixf)(const GLfloat*) = glLoadMatrixf;
  void(APIENTRY* MatrixMode)(GLenum) = glMatrixMode;
  void(APIENTRY* LoadIdentity)() = glLoadIdentity;
  void(APIENTRY* Ortho)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) = glOrtho;
  void(APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei) = glViewport;
  void(APIENTRY* GetFloatv)(GLenum, GLfloat*) = glGetFloatv;
  void(APIENTRY* GetIntegerv)(GLenum, GLint*) = glGetIntegerv;
  void(APIENTRY* Enable)(GLenum) = glEnable;
  void(APIENTRY* DepthMask)(GLboolean) = glDepthMask;
};
extern GlEntries Real;

// Everything the view reads from the host's registry, the open table and the
// settings records, under the records' own field names. The settings glue
// copies the live values in before the frame and takes back what the view
// writes (kickHigh, backboxPlacement, mainLightPos).
struct Config {
  // Host registry values.
  double arcadeCamera[3] = {0.0, 500.0, 650.0};  // ArcadeCameraX, Y, Z
  int32_t rotateDegrees = 0;                     // quarter turns
  int32_t width = 1024, height = 768;            // Width, Height as the host has them
  int32_t arcadeMode = 0;
  // The open table.
  double tableWidth = 515.0, tableLength = 1183.0;
  double heightA = 0.0, heightB = 0.0;
  double backboxWidth = 515.0, backboxHeight = 400.0;
  // Settings.
  int32_t trackingMode = kTrackingHostCamera;
  int32_t activeTrackerId = -1;  // the selected tracker plug-in, -1 in built-in modes
  double staticCam[3] = {500.0, 650.0, 0.0};
  double mainLightPos[4] = {0.0, 500.0, 650.0, 0.0};
  double viewExtra = 0.0;
  double tableScale[3] = {1.0, 1.0, 1.0};
  double tableTranslate[3] = {0.0, 0.0, 0.0};
  double tableAngle = 0.0;
  double lightSize = 1.0, lightSpecular = 0.75, lightDiffuse = 1.0;
  int32_t lightSystem = 2;
  int32_t backboxMode = 0;
  double backboxPlacement[4] = {0.0, 0.0, 0.0, 0.0};  // translate X, Y, scale X, Y
  double ambient = 0.125;
  double attenuation1[3] = {1.0, 0.0, 0.0};
  double attenuation2[3] = {1.0, 0.0, 0.0};
  int32_t lockLightPosition = 0;
  int32_t kickState = 0;
  double colorPipeline[9] = {2.2, 1, 1, 1, 0.2, 0, 1, 1, 1};
  bool settingsFileRead = false;
  // RealitySettings.
  int32_t forceArcadeMode = 0;
  int32_t kickDefault = 0;
  double kickLow = 1.0, kickHigh = 99.0;
  double kickHorizLow = 0.0, kickHorizHigh = 100.0;
  double kickVertRotation = 2.0, kickVertShift = 2.0, kickHorizShift = 2.0;
  int32_t hideOverlays = 0;
  int32_t backboxUseSetting = 0;
  int32_t backboxPreset = 0;
  int32_t linearOutput = 0;
  int32_t stereoMode = 0;
};
extern Config Cfg;
// Refreshes Cfg from the records it mirrors (set by the host bridge); called
// by ResetView, which may run before any GL call of the frame.
extern void (*ConfigSync)();

// ---- view state ----
extern bool HostCameraActive;
// Set at each comparison of the host's camera translation: +1 when it was
// the arcade camera, -1 when it differed, and whether it was the arcade
// camera; the hot keys step the counter (hub::IsHostCameraStatic).
extern int32_t HostCameraChangeCounter;
extern bool HostCameraUnchanged;
extern PlayerPosition HostEye;
extern double HostTranslation[3];
extern float HostMatrix[16];
extern float ReferenceView[16];
// The host's last loaded camera rotation (its glMultMatrixf onto the identity).
extern float HostLoadedMatrix[16];
extern double HostOrtho[4];  // left, right, bottom, top
extern double TablePose[9];  // translation, scale, rotation (degrees)
extern double PluginEyeOffset[3];
extern double KickFactors[2];  // vertical, horizontal
// The host overlay pass state (3 while the host draws its backbox).
extern int32_t OverlayPassState;
// The host object being drawn in the backbox pass; the layout applies to the
// first translate and the first scale of each.
extern int32_t OverlayObject;
// Frame number (SwapBufferCount) of the view's last placement of the host's
// backbox, -1 while none; the menus show their backbox lines while it is
// recent (and clear it once it is not).
extern int32_t BackboxPlacedFrame;

// The smallest eye height the projection accepts: an eye on the screen plane
// would put an infinite value into the off-axis matrix.
inline constexpr double kMinEyeHeight = 0.01;

// ---- pure maths ----
// Pixels per table unit that fit the slanted table into the view.
double FitScale(const Config& c);
double FitScaleNoOffset(const Config& c);
// The view's size in pixels after the screen rotation.
void ViewSize(const Config& c, double& w, double& h);
// Column-major screen matrix for a rotation, fit scale and pixel translation.
void ScreenMatrix(int32_t rotateDegrees, double fit, double tx, double ty, float out[16]);
// Column-major off-axis matrix that projects from the eye onto the plane y = 0.
void OffAxisMatrix(PlayerPosition eye, double viewExtra, float out[16]);
// The eye the projection uses: the height is kept at least kMinEyeHeight.
PlayerPosition SafeEye(PlayerPosition eye);
// Where the world point v lands on the table plane seen from the eye (table
// units). False when v is not below the eye.
bool ProjectOntoTable(PlayerPosition eye, PlayerPosition v, double& sx, double& sy);
// Rotation part of gluLookAt's matrix; translation 0, element 15 = 1.
void LookAtMatrix(const float eye[3], const float target[3], const float up[3], float out[16]);
// Column-major 4 x 4 inverse by cofactors; false when singular.
bool InvertMatrix(const float m[16], float out[16]);
void MultiplyMatrix(const float a[16], const float b[16], float out[16]);

// The backbox layout in use (0 to 6).
int32_t BackboxLayout(const Config& c);
struct BackboxValues {
  double tx, ty, sx, sy;
};
// Translation and scale of a layout. hostX, hostY: the host's own values of
// the call; lastY: y of the host's last glTranslated.
BackboxValues BackboxLayoutValues(const Config& c, int32_t layout, const double ortho[4],
                                  double hostX, double hostY, double lastY, bool forScale);

// ---- the view's interface ----
double GetFitScale();
double GetFitScaleNoOffset();
double HudHalfHeight();
double HudScale();
void SetViewLookAt(const float eye[3], const float target[3], const float up[3]);
void MultLookAt(const float eye[3], const float target[3], const float up[3]);
void ResetView();

// The host's glLightfv: 1 when the host's own call is to be made afterwards
// (with params, which the call may have replaced), 0 when the view made it.
int OnLightPosition(GLenum light, GLenum pname, const GLfloat*& params);
int OnTranslated(double x, double y, double z);
int OnTranslatef(float x, float y, float z);
int OnScalef(float x, float y, float z);
int ApplyPlayerView();
// The host's glOrtho box, for the backbox layouts.
void OnHostOrtho(double left, double right, double bottom, double top);
// The host's camera rotation (its glMultMatrixf right after glLoadIdentity).
void OnHostCameraMatrix(const float m[16]);
// Forgets the last scale call (the glScalef interception runs it first).
void ResetScaleMarker();
// Every per-frame guard and state back to load time.
void ResetState();

}  // namespace view

