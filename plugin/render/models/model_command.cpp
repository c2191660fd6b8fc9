/*
 * Builds heap-allocated command records and passes them from producer threads to one consumer
 * through a bounded, mutex-guarded FIFO. The factories fill just the fields their kind uses and
 * leave the rest at the struct's defaults. Ownership moves with the pointer: Push takes it even
 * when it refuses, Pop hands it to the caller, and Clear deletes what is still queued. The atomic
 * count is stored under the same lock as each change to the deque, so it can be read without
 * locking.
 */
#include "render/models/model_command.h"

#include <cstdio>
#include <utility>

#include "core/debug_log.h"

namespace RE {

namespace {
// The record comes from plain new, so whoever holds the pointer must push it or delete it.
ModelCommand* Make(ModelCommandType type, std::string instance) {
  auto* c = new ModelCommand;
  c->type = type;
  c->instanceName = std::move(instance);
  return c;
}
}  // namespace

ModelCommand* ModelCommand::Replace(std::string instance, std::string package, std::string texture, double scale,
                                    bool z2y) {
  ModelCommand* c = Make(REPLACE, std::move(instance));
  c->templateName = std::move(package);
  c->textureName = std::move(texture);
  c->scale = scale;
  c->flag = z2y;
  return c;
}

// values6 must point to six readable floats; they are copied, so the caller's array may go once
// this returns.
ModelCommand* ModelCommand::Create(ModelCommandType type, std::string instance, std::string package,
                                   const float values6[6], double scale, bool z2y) {
  ModelCommand* c = Make(type, std::move(instance));
  c->templateName = std::move(package);
  for (int i = 0; i < 6; ++i) c->values[i] = values6[i];
  c->scale = scale;
  c->flag = z2y;
  return c;
}

ModelCommand* ModelCommand::Remove(std::string texture) {
  ModelCommand* c = Make(REMOVE, "");
  c->textureName = std::move(texture);
  return c;
}

ModelCommand* ModelCommand::Animate(std::string instance, std::string sequence, int32_t mode, bool loop) {
  ModelCommand* c = Make(ANIMATE, std::move(instance));
  c->sequence = std::move(sequence);
  c->mode = mode;
  c->loop = loop;
  return c;
}

ModelCommand* ModelCommand::Split(std::string package, int32_t start, int32_t end, int32_t source,
                                  int32_t target) {
  ModelCommand* c = Make(SPLIT, "");
  c->templateName = std::move(package);
  c->splitStart = start;
  c->splitEnd = end;
  c->splitSource = source;
  c->splitTarget = target;
  return c;
}

ModelCommand* ModelCommand::Vector(ModelCommandType type, std::string instance, float x, float y, float z) {
  ModelCommand* c = Make(type, std::move(instance));
  c->values[0] = x;
  c->values[1] = y;
  c->values[2] = z;
  return c;
}

ModelCommand* ModelCommand::Switch(ModelCommandType type, std::string instance, bool on) {
  ModelCommand* c = Make(type, std::move(instance));
  c->flag = on;
  return c;
}

ModelCommand* ModelCommand::Value(ModelCommandType type, std::string instance, float value) {
  ModelCommand* c = Make(type, std::move(instance));
  c->values[0] = value;
  return c;
}

// The animation number travels as a float in color[0], not in index, so code that reads these
// kinds must look there; values[0] to values[2] hold start, end and loop frame.
ModelCommand* ModelCommand::Frames(ModelCommandType type, std::string instance, float start, float end,
                                   float loopFrame, float animation) {
  ModelCommand* c = Make(type, std::move(instance));
  c->values[0] = start;
  c->values[1] = end;
  c->values[2] = loopFrame;
  c->color[0] = animation;
  return c;
}

ModelCommand* ModelCommand::Color(ModelCommandType type, std::string instance, int32_t part, int32_t slot,
                                  const float rgba[4]) {
  ModelCommand* c = Make(type, std::move(instance));
  c->index = part;
  c->colorSlot = slot;
  for (int i = 0; i < 4; ++i) c->color[i] = rgba[i];
  return c;
}

ModelCommand* ModelCommand::Stop(std::string instance) { return Make(STOP, std::move(instance)); }

// Just the gif pointer is stored, and deleting the command leaves the texture alone, so it must
// outlive the command's execution.
ModelCommand* ModelCommand::ReplaceTexture(std::string instance, int32_t part, int32_t textureSlot, GifTex* gif) {
  ModelCommand* c = Make(REPLACE_TEXTURE, std::move(instance));
  c->index = part;
  c->textureSlot = textureSlot;
  c->gif = gif;
  return c;
}

ModelCommand* ModelCommand::FinalPose(std::string instance, int32_t animation, const float values6[6]) {
  ModelCommand* c = Make(FINAL_POSE, std::move(instance));
  c->index = animation;
  for (int i = 0; i < 6; ++i) c->values[i] = values6[i];
  return c;
}

ModelCommand* ModelCommand::ImportFinalPose(std::string instance, int32_t animation) {
  ModelCommand* c = Make(IMPORT_FINAL_POSE, std::move(instance));
  c->index = animation;
  return c;
}

ModelCommandQueue::~ModelCommandQueue() { Clear(); }

// After this call the caller must not touch the command, whatever the result: once queued, the
// consumer may already have deleted it.
bool ModelCommandQueue::Push(ModelCommand* command) {
  if (!command) return false;
  bool report = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (commands_.size() >= kMaxQueued) {
      refused_.fetch_add(1, std::memory_order_relaxed);
      // With 16384 waiting, the next push is refused and reported; later refusals are counted
      // silently until the flag is reset.
      report = !reportedFull_;
      reportedFull_ = true;
    } else {
      commands_.push_back(command);
      count_.store(commands_.size(), std::memory_order_release);
      // Null now means the queue owns it; a pointer still set below marks a refusal.
      command = nullptr;
    }
  }
  // Deleting and logging happen after the lock is released, so a slow log write does not hold up
  // other threads.
  if (command) {
    delete command;
    if (report) {
      char line[160];
      std::snprintf(line, sizeof line,
                    "Model commands: %zu wait unexecuted (custom models not running); further ones are dropped.\n",
                    kMaxQueued);
      WriteDebugLog(line);
    }
    return false;
  }
  notEmpty_.notify_one();
  return true;
}

ModelCommand* ModelCommandQueue::Pop() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested under the lock, so a spurious wake-up or an earlier push is handled
  // correctly.
  notEmpty_.wait(lock, [this] { return !commands_.empty(); });
  ModelCommand* c = commands_.front();
  commands_.pop_front();
  count_.store(commands_.size(), std::memory_order_release);
  // Re-armed only once drained: popping one of 16384 and refilling that place brings no second
  // report.
  if (commands_.empty()) reportedFull_ = false;
  return c;
}

void ModelCommandQueue::Clear() {
  std::deque<ModelCommand*> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping empties the queue in one short step, and the deletes then run without the lock.
    gone.swap(commands_);
    count_.store(0, std::memory_order_release);
    reportedFull_ = false;
  }
  for (ModelCommand* c : gone) delete c;
}

ModelCommandQueue& ModelCommands() {
  static ModelCommandQueue queue;
  return queue;
}

}  // namespace RE
