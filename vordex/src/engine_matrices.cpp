// Camera matrices for a viewer looking through a window into the scene.
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "rejix/engine.h"

namespace ReJIX::RE {

namespace {
// Builds a skewed projection and a matching shifted view, so the screen behaves like a window that
// the viewer looks through. Both matrices must get the same parallax and eye to fit together. Each
// builder returns the identity when input is non-finite or degenerate.
bool Finite(float v) { return std::isfinite(v); }
}  // namespace

glm::mat4 BuildProjectionMatrix(float parallax, const glm::vec2& reference,
                                const glm::vec2& viewport, const glm::vec3& eye, float zNear,
                                float zFar) {
  const float values[] = {parallax, reference.x, reference.y, viewport.x, viewport.y,
                          eye.x,    eye.y,       eye.z,       zNear,      zFar};
  for (float v : values)
    if (!Finite(v)) return glm::mat4(1.0f);
  if (reference.y <= 0 || viewport.x <= 0 || viewport.y <= 0 || eye.z <= 0 || zNear <= 0 ||
      zFar <= zNear)
    return glm::mat4(1.0f);
  // Both halves are divided by the reference height, which keeps the aspect ratio: 1920 x 1080
  // against a height of 1080 gives about 1.78 and 1.
  const float hw = viewport.x / reference.y;
  const float hh = viewport.y / reference.y;
  const float ex = eye.x * parallax, ey = eye.y * parallax;
  // The window's edges seen from the eye, scaled back to the near plane.
  const float k = zNear / eye.z;
  // The eye's offset slides both edges the other way without changing the width: hw = 1 and ex =
  // 0.25 give -1.25 and 0.75, times k.
  return glm::frustum((-hw - ex) * k, (hw - ex) * k, (-hh - ey) * k, (hh - ey) * k, zNear, zFar);
}

glm::mat4 BuildViewMatrix(float parallax, const glm::vec3& forward, const glm::vec3& up,
                          const glm::vec3& position, const glm::vec3& eye) {
  const float values[] = {parallax, forward.x, forward.y, forward.z, up.x, up.y, up.z,
                          position.x, position.y, position.z, eye.x, eye.y, eye.z};
  for (float v : values)
    if (!Finite(v)) return glm::mat4(1.0f);
  const float fl = glm::length(forward), ul = glm::length(up);
  if (fl <= 1e-12f || ul <= 1e-12f) return glm::mat4(1.0f);
  // With up parallel to forward, lookAt would have no sideways axis and would produce NaN.
  if (glm::length(glm::cross(forward / fl, up / ul)) < 1e-6f) return glm::mat4(1.0f);
  const glm::mat4 look = glm::lookAt(position, position + forward / fl, up / ul);
  const glm::vec3 shift(-eye.x * parallax, -eye.y * parallax, 0.0f);
  // The shift comes after the look-at, in camera space. It cancels the projection's skew at
  // distance eye.z, so points there stay put on screen.
  return glm::translate(glm::mat4(1.0f), shift) * look;
}

}  // namespace ReJIX::RE
