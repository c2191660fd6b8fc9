// The animation behind a script `Gif` (xJIX.LoadGif). JIX's renderer provides
// it; the script layer itself has no GL. Host thread only, like every script
// call.
#pragma once
#include <string>

class ScriptGifAnimation {
 public:
  virtual ~ScriptGifAnimation() = default;
  virtual int FrameCount() const = 0;
  // -1 before the first frame is decoded.
  virtual int CurrentFrame() const = 0;
  // Seeks frame n (modulo the frame count) and holds there. False when the
  // file could not be decoded that far (reported on the debug log).
  virtual bool HoldFrame(int n) = 0;
  virtual float Interval() const = 0;
  virtual void SetInterval(float ms) = 0;
  // Plays start .. end, then continues from repeat (a negative end takes the
  // start, a negative repeat the end). False as for HoldFrame.
  virtual bool SetRange(int start, int end, int repeat) = 0;
  virtual void SetColourKey(int r, int g, int b) = 0;
  virtual void ClearColourKey() = 0;
  // Shows the animation in place of the host texture of that name (a missing
  // name is reported on the host's debug text); false when there is none.
  virtual bool ReplaceTexture(const wchar_t* textureName) = 0;
  virtual void RestoreTexture() = 0;
  // Queues the animation onto texture slot `slot` of part `part` of the
  // custom model instance `instance` (the renderer checks both numbers).
  virtual void ShowOnModel(const std::string& instance, int part, int slot) = 0;
};

// The table's GIF image whose lower-case name is `lowerName`: an animation
// already loaded under that name shares its bytes, else the table's images
// are searched. Null when there is no such image or it is not a GIF
// (silently), or when it cannot be decoded ("Fail to load gif!" on the long
// HUD log). Null link: no animations. The renderer sets it as JIX loads.
extern ScriptGifAnimation* (*ScriptLoadGif)(const std::string& lowerName);
