/* A plug-in written in C that reads and writes the host's NVRAM through JIX's
   exports once the table script has run, and records what it saw in the file
   named by JIX_PLUGIN_RECORD. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "JIX.h"

static int g_swaps = 0;

static void Record(const char* line) {
  const char* path = getenv("JIX_PLUGIN_RECORD");
  FILE* f = path ? fopen(path, "a") : NULL;
  if (!f) return;
  fprintf(f, "%s\n", line);
  fclose(f);
}

void JIX_load(struct HINSTANCE__* jix) {
  (void)jix;
  JIX_menu_create(20001, "NVRAM test", "Reads and writes the table's NVRAM.");
}

void JIX_swapBuffers(struct HDC__* dc) {
  char line[200];
  char text[32];
  long long big = 0;
  int value = 12345;
  int r1, r2, r3, r4, r5;
  (void)dc;
  if (++g_swaps != 6) return;
  r1 = JIX_nvGetInt64(&big, "nvHighScore1");
  snprintf(line, sizeof line, "nvram|high1|%d|%lld", r1, big);
  Record(line);
  memset(text, '#', sizeof text);
  r2 = JIX_nvGetStr(text, "nvHighScoreName");
  snprintf(line, sizeof line, "nvram|name|%d|%s", r2, text);
  Record(line);
  r3 = JIX_nvGetInt(&value, "NoSuchVariable");
  snprintf(line, sizeof line, "nvram|missing|%d|%d", r3, value);
  Record(line);
  r4 = JIX_nvSetInt64AtIdx(6000000000LL, "nvHighScore", 2);
  r5 = JIX_nvGetIntAtIdx(&value, "nvHighScore", 2);
  snprintf(line, sizeof line, "nvram|high2|%d|%d|%d", r4, r5, value);
  Record(line);
}
