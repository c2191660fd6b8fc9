// A library the physics tests load into pinball-host with --load. In DllMain
// it attaches detours to the host's Newton calls and writes one line per call
// ("Name|field|field...", floats with 9 significant digits so they read back
// exactly) to the file named by $HOST_NEWTON_FILE. At every game-window swap
// it also reports the element memory of each flipper body: the block whose
// word at 2048 holds the body's handle, with the angle word at 828 and the
// position at 2036.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Newton.h"
#include "detours.h"
#include "win/hostmem.h"
#include "windows.h"

namespace {

// Stands between the host and the Newton library: a routed function writes its line, then passes
// the same arguments on through the matching Real_ pointer, so the simulation runs as it would
// without the recorder. DllMain opens the output before AttachAll puts the detours in, since the
// first line reports the result of attaching. Flippers are recognised by call order alone: a
// three-part compound marks the next body created, and the swap handler later searches the arena
// for the block holding that body's handle. The globals below carry this state from call to call.
FILE* g_out = nullptr;
// A counter, not a flag, so a nested update would still count as inside until the outermost one
// returns.
int g_updates = 0;         // > 0 inside NewtonUpdate
// Set by the compound collision call and used up by the next body creation, whether or not that
// yields a body.
bool g_next_is_flipper = false;
std::vector<hostmem::Handle> g_flipper_bodies;
// Entry i belongs to entry i of g_flipper_bodies; 0 stands for a body without exactly one matching
// block, which keeps the indexes aligned.
std::vector<hostmem::Handle> g_flipper_blocks;  // found at the first swap, same order

// Declared apart from its definition because GCC does not take an attribute after the declarator
// of a definition. With it the compiler checks the arguments against the format string.
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
  // Without an output file recording is a no-op, while the routed functions still forward their
  // calls.
  if (!g_out) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(g_out, format, args);
  va_end(args);
  std::fputc('\n', g_out);
}

unsigned H(const void* p) { return hostmem::HandleOf(p); }

// Puts the separator before each number, so callers append the result with a bare %s. For {0, 1.5}
// it returns "|0|1.5", and n = 0 gives an empty string.
std::string Floats(const float* v, int n) {
  std::string s;
  // The longest finite float at 9 digits, such as -1.23456789e-38, takes 15 characters; with the
  // separator and the terminator that is 17 bytes.
  char b[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "|%.9g", double(v[i]));
    s += b;
  }
  return s;
}

// A null matrix becomes the single field "null" instead of 16 numbers, so the field count of a
// line depends on it.
std::string Matrix(const float* m) { return m ? Floats(m, 16) : std::string("|null"); }

// Starts as the address of the function itself. DetourAttach later rewrites the pointer to lead to
// the original code; calling the plain name from a routed function would come back into the
// detour.
#define REAL(name) decltype(&name) Real_##name = name

REAL(NewtonCreate);
REAL(NewtonSetWorldSize);
REAL(NewtonUpdate);
REAL(NewtonWorldForEachBodyDo);
REAL(NewtonMaterialSetCollisionCallback);
REAL(NewtonCreateBox);
REAL(NewtonCreateSphere);
REAL(NewtonCreateCylinder);
REAL(NewtonCreateConvexHull);
REAL(NewtonCreateCompoundCollision);
REAL(NewtonCreateBody);
REAL(NewtonDestroyBody);
REAL(NewtonBodySetMaterialGroupID);
REAL(NewtonBodySetMassMatrix);
REAL(NewtonBodySetMatrix);
REAL(NewtonBodySetLinearDamping);
REAL(NewtonBodySetAngularDamping);
REAL(NewtonBodySetForce);
REAL(NewtonBodySetOmega);
REAL(NewtonConstraintCreateUserJoint);
REAL(NewtonDestroyJoint);
REAL(NewtonUserJointSetRowMinimumFriction);
REAL(NewtonUserJointSetRowMaximumFriction);
REAL(SwapBuffers);

NewtonWorld* Routed_NewtonCreate(NewtonAllocMemory a, NewtonFreeMemory f) {
  Line("NewtonCreate");
  return Real_NewtonCreate(a, f);
}
void Routed_NewtonSetWorldSize(const NewtonWorld* w, const dFloat* lo, const dFloat* hi) {
  Line("NewtonSetWorldSize%s%s", Floats(lo, 3).c_str(), Floats(hi, 3).c_str());
  Real_NewtonSetWorldSize(w, lo, hi);
}
void Routed_NewtonUpdate(const NewtonWorld* w, dFloat dt) {
  // Written before the real call, so lines from callbacks that run during the step fall between
  // "begin" and "end".
  Line("NewtonUpdate|begin|%.9g", double(dt));
  ++g_updates;
  Real_NewtonUpdate(w, dt);
  --g_updates;
  Line("NewtonUpdate|end");
}
void Routed_NewtonWorldForEachBodyDo(const NewtonWorld* w, NewtonBodyIterator cb) {
  Line("NewtonWorldForEachBodyDo");
  Real_NewtonWorldForEachBodyDo(w, cb);
}
void Routed_NewtonMaterialSetCollisionCallback(const NewtonWorld* w, int id0, int id1, void* user,
                                               NewtonContactBegin begin, NewtonContactProcess process,
                                               NewtonContactEnd end) {
  Line("NewtonMaterialSetCollisionCallback|%d|%d|%p|%p|%p", id0, id1, reinterpret_cast<void*>(begin),
       reinterpret_cast<void*>(process), reinterpret_cast<void*>(end));
  Real_NewtonMaterialSetCollisionCallback(w, id0, id1, user, begin, process, end);
}
NewtonCollision* Routed_NewtonCreateBox(const NewtonWorld* w, dFloat dx, dFloat dy, dFloat dz, const dFloat* off) {
  Line("NewtonCreateBox|%.9g|%.9g|%.9g%s", double(dx), double(dy), double(dz), Matrix(off).c_str());
  return Real_NewtonCreateBox(w, dx, dy, dz, off);
}
NewtonCollision* Routed_NewtonCreateSphere(const NewtonWorld* w, dFloat rx, dFloat ry, dFloat rz, const dFloat* off) {
  Line("NewtonCreateSphere|%.9g|%.9g|%.9g%s", double(rx), double(ry), double(rz), Matrix(off).c_str());
  return Real_NewtonCreateSphere(w, rx, ry, rz, off);
}
NewtonCollision* Routed_NewtonCreateCylinder(const NewtonWorld* w, dFloat r, dFloat h, const dFloat* off) {
  Line("NewtonCreateCylinder|%.9g|%.9g%s", double(r), double(h), Matrix(off).c_str());
  return Real_NewtonCreateCylinder(w, r, h, off);
}
NewtonCollision* Routed_NewtonCreateConvexHull(const NewtonWorld* w, int count, const dFloat* points, int stride,
                                               const dFloat* off) {
  std::string p;
  // Three 4-byte floats are read per point, hence the minimum stride of 12; the cap of 64 bounds
  // the line's length. When the test fails, only count and stride are written. With 8 points the
  // line has 3 + 24 = 27 fields.
  if (points && stride >= 12 && count > 0 && count <= 64)
    for (int i = 0; i < count; ++i)
      p += Floats(reinterpret_cast<const float*>(reinterpret_cast<const char*>(points) + i * stride), 3);
  Line("NewtonCreateConvexHull|%d|%d%s", count, stride, p.c_str());
  return Real_NewtonCreateConvexHull(w, count, points, stride, off);
}
NewtonCollision* Routed_NewtonCreateCompoundCollision(const NewtonWorld* w, int count,
                                                      NewtonCollision* const parts[]) {
  Line("NewtonCreateCompoundCollision|%d", count);
  // Assigned rather than only raised, so a later compound with another part count clears a mark
  // not yet used.
  g_next_is_flipper = count == 3;
  return Real_NewtonCreateCompoundCollision(w, count, parts);
}
NewtonBody* Routed_NewtonCreateBody(const NewtonWorld* w, const NewtonCollision* c) {
  // The real call comes first here because the handle to be logged exists only once the body does.
  NewtonBody* b = Real_NewtonCreateBody(w, c);
  Line("NewtonCreateBody|%u", H(b));
  if (g_next_is_flipper && b) g_flipper_bodies.push_back(H(b));
  g_next_is_flipper = false;
  return b;
}
void Routed_NewtonDestroyBody(const NewtonWorld* w, const NewtonBody* b) {
  // The handle is taken while the body still exists, before the real call destroys it.
  Line("NewtonDestroyBody|%u", H(b));
  Real_NewtonDestroyBody(w, b);
}
void Routed_NewtonBodySetMaterialGroupID(const NewtonBody* b, int id) {
  Line("NewtonBodySetMaterialGroupID|%u|%d", H(b), id);
  Real_NewtonBodySetMaterialGroupID(b, id);
}
void Routed_NewtonBodySetMassMatrix(const NewtonBody* b, dFloat m, dFloat ix, dFloat iy, dFloat iz) {
  Line("NewtonBodySetMassMatrix|%u|%.9g|%.9g|%.9g|%.9g", H(b), double(m), double(ix), double(iy), double(iz));
  Real_NewtonBodySetMassMatrix(b, m, ix, iy, iz);
}
void Routed_NewtonBodySetMatrix(const NewtonBody* b, const dFloat* m) {
  Line("NewtonBodySetMatrix|%u%s", H(b), Matrix(m).c_str());
  Real_NewtonBodySetMatrix(b, m);
}
void Routed_NewtonBodySetLinearDamping(const NewtonBody* b, dFloat d) {
  Line("NewtonBodySetLinearDamping|%u|%.9g", H(b), double(d));
  Real_NewtonBodySetLinearDamping(b, d);
}
void Routed_NewtonBodySetAngularDamping(const NewtonBody* b, const dFloat* d) {
  Line("NewtonBodySetAngularDamping|%u%s", H(b), Floats(d, 3).c_str());
  Real_NewtonBodySetAngularDamping(b, d);
}
void Routed_NewtonBodySetForce(const NewtonBody* b, const dFloat* f) {
  // The last field is 1 when the force is set during a NewtonUpdate, as from a callback, and 0
  // otherwise.
  Line("NewtonBodySetForce|%u%s|%d", H(b), Floats(f, 3).c_str(), g_updates > 0 ? 1 : 0);
  Real_NewtonBodySetForce(b, f);
}
void Routed_NewtonBodySetOmega(const NewtonBody* b, const dFloat* w) {
  Line("NewtonBodySetOmega|%u%s", H(b), Floats(w, 3).c_str());
  Real_NewtonBodySetOmega(b, w);
}
NewtonJoint* Routed_NewtonConstraintCreateUserJoint(const NewtonWorld* w, int dof, NewtonUserBilateralCallBack cb,
                                                    const NewtonBody* child, const NewtonBody* parent) {
  Line("NewtonConstraintCreateUserJoint|%d|%u|%u", dof, H(child), H(parent));
  return Real_NewtonConstraintCreateUserJoint(w, dof, cb, child, parent);
}
void Routed_NewtonDestroyJoint(const NewtonWorld* w, const NewtonJoint* j) {
  Line("NewtonDestroyJoint");
  Real_NewtonDestroyJoint(w, j);
}
void Routed_NewtonUserJointSetRowMinimumFriction(const NewtonJoint* j, dFloat f) {
  Line("NewtonUserJointSetRowMinimumFriction|%.9g", double(f));
  Real_NewtonUserJointSetRowMinimumFriction(j, f);
}
void Routed_NewtonUserJointSetRowMaximumFriction(const NewtonJoint* j, dFloat f) {
  Line("NewtonUserJointSetRowMaximumFriction|%.9g", double(f));
  Real_NewtonUserJointSetRowMaximumFriction(j, f);
}

// The element block that names `body` at byte 2048: the arena is scanned
// word by word (blocks start on 16-byte boundaries).
std::vector<hostmem::Handle> BlocksNaming(hostmem::Handle body) {
  // A multiple of 16, so stepping h by 16 compares one word in every 16 bytes.
  constexpr std::size_t kBodyWord = 2048;
  std::vector<hostmem::Handle> found;
  // Skips to the first readable handle, giving up at 16 MiB; the scan then runs until the word at
  // h + 2048 is no longer valid.
  hostmem::Handle first = 16;
  while (first < (1u << 24) && !hostmem::Valid(first, 0, 4)) first += 16;
  for (hostmem::Handle h = first; hostmem::Valid(h, kBodyWord, 4); h += 16)
    if (hostmem::Get<uint32_t>(h, kBodyWord) == body) found.push_back(h);
  return found;
}

// Reports flipper memory ahead of the "SwapBuffers" line, so a reader can collect the lines up to
// that marker as one frame's state.
BOOL WINAPI Routed_SwapBuffers(HDC hdc) {
  // The search runs over the whole arena, so its result is kept and later swaps reuse it once a
  // flipper has been listed.
  if (g_flipper_blocks.empty()) {
    for (hostmem::Handle body : g_flipper_bodies) {
      const std::vector<hostmem::Handle> blocks = BlocksNaming(body);
      Line("FlipperBlocks|%u|%zu", body, blocks.size());
      g_flipper_blocks.push_back(blocks.size() == 1 ? blocks[0] : 0);
    }
  }
  for (std::size_t i = 0; i < g_flipper_blocks.size(); ++i) {
    const hostmem::Handle block = g_flipper_blocks[i];
    float pos[3] = {0, 0, 0};
    // Three floats fill bytes 2036 to 2047, ending just where the handle word at 2048 begins.
    hostmem::Read(block, 2036, pos, sizeof pos);
    // The handle is read afresh at each swap, so the line shows whether the block still names the
    // body in its first field.
    Line("FlipperMemory|%u|%u|%u|%d%s", g_flipper_bodies[i], block, hostmem::Get<uint32_t>(block, 2048),
         hostmem::Get<int32_t>(block, 828), Floats(pos, 3).c_str());
  }
  Line("SwapBuffers");
  return Real_SwapBuffers(hdc);
}

// Both parameters share T, so a routed function whose signature differs from the real one fails to
// compile.
template <typename T>
void Attach(T* real, T routed) {
  DetourAttach(reinterpret_cast<PVOID*>(real), reinterpret_cast<PVOID>(routed));
}
#define ATTACH(name) Attach(&Real_##name, Routed_##name)

// Queues the detours in one transaction, so they take effect together at the commit. A new hook
// needs its REAL line, its Routed_ function and an ATTACH here.
void AttachAll() {
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  ATTACH(NewtonCreate);
  ATTACH(NewtonSetWorldSize);
  ATTACH(NewtonUpdate);
  ATTACH(NewtonWorldForEachBodyDo);
  ATTACH(NewtonMaterialSetCollisionCallback);
  ATTACH(NewtonCreateBox);
  ATTACH(NewtonCreateSphere);
  ATTACH(NewtonCreateCylinder);
  ATTACH(NewtonCreateConvexHull);
  ATTACH(NewtonCreateCompoundCollision);
  ATTACH(NewtonCreateBody);
  ATTACH(NewtonDestroyBody);
  ATTACH(NewtonBodySetMaterialGroupID);
  ATTACH(NewtonBodySetMassMatrix);
  ATTACH(NewtonBodySetMatrix);
  ATTACH(NewtonBodySetLinearDamping);
  ATTACH(NewtonBodySetAngularDamping);
  ATTACH(NewtonBodySetForce);
  ATTACH(NewtonBodySetOmega);
  ATTACH(NewtonConstraintCreateUserJoint);
  ATTACH(NewtonDestroyJoint);
  ATTACH(NewtonUserJointSetRowMinimumFriction);
  ATTACH(NewtonUserJointSetRowMaximumFriction);
  ATTACH(SwapBuffers);
  const LONG result = DetourTransactionCommit();
  // The commit returns 0 on success, so a good start reads "Attached|0".
  Line("Attached|%ld", long(result));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (const char* path = std::getenv("HOST_NEWTON_FILE")) g_out = std::fopen(path, "w");
    // Must precede the first write to the stream. Line buffering pushes each record out at its
    // newline, so little is lost if the process ends abruptly.
    if (g_out) std::setvbuf(g_out, nullptr, _IOLBF, 0);
    AttachAll();
  } else if (reason == DLL_PROCESS_DETACH && g_out) {
    Line("Detached");
    std::fclose(g_out);
    // Cleared so that a routed call arriving after this finds no stream and merely forwards.
    g_out = nullptr;
  }
  return TRUE;
}
