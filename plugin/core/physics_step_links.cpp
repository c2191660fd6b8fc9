/*
 * Defines the trail links as null, so callers test before calling.
 */
#include "core/physics_step_links.h"

namespace RE {

double LogoFadeStart = -1;
void (*ExpireBallTrailLink)() = nullptr;
void (*RecordBallTrailLink)(const NewtonBody*, const float*, const float*) = nullptr;

}  // namespace RE
