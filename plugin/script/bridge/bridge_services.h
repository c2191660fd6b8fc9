// Services the script bridge calls that belong to other parts of JIX, in one
// include.
#pragma once
#include <string>

#include "windows.h"
#include "win/oleauto.h"

// Host elements: wrappers made by type as the host announces its items
// (RegisterHostItem, FindExtItem, BindPreHitHandlers, HideHudOverlays).
#include "elements/host_object_registry.h"
#include "script/bridge/host_items.h"
// Flipper extension: RegisterHostFlipper, FindFlipperExtByBody, FlipperExtOnPreHit.
#include "script/objects/flipper_ext_object.h"

// Camera control: the resets at each parse and the look-at-backbox flag.
#include "tracking/camera_control.h"

// Camera permission: while the script's camera request waits, flipper keys
// answer it. Only called while the Camera script object exists.
#include "script/objects/camera_permission.h"

// The high-score plug-in's key callbacks and its high-score entry.
#include "core/highscore_calls.h"


// Per-frame work hung on the script's frame tick.
#include "core/debug_log.h"  // DebugMemWatch
#include "script/objects/light_ext_object.h"  // UpdateLightExts
#include "render/shadows/ball_shadows.h"  // UpdateBallShadows

// Ball objects: the snapshot of the last ball contact a script run reads.
#include "physics/ball_queries.h"  // ballq::SnapshotLastBallContact
