// Stand-ins for what the menus use of parts not built yet; see pending.h.
#include "hud/pending.h"

// Animation sequences: no preview yet.
void JIX::AnimSeq::PreviewKeyframe(std::vector<AnimKeyframe>*, int) {}

