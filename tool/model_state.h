// Meshwright's model state and the commands that change it: open a model
// file, add and delete animations. The form calls these; the preview draws
// what they leave in the state; the package file replaces the model too.
//
// Runs on the UI thread only, with the rendering library's GL context
// current (uploads happen here).
#pragma once

#include <functional>
#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "model_reader.h"
#include "rejix/model.h"

namespace meshwright {

// Result of a command: ok, or what went wrong in words for the user. A
// command that succeeded may still have something to tell (a message with
// ok set).
struct Outcome {
  bool ok = true;
  std::string message;
  static Outcome Ok() { return {}; }
  static Outcome Fail(std::string why) { return {false, std::move(why)}; }
};

// What the textures of the model shown may take decoded, at 4 bytes a
// pixel of each image's declared size (each shared image once). Images
// past it are left out: their parts are drawn without them, and the user is
// told.
inline constexpr uint64_t kTextureBudgetBytes = uint64_t(512) << 20;

struct ModelState {
  ReJIX::RE::ModelToDraw* currentModel = nullptr;
  glm::mat4 zToY{1.0f};
  bool modelReady = true;      // the preview draws the model only while set
  int currentAnimation = -1;   // index into the current model's animations
  bool srgbFrameBuffer = false;
  bool axisYIsUp = false;
  bool rotateModel = false;
  bool loopAnimation = true;
  // When the current animation started, in milliseconds of the preview's
  // scene clock, and that clock (unset before the preview runs).
  double animationStart = 0;
  std::function<double()> sceneClock;
  // Counts the models made current: the preview frames each new one.
  int modelGeneration = 0;
  // What the preview draws, filled from the current model.
  std::vector<ReJIX::RE::ObjToDraw> drawList;
  // The model reader's bounds, and its program ("": the one beside this
  // program).
  ReaderLimits readerLimits;
  std::string readerProgram;
  // The bound on the decoded textures of the model shown.
  uint64_t textureBudgetBytes = kTextureBudgetBytes;

  // Called after the current model was removed or replaced (and after its
  // animation list changed), so views holding pointers into the old model
  // drop them and list the new one.
  std::function<void()> onModelChanged;
};

// The program's one model state.
ModelState& State();

// A command's question whether to go on: once it said no, every later
// question is answered no without asking again, and Cancelled() tells.
class CancelWatch {
 public:
  explicit CancelWatch(std::function<bool()> keepGoing) : keepGoing_(std::move(keepGoing)) {}
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;
  std::function<bool()> Check() {
    return [this] {
      if (!cancelled_ && keepGoing_ && !keepGoing_()) cancelled_ = true;
      return !cancelled_;
    };
  }
  bool Cancelled() const { return cancelled_; }

 private:
  std::function<bool()> keepGoing_;
  bool cancelled_ = false;
};

// The rendering library's stop check, for as long as this lives: vordex's
// long work (a package's members read, textures decoded) stops once
// `keepGoing` says no.
class StopCheckScope {
 public:
  explicit StopCheckScope(std::function<bool()> keepGoing);
  ~StopCheckScope();
  StopCheckScope(const StopCheckScope&) = delete;
  StopCheckScope& operator=(const StopCheckScope&) = delete;
};

// Program name for a newly opened model. A skinned program only suits a
// model that has both bones and an animation; program index 0 (whatever it
// is) is used as chosen.
std::string ChooseProgramName(int programIndex, const std::string& programName, bool hasBones,
                              bool hasAnimation);

// The package path for what the save dialog returned: ".tga" is appended
// unless the name already ends in it (any case).
std::string PackagePathFor(const std::string& chosen);

// Opens a model file with the given shader program. The file is read by
// the model reader (model_reader.h) first; only a readable model with
// meshes replaces the current one, so a failure leaves the state as it was,
// and the preview goes on drawing the current model while the file is read.
// `keepReading` (when set) is called every few milliseconds meanwhile:
// false from it cancels the read, a failure without a message. Textures not
// found are told in the message of a successful outcome.
Outcome OpenModel(const std::string& path, int programIndex, const std::string& programName,
                  const std::function<bool()>& keepReading = {});
// Adds the animations of a file to the current model, read as OpenModel
// reads. An animation that moves none of the model's nodes is refused; a
// file with no other is a failure.
Outcome ImportAnimation(const std::string& path, const std::function<bool()>& keepReading = {});
// Deletes the playing animation (the first when none plays); nothing
// without a current model or animations. The current animation index stays.
void DeleteAnimation();

// What the user is told about texture files of the current model whose
// images were not found or did not decode as images (when it was imported,
// or in the package it came from), and about images left out past the
// bound on decoded textures: the materials and the files, or "" when every
// texture is there.
std::string MissingTexturesNotice();

// Decodes (off the UI thread) and uploads the images of a model about to be
// shown, within the state's bound on decoded textures; images past it are
// left out, each told in the log. `keepGoing` is asked every few
// milliseconds meanwhile; false when it cancelled (the materials then hold
// no textures of this upload).
bool UploadModelTextures(const std::vector<ReJIX::RE::PartMaterial*>& materials,
                         const std::function<bool()>& keepGoing);

// Removes the current model (and empties the draw list).
void RemoveCurrentModel();
// Makes `m` the current model: draw list, axis matrix, views told.
void SetCurrentModel(ReJIX::RE::ModelToDraw* m);

}  // namespace meshwright
