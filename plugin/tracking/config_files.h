// Start-up load and save-on-change of the cabinet record, the calibration
// files and the settings, all beside the library.
#pragma once

// Board, Reality.dat, settings, stereo calibration, WiiMote cameras, then the
// "/castar" start values.
void LoadConfigFiles();
// Writes each calibration file that changed since it was last written;
// nothing while the settings-written flag is set.
void SaveCalibrationFiles();
// Writes Reality.dat when the live record differs from the last written
// copy (always the first time). A failed write is tried again next time.
void SaveRealityIfChanged();
void ClearSettingsWritten();

namespace settings {
// Back to the state of a fresh library load: last written copies forgotten,
// Reality.dat forced on its next save.
void ResetConfigFileState();
// Called by the "/castar" start to switch the stereo output on (may be null).
extern void (*stereoOutputOn)();
}  // namespace settings
