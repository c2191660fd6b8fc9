#include "script/bridge/host_items.h"

#include "elements/host_object_registry.h"
#include "physics/ball_storage.h"  // FlipperShapeList
#include "render/router/renderer_steps.h"  // light list, playfield and flipper shadows
#include "script/bridge/script_engine.h"

namespace {

// A flipper's place in the playfield shadows, and its own shadow outline when
// the physics recognised its body.
void RegisterFlipperShadows(hostview::Handle host, const NewtonBody* body) {
  const int32_t list = hostview::Ptr(host, 2032) ? RE::ModelChainValue(host, 2032) : 0;
  float position[3];
  for (int i = 0; i < 3; ++i) position[i] = hostview::Get<float>(host, 2036 + 4 * std::size_t(i));
  ShadowsOnPlayfield::AddFlipper(list, position);
  if (!body) return;
  for (const FlipperShape& f : FlipperShapeList) {
    if (f.body != body) continue;
    AddFlipperShadow(f.r1, f.r2, f.body, f.d);
    break;
  }
}

}  // namespace

void RegisterHostItem(const wchar_t* name, ITypeInfo** typeInfo) {
  if (!name || !typeInfo || !*typeInfo) return;
  RE::CFpScriptObject* w = AddHostItem(name, *typeInfo, HeldHostSite());
  if (!w) return;
  if (w->hostType == 29 || w->hostType == 38) {
    RE::IBulb* bulb = w->GetBulb();
    AddLightListEntry(name, w->hostType, bulb);
    if (bulb) bulb->BindState(*typeInfo);
  } else if (w->hostType == 7) {
    RegisterFlipperShadows(w->host, w->GetBody());
  }
}
