// Steps of the frame hub owned by other parts of JIX, each leaving the host's
// behaviour unchanged until its part lands.
#include "hub/hub_pending.h"

#include <GL/gl.h>

#include "hub/frame_hub.h"
#include "elements/host_object_registry.h"
#include "core/interceptions.h"
#include "physics/ball_storage.h"  // ResetBallStorage
#include "render/routed_gl.h"
#include "script/fp_script.h"
#include "script/script_objects.h"

