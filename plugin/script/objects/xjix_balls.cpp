// The physics side of xJIX.EnumBalls, apart from the script
// classes (the ball pool's record type shares a name with a script class).
#include <algorithm>

#include "physics/ball_storage.h"
#include "script/objects/xjix_members.h"

std::vector<const NewtonBody*> BallsForEnumBalls(int max) {
  int count = std::clamp(max, 0, 500);
  BallInfo** order = SortBallsBySpeed(count);
  std::vector<const NewtonBody*> out;
  for (int i = 0; i < count && order[i]; ++i) out.push_back(order[i]->body);
  return out;
}
