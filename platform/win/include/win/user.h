// user services: declarations added by the work that implements them.
#pragma once
#include "win/base.h"
