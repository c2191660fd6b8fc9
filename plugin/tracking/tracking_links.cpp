#include "tracking/tracking_links.h"

namespace tracking {
UpwardLinks upwardLinks;
}  // namespace tracking
