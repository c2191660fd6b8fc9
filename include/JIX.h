/* JIX's exported C interface for plug-ins. Plain C types, cdecl, usable from
   C and C++. Functions are grouped by family. */
#ifndef JIX_EXPORTED_INTERFACE_H
#define JIX_EXPORTED_INTERFACE_H

#if defined(_WIN32)
#define JIX_API __declspec(dllexport)
#else
#define JIX_API __attribute__((visibility("default")))
#endif

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Tracker input ----
   A push is taken only from the selected tracker plug-in: trackerId must be
   its id. Otherwise nothing is stored and the selected id (-1 when none) is
   returned. The value an accepted push returns is not defined.
   Positions are the tracker's raw points; JIX maps them to table units with
   its camera calibration. Timestamps are milliseconds of JIX_GetTime. These
   may be called from the plug-in's own threads. */
JIX_API int JIX_push_raw_XYZ(int trackerId, double x, double y, double z);
JIX_API int JIX_push_raw_XYZ_wts(int trackerId, double x, double y, double z, double timestamp);
JIX_API int JIX_push_raw_XYZ_2Eyes(int trackerId, double lx, double ly, double lz, double rx, double ry,
                                   double rz);
JIX_API int JIX_push_raw_XYZ_2Eyes_wts(int trackerId, double lx, double ly, double lz, double rx, double ry,
                                       double rz, double timestamp);
/* Fixes the tracker's sample rate (fps truncated); 0 lets JIX estimate it.
   trackerId is not checked. Returns the rate applied. */
JIX_API int JIX_push_setFrameRate(int trackerId, double fps);
/* Testing aid: (x, y, z) in table units becomes the tracked position. */
JIX_API void JIX_testing_SetCamXYZ(double x, double y, double z);
/* Infrared dots of two cameras (left, right): each block holds four (x, y)
   doubles (64 bytes) in camera pixels, y upwards, of which count (0..4) are
   valid, valid ones first. JIX triangulates the head from them and pushes it.
   There is no tracker id: a call from a plug-in other than the selected
   tracker is dropped (JIX_testing_SetCamXYZ likewise). */
JIX_API void JIX_push_raw_cam(const void* dotsA, int countA, const void* dotsB, int countB);

/* ---- Camera images ----
   Five images: 0 and 1 of 320 x 240, 2 and 3 of 640 x 480, all RGBA (red in
   the first byte, row 0 at the bottom), and 4, a tracker's raw picture.
   JIX_get_cam_buffer(i) is the CPU buffer of image i mod 4 (null for a
   negative i, or before the tracker started). JIX_get_cam_update_completed
   says the image is written: image 3 is copied into image 2 with red and blue
   exchanged, and image 2 is marked instead; the image becomes the newest and
   is uploaded at the end of the frame. It returns the time stamp (ms of
   JIX_GetTime), or -1 for an image outside 0 to 4 (nothing is marked). Both
   may be called from the plug-in's own threads; JIX takes no lock, so a frame
   written during an upload may show torn.
   JIX_GetCamImage (rendering thread) first asks the selected tracker and every
   add-on for a raw picture (their JIX_GetRawCamera; at most 2048 x 2048,
   GL_RGB, GL_BGR, GL_LUMINANCE or 4 bytes a pixel); then returns the GL
   texture of the newest image with its size, or 0 when none came in the last
   500 ms. */
JIX_API void* JIX_get_cam_buffer(int i);
JIX_API double JIX_get_cam_update_completed(int slot);
JIX_API unsigned int JIX_GetCamImage(int* width, int* height);

/* ---- Calibration ----
   JIX_calibrate: stereo calibration of the two infrared cameras from `views`
   views of a checkerboard of columns x rows inner corners; pointsA and pointsB
   hold, per view and corner (rows outer), the (x, y) pixel position in the
   left and right camera's 1016 x 760 image. Returns 1 when calibrated; 0 keeps
   the previous calibration. JIX_calibrateCams and JIX_set_CamsParams keep nine
   camera parameters in order (returning the last one given).
   JIX_get_CalbrationBoard: the live calibration board record (272 bytes: four
   board LEDs x, y, z; three dot pairs of four doubles; three screen points
   x, y, z; an int32 mode, 0 none, 1 board, 2 three points; 4 bytes pad).
   JIX_showCheckerboard: a positive value shows the on-screen checkerboard
   instead of the menu, 0 hides it. JIX_get_checerboard_points: its four inner
   corners as (x, y) pairs in metres. JIX_set_checkerboard_3points: nine
   doubles, the tracker points measured at three of those corners; JIX keeps
   them in set3points.dat and derives the screen's calibration points (points
   at one spot or on one line are refused). Rendering thread only. */
JIX_API int JIX_calibrate(const double* pointsA, const double* pointsB, int columns, int rows, int views);
JIX_API int JIX_calibrateCams(int p0, int p1, int p2, int p3, int p4);
JIX_API int JIX_set_CamsParams(int p5, int p6, int p7, int p8);
JIX_API void* JIX_get_CalbrationBoard(void);
JIX_API void JIX_showCheckerboard(int on);
JIX_API double* JIX_get_checerboard_points(void);
JIX_API void JIX_set_checkerboard_3points(const double* points);

/* ---- Menus ----
   Call JIX_menu_create once from JIX_load: the id names the plug-in and its
   menu. Ids 0..0x3FFF are head trackers (their menu is a tracking-mode root
   page; choosing it selects the tracker); larger ids are add-ons (their menu
   appears under "Plugins"). A "menu" argument is a plug-in id (>= 0) or a
   submenu handle (< 0, from JIX_create_submenu). Items are added in front of
   the list's closing items; an unknown handle adds nothing. Texts marked
   "kept" are copied; the others must stay valid while JIX is loaded. */
JIX_API void JIX_menu_create(int id, const char* title, const char* help);
JIX_API int JIX_create_submenu(void);
/* Links a submenu; it takes the menu's HUD view mode, which is returned. */
JIX_API int JIX_menu_add_submenu(int menu, const char* title, int submenu, const char* help);
JIX_API int JIX_menu_new_submenu(int menu, void (*callback)(int), const char* title, int submenu, const char* help,
                                 int value);
/* HUD view mode of a submenu: type 1 gives 4, 2 gives 2, any other 3. */
JIX_API void JIX_set_submenu_cam_info(int submenu, int type);
JIX_API void JIX_menu_add_back_button(int menu);
JIX_API void JIX_menu_add_button(int menu, const char* text, void (*callback)(int));
JIX_API void JIX_menu_button(int menu, int id, const char* text, void (*callback)(int), int (*enabled)(void));
JIX_API void JIX_menu_add_info(int menu, const char* text); /* kept */
JIX_API void JIX_menu_add_info3D(int menu, const char* fmt, double* x, double* y, double* z,
                                 const char* help); /* kept */
JIX_API void JIX_menu_add_param(int menu, const char* fmt, double* value, double step, double shiftStep,
                                const char* help); /* kept */
/* A float value with a change callback. */
JIX_API void JIX_menu_add_paramf(int menu, int id, const char* fmt, void* value, double step, double shiftStep,
                                 const char* help, int (*onChange)(void));
JIX_API void JIX_menu_add_param_units(int menu, const char* fmt, double* value, double step, double shiftStep,
                                      const char* help); /* kept */
JIX_API void JIX_menu_add_key(int menu, const char* text, int key);
JIX_API void JIX_menu_add_switch(int menu, const char* fmt, int* value, const char** names, int count,
                                 const char* help);
JIX_API void JIX_menu_add_choice(int menu, int id, const char* fmt, int* value, const char** names, int count,
                                 const char* help, int extra);
JIX_API void JIX_menu_add_RGBA(int menu, int id, const char* fmt, unsigned char rgba[4], const char* help, int a);
/* Three lines editing pos (x, y, z in table units); null edits the static camera. */
JIX_API void JIX_menu_add_player_position(int menu, double* pos, int units, double step, double v);
JIX_API void JIX_menu_add_cam(int menu);
/* Links to JIX's own set-up pages. */
JIX_API void JIX_menu_add_3Points(int menu);
JIX_API void JIX_menu_add_TL(int menu);
JIX_API void JIX_menu_add_Reality(int menu);
JIX_API void JIX_menu_add_StartCalibration(int menu);
JIX_API void JIX_menu_add_CalibrationBoard(int menu);
/* The HUD cursor: plug-in id or submenu handle and the item index; -1, -1
   when the HUD shows another page. */
JIX_API void JIX_get_menu_position(int* menu, int* item);
/* Each non-null pointer receives an index of a JIX value (0 is never used):
   screen diagonal (double, inches), display units (int), latency (double,
   ms), minimum distance (double), table translation Y and Z (double), table
   angle (double), table slope (double), latency and minimum distance again.
   JIX_menu_data_pointer turns an index into the value's address. */
JIX_API void JIX_menu_additional_data(int* screenDiagonal, int* displayUnits, int* latency, int* minDistance,
                                      int* translateY, int* translateZ, int* tableAngle, int* slope,
                                      int* latency2, int* minDistance2);
/* Indexes of the static camera's x, y and z (double). */
JIX_API void JIX_menu_additional_data2(int* x, int* y, int* z);
/* The address behind an index from the two calls above; null for any other. */
JIX_API void* JIX_menu_data_pointer(int index);

/* ---- HUD text and debug output ----
   Drawing calls belong in JIX_hudDisplay / JIX_OSD. Texts use JIX's menu
   mark-up ("#cRGB#" colours and the rest). */
JIX_API void JIX_printf(int x, int y, double size, char flag, const char* fmt, ...);
JIX_API void JIX_printf2(int x, int y, double size, char flag, const char* text);
JIX_API void JIX_hudDebug(const char* format, ...);
JIX_API void JIX_hudDebug2(const char* format, ...);
JIX_API void JIX_VhudDebug(const char* format, va_list args);
JIX_API void JIX_hudDebugLong(const char* format, ...);
JIX_API void JIX_hudDebugLong2(const char* format, ...);
JIX_API void JIX_VhudDebugLong(const char* format, va_list args);
JIX_API void JIX_MessageBox(const char* format, ...);
JIX_API void JIX_MessageBox2(const char* format, ...);
JIX_API void JIX_VMessageBox(const char* format, va_list args);

/* ---- Fonts ----
   JIX_CreateFonts makes the plug-in font from an encoded atlas image and its
   description; until then JIX_SetFontStyle and JIX_SetCursor style the
   default font (which then becomes the plug-in font), and the other calls
   do nothing. Colours are RGBA, one byte each, red in the low byte. */
JIX_API void JIX_CreateFonts(const unsigned char* image, int size, const char* description);
JIX_API void JIX_SetFontStyle(float size, float angle, int textColour, int outlineColour, int shadowColour,
                              int edge0, int edge1, int edge2, int edge3, float shadowX, float shadowY,
                              float spacing);
JIX_API void JIX_SetCursor(float x, float y);
JIX_API float JIX_CalcWidth(const char* text, int n);
JIX_API void JIX_Print(const char* text, int n);
JIX_API void JIX_Flush(void);
JIX_API void JIX_Clip(int unused, float x, float y, float w, float h);
/* A ticker at the cursor: the text in a window `width` wide, moved left by
   `offset` and repeated after its own width plus one em, cut at the window's
   sides. */
JIX_API void JIX_PrintScroll(const char* text, int offset, int width);

/* ---- Drawing ----
   For a tracker plug-in that draws the frame itself, from its entry points,
   with JIX's GL context current. */
struct HDC__;
/* Presents the frame from a tracker's JIX_swapBuffers; JIX then does not. */
JIX_API int JIX_SwapBuffers(struct HDC__* dc);
/* The framebuffer the plug-in's frame is drawn into (0: the window); it is
   bound at once. Returns framebuffer. */
JIX_API unsigned int JIX_BindFramebuffer(unsigned int framebuffer);
/* Saves (x, y, w, h) and sets it as the GL viewport; (-1, -1, -1, -1) sets
   the saved one again (nothing while none was saved). JIX's stereo output
   shares the saved viewport. */
JIX_API void JIX_Viewport(int x, int y, int w, int h);
/* The size a plug-in draws at: 1080 x 1080 while the selected tracker
   supplies the view (it exports JIX_updateVP), else the host's screen. */
JIX_API int JIX_GetWidth(void);
JIX_API int JIX_GetHeight(void);
/* The GL texture of the host texture of that name (any letter case), 0 when
   the table has none. */
JIX_API unsigned int JIX_GetTextureId(const wchar_t* name);
/* Whenever the host binds texture hostTexture, glTexture is bound instead;
   0 ends the replacement. Returns the replacement it had before (0 when
   none, and for a hostTexture that is not a GL texture name). */
JIX_API int JIX_ReplaceTexture(int hostTexture, int glTexture);

/* ---- Host, script and interceptions ---- */
/* The host's key code for one of its key ids (0 when it has none). */
JIX_API int JIX_GetKeyCode(int keyId);
/* Calls the table script's FuturePinball_NameEntryComplete(a, b); 0 when the
   script has no such Sub. */
JIX_API int JIX_NameEntryComplete(int a, int b);
/* State word of a key code as key bindings use it: bit 15 while held.
   Controller codes (256 and up) also count presses in bits 0-6; reading
   clears the count. */
JIX_API int JIX_GetAsyncButtonState(int code);
/* Inside JIX_AttachDetours / JIX_DetachDetours (JIX opens the transaction).
   *target names an interceptable function; after the commit it leads to
   what the function did before. Errors are shown in a message box. */
JIX_API void JIX_AttachDetour(void** target, void* detour);
JIX_API int JIX_DetachDetour(void** target, void* detour);
/* Does nothing (kept for older plug-ins). */
JIX_API void JIX_ReadMouse(void);

/* ---- Shaders ----
   With the plug-in's GL context current. Each text of at most 50 characters
   names one of JIX's GLSL resources; a longer one is GLSL source. The program
   has "vertex", "normal", "texture" and "tangent" at locations 0, 1, 2, 3.
   0 when it does not link. A stage that does not compile is left out (its
   text goes to JIX_debug.log) and the driver decides whether the rest links. */
JIX_API unsigned int JIX_compileShaders(const char* vertex, const char* fragment);
/* Deletes a program from JIX_compileShaders; nothing for 0. */
JIX_API void JIX_deleteShaders(unsigned int program);

/* ---- Entry points a plug-in exports (JIX looks them up by name) ----
   Required: JIX_load. The others are optional; see each comment. */
struct HINSTANCE__;
/* Once, right after loading, under the loader lock: create the menu here
   and do not wait on other threads. */
JIX_API void JIX_load(struct HINSTANCE__* jixModule);
/* Right after JIX_menu_create, twice: 2 from the first call or 1 from the
   second gives the menu a 3D HUD view mode. */
JIX_API int JIX_hudCamView(void);
JIX_API void JIX_PluginStart(void);
JIX_API void JIX_PluginStop(void);
JIX_API void JIX_updateVP(const float* modelview, const float* projection, int eye);
JIX_API void JIX_swapBuffers(struct HDC__* dc);
JIX_API int JIX_GetRawCamera(void** data, int* width, int* height, int* format);
JIX_API void* JIX_GetCOM(void);
JIX_API void JIX_hudDisplay(void);
JIX_API void JIX_OSD(void);
JIX_API void JIX_AttachDetours(void);
JIX_API void JIX_DetachDetours(void);
JIX_API void JIX_unload(void);
JIX_API void JIX_UpdatePlayerPosition(void);

/* ---- High scores ----
   Only for the plug-in whose menu id is 0x4853, from its JIX_load after
   JIX_menu_create: JIX looks up the entry points below in it. Each one found
   replaces the earlier binding; a missing one keeps it. Other ids do nothing. */
JIX_API void JIX_HighScoreBind(int pluginId);
/* Entry points the high-score plug-in may export. */
JIX_API int JIX_IsHighScoreEnabled(void);
JIX_API void JIX_DrawPause(void);
JIX_API void JIX_DrawEnterInitials(void);
JIX_API void JIX_DrawOverlay(void);
/* A key the host reports to the table script; 0 swallows it. */
JIX_API int JIX_KeyPressed(int key);
JIX_API int JIX_KeyReleased(int key);
/* The table asks for a high-score entry for player (1-based); non-zero lets
   the host run its own entry as well. */
JIX_API int JIX_EnterHighScore(int player);

/* ---- NVRAM ----
   The host's NVRAM variables of the running table, by name (plain or
   indexed). Each returns -1 for a name the host does not hold (nothing is
   read or written), 0 on success, and another negative value when the host
   refused the call (the output is then left as it was). Strings are 8-bit,
   one byte per character; JIX_nvGetStr writes at most 31 characters and a
   terminating zero into out[32].
   The 64-bit functions: while the table script uses JIX's 64-bit scores,
   "nvScore1".."nvScore4", "nvHighScore1".."nvHighScore10" and
   "nvSpecialHighScore" (and "nvScore"/"nvHighScore" with an index) reach
   those scores; any other variable is read sign-extended and written as its
   low 32 bits. Host rendering thread only. */
JIX_API int JIX_nvGetInt(int* out, const char* name);
JIX_API int JIX_nvGetIntAtIdx(int* out, const char* name, int index);
JIX_API int JIX_nvGetStr(char* out, const char* name);
JIX_API int JIX_nvGetStrAtIdx(char* out, const char* name, int index);
JIX_API int JIX_nvSetInt(int value, const char* name);
JIX_API int JIX_nvSetIntAtIdx(int value, const char* name, int index);
JIX_API int JIX_nvSetStr(const char* value, const char* name);
JIX_API int JIX_nvSetStrAtIdx(const char* value, const char* name, int index);
JIX_API int JIX_nvGetInt64(long long* out, const char* name);
JIX_API int JIX_nvGetInt64AtIdx(long long* out, const char* name, int index);
JIX_API int JIX_nvSetInt64(long long value, const char* name);
JIX_API int JIX_nvSetInt64AtIdx(long long value, const char* name, int index);

/* ---- Time, table identity and units ---- */
/* Milliseconds since JIX first read its clock. */
JIX_API double JIX_GetTime(void);
/* The open table. With name, *nameSize gives its capacity: the table's name
   (file name without folder and extension) is copied without a terminating
   zero when it fits, else the buffer is cleared. *nameSize (when given)
   becomes the name's length. id receives the table's 32-character id, not
   terminated: 32 '0' while the host's table has unsaved changes; nothing
   before JIX has read a table. Null arguments are skipped. */
JIX_API void JIX_GetTableId(char* id, char* name, int* nameSize);
/* A point between the cabinet's real-world frame (inches from the front
   edge of the glass: x across, y up, z toward the player) and table units. */
JIX_API void JIX_convert_RealToFp(const double* in, double* out);
JIX_API void JIX_convert_FpToReal(const double* in, double* out);
/* A length on the screen, in the display units of the cabinet settings
   (inches or centimetres), in table units. */
JIX_API double JIX_convert_unitToFP(double length);
/* Scales the table's view by scale on all three axes. */
JIX_API void JIX_SetScale(double scale);
/* The static camera (table units, x y z) into out[3]; returns out. */
JIX_API double* JIX_GetStaticCam(double* out);
/* Writes 1234 into *out and returns out. On Windows it is exported as
   "_GetCpuSpeed@4" (stdcall); an ELF name cannot hold '@', so here it is
   this alias, with the C calling convention. */
JIX_API int* JIX_GetCpuSpeed(int* out);

#ifdef __cplusplus
}
#endif

#endif
