// JIX's view of the host's table elements: one wrapper class per host element
// type, chosen by the element's type number. A wrapper reads and writes the
// element's own memory (texture slots, display colours, the Newton body, light
// data, segment and reel geometry) through the host-memory accessor only; it
// keeps the element as a 32-bit handle and holds no COM reference to it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Newton.h"
#include "elements/host_memory.h"
#include "windows.h"
#include "win/oleauto.h"

namespace RE {

constexpr int kHostTypeCount = 48;
// The order in which a type GUID is tried; ends with the marker 1000.
extern const int kHostTypeOrder[34];
// The type GUID of each type number 0..47 (all-zero where none).
extern const GUID kHostTypeGuids[kHostTypeCount];
// The class's type name in messages ("Surface", "Flipper"...), or "".
const char* HostTypeName(int type);

// The light record the script side's light extension reads and writes: every
// pointer is a 32-bit handle into host memory.
struct LightRecord {
  int32_t type;
  uint32_t host;
  uint32_t position;      // float[3]
  uint32_t unused12, unused16;
  uint32_t litColour;     // packed RGB word
  uint32_t unlitColour;   // packed RGB word
  uint32_t level;         // float, percent
  uint32_t colourTarget;  // float[3] (Flasher)
  uint32_t glowBlock;     // float[4]
  uint32_t colourTarget2; // float[3]
  uint32_t hostPointer44;
  int32_t wordIndex;
  uint32_t hostPointer52;
  float scale;
  uint8_t backbox;
  uint8_t flag61;
  uint8_t pad62[14];
  uint8_t flags76[2];
  uint8_t pad78[2];
  uint32_t dispatch;      // the host object, when it answered IDispatch
};
static_assert(offsetof(LightRecord, litColour) == 20);
static_assert(offsetof(LightRecord, scale) == 56);
static_assert(offsetof(LightRecord, backbox) == 60);
static_assert(offsetof(LightRecord, flags76) == 76);
static_assert(offsetof(LightRecord, dispatch) == 80);

struct IFpScriptObject {
  int32_t hostType = 0;
  hostview::Handle host = 0;
  int32_t preHitProc = -1;
  IDispatch* extension = nullptr;
  int32_t flipperPreHitProc = -1;
};

class IBulb {
 public:
  virtual HRESULT On() = 0;
  virtual HRESULT Off() = 0;
  virtual void BindState(ITypeInfo* typeInfo) = 0;

 protected:
  ~IBulb() = default;
};

class CFpScriptObject : public IFpScriptObject {
 public:
  CFpScriptObject(int type, hostview::Handle host);
  // Wrappers are freed through this base.
  virtual ~CFpScriptObject() = default;
  CFpScriptObject(const CFpScriptObject&) = delete;
  CFpScriptObject& operator=(const CFpScriptObject&) = delete;

  virtual void SetTexture(uint32_t texture, int slot) = 0;
  virtual NewtonBody* GetBody() = 0;
  virtual bool GetLightInfo(uint32_t colour[3], float position[3], int* index);
  virtual bool GetLightColor(float rgb[3], float* intensity);
  virtual bool GetLightLevel(float* level);
  virtual IBulb* GetBulb();
  virtual void SetDmdColor(const float rgb[3]);
  virtual void SetDmdTint(const float rgb[3]);
  virtual void SetDmdProgram(bool use);
  virtual void SetDmdAddColor(const float rgb[3]);
  virtual bool HasExtension();
  virtual void OnCallList(unsigned* listId);
  virtual LightRecord* GetLightRecord();
  virtual void SetVisible(bool visible);
  virtual bool IsVisible();
  virtual double GetAngle();

  // The 32-bit texture handle in a slot (0 for a slot the class lacks).
  virtual uint32_t TextureSlot(int slot) const;
  // The byte offset of a slot, or 0 when the class has no such slot.
  virtual std::size_t TextureOffset(int slot) const;

 protected:
  // The class's texture slots and body as its type keeps them.
  void PutTexture(uint32_t texture, int slot);
  NewtonBody* BodyAtOffset() const;
};

// Builds the wrapper of a host element; null for a type number outside the
// 33 wrapped types.
std::unique_ptr<CFpScriptObject> CreateFpScriptObject(unsigned type, hostview::Handle host);

// The int32 a host element reaches through the model pointer at `offset`
// (the light index of a bulb or flasher, a flipper's shadow list); 0 when the
// pointer is null or the chain leads nowhere.
int32_t ModelChainValue(hostview::Handle host, std::size_t offset);

// Offered each host glCallList: a wrapper owning the list may draw something
// first, change the id or set it to 0 (the host's call is then skipped).
void DispatchDisplayList(unsigned* listId, bool* handled);
// Segment and reel lists: the wrapper that owns a list.
void RegisterDisplayList(unsigned listId, CFpScriptObject* wrapper);
// The light table the script side's light extensions fill, by list id.
using LightListHandler = void (*)(unsigned* listId, void* entry);
void SetLightListEntry(unsigned listId, void* entry, LightListHandler handler);

// The overlay records of live wrappers.
int OverlayCount();
// Empties the display-list tables, the display list and the overlay records
// (the registry frees the wrappers).
void ClearWrapperTables();

// The renderer's side that wrappers talk to; filled in by the renderer.
struct RendererLinks {
  uint32_t dmdProgram = 0;                 // 0 while the renderer's DMD program does not exist
  std::vector<uint32_t> tableLists;        // the table's six list ids
  std::vector<uint32_t> maskableLists;     // maskable cabinet parts
  float dmdAddColour[3] = {0, 0, 0};
  bool dmdAddColourPending = false;
  void (*applyProgramUniforms)() = nullptr;
  void (*colour4fv)(const float*) = nullptr;  // glColor4fv as the renderer issues it
  void (*registerTableLists)(const std::vector<uint32_t>& lists) = nullptr;  // cabinet, model, game room
};
extern RendererLinks Renderer;

}  // namespace RE

// Host overlays (HUD DMDs, overlays, HUD segment and reel displays): hidden
// is a fade state of all zeros, shown an opacity of 1.
void HideHudOverlays();
void ShowHudOverlays();
// The host's segment, reel and DMD displays that stand on the backbox,
// hidden or shown through their wrappers.
void SetBackboxDisplaysVisible(bool visible);
