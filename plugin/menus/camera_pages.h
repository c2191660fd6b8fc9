// The Camera page (desktop camera presets) and the camera animation pages
// (desktop and cabinet keyframe editors, the F1-F3 animation sequencer): the
// edit buffers they show and the commands behind their lines.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "settings/camera_preset.h"
#include "tracking/camera_control.h"

namespace hud {
class CMenuBase;
extern CMenuBase* animation1Page[];
extern CMenuBase* animation2Page[];
extern CMenuBase* animation3Page[];
}  // namespace hud

namespace menus {

// ---- Camera page ----
// The edit copies the page shows: three global presets, three of the table,
// and the current camera ("Last FP").
extern CameraPreset cameraGlobalRows[3];
extern CameraPreset cameraTableRows[3];
extern CameraPreset cameraHostRow;
// The Last FP lines' id: no preset line, so the camera is let go while one
// of them is selected.
inline constexpr int32_t kHostRowId = 1024;

void OnCameraPageOpen(int32_t id);
bool CameraPageHook(int32_t ownId, int32_t selectedId);
// One line of table script setting the desktop camera to the row, as the
// clipboard gets it.
std::string DesktopSetScript(const CameraPreset& row);
void CopyDesktopSetScript(const CameraPreset& row);
void SaveGlobalCameraPresets(int32_t key);
void SaveTableCameraPresets(int32_t key);

// ---- Camera animation ----
inline constexpr int kAnimRows = 10;
inline constexpr int32_t kAnimTopBackId = 65281;
inline constexpr int32_t kAnimPlayId = 65282;
inline constexpr int32_t kAnimBelowPlayId = 65283;

// The desktop editor edits camseq::EditorList.
extern DesktopKeyframe desktopAnimRows[kAnimRows];
extern int32_t desktopAnimRowNumbers[kAnimRows];
extern int32_t desktopAnimOffset;
extern int32_t desktopAnimSlot;

extern std::vector<CabinetKeyframe> cabinetAnimSequence;
// The row buffers show the first ten values of a keyframe.
extern CabinetKeyframe cabinetAnimRows[kAnimRows];
extern int32_t cabinetAnimRowNumbers[kAnimRows];
extern int32_t cabinetAnimOffset;
extern int32_t cabinetAnimSlot;

void FillDesktopAnimRows();
void StoreDesktopAnimRows();
void InsertDesktopKeyframe(int index);
void FillCabinetAnimRows();
void StoreCabinetAnimRows();
void InsertCabinetKeyframe(int index);
bool DesktopAnimPageHook(int32_t ownId, int32_t selectedId);
bool CabinetAnimPageHook(int32_t ownId, int32_t selectedId);
// Opening an editor reads the slots default.seq keeps (the desktop ones, or
// the cabinet ones).
void OnDesktopAnimOpen(int32_t id);
void OnCabinetAnimOpen(int32_t id);

// Editors back to load time (tests, a new load).
void ResetCameraAnimEditors();

}  // namespace menus
