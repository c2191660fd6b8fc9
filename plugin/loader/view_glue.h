// What the host bridge's GL interceptions hand to the view.
#pragma once
#include "tracking/samples.h"

// Points the view's "real" calls at the saved entry points of JIX's
// interceptions, so the view's own calls never come back into them.
void BindViewEntries();
// Copies the registry, table and live settings values into the view's
// configuration, and takes back what the view wrote. The filter settings
// and the cabinet geometry travel with them.
void SyncViewConfig();
void TakeBackViewConfig();
// The reality settings' filter fields into the player-position code's copy,
// and back with what its presets and clamps wrote.
void SyncFilterConfig();
void TakeBackFilterConfig();

// The selected tracker and the static camera for a push, read from the live
// settings without writing anything (pushes come from plug-in threads).
tracking::PushContext TrackerPushContext();

// One view call from an interception: inputs in before, writes back after.
struct ViewCallScope {
  ViewCallScope() {
    BindViewEntries();
    SyncViewConfig();
  }
  ~ViewCallScope() { TakeBackViewConfig(); }
  ViewCallScope(const ViewCallScope&) = delete;
  ViewCallScope& operator=(const ViewCallScope&) = delete;
};
