// How far the drawing thread may run ahead of the driver: one frame. A
// driver that rasterises on threads of its own (llvmpipe) queues every
// frame's work until it is drawn and keeps the memory of each queued batch
// for good; where nothing waits for it (an off-screen surface, a swap that
// returns at once), the queue grows to the driver's own limit, and the
// memory with it, more with every element drawn. A swap chain on a display
// bounds this by itself; this does the same wherever JIX runs.
// Runs on the host's drawing thread, with the game's context current.
#pragma once
#include <cstdint>

namespace frame_queue {

// At the game's start: the queue is left unbounded when the host's command
// line holds " /unboundedframes " (kept to measure what the bound saves).
void Start();
// At the end of a game frame, after its swap: waits (at most two seconds)
// until the driver has finished the frame before this one, then marks this
// one. Nothing while the driver lacks fences.
void EndFrame();
// Forgets the mark (the game's end, before its context goes); deleted when
// its context is still current.
void Release();
// Frames EndFrame waited for since the process started.
extern uint64_t FramesWaited;

}  // namespace frame_queue
