/* A tracker plug-in in C that works JIX's camera exports: it fills camera
   images from a thread of its own, offers a raw camera picture, passes
   calibration values and pushes camera dots. The test program drives it
   through the camtest_ functions below. */
#include <pthread.h>
#include <string.h>

#include "JIX.h"

enum { kRawWidth = 64, kRawHeight = 32, kGlBgr = 0x80E0 };

static unsigned char g_raw[kRawWidth * kRawHeight * 3];
static int g_rawOffered = 0;
static int g_rawWidth = kRawWidth, g_rawHeight = kRawHeight;

void JIX_load(struct HINSTANCE__* jix) {
  (void)jix;
  JIX_menu_create(150, "Camera test", "Camera images and calibration.");
}

int JIX_GetRawCamera(void** data, int* width, int* height, int* format) {
  if (!g_rawOffered) return 0;
  g_rawOffered = 0;
  *data = g_raw;
  *width = g_rawWidth;
  *height = g_rawHeight;
  *format = kGlBgr;
  return 1;
}

struct Fill {
  int slot;
  unsigned char rgba[4];
  double stamp;
};

static void* FillImage(void* arg) {
  struct Fill* f = (struct Fill*)arg;
  unsigned char* pixels = (unsigned char*)JIX_get_cam_buffer(f->slot);
  const long count = f->slot % 4 < 2 ? 320L * 240L : 640L * 480L;
  long i;
  if (!pixels) {
    f->stamp = -2;
    return NULL;
  }
  for (i = 0; i < count; ++i) memcpy(pixels + 4 * i, f->rgba, 4);
  f->stamp = JIX_get_cam_update_completed(f->slot);
  return NULL;
}

/* Fills image `slot` with one colour from a thread of the plug-in and marks
   it complete; the time stamp JIX answered (-2: no buffer). */
double camtest_fill_from_thread(int slot, unsigned char r, unsigned char g, unsigned char b) {
  struct Fill f;
  pthread_t thread;
  f.slot = slot;
  f.rgba[0] = r;
  f.rgba[1] = g;
  f.rgba[2] = b;
  f.rgba[3] = 255;
  f.stamp = -3;
  if (pthread_create(&thread, NULL, FillImage, &f) != 0) return -4;
  pthread_join(thread, NULL);
  return f.stamp;
}

/* The next JIX_GetRawCamera answers a 64 x 32 GL_BGR picture of one colour,
   claiming to be width x height. */
void camtest_offer_raw(unsigned char r, unsigned char g, unsigned char b, int width, int height) {
  int i;
  g_rawWidth = width;
  g_rawHeight = height;
  for (i = 0; i < kRawWidth * kRawHeight; ++i) {
    g_raw[3 * i] = b;
    g_raw[3 * i + 1] = g;
    g_raw[3 * i + 2] = r;
  }
  g_rawOffered = 1;
}

unsigned int camtest_get_image(int* width, int* height) { return JIX_GetCamImage(width, height); }
void* camtest_buffer(int i) { return JIX_get_cam_buffer(i); }
double camtest_complete(int slot) { return JIX_get_cam_update_completed(slot); }

/* The nine camera parameters, and what the two calls answered. */
void camtest_params(const int p[9], int answers[2]) {
  answers[0] = JIX_calibrateCams(p[0], p[1], p[2], p[3], p[4]);
  answers[1] = JIX_set_CamsParams(p[5], p[6], p[7], p[8]);
}

int camtest_calibrate(const double* left, const double* right, int columns, int rows, int views) {
  return JIX_calibrate(left, right, columns, rows, views);
}

void* camtest_board(void) { return JIX_get_CalbrationBoard(); }
double* camtest_checkerboard(int show) {
  JIX_showCheckerboard(show);
  return JIX_get_checerboard_points();
}
void camtest_three_points(const double points[9]) { JIX_set_checkerboard_3points(points); }

/* Camera dots and a test head, pushed without a tracker id. */
void camtest_push_without_id(const double dots[8], double x, double y, double z) {
  JIX_push_raw_cam(dots, 2, dots, 2);
  JIX_testing_SetCamXYZ(x, y, z);
}
