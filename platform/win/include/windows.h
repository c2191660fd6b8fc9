// The Windows services JIX and the stand-in host call, implemented over Linux.
// One header for all of them, as callers expect; each area keeps its own file.
#pragma once
#include "win/base.h"
#include "win/kernel.h"
#include "win/user.h"
#include "win/gdi.h"
#include "win/storage.h"
#include "win/com.h"
