// The host's physics: one Newton world per table, built from the table's
// elements in the host's fixed patterns, stepped at the physics document's
// rate before each drawn frame.
//
// Building, in this order: world and world box; material groups 1..34 and the
// ball's pairs (2, i) with their defaults and one set of contact callbacks;
// the playfield floor box (height 10, top face at y = 0, group 3); a static
// box per wall; each flipper (two cylinders, a hull between them, their
// compound, the body, its 6-DOF joint); a ball at every ball spawn.
//
// Stepping: Advance runs k >= 1 updates of 1/fps for the game time given
// (a fixed-step accumulator; none while paused). Before each update a
// flipper whose solenoid changed gets its new omega about y, and a flipper
// still travelling gets it again (its joint keeps the blade's spin within
// the step); after it a flipper that reached the end of its
// travel is clamped there with NewtonBodySetMatrix (the joint keeps the pivot
// on its hinge and holds the blade at rest), and drained balls are removed
// (a new one follows at the spawn half a second later). CopyToScene then
// visits every body once (NewtonWorldForEachBodyDo) and hands the matrices
// to the scene: flipper poses and the balls to draw.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Newton.h"
#include "physics_xml.h"
#include "scene.h"
#include "table_file.h"
#include "whole_file.h"  // WriteWholeFile

namespace host {

// Sets the solenoid of the flipper named `flipperName` (compared without
// case): on swings it up, off lets it fall back. Takes effect at the next
// physics step. False when the running game has no such flipper.
bool FlipperSolenoid(const std::string& flipperName, bool on);
// A script's new ball at the named ball spawn (kicker), drawn in (r, g, b);
// false when there is no such spawn or no game.
bool CreateBallAtKicker(const std::string& kickerName, int red, int green, int blue);

class Physics {
 public:
  Physics();
  ~Physics();
  Physics(const Physics&) = delete;
  Physics& operator=(const Physics&) = delete;

  // Builds the world for the scene's elements. False with `error` when the
  // world cannot be made; the game then runs without physics.
  bool Build(const TableContents& table, const PhysicsXml& xml, Scene& scene, std::string& error);
  bool built() const { return world_ != nullptr; }

  // The host's flipper keys as held now; a change drives the flippers of that
  // side (left: pivots on the table's left half).
  void SetFlipperKeys(bool left_held, bool right_held);

  // Steps for `seconds` of game time; returns the number of updates made.
  int Advance(double seconds, bool paused);

  // One NewtonWorldForEachBodyDo: body matrices into the scene's flipper
  // objects and its list of balls.
  void CopyToScene(Scene& scene);

  // World positions of the balls in play, in creation order.
  std::vector<std::array<float, 3>> BallPositions() const;
  int64_t steps() const { return steps_; }
  // The frame's trace line: "frame steps total_steps balls" and x y z per
  // ball, fixed to four decimals, ending in a newline.
  std::string TraceLine(int frame, int steps) const;
  // What the contact bookkeeping saw, for the log.
  std::string Summary() const;

  // Bodies, joints, then the world.
  void Destroy();

 private:
  struct Flipper {
    std::string name;
    std::size_t object = 0;  // index in the scene's objects
    hostmem::Handle mem = 0;
    NewtonBody* body = nullptr;
    NewtonJoint* joint = nullptr;
    float pivot[3] = {0, 0, 0};
    float start_deg = 0, swing_deg = 0;
    bool left = false;
    bool wanted = false;      // solenoid as last asked for
    bool on = false;          // solenoid as applied to the body
    bool travelling = false;  // moving towards the end of its current direction
    float angle_deg = 0;      // where the last step left it
    int strikes = 0;      // contact steps while swinging up
    int raised_hits = 0;  // contact steps against the blade held up
  };
  struct Spawn {
    std::string name;
    hostmem::Handle mem = 0;
    float rgb[3] = {255, 255, 255};
    float alpha = 1;
    int64_t respawn_at = -1;  // step at which a new ball comes, -1: none due
  };
  // A bumper kicks a ball that comes within its radius of the position it
  // keeps in its element (read anew at every kick: others may move it).
  struct Bumper {
    hostmem::Handle mem = 0;
    float radius = 0;
  };
  struct Ball {
    NewtonBody* body = nullptr;
    NewtonJoint* joint = nullptr;
    std::size_t spawn = 0;
    Mat4 matrix{};
    float rgb[3] = {255, 255, 255};
    float alpha = 1;
    bool respawns = true;  // a script's ball leaves its spawn empty when it drains
  };

  static void BallForce(const NewtonBody* body);
  static void BallJoint(const NewtonJoint* joint);
  static void FlipperJoint(const NewtonJoint* joint);
  static int ContactBegin(const NewtonMaterial* material, const NewtonBody* body0, const NewtonBody* body1);
  static int ContactProcess(const NewtonMaterial* material, const NewtonContact* contact);
  static void ContactEnd(const NewtonMaterial* material);
  static void CopyBody(const NewtonBody* body);
  friend bool FlipperSolenoid(const std::string& flipperName, bool on);
  friend bool CreateBallAtKicker(const std::string& kickerName, int red, int green, int blue);

  void BuildMaterials(const PhysicsXml& xml);
  void BuildFloor();
  void BuildWalls(const TableContents& table, const Scene& scene);
  void BuildFlipper(const hostformat::Element& e, std::size_t object, const Scene::Object& o);
  bool CreateBall(std::size_t spawn);
  void RemoveBall(std::size_t index);
  void BeforeStep();
  void AfterStep();
  float FlipperOmega(const Flipper& f) const;

  NewtonWorld* world_ = nullptr;
  float table_width_ = 0, table_length_ = 0;
  float fps_ = 240;
  double pending_ = 0;  // game time not yet stepped
  int64_t steps_ = 0;
  float gravity_[3] = {0, 0, 0};
  float ball_mass_ = 18, ball_inertia_ = 0, ball_friction_ = 0, ball_damping_ = 0;
  float flipper_mass_ = 0, flipper_damping_ = 0, flipper_omega_ = 0, flipper_release_omega_ = 0;
  bool left_keys_ = false, right_keys_ = false;
  std::vector<Flipper> flippers_;
  std::vector<Spawn> spawns_;
  std::vector<Bumper> bumpers_;
  std::vector<Ball> balls_;
  std::vector<NewtonBody*> static_bodies_;  // floor and walls
  // Contact bookkeeping: the pair whose callbacks run, and what was seen.
  const NewtonBody* touching_ = nullptr;
  int wall_hits_ = 0, drained_ = 0;
  Scene* scene_ = nullptr;  // only during CopyToScene
};

}  // namespace host
