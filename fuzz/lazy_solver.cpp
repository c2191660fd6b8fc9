// The stereo solver linked into the fuzz target: the lazily loaded module's
// functions are the ones built in, found by their export names.
#include <cstring>

#include "core/lazy_module.h"
#include "tracking/stereo_solver.h"

extern "C" {
int JixStereo_Calibrate(const StereoCalibration::Dot*, const StereoCalibration::Dot*, int, const PlayerPosition*, int,
                        StereoCalibrationData*);
int JixStereo_Triangulate(const StereoCalibrationData*, const StereoCalibration::Dot*, const StereoCalibration::Dot*,
                          PlayerPosition*, double*);
int JixStereo_Solve(const PlayerPosition*, const PlayerPosition*, const PlayerPosition*, double, double[4][4]);
}

void* LazyModule::Resolve(const char* exportName) {
  if (std::strcmp(exportName, "JixStereo_Calibrate") == 0) return reinterpret_cast<void*>(&JixStereo_Calibrate);
  if (std::strcmp(exportName, "JixStereo_Triangulate") == 0) return reinterpret_cast<void*>(&JixStereo_Triangulate);
  if (std::strcmp(exportName, "JixStereo_Solve") == 0) return reinterpret_cast<void*>(&JixStereo_Solve);
  return nullptr;
}
