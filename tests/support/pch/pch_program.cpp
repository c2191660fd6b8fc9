// The program the shared precompiled header is built for; it has no tests.
#include "test_headers.h"
