// The new renderer's list drawing: each host display list the router hands
// over is drawn from its captured geometry with a program chosen from the
// host's texture state and the texture materials, or given back to the
// host's own glCallList. Host drawing thread only.
#pragma once
#include <GL/gl.h>

namespace RE {

// Kinds: 0 plain, 1 lit by fixed function without a host program, 4 host
// element on a mini-playfield, 7 ball, 8 compound list.
void DrawList(int kind, GLuint list);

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

}  // namespace RE
