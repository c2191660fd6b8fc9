// Animation sequences: three keyframe lists (F1 to F3) that animate the
// cabinet view's translation, scale and rotation, the editor's keyframe
// preview, and their storage as VBScript comment lines (in the table script,
// in cfg/<table>.seq or in default.seq). Host threads only.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "settings/anim_keyframe.h"


namespace JIX::AnimSeq {

inline constexpr const char* kBeginMarker = "'============= JIX::AnimSeq - begin ===========";
inline constexpr const char* kSeqMarker = "'=============  JIX::AnimSeq - seq  ===========";
inline constexpr const char* kEndMarker = "'=============  JIX::AnimSeq - end  ===========";
inline constexpr int kMarkerLength = 47;
// Load's mode at start-up: the table script's own sequences win.
inline constexpr int kStartupMode = -1234;

struct Links {
  int (*frameNumber)() = nullptr;          // null: the clock is read on every call
  const char* (*tableName)() = nullptr;    // the open table's name
  void (*report)(const char* text) = nullptr;  // a failed save
};
extern Links links;

extern std::vector<AnimKeyframe> Sequences[3];
extern bool LoadedFromTable;

struct State {
  int active = -1;
  double startTime = 0;
  AnimKeyframe a{}, b{}, output{};
  // Long past at load, so that the first frames show the live view (the
  // clock starts near 0).
  double segmentStart = -1e12;
  double lastPreview = -1e300, lastUpdate = 0;
  const std::vector<AnimKeyframe>* previewList = nullptr;
  int previewIndex = -1;
  float lastTranslation[3] = {0, 0, 0};
  bool smoothing = false;
  int cachedFrame = -1;
  double cachedNow = 0;
};
extern State S;

// Everything back to its load-time values (sequences kept).
void ResetState();

void Start(int index);
// pose: translation, scale, rotation (degrees) of the cabinet view; on return
// it holds the animated values.
void Play(double pose[9]);
void PreviewKeyframe(std::vector<AnimKeyframe>* list, int index);
void LoadFromText(const char* text);
void Load(int mode);
// Writes cfg/<table>.seq (the folder made when missing); false, and a
// report, when it cannot.
bool Save();
// The block text, and the same into an open file.
std::string BlockText();
void Write(std::FILE* file);
// A keyframe with a value outside the range its page column allows is left
// out, with one log line naming `source`.
void Parse(const std::string& text, const char* source = "table script");
// A number as the block writes it: white space, a sign, integer part, '.'
// or ',' and a fraction. *end (when given) is set behind it, or at `text`
// when no digit was read.
double ParseNumber(const char* text, const char** end = nullptr);
void Interpolate(float t);
// The path of cfg/<name>.seq; empty when the name is unsafe as a file name.
std::string TableSeqPath(const char* tableName);

}  // namespace JIX::AnimSeq
