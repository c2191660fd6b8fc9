// The new renderer's list drawing: each host display list the router hands
// over is drawn from its captured geometry with a program chosen from the
// host's texture state and the texture materials, or given back to the
// host's own glCallList. Host drawing thread only.
#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <string>

namespace RE {

// Kinds: 0 plain, 1 lit by fixed function without a host program, 4 host
// element on a mini-playfield, 7 ball, 8 compound list.
void DrawList(int kind, GLuint list);

// The drawing thread's CPU time spent in DrawList, kept only when the host
// was started with " /rendertime " (each clock read is a system call) and
// written to the debug log when the renderer is released: what the renderer
// itself costs a frame, apart from the host and from rasteriser threads.
struct DrawingTime {
  bool on = false;
  double seconds = 0;
  double handedBack = 0;  // of seconds: the host's own calls of lists left to it
  uint64_t draws = 0;
  int firstFrame = -1;  // the swap count of the first timed draw
  int lastFrame = -1;
};
extern DrawingTime ListDrawingTime;
// Reads the switch (a new game) and forgets what was counted.
void StartDrawingTime();
// The debug-log line for what was counted; empty when nothing was.
std::string DrawingTimeReport();

// Published each frame for the view code: the smallest 0.5 - z / length of
// the frame's balls (1 before the first), and x / width of the frame's first
// ball (0 once a second one is drawn).
extern float BallDepthValue;
extern float FirstBallX;
// Balls drawn in the current frame, and the last ball list.
extern int BallsThisFrame;
extern GLuint LastBallList;

// The texture whose geometry is reported (-1 none): while set, each list
// drawn with it bound on unit 0 writes the table position of every vertex
// it draws to the short on-screen debug log. Back to -1 with the per-table
// state.
extern int WatchedTexture;
// The debug texture (-1 none), read by the mini-playfield probe points.
extern int DebugTextureId;

// The vertical and horizontal ball values of the last frame, which the
// view's kick reads.
double BallVerticalValue();
double BallHorizontalValue();

}  // namespace RE
