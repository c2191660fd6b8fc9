/*
 * Builds the glTF text of two skinned boxes and the animation that swings one of them. The
 * geometry, matrices and animation keys are first packed into one GltfBuffer, whose Add returns
 * the accessor number that the JSON quotes later. So every Add must come before the text is put
 * together, which ends with the buffer's own Json(). Node, mesh, skin and material numbers are
 * literal positions in their arrays, so reordering an array means renumbering whatever points into
 * it.
 */
#include "tablebuilder/demo_model.h"

#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

#include "gltf_fixture.h"

namespace tablebuilder {
namespace {

// A box's 24 corners (4 per face, normals outward) and 36 indices, every
// vertex bound wholly to `joint`.
struct BoxMesh {
  std::vector<float> pos, nrm, wts;
  std::vector<uint8_t> joints;
  std::vector<uint16_t> idx;
  // Kept beside the vertices because glTF requires min and max on a POSITION accessor.
  float lo[3], hi[3];
};

// Faces share no corners, since each needs its own normal. Each lo must lie below its hi: swapping
// them on one axis would mirror the box and turn its winding inside out.
BoxMesh Box(const float lo[3], const float hi[3], uint8_t joint) {
  BoxMesh m;
  for (int i = 0; i < 3; ++i) m.lo[i] = lo[i], m.hi[i] = hi[i];
  // Per face: its axis and side, and the two axes u, v with u x v pointing
  // out, so the corners (u0 v0, u1 v0, u1 v1, u0 v1) run counter-clockwise
  // seen from outside.
  const struct {
    // For {0, 2, 1, false}, u is z and v is y; z x y is -x, which points out of the low x side.
    int axis, u, v;
    bool high;
  } faces[] = {{0, 1, 2, true}, {0, 2, 1, false}, {1, 2, 0, true}, {1, 0, 2, false}, {2, 0, 1, true}, {2, 1, 0, false}};
  for (const auto& f : faces) {
    // Must be read before this face's corners are appended: after one face pos holds 12 floats, so
    // the second starts at vertex 4.
    const uint16_t first = uint16_t(m.pos.size() / 3);
    const int corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
      float p[3], n[3] = {0, 0, 0};
      p[f.axis] = f.high ? hi[f.axis] : lo[f.axis];
      p[f.u] = c[0] ? hi[f.u] : lo[f.u];
      p[f.v] = c[1] ? hi[f.v] : lo[f.v];
      n[f.axis] = f.high ? 1.0f : -1.0f;
      m.pos.insert(m.pos.end(), p, p + 3);
      m.nrm.insert(m.nrm.end(), n, n + 3);
      // A vertex has four joint slots; the three spare ones name joint 0 and get weight 0 below,
      // so they add nothing.
      m.joints.insert(m.joints.end(), {joint, 0, 0, 0});
      m.wts.insert(m.wts.end(), {1.0f, 0.0f, 0.0f, 0.0f});
    }
    // Two triangles that share the diagonal 0-2 and keep the winding; with first = 4 they are 4 5
    // 6 and 4 6 7.
    for (uint16_t k : {0, 1, 2, 0, 2, 3}) m.idx.push_back(uint16_t(first + k));
  }
  return m;
}

std::string MinMax(const BoxMesh& m) {
  std::ostringstream o;
  // Starts with a comma because the text continues a JSON object that already has members.
  o << ",\"min\":[" << m.lo[0] << "," << m.lo[1] << "," << m.lo[2] << "],\"max\":[" << m.hi[0] << "," << m.hi[1]
    << "," << m.hi[2] << "]";
  return o.str();
}

}  // namespace

std::string DemoModelGltf() {
  vxfixture::GltfBuffer b;
  const float plinthLo[3] = {-0.5f, 0.0f, -0.5f}, plinthHi[3] = {0.5f, 0.25f, 0.5f};
  const float armLo[3] = {-0.1f, 0.25f, -0.1f}, armHi[3] = {0.1f, 1.0f, 0.1f};
  // The last argument is a position in the skin's joints list [1,2], not a node number: 0 means
  // node 1 (Root), 1 means node 2 (Elbow).
  const BoxMesh boxes[2] = {Box(plinthLo, plinthHi, 0), Box(armLo, armHi, 1)};
  int accessors[2][5];
  for (int i = 0; i < 2; ++i) {
    // The component code must fit the vector's element type: 5126 goes with float, 5121 with
    // uint8_t and 5123 with uint16_t.
    accessors[i][0] = b.Add(boxes[i].pos, 5126, "VEC3", 3, MinMax(boxes[i]));
    accessors[i][1] = b.Add(boxes[i].nrm, 5126, "VEC3", 3);
    accessors[i][2] = b.Add(boxes[i].joints, 5121, "VEC4", 4);
    accessors[i][3] = b.Add(boxes[i].wts, 5126, "VEC4", 4);
    accessors[i][4] = b.Add(boxes[i].idx, 5123, "SCALAR", 1);
  }
  // Inverse bind matrices (column-major): Root at the origin, Elbow at y 0.25.
  const int ibm = b.Add(std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                           1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.25f, 0, 1},
                        5126, "MAT4", 16);
  const double half = kDemoModelSwingDegrees * M_PI / 360.0;  // half the angle, for the quaternion
  // For 50 degrees half is 25 degrees, so s is about 0.423 and c about 0.906.
  const float s = float(std::sin(half)), c = float(std::cos(half));
  const float t = float(kDemoModelSwingSeconds);
  std::ostringstream range;
  range << ",\"min\":[0],\"max\":[" << t << "]";
  const int times = b.Add(std::vector<float>{0, t / 2, t}, 5126, "SCALAR", 1, range.str());
  // One quaternion (x, y, z, w) per key time. The first and last are equal, so the loop closes
  // without a jump.
  const int turns = b.Add(std::vector<float>{0, 0, -s, c, 0, 0, s, c, 0, 0, -s, c}, 5126, "VEC4", 4);

  auto primitive = [&](int i, int material) {
    std::ostringstream o;
    o << "{\"attributes\":{\"POSITION\":" << accessors[i][0] << ",\"NORMAL\":" << accessors[i][1]
      << ",\"JOINTS_0\":" << accessors[i][2] << ",\"WEIGHTS_0\":" << accessors[i][3]
      << "},\"indices\":" << accessors[i][4] << ",\"material\":" << material << "}";
    return o.str();
  };
  auto colour = [](const float* rgb) {
    std::ostringstream o;
    o << "[" << rgb[0] << "," << rgb[1] << "," << rgb[2] << ",1]";
    return o.str();
  };
  // Nodes are numbered by position: Armature 0, Root 1, Elbow 2, Plinth 3, Arm 4. Elbow's
  // translation of 0.25 cancels the -0.25 in its inverse bind matrix, so the arm stays where it
  // was modelled when the elbow is not turned.
  std::ostringstream o;
  o << "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
    << "\"nodes\":[{\"name\":\"Armature\",\"children\":[1,3,4]},"
    << "{\"name\":\"Root\",\"children\":[2]},"
    << "{\"name\":\"Elbow\",\"translation\":[0,0.25,0]},"
    << "{\"name\":\"Plinth\",\"mesh\":0,\"skin\":0},"
    << "{\"name\":\"Arm\",\"mesh\":1,\"skin\":0}],"
    << "\"skins\":[{\"joints\":[1,2],\"inverseBindMatrices\":" << ibm << "}],"
    << "\"meshes\":[{\"name\":\"PlinthMesh\",\"primitives\":[" << primitive(0, 0) << "]},"
    << "{\"name\":\"ArmMesh\",\"primitives\":[" << primitive(1, 1) << "]}],"
    << "\"materials\":[{\"name\":\"Plinth\",\"pbrMetallicRoughness\":{\"baseColorFactor\":"
    << colour(kDemoModelPlinthColour) << "}},"
    << "{\"name\":\"Arm\",\"pbrMetallicRoughness\":{\"baseColorFactor\":" << colour(kDemoModelArmColour) << "}}],"
    << "\"animations\":[{\"name\":\"Swing\",\"channels\":["
    << "{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"rotation\"}}],"
    << "\"samplers\":[{\"input\":" << times << ",\"output\":" << turns << ",\"interpolation\":\"LINEAR\"}]}],"
    << b.Json() << "}";
  return o.str();
}

}  // namespace tablebuilder
