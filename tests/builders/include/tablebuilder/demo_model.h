// The demo table's custom model, written here as a glTF 2.0 text: a square
// plinth and an arm standing on it, skinned to a two-bone skeleton, with one
// looping animation that swings the arm from side to side. make-demo-model
// turns it into the model package the demo table carries among its images.
//
// Model units, Y up: the plinth spans x and z -0.5 .. 0.5 and y 0 .. 0.25
// (bone "Root" at the origin); the arm spans x and z -0.1 .. 0.1 and y
// 0.25 .. 1 (bone "Elbow" at y 0.25). Materials "Plinth" (blue) and "Arm"
// (yellow). Animation "Swing", kDemoModelSwingSeconds long: the elbow turns
// about Z from -kDemoModelSwingDegrees through +kDemoModelSwingDegrees (at
// half time) back to -kDemoModelSwingDegrees.
#pragma once

#include <string>

namespace tablebuilder {

constexpr double kDemoModelSwingSeconds = 1.0;
constexpr double kDemoModelSwingDegrees = 50.0;
// Linear base colours (r, g, b) of the two materials.
constexpr float kDemoModelPlinthColour[3] = {0.1f, 0.25f, 1.0f};
constexpr float kDemoModelArmColour[3] = {1.0f, 0.85f, 0.05f};

std::string DemoModelGltf();

}  // namespace tablebuilder
