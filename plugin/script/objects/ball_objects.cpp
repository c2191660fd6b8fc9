// The script's ball objects: styled balls made through the root object and the
// BallManager, their fades, and what a script reads of balls and other bodies.
#include "script/objects/ball_objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/library_clock.h"
#include "files/fpt_file_reader/table_info.h"
#include "physics/ball_queries.h"
#include "physics/ball_styles.h"
#include "render/balls/ball_textures.h"  // BallColourInRange, DefineCustomBallStyle, UpdateCustomBallStyle
#include "script/objects/easing.h"
#include "script/bridge/fp_script.h"
#include "script/objects/script_classes.h"

namespace {

// Script coordinates start at the table's edge, while the ball queries count from its centre, so
// callers subtract half the table's size. On a table 500 wide, script x 100 becomes -150.
float HalfWidth() { return float(TableInfo::Width) * 0.5f; }
float HalfLength() { return float(TableInfo::Length) * 0.5f; }

// Callers name T outright, so a value of another arithmetic type converts instead of making the
// deduction of T ambiguous.
template <class T>
HRESULT GiveValue(T* out, T v) {
  if (!out) return E_POINTER;
  *out = v;
  return S_OK;
}

// Hands a newly built object to the caller, who then owns it. Getters can pass the `new`
// expression straight in, because the null case is dealt with here.
template <class I, class T>
HRESULT GiveNew(T* object, I** out) {
  if (!out) {
    // Nobody will receive the object, so it is released here instead of leaking.
    object->Release();
    return E_POINTER;
  }
  *out = object->Interface();
  return S_OK;
}

float Length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

std::string Text(BSTR s) { return WideToUtf8(s); }

// ---- opacity fades

struct EasingNode {
  int id = -1;
  // `current` is kept when a fade ends or is replaced, because the next fade on this id starts
  // from it.
  float start = 0, target = 0, current = 0;
  double startMs = 0, endMs = 0;
  int easing = 0;
  // The links mean something only while `running` is set; Unlink clears both.
  EasingNode* newer = nullptr;
  EasingNode* older = nullptr;
  bool running = false;
};

// Indexed by style id, so each id has at most one fade, and the addresses held in the links stay
// valid.
EasingNode g_nodes[kBallEasingNodes];
EasingNode* g_running = nullptr;  // newest first

// Does nothing for a node that is not running, so callers need not check first. The opacity values
// stay as they are.
void Unlink(EasingNode& n) {
  if (!n.running) return;
  // Without a newer neighbour the node is the head, so the head moves to the older one. With C, B,
  // A running, removing B joins C to A in both directions.
  if (n.newer)
    n.newer->older = n.older;
  else
    g_running = n.older;
  if (n.older) n.older->newer = n.newer;
  n.newer = n.older = nullptr;
  n.running = false;
}

// The node must not be in the list already: linking the head again would make it its own
// neighbour, and walking the list would never end.
void LinkAtHead(EasingNode& n) {
  n.older = g_running;
  n.newer = nullptr;
  if (g_running) g_running->newer = &n;
  g_running = &n;
  n.running = true;
}

// ---- making styled balls

BallCreationInfo* CreationInfo(int id) {
  auto* info = new BallCreationInfo;
  info->red = short(CustomBallRedId);
  // A ball's colour carries its style: red is the shared marker, green the low byte of the id and
  // blue the rest. Id 300 gives green 44 and blue 1, since 1 * 256 + 44 = 300.
  info->green = short(id & 0xFF);
  info->blue = short(id >> 8);
  info->number = short(id);
  return info;
}

// The new-ball opacity, when a script set one, goes to the new style.
void ApplyNewBallOpacity(int id) {
  const float o = ballq::NewBallOpacity();
  // 1.0 counts as nothing set, and the style then keeps the opacity it was defined with.
  if (o != 1.0f) ballstyles::SetOpacity(id, o);
}

HRESULT CreateBall(INT red, INT green, INT blue, BSTR dirt, BSTR reflection, BSTR reflectionInPlayfield,
                   IBallCreationInfo** retval) {
  // Cleared before the colour check, so a refused call leaves null and not a stale pointer.
  if (retval) *retval = nullptr;
  // Refused before it takes an id: no ball carries it.
  if (!BallColourInRange(red, green, blue, "xJIX_CreateBall")) return E_INVALIDARG;
  const int id = NextCustomBallId++;
  DefineCustomBallStyle(CustomBallRedId, id, red, green, blue, Text(dirt).c_str(), Text(reflection).c_str(),
                        Text(reflectionInPlayfield).c_str());
  ApplyNewBallOpacity(id);
  // Without an out pointer the style is still defined and its id used up; only the info object is
  // left out.
  if (!retval) return S_OK;
  *retval = CreationInfo(id)->Interface();
  return S_OK;
}

// ---- reading balls and bodies

HRESULT BallFromLastContact(IBallInfo** retval) {
  if (!retval) return E_POINTER;
  const ballq::ContactSnapshot& c = ballq::LastContact;
  auto* b = new BallInfo;
  b->body = c.ball;
  std::memcpy(b->position, c.position, sizeof b->position);
  std::memcpy(b->velocity, c.velocity, sizeof b->velocity);
  // Refresh later overwrites `speed` but not `hitSpeed`, which therefore keeps the speed at the
  // contact. A velocity of (3, 4, 0) gives 5 for both here.
  b->speed = b->hitSpeed = Length3(c.velocity);
  b->exist = true;
  b->id = ballstyles::StyleOfBody(c.ball);
  *retval = b->Interface();
  return S_OK;
}

HRESULT BallCloseToPoint(FLOAT x, FLOAT y, FLOAT z, IBallInfo** retval) {
  if (!retval) return E_POINTER;
  // Height is the second axis in the physics world and the third in scripts, so z and y change
  // places and only the two table axes are shifted.
  NewtonObjectInfo* record = ballq::ClosestBall(x - HalfWidth(), z, y - HalfLength());
  auto* b = new BallInfo;
  b->body = ballq::BodyOf(record);
  b->id = ballstyles::StyleOfBody(b->body);
  // With no body there is no state to read; the script still gets an object and S_OK, not an
  // error.
  if (b->body) b->Refresh();
  *retval = b->Interface();
  return S_OK;
}

HRESULT ObjectCloseToPoint(FLOAT x, FLOAT y, INT type, IObjectInfo** retval) {
  if (!retval) return E_POINTER;
  auto* o = new ObjectInfo;
  o->record = ballq::ClosestObject(type, x - HalfWidth(), 0, y - HalfLength());
  // The body is kept beside its record so that Refresh can tell whether the record still belongs
  // to it.
  o->body = ballq::BodyOf(o->record);
  *retval = o->Interface();
  return S_OK;
}

}  // namespace

// Starts a fade, or replaces the one running for this id. False means only that the id has no
// node.
bool StartBallOpacityEasing(int id, float opacity, float seconds, int easing) {
  // Ids come from scripts: only those with a node are faded.
  if (id < 0 || id >= kBallEasingNodes) return false;
  EasingNode& n = g_nodes[id];
  // Has to come before LinkAtHead, which expects an unlinked node, and it also ends an older fade
  // when the new opacity is set at once.
  Unlink(n);
  n.id = id;
  n.easing = easing;
  const double now = tracking::GetTimeMs();
  // Written as a negated test so that a NaN time also lands here, along with zero, negative and
  // tiny times. The opacity is set directly and the node stays out of the list.
  if (!(seconds >= 1e-5f)) {
    n.start = n.target = n.current = opacity;
    n.startMs = n.endMs = now;
    ballstyles::SetOpacity(id, opacity);
    return true;
  }
  // A fade from 0 to 1 that is replaced at 0.4 goes on from 0.4, so the ball does not jump.
  n.start = n.current;
  n.target = opacity;
  n.startMs = now;
  n.endMs = now + double(seconds) * 1000.0;
  // From here on StepBallOpacityEasings does the work; the style's opacity is unchanged until its
  // next call.
  LinkAtHead(n);
  return true;
}

// Moves every running fade to the given time, with 0 meaning the current clock. The result is the
// opacity of the oldest running fade, as the list runs from newest to oldest, or 0 when none runs.
float StepBallOpacityEasings(double nowMs) {
  if (nowMs == 0) nowMs = tracking::GetTimeMs();
  float last = 0;
  for (EasingNode* n = g_running; n;) {
    // Read before the node can be unlinked, because Unlink clears this link.
    EasingNode* older = n->older;
    const double span = n->endMs - n->startMs;
    // A fade from 1000 to 3000 ms is at 0.25 when the time is 1500. An empty span counts as
    // finished and avoids a division by zero.
    double f = span > 0 ? (nowMs - n->startMs) / span : 1.0;
    f = std::clamp(f, 0.0, 1.0);
    if (f >= 1.0) n->startMs = n->endMs = nowMs;
    const float e = easing::GetEasing(n->easing)(float(f));
    // With a curve value of 0.25, a fade from 0.2 to 1.0 stands at 0.4.
    n->current = n->start + (n->target - n->start) * e;
    ballstyles::SetOpacity(n->id, n->current);
    last = n->current;
    // A fade that reached its end is over, also for a curve that ends a hair
    // away from 1.
    if (e == 1.0f || f >= 1.0) Unlink(*n);
    n = older;
  }
  return last;
}

int RunningBallEasings() {
  int count = 0;
  for (EasingNode* n = g_running; n; n = n->older) ++count;
  return count;
}

// Drops all fades but leaves the styles at the opacity last set. The BallManager constructor calls
// it, so a new manager starts with none running.
void ResetBallOpacityEasings() {
  while (g_running) Unlink(*g_running);
  // Safe only once the list is empty: wiping a linked node would clear its `running` flag, and
  // Unlink would then refuse to take it off the list.
  for (EasingNode& n : g_nodes) n = EasingNode{};
}

// ---- BallCreationInfo

HRESULT BallCreationInfo::get_Red(SHORT* retval) { return GiveValue<SHORT>(retval, red); }
HRESULT BallCreationInfo::get_Green(SHORT* retval) { return GiveValue<SHORT>(retval, green); }
HRESULT BallCreationInfo::get_Blue(SHORT* retval) { return GiveValue<SHORT>(retval, blue); }
HRESULT BallCreationInfo::get_BallNumber(SHORT* retval) { return GiveValue<SHORT>(retval, number); }
HRESULT BallCreationInfo::get_Opacity(FLOAT* retval) { return GiveValue<FLOAT>(retval, opacity); }
HRESULT BallCreationInfo::put_Opacity(FLOAT value) {
  // Stays in this object for get_Opacity to read back; no style is changed here.
  opacity = value;
  return S_OK;
}

// ---- BallManager

BallManager::BallManager() { ResetBallOpacityEasings(); }

// Gives an existing ball the look of definition `n`. Neither index is checked here, so callers
// first test HasName and IsDefinition.
void BallManager::ShowDefinition(int id, int n) {
  names[std::size_t(id)] = n;
  const Definition& d = definitions[std::size_t(n)];
  UpdateCustomBallStyle(id, d.red, d.green, d.blue, d.dirt.c_str(), d.reflection.c_str(),
                        d.reflectionInPlayfield.c_str());
}

// An unknown name takes the look of definition 0, so that entry has to exist.
IBallCreationInfo* BallManager::Create(int n) {
  const Definition& d = definitions[std::size_t(IsDefinition(n) ? n : 0)];
  const int id = NextCustomBallId++;
  DefineCustomBallStyle(CustomBallRedId, id, d.red, d.green, d.blue, d.dirt.c_str(), d.reflection.c_str(),
                        d.reflectionInPlayfield.c_str());
  ApplyNewBallOpacity(id);
  // Only ids a colour carries have a style to name.
  if (id >= 0 && id <= ballstyles::kMaxStyleId) {
    // Grows with room to spare, marking the gaps -1: id 200 on an empty list makes 328 entries.
    if (std::size_t(id) >= names.size()) names.resize(std::size_t(id) + 128, -1);
    // Holds the name as asked for, even if it is no definition, which is why readers test
    // IsDefinition before using it as an index.
    names[std::size_t(id)] = n;
  }
  return CreationInfo(id)->Interface();
}

HRESULT BallManager::DefineCustomBall(INT Red, INT Green, INT Blue, BSTR Dirt, BSTR Reflection,
                                      BSTR ReflectionInPlayfield, INT* retval) {
  if (!BallColourInRange(Red, Green, Blue, "DefineCustomBall")) return E_INVALIDARG;
  // Entries are only appended, so an index given to a script keeps meaning the same definition.
  definitions.push_back({Red, Green, Blue, Text(Dirt), Text(Reflection), Text(ReflectionInPlayfield)});
  if (retval) *retval = INT(definitions.size() - 1);
  return S_OK;
}

HRESULT BallManager::CreatCustomBall(INT BallName, IBallCreationInfo** retval) {
  // Runs even without an out pointer, because it also defines the style and takes the next id;
  // only the info object is then released.
  IBallCreationInfo* info = Create(BallName);
  if (retval)
    *retval = info;
  else
    info->Release();
  return S_OK;
}

HRESULT BallManager::CreateCustomBall(INT BallName, IBallCreationInfo** retval) {
  return CreatCustomBall(BallName, retval);
}

HRESULT BallManager::CreateTransformation(ITransformation** retval) {
  return GiveNew(new Transformation, retval);
}

// An unknown ball or name is passed over with S_OK, so the script runs on.
HRESULT BallManager::UpdateBall(INT BallId, INT BallName) {
  if (HasName(BallId) && IsDefinition(BallName)) ShowDefinition(BallId, BallName);
  return S_OK;
}

HRESULT BallManager::GetBallName(INT BallId, INT* retval) {
  return GiveValue<INT>(retval, HasName(BallId) ? names[std::size_t(BallId)] : 0);
}

HRESULT BallManager::SetBallOpacity(INT BallId, FLOAT Opacity) {
  // A time of 0 takes the immediate path, which also stops a running fade and makes this value the
  // start of the next one.
  if (HasName(BallId)) StartBallOpacityEasing(BallId, Opacity, 0.0f, 0);
  return S_OK;
}

HRESULT BallManager::SetBallOpacityWithEasing(INT BallId, FLOAT Opacity, FLOAT Time, INT Easing) {
  if (HasName(BallId)) StartBallOpacityEasing(BallId, Opacity, Time, Easing);
  return S_OK;
}

// ---- Transformation

HRESULT Transformation::AddRule(INT SourceBallName, INT DestinationBallName) {
  // Definitions are indexes a script counts from 1; no list is grown for a
  // name no definition can have.
  if (SourceBallName < 0 || SourceBallName > ballstyles::kMaxStyleId) return S_OK;
  // Source name 5 on an empty list makes 15 entries, the unset ones holding 0.
  if (std::size_t(SourceBallName) >= rules.size()) rules.resize(std::size_t(SourceBallName) + 10, 0);
  // A second rule for the same source replaces the first. The destination is not checked until
  // UpdateBall uses it.
  rules[std::size_t(SourceBallName)] = DestinationBallName;
  return S_OK;
}

// Applies one rule per call: with rules 1 to 2 and 2 to 3, a ball named 1 needs two calls to
// become 3.
HRESULT Transformation::UpdateBall(INT BallId) {
  BallManager* m = ScriptBallManager;
  if (!m || !m->HasName(BallId)) return S_OK;
  const int n = m->names[std::size_t(BallId)];
  if (n <= 0 || std::size_t(n) >= rules.size()) return S_OK;
  const int d = rules[std::size_t(n)];
  if (m->IsDefinition(d)) m->ShowDefinition(BallId, d);
  return S_OK;
}

// ---- BallInfo

void BallInfo::Refresh() {
  const int now = ballq::FrameCount();
  // Each getter calls Refresh, so this lets several reads in one frame share a single query and
  // agree with each other.
  if (stamp == now) return;
  int tick = now;
  float m[16];
  if (!body || !ballq::BallState(body, position, velocity, m, &tick)) {
    exist = false;
    // A lost ball reads as zero on its timers, while position, velocity and speed keep their last
    // values. The stamp is not moved, so the next read asks again.
    std::fill(std::begin(timers), std::end(timers), 0.0f);
    return;
  }
  exist = true;
  // Takes the tick that BallState may have changed, not the frame asked for, so older state is not
  // mistaken for this frame's.
  stamp = tick;
  speed = Length3(velocity);
  std::memcpy(matrix, m, sizeof matrix);
  const int* stamps = ballq::TimerStamps(ballq::BallRecord(body));
  const float fps = ballq::LoadedFps();
  for (int i = 0; i < 3; ++i) {
    // A stamp of -1 is a stopped timer and reads 0. At 60 frames per second, stamp 100 read at
    // tick 130 gives 0.5 seconds; read at tick 100 it counts as one frame, so a timer just started
    // is not 0.
    const int s = stamps[i];
    // Without a loaded frame rate there is no second to count in.
    timers[i] = s != -1 && tick >= s && fps > 0 ? float(tick == s ? 1 : tick - s) / fps : 0.0f;
  }
}

HRESULT BallInfo::get_Position(IVec3D** retval) {
  Refresh();
  return GiveNew(Vec3D::FromPhysics(position[0], position[1], position[2], float(TableInfo::Width),
                                    float(TableInfo::Length)),
                 retval);
}

HRESULT BallInfo::get_PositionGlobal(IVec3D** retval) {
  Refresh();
  // Mapped in a copy, because `position` is the cached value that get_Position may return later in
  // the same frame.
  float p[3] = {position[0], position[1], position[2]};
  ballq::MapThroughMiniPlayfield(p);
  return GiveNew(Vec3D::FromPhysics(p[0], p[1], p[2], float(TableInfo::Width), float(TableInfo::Length)), retval);
}

HRESULT BallInfo::get_Velocity(IVec3D** retval) {
  Refresh();
  return GiveNew(Vec3D::Make(velocity[0], velocity[1], velocity[2]), retval);
}

HRESULT BallInfo::get_Speed(FLOAT* retval) {
  Refresh();
  return GiveValue<FLOAT>(retval, speed);
}

HRESULT BallInfo::get_HitSpeed(FLOAT* retval) { return GiveValue<FLOAT>(retval, hitSpeed); }

HRESULT BallInfo::get_Exist(VARIANT_BOOL* retval) {
  Refresh();
  return GiveValue<VARIANT_BOOL>(retval, exist ? VARIANT_TRUE : VARIANT_FALSE);
}

// A ball that is gone reads as 0. The record is looked up on each call and not kept, and `i` is
// not checked, so it must be a valid index.
HRESULT BallInfo::GetInt(int i, INT* out) {
  Refresh();
  NewtonObjectInfo* r = exist ? ballq::BallRecord(body) : nullptr;
  return GiveValue<INT>(out, r ? ballq::ExtInts(r)[i] : 0);
}

// Writing to a ball that is gone is dropped without an error.
HRESULT BallInfo::PutInt(int i, INT v) {
  Refresh();
  if (NewtonObjectInfo* r = exist ? ballq::BallRecord(body) : nullptr) ballq::ExtInts(r)[i] = v;
  return S_OK;
}

HRESULT BallInfo::GetFloat(int i, FLOAT* out) {
  Refresh();
  NewtonObjectInfo* r = exist ? ballq::BallRecord(body) : nullptr;
  return GiveValue<FLOAT>(out, r ? ballq::ExtFloats(r)[i] : 0.0f);
}

HRESULT BallInfo::PutFloat(int i, FLOAT v) {
  Refresh();
  if (NewtonObjectInfo* r = exist ? ballq::BallRecord(body) : nullptr) ballq::ExtFloats(r)[i] = v;
  return S_OK;
}

HRESULT BallInfo::GetTimer(int i, FLOAT* out) {
  Refresh();
  return GiveValue<FLOAT>(out, timers[i]);
}

HRESULT BallInfo::ResetExtTimer(INT idx) {
  Refresh();
  NewtonObjectInfo* r = exist ? ballq::BallRecord(body) : nullptr;
  // Scripts count timers from 1, so 2 addresses stamp 1; other numbers are ignored. Storing the
  // current frame restarts the count.
  if (r && idx >= 1 && idx <= 3) ballq::TimerStamps(r)[idx - 1] = ballq::FrameCount();
  return S_OK;
}

HRESULT BallInfo::StopExtTimer(INT idx) {
  Refresh();
  NewtonObjectInfo* r = exist ? ballq::BallRecord(body) : nullptr;
  // -1 is the mark that Refresh reads as stopped.
  if (r && idx >= 1 && idx <= 3) ballq::TimerStamps(r)[idx - 1] = -1;
  return S_OK;
}

HRESULT BallInfo::get_Id(INT* retval) { return GiveValue<INT>(retval, id); }

HRESULT BallInfo::get_Name(INT* retval) {
  if (!retval) return E_POINTER;
  *retval = 0;
  // GetBallName answers 0 for a ball without a name, the same as when there is no manager.
  return ScriptBallManager ? ScriptBallManager->GetBallName(id, retval) : S_OK;
}

HRESULT BallInfo::put_Name(INT value) {
  return ScriptBallManager ? ScriptBallManager->UpdateBall(id, value) : S_OK;
}

HRESULT BallInfo::UpdateBall(INT Red, INT Green, INT Blue, BSTR Dirt, BSTR Reflection, BSTR ReflectionInPlayfield) {
  if (!BallColourInRange(Red, Green, Blue, "UpdateBall")) return E_INVALIDARG;
  std::string names[3] = {Text(Dirt), Text(Reflection), Text(ReflectionInPlayfield)};
  BallManager* m = ScriptBallManager;
  // Empty texture names are filled from the ball's current definition; the colours always come
  // from the call. Without a manager or a valid definition the empty names go through as given.
  if (m && m->HasName(id) && m->IsDefinition(m->names[std::size_t(id)])) {
    const BallManager::Definition& d = m->definitions[std::size_t(m->names[std::size_t(id)])];
    const std::string* own[3] = {&d.dirt, &d.reflection, &d.reflectionInPlayfield};
    for (int i = 0; i < 3; ++i)
      if (names[i].empty()) names[i] = *own[i];
  }
  // Only the look changes: the ball keeps its definition name, so transformation rules still match
  // it as before.
  UpdateCustomBallStyle(id, Red, Green, Blue, names[0].c_str(), names[1].c_str(), names[2].c_str());
  return S_OK;
}

HRESULT BallInfo::put_Opacity(FLOAT value) {
  return ScriptBallManager ? ScriptBallManager->SetBallOpacity(id, value) : S_OK;
}

HRESULT BallInfo::SetBallOpacityWithEasing(FLOAT Opacity, FLOAT Time, INT Easing) {
  return ScriptBallManager ? ScriptBallManager->SetBallOpacityWithEasing(id, Opacity, Time, Easing) : S_OK;
}

// ---- ObjectInfo

void ObjectInfo::Refresh() {
  // A record can come to belong to another body, so the object exists only while the record still
  // leads to the body found at first. After that the last values stay readable.
  exist = body && ballq::BodyOf(record) == body;
  if (!exist) return;
  // The copy is skipped when no new angles are reported and the tick is the one already held.
  // UpdateAngles stands first so that it runs on each refresh of a live object.
  if (!ballq::UpdateAngles(record) && ballq::AnglesTick(record) == stamp) return;
  stamp = ballq::AnglesTick(record);
  std::memcpy(position, ballq::Position(record), sizeof position);
  std::memcpy(rotation, ballq::Angles(record), sizeof rotation);
  std::memcpy(velocity, ballq::Velocity(record), sizeof velocity);
  material = ballq::MaterialGroup(record);
}

HRESULT ObjectInfo::get_Position(IVec3D** retval) {
  Refresh();
  return GiveNew(Vec3D::FromPhysics(position[0], position[1], position[2], float(TableInfo::Width),
                                    float(TableInfo::Length)),
                 retval);
}
HRESULT ObjectInfo::get_Rotation(IVec3D** retval) {
  Refresh();
  return GiveNew(Vec3D::Make(rotation[0], rotation[1], rotation[2]), retval);
}
HRESULT ObjectInfo::get_Velocity(IVec3D** retval) {
  Refresh();
  return GiveNew(Vec3D::Make(velocity[0], velocity[1], velocity[2]), retval);
}
HRESULT ObjectInfo::get_RotationSpeed(IVec3D** retval) {
  Refresh();
  return GiveNew(Vec3D::Make(0, 0, 0), retval);
}
HRESULT ObjectInfo::get_Exist(VARIANT_BOOL* retval) {
  Refresh();
  return GiveValue<VARIANT_BOOL>(retval, exist ? VARIANT_TRUE : VARIANT_FALSE);
}
HRESULT ObjectInfo::get_Material(INT* retval) {
  Refresh();
  return GiveValue<INT>(retval, material);
}

// ---- the root object's and xJIX's ball members

HRESULT CJIXVBS::xJIX_CreateBall(INT Red, INT Green, INT Blue, BSTR Dirt, BSTR Reflection,
                                 BSTR ReflectionInPlayfield, IBallCreationInfo** retval) {
  return CreateBall(Red, Green, Blue, Dirt, Reflection, ReflectionInPlayfield, retval);
}
HRESULT CJIXVBS::xJIX_UpdateBall(INT BallId, INT Red, INT Green, INT Blue, BSTR Dirt, BSTR Reflection,
                                 BSTR ReflectionInPlayfield) {
  if (!BallColourInRange(Red, Green, Blue, "xJIX_UpdateBall")) return E_INVALIDARG;
  // Unlike BallInfo::UpdateBall, this goes straight to the style by id, and empty texture names
  // are not filled from a definition.
  UpdateCustomBallStyle(BallId, Red, Green, Blue, Text(Dirt).c_str(), Text(Reflection).c_str(),
                        Text(ReflectionInPlayfield).c_str());
  return S_OK;
}
// This is the id the next ball will take, not that of the last one made, because creation uses the
// counter and then raises it.
HRESULT CJIXVBS::get_xJIX_BallID(INT* retval) { return GiveValue<INT>(retval, NextCustomBallId); }
HRESULT CJIXVBS::get_xJIX_CustomBallRedID(INT* retval) { return GiveValue<INT>(retval, CustomBallRedId); }
HRESULT CJIXVBS::put_xJIX_CustomBallRedID(INT value) {
  // Creation passes the marker on as it stands at that moment, so set it before making the balls
  // that should carry it.
  CustomBallRedId = value;
  return S_OK;
}
HRESULT CJIXVBS::get_xJIX_Ball(IBallInfo** retval) { return BallFromLastContact(retval); }
HRESULT CJIXVBS::xJIX_BallCloseTo(FLOAT X, FLOAT Y, FLOAT Z, IBallInfo** retval) {
  return BallCloseToPoint(X, Y, Z, retval);
}
HRESULT CJIXVBS::xJIX_FindObject(FLOAT X, FLOAT Y, INT Type, IObjectInfo** retval) {
  return ObjectCloseToPoint(X, Y, Type, retval);
}

HRESULT xJIX::get_Ball(IBallInfo** retval) { return BallFromLastContact(retval); }
HRESULT xJIX::BallCloseTo(FLOAT X, FLOAT Y, FLOAT Z, IBallInfo** retval) { return BallCloseToPoint(X, Y, Z, retval); }
HRESULT xJIX::FindObject(FLOAT X, FLOAT Y, INT Type, IObjectInfo** retval) {
  return ObjectCloseToPoint(X, Y, Type, retval);
}
HRESULT xJIX::get_BallId(INT* retval) { return GiveValue<INT>(retval, NextCustomBallId); }
HRESULT xJIX::put_BallRadius(FLOAT value) {
  // A ball of no size is never made: keep the radius the balls have.
  if (!(value > 0.0f) || !std::isfinite(value)) {
    // The test is written so that NaN fails it as well as zero and negative values, and infinity
    // is caught separately. The refusal is only logged; S_OK lets the script run on.
    g_FPScript->AddDebugText(L"**ERR: BallRadius %g refused: it must be above 0.", static_cast<double>(value));
    return S_OK;
  }
  ballq::SetBallRadius(value);
  return S_OK;
}
HRESULT xJIX::put_BallMass(FLOAT value) {
  ballq::SetBallMass(value);
  return S_OK;
}
HRESULT xJIX::put_BallOpacity(FLOAT value) {
  // Picked up by ApplyNewBallOpacity when a style is next defined; a ball already made is changed
  // through SetBallOpacity or a fade.
  ballq::SetNewBallOpacity(value);
  return S_OK;
}
