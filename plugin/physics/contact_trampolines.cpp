// Contact trampolines: fixed functions, one per table entry, generated from
// one template per kind.
#include "physics/contact_trampolines.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/debug_log.h"
#include "elements/host_object_registry.h"
#include "core/interceptions.h"
#include "physics/ball_storage.h"
#include "physics/body_materials.h"
#include "physics/physics_services.h"

// Stands between Newton and the host's contact callbacks. A begin trampoline stores the ball's
// state and the pair of bodies, applies per-body materials and then calls the host. The process
// callback works from that stored pair, since its own arguments name no bodies, and the end
// callback restores the flippers' hit settings and clears the pair. This state is global and holds
// one contact at a time, so begin, process and end have to follow one another for the same pair.
ContactPair CurrentContactPair;
ContactPair BallContactPair;
const NewtonMaterial* CurrentContactMaterial = nullptr;
const NewtonContact* CurrentContact = nullptr;
BallContactRecord LastBallContact;
bool FlipperContactFlag = false;
const NewtonWorld* PhysicsWorld = nullptr;

namespace {

// One table of host callbacks: entries claimed in order, never released.
template <typename F, std::size_t N>
struct CallbackTable {
  // A claimed entry may hold null, because a null host callback gets a trampoline too; used, not
  // the pointer, tells whether the entry is taken.
  F host[N] = {};
  bool used[N] = {};
};

CallbackTable<NewtonContactBegin, kBeginTrampolines> g_begin;
CallbackTable<NewtonContactProcess, kProcessTrampolines> g_process;
CallbackTable<NewtonContactEnd, kEndTrampolines> g_end;

template <int K>
int BeginTrampoline(const NewtonMaterial* material, const NewtonBody* body0, const NewtonBody* body1) {
  // The ball's record is filled first, so whatever the pre-hit dispatch calls already finds this
  // contact in it.
  RecordBallContact(body0, body1);
  NotifyContactObjects(body0, body1);
  // Without a host callback the pair goes on.
  return g_begin.host[K] ? g_begin.host[K](material, body0, body1) : 1;
}

template <int K>
int ProcessTrampoline(const NewtonMaterial* material, const NewtonContact* contact) {
  return OnContactProcess(K, material, contact);
}

template <int K>
void EndTrampoline(const NewtonMaterial* material) {
  // The settings are restored while the pair still names the bodies. The host's end callback then
  // runs with the pair already empty.
  for (const NewtonBody* body : {CurrentContactPair.body0, CurrentContactPair.body1})
    if (body) RestoreFlipperExtHitSettings(body);
  CurrentContactPair = {};
  if (g_end.host[K]) g_end.host[K](material);
}

// A callback is given no slot number, so each index needs a function of its own. The indexes are
// expanded at compile time through Maker's value: with three end entries the array holds
// EndTrampoline for K 0, 1 and 2.
template <typename F, template <int> class Maker, int... K>
constexpr auto MakeTable(std::integer_sequence<int, K...>) {
  return std::array<F, sizeof...(K)>{Maker<K>::value...};
}

template <int K>
struct BeginOf {
  static constexpr NewtonContactBegin value = &BeginTrampoline<K>;
};
template <int K>
struct ProcessOf {
  static constexpr NewtonContactProcess value = &ProcessTrampoline<K>;
};
template <int K>
struct EndOf {
  static constexpr NewtonContactEnd value = &EndTrampoline<K>;
};

constexpr auto kBegin = MakeTable<NewtonContactBegin, BeginOf>(std::make_integer_sequence<int, kBeginTrampolines>{});
constexpr auto kProcess =
    MakeTable<NewtonContactProcess, ProcessOf>(std::make_integer_sequence<int, kProcessTrampolines>{});
constexpr auto kEnd = MakeTable<NewtonContactEnd, EndOf>(std::make_integer_sequence<int, kEndTrampolines>{});

// The trampoline of the entry holding `host`, claiming the first free entry
// for a new one; null when every entry holds another callback.
template <typename F, std::size_t N>
F TrampolineForCallback(F host, CallbackTable<F, N>& table, const std::array<F, N>& trampolines, const char* kind) {
  for (std::size_t k = 0; k < N; ++k) {
    // Entries are claimed front to back, so the first free one proves that host is not in the
    // table. This test must come before the comparison: a free entry also holds null and would
    // match a null host without being claimed.
    if (!table.used[k]) {
      table.used[k] = true;
      table.host[k] = host;
      return trampolines[k];
    }
    if (table.host[k] == host) return trampolines[k];
  }
  char line[160];
  std::snprintf(line, sizeof line, "physics: more than %d distinct %s contact callbacks; the next keeps the host's\n",
                int(N), kind);
  WriteDebugLog(line);
  return nullptr;
}

template <typename F, std::size_t N>
int Used(const CallbackTable<F, N>& table) {
  int n = 0;
  for (bool u : table.used) n += u ? 1 : 0;
  return n;
}

}  // namespace

NewtonContactBegin BeginTrampolineFor(NewtonContactBegin host) {
  return TrampolineForCallback(host, g_begin, kBegin, "begin");
}
NewtonContactProcess ProcessTrampolineFor(NewtonContactProcess host) {
  return TrampolineForCallback(host, g_process, kProcess, "process");
}
NewtonContactEnd EndTrampolineFor(NewtonContactEnd host) { return TrampolineForCallback(host, g_end, kEnd, "end"); }
int BeginTrampolinesUsed() { return Used(g_begin); }
int ProcessTrampolinesUsed() { return Used(g_process); }
int EndTrampolinesUsed() { return Used(g_end); }

void RecordBallContact(const NewtonBody* body0, const NewtonBody* body1) {
  // The flag drops for a pair without a ball too, while the records below then keep the previous
  // ball contact. When both bodies are balls, body0 is the one recorded.
  FlipperContactFlag = false;
  BallInfo* ball = BallPool.Find(body0);
  if (!ball) ball = BallPool.Find(body1);
  if (!ball) return;
  BallContactPair = {body0, body1};
  if (Real_NewtonBodyGetMatrix) Real_NewtonBodyGetMatrix(ball->body, ball->contactMatrix);
  if (Real_NewtonBodyGetVelocity) Real_NewtonBodyGetVelocity(ball->body, ball->velocity);
  // Elements 12 to 14 of a Newton matrix are the translation.
  std::memcpy(LastBallContact.position, ball->contactMatrix + 12, sizeof LastBallContact.position);
  std::memcpy(LastBallContact.velocity, ball->velocity, sizeof LastBallContact.velocity);
  LastBallContact.ball = ball->body;
  LastBallContact.tick = NewtonFrameCount;
}

void NotifyContactObjects(const NewtonBody* body0, const NewtonBody* body1) {
  CurrentContactPair = {body0, body1};
  DispatchPreHit(const_cast<NewtonBody*>(body0));
  DispatchPreHit(const_cast<NewtonBody*>(body1));
  // A per-object material changes the defaults of the ball's pair with the
  // object's group, for every later contact of that group.
  for (const NewtonBody* body : {body0, body1}) {
    const float* m = GetBodyMaterial(body, false);
    if (!m || !PhysicsWorld || !Real_NewtonBodyGetMaterialGroupID) continue;
    const int group = Real_NewtonBodyGetMaterialGroupID(body);
    // The record starts with softness, so elasticity is m[1] and softness m[0].
    Real_NewtonMaterialSetDefaultElasticity(PhysicsWorld, kBallGroup, group, m[1]);
    Real_NewtonMaterialSetDefaultSoftness(PhysicsWorld, kBallGroup, group, m[0]);
    Real_NewtonMaterialSetDefaultFriction(PhysicsWorld, kBallGroup, group, m[2], m[3]);
  }
}

int OnContactProcess(int k, const NewtonMaterial* material, const NewtonContact* contact) {
  CurrentContactMaterial = material;
  CurrentContact = contact;
  OnFlipperContact(BallContactPair.body0, BallContactPair.body1);
  NoteFlipperTestContact(BallContactPair.body0, BallContactPair.body1);
  const NewtonContactProcess host = k >= 0 && k < kProcessTrampolines ? g_process.host[k] : nullptr;
  // Without a host callback the contact is kept.
  const int r = host ? host(material, contact) : 1;
  // A raised flag outlasts this call only when the host rejects the contact.
  if (FlipperContactFlag && r > 0) FlipperContactFlag = false;
  return r;
}
