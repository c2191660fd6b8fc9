// The custom models' draw passes: the model camera and view of the frame, the
// sorted draw list walked in instanced batches of up to 256 parts, the normal
// pass and the mirrored one of the host's reflection, and the model programs
// with the shared draw parameters every instance root starts from. Runs on
// the host's drawing thread, inside its fixed-function frame.
#pragma once

#include <glm/glm.hpp>

#include "render/models/model_instance.h"

namespace RE {

// Parts one upload of the common block carries.
inline constexpr int kModelBatchSlots = 256;

// ---- camera -----------------------------------------------------------------------
// The projection the models are drawn with and the camera's translation
// (made once a frame: the first caller of a frame wins).
extern glm::mat4 ModelProjection;
extern glm::mat4 ModelCameraTranslation;
// trackingOwnsCamera: head tracking placed the camera at c (table units);
// the current GL projection is taken with the camera moved back into it.
void SetModelCamera(bool trackingOwnsCamera, const double c[3]);
// ModelView := camera translation x JIX's view x the host's camera matrix
// (depth 1 of the modelview shadow; the tracker's eye offset when tracking
// owns the camera).
void MakeModelView();

// ---- programs and shared parameters -----------------------------------------------
// The "JIX" and "DOTA2" program groups from JIX's resources, unless loaded.
void LoadModelPrograms();
// SharedModelParams on the common block with the default colours and the
// bones in use; replaces an earlier one.
void CreateSharedModelParams();
void ReleaseSharedModelParams();

// ---- the list and the passes ------------------------------------------------------
// Opaque before translucent, then program, draw record sort key, texture
// set and draw record (strict weak order for the stable sort).
bool DrawItemLess(const ModelDrawItem& a, const ModelDrawItem& b);
// Whether a part shows: its own flag, or its parent chain's while it follows
// visibility.
bool PartVisible(const ParamsToDraw* part);
// Every shown part with a visible chain, in list order (sorted first when
// needed), up to 256 a common-block upload; runs of one draw record and one
// texture set are one instanced draw.
void DrawBatches();
// The models of the frame, in the host's state (restored after).
void DrawModelsNow();
// The instances with reflection on, mirrored about the table plane, when the
// host's reflection pass ends.
void DrawModelsReflected();

// Forgets what the passes found in the library (its release).
void ForgetModelDrawState();

}  // namespace RE
