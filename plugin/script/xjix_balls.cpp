// The physics side of xJIX's ball and body members, apart from the script
// classes (the ball pool's record type shares a name with a script class).
#include <algorithm>
#include <cstring>

#include "physics/ball_storage.h"
#include "script/xjix_members.h"

std::vector<const NewtonBody*> BallsForEnumBalls(int max) {
  int count = std::clamp(max, 0, 500);
  BallInfo** order = SortBallsBySpeed(count);
  std::vector<const NewtonBody*> out;
  for (int i = 0; i < count && order[i]; ++i) out.push_back(order[i]->body);
  return out;
}

NewtonObjectInfo* FindObjectRecord(int group, float x, float y, float z, const NewtonBody** body) {
  BallInfo* r = FindClosestObjectInfo(group < 0 ? -1 : group, x, y, z);
  if (body) *body = r ? r->body : nullptr;
  return r;
}

bool ReadObjectRecord(NewtonObjectInfo* record, const NewtonBody* body, int& stamp, ObjectReading& out,
                      bool& updated) {
  updated = false;
  if (!record || !body || record->GetBody() != body) return false;
  if (!record->UpdateAngles() && record->GetAnglesTick() == stamp) return true;
  stamp = record->GetAnglesTick();
  std::memcpy(out.position, record->position, sizeof out.position);
  std::memcpy(out.angles, record->angles, sizeof out.angles);
  std::memcpy(out.velocity, record->velocity, sizeof out.velocity);
  out.material = record->GetMaterialGroup();
  updated = true;
  return true;
}
