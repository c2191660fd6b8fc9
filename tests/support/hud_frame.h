// The HUD as the GL tests draw it: the end-of-frame pass as JIX runs it, and
// a list font built the way the host builds its own.
#pragma once
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "hud/hud_draw.h"
#include "hud/placement.h"

namespace hudtest {

// The end-of-frame pass: the overlay's state and matrices, the HUD, then the
// host's state back.
inline void DrawHudFrame() {
  hud::BeginHudOverlay();
  hud::DrawHud();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glPopAttrib();
}

// Characters 32..255 as lists 1..224 (c - 31), each a glyph quad `width` x
// `height` that advances `advance`, over texture object 1 (opaque white).
// Needs a fresh context: the lists and the texture must get those names.
inline void BuildListFont(float width, float height, float advance) {
  const GLuint first = glGenLists(224);
  ASSERT_EQ(first, 1u);
  for (GLuint i = 0; i < 224; ++i) {
    glNewList(first + i, GL_COMPILE);
    glBegin(GL_QUADS);
    glTexCoord2f(0.5f, 0.5f);
    glVertex2f(0, 0);
    glVertex2f(width, 0);
    glVertex2f(width, height);
    glVertex2f(0, height);
    glEnd();
    glTranslatef(advance, 0, 0);
    glEndList();
  }
  GLuint tex = 0;
  glGenTextures(1, &tex);
  ASSERT_EQ(tex, 1u);
  glBindTexture(GL_TEXTURE_2D, tex);
  const uint8_t white[4] = {255, 255, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

}  // namespace hudtest
