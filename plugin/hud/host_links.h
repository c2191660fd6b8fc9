// What the HUD's key handling, navigation and frame statistics reach outside
// the HUD: the frame hub's requests, the records the hot keys change, the
// plug-in loader and the parts that act on a hot key. JIX's entry fills the
// table when the library loads (entry/hud_links.cpp); a link left null does
// nothing, so the HUD also runs alone (tests set their own links).
#pragma once
#include <cstdint>
#include <vector>

#include "settings/anim_keyframe.h"

struct Settings;
struct RealitySettings;
struct CameraPreset;

namespace hud {
class CMenuBase;

struct HostLinks {
  // The live records; null reads as zeros and edits go nowhere.
  Settings* settings = nullptr;
  RealitySettings* reality = nullptr;

  // Frame hub.
  int (*swapBufferCount)() = nullptr;
  void (*requestSnapshot)() = nullptr;
  void (*requestSaveXml)() = nullptr;
  bool (*focusHostWindow)() = nullptr;
  void (*saveCalibrationFiles)() = nullptr;
  bool (*isHostCameraStatic)() = nullptr;
  // The host's registry: its arcade-mode value and the view size after rotation.
  int (*hostArcadeMode)() = nullptr;
  void (*hostScreenSize)(int* width, int* height) = nullptr;

  // Plug-in loader: the tracker plug-ins.
  void (*startActiveTracker)() = nullptr;
  void (*stopActiveTracker)() = nullptr;
  // Page index and menu of the tracker plug-in with this id; 0 / null when
  // it is not loaded or has no page.
  int (*trackerPageIndex)(int32_t trackerId) = nullptr;
  CMenuBase** (*trackerMenu)(int32_t trackerId) = nullptr;

  // Parts that act on hot keys.
  void (*startAnimSequence)(int which) = nullptr;
  // The keyframe editor's preview of keyframe `index` of `list`.
  void (*previewKeyframe)(std::vector<AnimKeyframe>* list, int index) = nullptr;
  // Head tracking: the freeze mode the hot key steps (0 live, 1 static
  // camera, 2 hold); null leaves the key without effect.
  int32_t* freezeMode = nullptr;
  void (*onCameraKey)(int key, double blendMs) = nullptr;
  void (*goToCameraPreset)(const CameraPreset& preset) = nullptr;
  // Back to the host's own camera: request time, blend delay in ms.
  void (*returnToHostCamera)(double nowMs, double delayMs) = nullptr;
  bool* stereoOn = nullptr;
  bool* gameRoomOn = nullptr;
  void (*hideHudOverlays)() = nullptr;
  void (*selectNextBallTexture)() = nullptr;
  void (*selectPrevBallTexture)() = nullptr;
  // Name of the ball texture in use; empty or null for none.
  const char* (*ballTextureName)() = nullptr;
  // The Ctrl+C chord's copies of the table set-up script.
  void (*copyInitScript)() = nullptr;
  void (*copyExtendedInitScript)() = nullptr;
  // The game controller: refreshes the controller codes once a frame.
  void (*pollJoystick)() = nullptr;
};
extern HostLinks hostLinks;

}  // namespace hud
