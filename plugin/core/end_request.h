// Whether the program JIX runs in is being asked to end: a WM_CLOSE or
// WM_QUIT waiting in the calling thread's message queue (its window closed,
// or the system's polite request to end it). Work inside a frame that can
// take long (a table's model packages loaded) asks between items and returns
// early, so that the host reaches its next frame and ends the game there,
// saving what it saves. The messages are left in the queue for the host.
#pragma once

// Looks at the queue at most every 10 ms of the real clock; in between it
// answers what it saw last. Call it on the host's thread.
bool HostAsksToEnd();
