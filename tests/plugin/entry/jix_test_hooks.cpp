// Built into a test copy of JIX (all of JIX's own code, as in libJIX.so):
// the entries through which recorder plug-ins loaded beside it watch JIX's
// steps. libJIX.so itself exports only its C interface, so plug-ins never
// see these.
#include "elements/host_object_report.h"
#include "hub/frame_hub.h"
#include "physics/newton_hub.h"

#define JIX_TEST_HOOK extern "C" __attribute__((visibility("default")))

JIX_TEST_HOOK void JixTest_SetHubRecorder(void (*recorder)(const char* step)) { hub::SetStepRecorder(recorder); }

JIX_TEST_HOOK void JixTest_SetPhysicsRecorder(void (*recorder)(const char* step)) {
  SetPhysicsStepRecorder(recorder);
}

JIX_TEST_HOOK void JixTest_DescribeHostObjects(void (*line)(const char* text)) { DescribeHostObjects(line); }
