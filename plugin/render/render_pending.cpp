// Placeholders for the renderer's parts beyond the router and the host
// overlay pass detection: each leaves the host's drawing as it is.
#include "render/render_pending.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/hub_state.h"
#include "core/interceptions.h"
#include "core/gl_state_cache.h"


