// Custom-model commands: what a table script asks of its models, recorded on
// the script's thread and carried out by the renderer once a frame. Producers
// (the "!JIX" file-name channel, the script objects) push; the custom-model
// frame is the only consumer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace RE {
class GifTex;

enum ModelCommandType : int32_t {
  REPLACE = 0,
  CREATE = 1,
  REMOVE = 2,
  ANIMATE = 3,
  SPLIT = 4,
  POSITION = 5,
  ROTATION = 6,
  SCALE = 7,
  Z2Y = 8,
  REFLECTION = 9,
  FRAME = 10,
  SPEED = 11,
  MODEL_COLOR = 12,
  PART_COLOR = 13,
  CREATE_TEXT = 14,
  VISIBLE = 15,
  HEIGHT = 16,
  STOP = 17,
  ANIMATION_FRAME = 18,
  REPLACE_TEXTURE = 19,
  FINAL_POSE = 20,
  IMPORT_FINAL_POSE = 21,
};
inline constexpr int kModelCommandTypes = 22;

// Queueing modes of ANIMATE.
enum AnimateMode : int32_t { APPEND = 0, ASAP = 1, RESET = 2 };

// One command. Held in memory only; the fields a kind does not use stay at
// their empty or zero start.
struct ModelCommand {
  int32_t type = REPLACE;
  std::string instanceName;
  std::string textureName;
  std::string templateName;
  float values[6] = {0, 0, 0, 0, 0, 0};
  int32_t colorSlot = 0;
  float color[4] = {0, 0, 0, 0};
  int32_t index = 0;
  double scale = 0.0;
  bool flag = false;
  std::string sequence;
  int32_t mode = APPEND;
  bool loop = false;
  int32_t splitStart = 0, splitEnd = 0, splitSource = 0, splitTarget = -1;
  int32_t textureSlot = 0;
  GifTex* gif = nullptr;  // borrowed

  // One constructor per kind.
  static ModelCommand* Replace(std::string instance, std::string package, std::string texture, double scale,
                               bool z2y);
  static ModelCommand* Create(ModelCommandType type, std::string instance, std::string package,
                              const float values6[6], double scale, bool z2y);
  static ModelCommand* Remove(std::string texture);
  static ModelCommand* Animate(std::string instance, std::string sequence, int32_t mode, bool loop);
  static ModelCommand* Split(std::string package, int32_t start, int32_t end, int32_t source, int32_t target);
  // POSITION, ROTATION, SCALE.
  static ModelCommand* Vector(ModelCommandType type, std::string instance, float x, float y, float z);
  // Z2Y, REFLECTION, VISIBLE.
  static ModelCommand* Switch(ModelCommandType type, std::string instance, bool on);
  // SPEED, HEIGHT.
  static ModelCommand* Value(ModelCommandType type, std::string instance, float value);
  // FRAME (animation -1) and ANIMATION_FRAME.
  static ModelCommand* Frames(ModelCommandType type, std::string instance, float start, float end,
                              float loopFrame, float animation);
  // MODEL_COLOR (part unused) and PART_COLOR.
  static ModelCommand* Color(ModelCommandType type, std::string instance, int32_t part, int32_t slot,
                             const float rgba[4]);
  static ModelCommand* Stop(std::string instance);
  static ModelCommand* ReplaceTexture(std::string instance, int32_t part, int32_t textureSlot, GifTex* gif);
  static ModelCommand* FinalPose(std::string instance, int32_t animation, const float values6[6]);
  static ModelCommand* ImportFinalPose(std::string instance, int32_t animation);
};

// The one FIFO of commands, oldest first, behind a mutex. Producers may run on
// any thread; only the custom-model frame pops.
class ModelCommandQueue {
 public:
  // While the renderer does not run its consumer (custom models gated off),
  // a script that keeps sending would grow the queue without end: beyond this
  // many the newest are refused (and destroyed), the first refusal of a run
  // reported to the debug log.
  static constexpr std::size_t kMaxQueued = 16384;

  ModelCommandQueue() = default;
  ~ModelCommandQueue();
  ModelCommandQueue(const ModelCommandQueue&) = delete;
  ModelCommandQueue& operator=(const ModelCommandQueue&) = delete;

  // Takes the command; false when the queue was full (the command is gone).
  bool Push(ModelCommand* command);
  // The oldest command (the caller owns it); waits for a push while empty.
  ModelCommand* Pop();
  // The number queued. Atomic: the consumer reads it without the lock.
  std::size_t Count() const { return count_.load(std::memory_order_acquire); }
  // Destroys every queued command.
  void Clear();
  // Commands refused since the queue was made.
  std::size_t Refused() const { return refused_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::condition_variable notEmpty_;
  std::deque<ModelCommand*> commands_;
  std::atomic<std::size_t> count_{0};
  std::atomic<std::size_t> refused_{0};
  bool reportedFull_ = false;
};

// The queue of the library, from load to unload.
ModelCommandQueue& ModelCommands();

}  // namespace RE
