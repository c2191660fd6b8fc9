/*
 * Gives each kind of element in the host program a wrapper that reads and writes the element's
 * memory at fixed byte offsets. CreateFpScriptObject picks the class by type number; the
 * constructors then copy list ids into shared tables, or put themselves or their record into
 * shared lists. When a display list is about to be called, DispatchDisplayList looks its id up in
 * those tables, and the handler found may change colours or programs or replace the id by 0.
 * Hiding and showing of overlays and backbox displays walks the shared lists instead.
 * ClearWrapperTables empties all of them together.
 */
#include "elements/host_element_wrappers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/debug_log.h"
#include "core/debug_text.h"
#include "files/fpt_file_reader/table_info.h"
#include "settings/reality_settings.h"

namespace hostview {

// Reads one byte at a time, so nothing past the terminator is touched. `max` counts characters
// without the terminator: with max 3, "abc" passes because its zero is found at i = 3, while
// "abcd" fails. `out` is emptied first and filled only on success, so a false result leaves it
// empty.
bool ReadText(Handle h, std::size_t offset, std::size_t max, bool printable, std::string* out) {
  out->clear();
  std::string text;
  for (std::size_t i = 0; i <= max; ++i) {
    char c = 0;
    if (!Read(h, offset + i, &c, 1)) return false;
    if (c == 0) {
      *out = std::move(text);
      return true;
    }
    // Bytes from 128 up are refused whether char is signed (negative, so below 32) or unsigned
    // (above 126).
    if (printable && (c < 32 || c > 126)) return false;
    text.push_back(c);
  }
  return false;  // no end within the limit
}

void* LiveObject(Handle h) {
  // A retired element block has its COM header zeroed.
  uint64_t header = 0;
  // Eight bytes are tested together, so a block counts as retired only when all of them are zero.
  // An unreadable block gives null as well.
  if (!Read(h, 0, &header, sizeof header) || header == 0) return nullptr;
  return hostmem::Address(h);
}

}  // namespace hostview

namespace RE {

using hostview::Get;
using hostview::Handle;
using hostview::Ptr;
using hostview::Set;

namespace {

// The last eight bytes of a GUID are a byte array, so `d` is taken apart from its highest byte
// down and can be written in the order a GUID is printed: 0x8A3F... gives 0x8A, then 0x3F.
constexpr GUID MakeGuid(uint32_t a, uint16_t b, uint16_t c, uint64_t d) {
  return GUID{a, b, c,
              {uint8_t(d >> 56), uint8_t(d >> 48), uint8_t(d >> 40), uint8_t(d >> 32), uint8_t(d >> 24),
               uint8_t(d >> 16), uint8_t(d >> 8), uint8_t(d)}};
}

// What each type keeps where. Texture: kNone refuses every slot, kNoOp ignores.
enum TextureKind { kSlots, kNone, kNoOp };
// One row of the layout table that Data returns. Offsets are bytes from the start of the element's
// block, and 0 stands for "none", so an element's first word can't be described here.
struct TypeData {
  const char* name;
  TextureKind texture;
  // Byte offsets of texture names by slot number. Entries a row does not list are zero-initialised
  // and so count as missing.
  int slots[4];
  int body;  // 0: none
  bool extension;
};

// An unknown type gets an empty name, no body and kNoOp, so texture calls on it are ignored
// without a message. A type added here also needs its case in CreateFpScriptObject, which keeps
// its own list.
TypeData Data(int type) {
  switch (type) {
    case 1: return {"Table", kSlots, {7996, 8132, 8196, 8260}, 0, false};
    case 2: return {"Surface", kSlots, {1676, 1788, 1852}, 1856, false};
    case 7: return {"Flipper", kSlots, {2152}, 2048, true};
    case 18: return {"Toy", kSlots, {1940}, 0, false};
    case 19: return {"AutoPlunger", kSlots, {1692, 1792}, 0, false};
    case 20: return {"Bumper", kSlots, {2428}, 0, false};
    case 21: return {"Diverter", kSlots, {1888}, 1784, false};
    case 22: return {"EmKicker", kSlots, {1956, 2008}, 0, false};
    case 23: return {"Kicker", kSlots, {1832}, 1860, false};
    case 24: return {"Popup", kSlots, {1836}, 1856, false};
    case 25: return {"Target", kSlots, {1820}, 0, false};
    case 26: return {"DropTarget", kSlots, {2104}, 0, false};
    case 27: return {"SwingTarget", kSlots, {1572}, 1520, false};
    case 28: return {"TargetVari", kSlots, {1328}, 0, false};
    case 29: return {"Bulb", kSlots, {1704}, 0, true};
    case 30: return {"Light", kSlots, {1168}, 0, true};
    case 31: return {"ShapeableLight", kSlots, {1256}, 0, true};
    case 32: return {"Gate", kSlots, {1860}, 1876, false};
    case 33: return {"Spinner", kSlots, {1852}, 1868, false};
    case 34: return {"Trigger", kSlots, {1844}, 0, false};
    case 35: return {"TriggerOpto", kSlots, {2096, 2100}, 0, false};
    case 36: return {"SpinningDisk", kSlots, {1352}, 1256, false};
    case 37: return {"Wall", kSlots, {1660, 1724}, 1792, false};
    case 38: return {"Flasher", kNone, {}, 1792, true};
    case 39: return {"HudDMD", kNoOp, {}, 0, true};
    case 40: return {"DispDMD", kNoOp, {}, 0, true};
    case 41: return {"Overlay", kNoOp, {}, 0, false};
    case 42: return {"HudSeg", kNoOp, {}, 0, false};
    case 43: return {"HudReel", kNoOp, {}, 0, false};
    case 44: return {"DispReel", kNoOp, {}, 0, true};
    case 45: return {"DispSeg", kNoOp, {}, 0, true};
    case 46: return {"ImageLight", kNone, {}, 0, true};
    case 47: return {"Rubber", kNoOp, {}, 0, false};
    default: return {"", kNoOp, {}, 0, false};
  }
}

void Report(const char* text) {
  wchar_t wide[256];
  std::swprintf(wide, 256, L"%s", text);
  HostDebugText(L"%ls", wide);
}

// Both tests must hold: the word at 64 equals 2, and the float at `positionOffset` is no higher
// than BackboxHeight. The offset differs by type, so callers pass their own.
bool BackboxFlag(Handle host, std::size_t positionOffset) {
  return Get<int32_t>(host, 64) == 2 && Get<float>(host, positionOffset) <= float(TableInfo::BackboxHeight);
}

// The display-list id reached from a model chain word (0 when any link is missing).
int32_t ChainValue(Handle host, std::size_t offset) {
  // The path is host word, then +472, then an array at +204 whose index is at +244. Index 3 reads
  // the pointer 12 bytes into the array, and the result is the word 8 bytes into what that points
  // to.
  const Handle p = Ptr(host, offset);
  if (!p) return 0;
  const Handle q = Ptr(p, 472);
  const Handle arr = Ptr(q, 204);
  const int32_t i = Get<int32_t>(q, 244);
  // The index comes from host memory, so a negative or very large one is treated as a missing link
  // before it is used to form an address.
  if (!arr || i < 0 || i > 4096) return 0;
  return Get<int32_t>(Ptr(arr, std::size_t(i) * 4), 8);
}

// Moves a display's x far away (hidden) or back; a float above 5000 is first
// brought back, so hiding twice moves it once.
void MoveFloat(Handle host, std::size_t offset, bool visible) {
  // An x of 100 becomes 10100 when hidden; hiding again goes back to 100 and out to 10100, and
  // showing gives 100. The value itself tells whether it was moved, so this works only for real
  // positions above -5000 and up to 5000.
  float x = Get<float>(host, offset);
  x = (x > 5000.0f ? x - 10000.0f : x) + (visible ? 0.0f : 10000.0f);
  Set<float>(host, offset, x);
}

// The tables live until the process ends, so wrappers freed at unload can
// still unlink themselves whatever the order of static destruction.
std::vector<CFpScriptObject*>& DmdTable = *new std::vector<CFpScriptObject*>;
// Indexed by display-list id, like DmdTable; a null entry means no wrapper claims that list.
std::vector<CFpScriptObject*>& SegReelTable = *new std::vector<CFpScriptObject*>;
struct LightEntry {
  void* entry = nullptr;
  LightListHandler handler = nullptr;
};
// Also indexed by display-list id, but with a handler and its argument instead of a wrapper, so
// code outside the wrapper classes can act on a light's list.
std::vector<LightEntry>& LightTable = *new std::vector<LightEntry>;
// Live DispDMD, DispSeg and DispReel wrappers, newest first.
std::vector<CFpScriptObject*>& DisplayWrappers = *new std::vector<CFpScriptObject*>;

// What is kept of one overlay. It lives inside its wrapper, and Overlays holds its address, so a
// wrapper must stay where it was built until its destructor has removed that address.
struct OverlayRecord {
  DISPID fadeout = 0;
  Handle dispatch = 0;
  Handle fadeState = 0;
};
std::vector<OverlayRecord*>& Overlays = *new std::vector<OverlayRecord*>;

// A non-null result carries a reference that the caller must Release. Null means the block is
// retired or the object does not offer IDispatch; the liveness test comes first because
// QueryInterface goes through the COM header that retirement zeroes.
IDispatch* QueryDispatch(Handle host) {
  auto* unk = static_cast<IUnknown*>(hostview::LiveObject(host));
  IDispatch* d = nullptr;
  if (unk && FAILED(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) d = nullptr;
  return d;
}

// ---- classes without anything of their own ----

#define JIX_PLAIN_WRAPPER(Name)                                      \
  class CFpScriptObject_##Name final : public CFpScriptObject {      \
   public:                                                           \
    using CFpScriptObject::CFpScriptObject;                          \
    void SetTexture(uint32_t t, int slot) override { PutTexture(t, slot); } \
    NewtonBody* GetBody() override { return BodyAtOffset(); }        \
  };

}  // namespace

// Makes the chain walk available outside the unnamed namespace that holds ChainValue.
int32_t ModelChainValue(hostview::Handle host, std::size_t offset) { return ChainValue(host, offset); }

// The last entry, 1000, has no row in Data and no case in CreateFpScriptObject: its name is empty
// and creating it gives null, so a loop over this array must accept a null wrapper.
const int kHostTypeOrder[34] = {1,  2,  7,  18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 1000};

// The empty entries keep later ones in place. Positions 3 to 6 and 8 to 16 are zero, which are
// numbers without a row in Data, so position 7 falls on type 7 and the last GUID on type 47.
// Removing an empty entry would shift all that follow.
const GUID kHostTypeGuids[kHostTypeCount] = {
    MakeGuid(0xCA0ECBCC, 0x279C, 0x4183, 0x8A3F0F4BDA3CFF1BULL),
    MakeGuid(0x4ACFC6F5, 0xE3FC, 0x452B, 0xB60469827EE5C81BULL),
    MakeGuid(0xA566CB1E, 0x884D, 0x49E7, 0x98A3A9E96BF5E9B6ULL),
    {}, {}, {}, {},
    MakeGuid(0x5A758F98, 0xEF10, 0x47F7, 0xAD17964B106B18C9ULL),
    {}, {}, {}, {}, {}, {}, {}, {}, {},
    MakeGuid(0x1411AB48, 0x326F, 0x408F, 0xA338BA3722A730B9ULL),
    MakeGuid(0x3C905B8E, 0xC0A3, 0x47A9, 0x9C2354A5FB149B49ULL),
    MakeGuid(0xCDE107A5, 0xA9BF, 0x44DD, 0xAB83EC0CF4C4A50BULL),
    MakeGuid(0xCA8FA6B3, 0x49E8, 0x4D90, 0xBB7F30E31A4030A5ULL),
    MakeGuid(0x76E9932D, 0x1D55, 0x4E56, 0x9C373E6F9144287CULL),
    MakeGuid(0xBED62F20, 0x09F6, 0x48E0, 0x93DBE69B84135E7BULL),
    MakeGuid(0x57CA109B, 0xA3BE, 0x411E, 0x8F5486AA8FC51C05ULL),
    MakeGuid(0xCCA35F41, 0x5BEB, 0x4ABF, 0xA937D72DF12B77D8ULL),
    MakeGuid(0x5487B3F6, 0xEB08, 0x4B36, 0xA56D872CF89B13F8ULL),
    MakeGuid(0x32D98385, 0xA97D, 0x4778, 0xBE7940F57C9CCD6CULL),
    MakeGuid(0xD6D66745, 0x3E68, 0x4B47, 0xA6037F32DC4FB8BDULL),
    MakeGuid(0x7F2B3E1B, 0x00B9, 0x47BC, 0x955B868A293FEF5FULL),
    MakeGuid(0x3CA32608, 0x459E, 0x409A, 0x92F8D38FDE5D5BCEULL),
    MakeGuid(0x0306E9DD, 0x42B9, 0x4903, 0x9DBDA70680443DB9ULL),
    MakeGuid(0xAF171EF7, 0x64EC, 0x424D, 0x9DC77EE157AAC18AULL),
    MakeGuid(0x40C9ACE7, 0xBACD, 0x4B3B, 0xB33AB2C2C027A3E8ULL),
    MakeGuid(0xD4374268, 0xF2D9, 0x4DAC, 0x96B8859B4EED678CULL),
    MakeGuid(0x7AFBF4C1, 0xF4B4, 0x41EA, 0xB3310829DA19C53FULL),
    MakeGuid(0xA7430492, 0xD812, 0x4E9F, 0x957D1C937C61E2A6ULL),
    MakeGuid(0xD9F5424F, 0x255A, 0x427A, 0xA09A4A3A556D02C1ULL),
    MakeGuid(0xAF82744E, 0xCB9F, 0x469C, 0xA2F564B41F9F5963ULL),
    MakeGuid(0x420FFE1B, 0xB4AE, 0x4B0A, 0xA8F9B198D55820A3ULL),
    MakeGuid(0x7E9D00EB, 0x32FE, 0x476B, 0x818B726AA8B23BB8ULL),
    MakeGuid(0xDEB13CD9, 0x1E9B, 0x4075, 0xA8F88FA11BF3D1DFULL),
    MakeGuid(0x02BC5143, 0xCAC8, 0x4312, 0x9D82EF7B635A787DULL),
    MakeGuid(0x2A14ECC5, 0x7652, 0x4994, 0x9B23F34AC0AB49DCULL),
    MakeGuid(0x098F5289, 0x173F, 0x48F1, 0xB7788D98E03B1988ULL),
    MakeGuid(0x58DD4C2B, 0x52E4, 0x4203, 0x9D582A0BA2BC61E6ULL),
    MakeGuid(0x5C2A10CC, 0x3513, 0x45FC, 0x8BF175A31CB4DF4FULL),
    MakeGuid(0x17A19F43, 0xB05D, 0x441F, 0x9C169BE340D54471ULL),
    MakeGuid(0xEEA7D8D2, 0xAE37, 0x4CE7, 0x871F4637E45D4A8EULL),
};

// The returned pointer is to a string literal, so it stays valid after the temporary row is gone.
const char* HostTypeName(int type) { return Data(type).name; }

// Links to the renderer, shared by all wrappers. The function members used here are tested before
// each call, and a dmdProgram of 0 means there is none to put in, so wrappers can be built before
// the links are filled.
RendererLinks Renderer;

// ---- the base ----

CFpScriptObject::CFpScriptObject(int type, Handle hostObject) {
  hostType = type;
  host = hostObject;
}

// Returns 0 for every kind of refusal: a type without slots, a slot outside 0 to 3, or an unlisted
// slot. For type 2, slot 2 gives 1852 and slot 3 gives 0. The range test must come before the
// array is indexed.
std::size_t CFpScriptObject::TextureOffset(int slot) const {
  const TypeData d = Data(hostType);
  if (d.texture != kSlots || slot < 0 || slot > 3) return 0;
  return std::size_t(d.slots[slot] > 0 ? d.slots[slot] : 0);
}

// A result of 0 can mean either that the type has no such slot or that the host's own word is 0.
uint32_t CFpScriptObject::TextureSlot(int slot) const {
  const std::size_t off = TextureOffset(slot);
  return off ? Get<uint32_t>(host, off) : 0;
}

// Writes the texture name into the host's slot. When the type has no such slot, it reports that
// and then looks for the name in the element's memory, which shows where the host keeps it;
// nothing is written in that case.
void CFpScriptObject::PutTexture(uint32_t texture, int slot) {
  const TypeData d = Data(hostType);
  if (d.texture == kNoOp) return;
  if (const std::size_t off = TextureOffset(slot)) {
    Set<uint32_t>(host, off, texture);
    return;
  }
  char text[96];
  std::snprintf(text, sizeof text, "**ERR: No %d texture in %s.", slot, d.name);
  Report(text);
  if (hostType == 1) return;  // the table is not searched
  int found = -1;
  // Searches the first 4096 words (16384 bytes) and stops at the first match. The logged position
  // counts words, so 419 means byte offset 1676; -1 means the value was not found.
  for (int i = 0; i < 4096; ++i)
    if (Get<uint32_t>(host, std::size_t(i) * 4) == texture) {
      found = i;
      break;
    }
  if (hostType == 18)
    JIX_hudDebugLong("pos: %d\n", found);
  else
    JIX_hudDebugLong("pos[%d]: %d\n", slot, found);
}

// The host block holds a handle to the body, not the body itself, so it is turned into a pointer
// here. The result is read afresh at each call and is null when the type has no body or the
// element's word is 0.
NewtonBody* CFpScriptObject::BodyAtOffset() const {
  const int off = Data(hostType).body;
  const Handle body = off ? Ptr(host, std::size_t(off)) : 0;
  return body ? static_cast<NewtonBody*>(hostmem::Address(body)) : nullptr;
}

// These defaults let callers ask any wrapper without knowing its type. False from the light
// queries means the outputs were not touched, the setters do nothing, and an element counts as
// visible unless its class says otherwise.
bool CFpScriptObject::GetLightInfo(uint32_t*, float*, int*) { return false; }
bool CFpScriptObject::GetLightColor(float*, float*) { return false; }
bool CFpScriptObject::GetLightLevel(float*) { return false; }
IBulb* CFpScriptObject::GetBulb() { return nullptr; }
void CFpScriptObject::SetDmdColor(const float*) {}
void CFpScriptObject::SetDmdTint(const float*) {}
void CFpScriptObject::SetDmdProgram(bool) {}
void CFpScriptObject::SetDmdAddColor(const float*) {}
bool CFpScriptObject::HasExtension() { return Data(hostType).extension; }
void CFpScriptObject::OnCallList(unsigned*) {}
LightRecord* CFpScriptObject::GetLightRecord() { return nullptr; }
void CFpScriptObject::SetVisible(bool) {}
bool CFpScriptObject::IsVisible() { return true; }
double CFpScriptObject::GetAngle() { return 0.0; }

namespace {

JIX_PLAIN_WRAPPER(Surface)
JIX_PLAIN_WRAPPER(Toy)
JIX_PLAIN_WRAPPER(AutoPlunger)
JIX_PLAIN_WRAPPER(Bumper)
JIX_PLAIN_WRAPPER(Diverter)
JIX_PLAIN_WRAPPER(EmKicker)
JIX_PLAIN_WRAPPER(Kicker)
JIX_PLAIN_WRAPPER(Popup)
JIX_PLAIN_WRAPPER(Target)
JIX_PLAIN_WRAPPER(DropTarget)
JIX_PLAIN_WRAPPER(SwingTarget)
JIX_PLAIN_WRAPPER(TargetVari)
JIX_PLAIN_WRAPPER(Gate)
JIX_PLAIN_WRAPPER(Spinner)
JIX_PLAIN_WRAPPER(Trigger)
JIX_PLAIN_WRAPPER(TriggerOpto)
JIX_PLAIN_WRAPPER(SpinningDisk)
JIX_PLAIN_WRAPPER(Wall)
JIX_PLAIN_WRAPPER(Rubber)

class CFpScriptObject_Table final : public CFpScriptObject {
 public:
  CFpScriptObject_Table(int type, Handle h) : CFpScriptObject(type, h) {
    static constexpr std::size_t kLists[6] = {8000, 8060, 8120, 8136, 8200, 8264};
    // The shared list is rebuilt from the table being wrapped, so ids of an earlier table do not
    // stay in it.
    Renderer.tableLists.clear();
    for (std::size_t off : kLists) Renderer.tableLists.push_back(Get<uint32_t>(h, off));
    // These three offsets are also in kLists, so a maskable list is at the same time one of the
    // table lists.
    for (std::size_t off : {std::size_t(8060), std::size_t(8136), std::size_t(8200)})
      Renderer.maskableLists.push_back(Get<uint32_t>(h, off));
    // Called after the loop so that the callback receives all six ids. It is skipped when not yet
    // linked, so the link has to be set before the table's wrapper is created.
    if (Renderer.registerTableLists) Renderer.registerTableLists(Renderer.tableLists);
  }
  void SetTexture(uint32_t t, int slot) override { PutTexture(t, slot); }
  NewtonBody* GetBody() override { return nullptr; }
};

class CFpScriptObject_Flipper final : public CFpScriptObject {
 public:
  using CFpScriptObject::CFpScriptObject;
  void SetTexture(uint32_t t, int slot) override { PutTexture(t, slot); }
  NewtonBody* GetBody() override { return BodyAtOffset(); }
  // The host keeps this as a whole number, so the result has no fraction.
  double GetAngle() override { return double(float(Get<int32_t>(host, 828))); }
};

// ---- lights ----

struct LightLayout {
  // Fields from `position` on are byte offsets, with 0 for "this type has none", except `word`,
  // which goes into the record unchanged. `backbox` is the offset of the height that BackboxFlag
  // compares.
  int type;
  int position, lit, unlit, level, target, glow, target2, ptr44, word, ptr52, backbox;
};
constexpr LightLayout kLights[] = {
    {29, 1636, 832, 840, 404, 0, 1656, 408, 828, 413, 0, 436},
    {38, 1616, 696, 704, 404, 408, 1640, 0, 0, 409, 336, 436},
    {30, 0, 748, 756, 404, 0, 1184, 408, 0, 326, 0, 476},
    {31, 0, 820, 828, 440, 0, 1272, 444, 0, 348, 0, 896},
    {46, 0, 488, 488, 404, 0, 1196, 408, 772, 315, 0, 476},
};

// Builds the LightRecord for a light by turning its kLights row into host addresses. The addresses
// stay fixed while the values behind them change, so users of the record must read through them
// each time.
class LightBase : public CFpScriptObject {
 public:
  LightBase(int type, Handle h) : CFpScriptObject(type, h) {
    // Zeroing first makes every field without an offset read as 0, and leaves the whole record
    // zero for a type that has no row in kLights.
    std::memset(&record_, 0, sizeof record_);
    for (const LightLayout& l : kLights) {
      if (l.type != type) continue;
      // Keeps "none" as 0. Without the test, an offset of 0 would turn into the address of the
      // element itself and look like a real field.
      auto at = [&](int off) { return off ? hostview::At(h, std::size_t(off)) : 0u; };
      record_.type = type;
      record_.host = h;
      record_.position = at(l.position);
      record_.litColour = at(l.lit);
      record_.unlitColour = at(l.unlit);
      record_.level = at(l.level);
      record_.colourTarget = at(l.target);
      record_.glowBlock = at(l.glow);
      record_.colourTarget2 = at(l.target2);
      record_.hostPointer44 = at(l.ptr44);
      record_.wordIndex = l.word;
      record_.hostPointer52 = at(l.ptr52);
      record_.scale = 1.0f;
      record_.backbox = BackboxFlag(h, std::size_t(l.backbox)) ? 1 : 0;
    }
  }
  void SetTexture(uint32_t t, int slot) override { PutTexture(t, slot); }
  NewtonBody* GetBody() override { return BodyAtOffset(); }
  // Points into the wrapper, so it must not be used after the wrapper is destroyed.
  LightRecord* GetLightRecord() override { return &record_; }

 protected:
  LightRecord record_;
};

// For lights that keep their index directly in the block, unlike BulbBase, which follows a pointer
// chain. Only the index is filled in: colour and position are left untouched although the result
// is true.
class IndexedLight : public LightBase {
 public:
  IndexedLight(int type, Handle h, std::size_t indexOffset) : LightBase(type, h), indexOffset_(indexOffset) {}
  bool GetLightInfo(uint32_t*, float*, int* index) override {
    if (index) *index = Get<int32_t>(host, indexOffset_);
    return true;
  }

 private:
  std::size_t indexOffset_;
};

class CFpScriptObject_Light final : public IndexedLight {
 public:
  CFpScriptObject_Light(int type, Handle h) : IndexedLight(type, h, 1172) {}
};
class CFpScriptObject_ShapeableLight final : public IndexedLight {
 public:
  CFpScriptObject_ShapeableLight(int type, Handle h) : IndexedLight(type, h, 1260) {}
};
class CFpScriptObject_ImageLight final : public IndexedLight {
 public:
  CFpScriptObject_ImageLight(int type, Handle h) : IndexedLight(type, h, 1184) {}
};

// "State" of the host's lights: one DISPID per class, bound once.
struct StateBinding {
  DISPID id = DISPID_UNKNOWN;
  bool bound = false;
};

// Adds switching through the host's "State" property. BindState must have found the DISPID before
// On or Off has any effect; until then both return S_OK and do nothing.
class BulbBase : public LightBase, public IBulb {
 public:
  BulbBase(int type, Handle h, StateBinding& binding) : LightBase(type, h), binding_(binding) {
    // The host object answers IDispatch; the handle is kept, not a reference.
    if (IDispatch* d = QueryDispatch(h)) {
      // The query only proves that the object answers IDispatch. Keeping the handle instead of the
      // pointer avoids holding the element alive, at the price of a new query in each PutState.
      record_.dispatch = h;
      d->Release();
    }
  }
  IBulb* GetBulb() override { return this; }
  HRESULT On() override { return PutState(1); }
  HRESULT Off() override { return PutState(0); }
  void BindState(ITypeInfo* typeInfo) override {
    if (binding_.bound || !typeInfo) return;
    // Set before the lookup, so a failed lookup is not tried again. A null `typeInfo` has already
    // returned and does not use up the one attempt. The binding is shared, so the first bulb to
    // get here settles it for all bulbs.
    binding_.bound = true;
    wchar_t name[] = L"State";
    LPOLESTR names[1] = {name};
    MEMBERID id = DISPID_UNKNOWN;
    if (SUCCEEDED(typeInfo->GetIDsOfNames(names, 1, &id))) binding_.id = id;
  }

 protected:
  bool ChainIndex(std::size_t chain, int* index) {
    if (index) *index = ChainValue(host, chain);
    return true;
  }

 private:
  HRESULT PutState(int value) {
    if (!record_.dispatch || binding_.id == DISPID_UNKNOWN) return S_OK;
    // Asked again each time because the element may have been retired since construction;
    // QueryDispatch then gives null and the call ends quietly.
    IDispatch* d = QueryDispatch(record_.dispatch);  // a reference only for this call
    if (!d) return S_OK;
    VARIANTARG arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = value;
    // Automation requires the new value of a property put to be passed as a named argument with
    // this id, hence one argument and one name in `params`.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, 1, 1};
    const HRESULT hr = d->Invoke(binding_.id, IID_NULL, 0x400, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                                 nullptr);
    d->Release();
    const HRESULT cleared = VariantClear(&arg);
    // An error from Invoke takes precedence over one from clearing the argument.
    return FAILED(hr) ? hr : cleared;
  }
  StateBinding& binding_;
};

StateBinding BulbState, FlasherState;

class CFpScriptObject_Bulb final : public BulbBase {
 public:
  CFpScriptObject_Bulb(int type, Handle h) : BulbBase(type, h, BulbState) {}
  // Each output may be null and is then skipped. The colour words are handed over as raw 32-bit
  // values, while the position is read as floats.
  bool GetLightInfo(uint32_t colour[3], float position[3], int* index) override {
    ChainIndex(1632, index);
    for (int i = 0; i < 3; ++i) {
      if (colour) colour[i] = Get<uint32_t>(host, 232 + 4 * std::size_t(i));
      if (position) position[i] = Get<float>(host, 1636 + 4 * std::size_t(i));
    }
    return true;
  }
  bool GetLightColor(float rgb[3], float* intensity) override {
    if (intensity) *intensity = Get<float>(host, 1428);
    // The factor is 1/255, so a byte of 255 gives about 1.0 and 51 gives 0.2. `rgb` must not be
    // null here, although `intensity` may be.
    for (int i = 0; i < 3; ++i) rgb[i] = float(Get<uint8_t>(host, 1432 + std::size_t(i))) * 0.003921569f;
    return true;
  }
  // Measures how far the current colour at 408 has moved from the colour at 1440 towards the one
  // at 1432, summed over the channels. With 1440 at (0.2, 0.2, 0), 1432 at (1, 1, 0) and a current
  // (0.6, 0.6, 0), `range` is 1.6, `off` is 0.8 and the level 0.5. The result is not clamped.
  bool GetLightLevel(float* level) override {
    float u[3], l[3], c[3];
    for (int i = 0; i < 3; ++i) {
      u[i] = float(Get<uint8_t>(host, 1432 + std::size_t(i))) / 255.0f;
      l[i] = float(Get<uint8_t>(host, 1440 + std::size_t(i))) / 255.0f;
      c[i] = Get<float>(host, 408 + 4 * std::size_t(i));
    }
    float range = 0, off = 0;
    for (int i = 0; i < 3; ++i) {
      range += std::fabs(u[i] - l[i]);
      off += std::fabs(c[i] - l[i]);
    }
    // Equal end colours make `range` 0, which would divide by zero; the level is then 0 and the
    // false result says that it carries no information.
    if (level) *level = range > 0 ? off / range : 0.0f;
    return range > 0;
  }
};

// Colour and level queries are not overridden, so they fall to the base class and return false.
class CFpScriptObject_Flasher final : public BulbBase {
 public:
  CFpScriptObject_Flasher(int type, Handle h) : BulbBase(type, h, FlasherState) {}
  bool GetLightInfo(uint32_t colour[3], float position[3], int* index) override {
    ChainIndex(1608, index);
    for (int i = 0; i < 3; ++i) {
      if (colour) colour[i] = Get<uint32_t>(host, 1616 + 4 * std::size_t(i));
      if (position) position[i] = Get<float>(host, 1616 + 4 * std::size_t(i));
    }
    return true;
  }
};

// ---- displays ----

class DisplayBase : public CFpScriptObject {
 public:
  // Inserting at the front gives the newest-first order. The backbox test is made once, so a
  // display that moves later keeps its first answer.
  DisplayBase(int type, Handle h) : CFpScriptObject(type, h) {
    DisplayWrappers.insert(DisplayWrappers.begin(), this);
    backbox_ = BackboxFlag(h, 436);
  }
  ~DisplayBase() override { std::erase(DisplayWrappers, this); }
  bool OnBackbox() const { return backbox_; }
  void SetTexture(uint32_t, int) override {}
  NewtonBody* GetBody() override { return nullptr; }
  bool IsVisible() override { return visible_; }
  void OnCallList(unsigned* listId) override {
    // Replaces the list about to be called with 0, which draws nothing, so a hidden display
    // vanishes without a change to the host's own list id.
    if (!visible_ && listId) *listId = 0;
  }

 protected:
  bool backbox_ = false;
  bool visible_ = true;
};

class CFpScriptObject_DispSeg final : public DisplayBase {
 public:
  CFpScriptObject_DispSeg(int type, Handle h) : DisplayBase(type, h) {
    // An id of 0 means the host has no list here; registering it would tie this display to list 0.
    if (const uint32_t id = Get<uint32_t>(h, 7928)) RegisterDisplayList(id, this);
  }
  void SetVisible(bool v) override {
    visible_ = v;
    // The count comes from host memory and is capped at 32 to bound the writes. A count of 7 moves
    // 8 groups of 6, that is 48 floats from offset 1944 to 2132.
    const uint32_t n = std::min<uint32_t>(Get<uint32_t>(host, 456), 32);
    for (uint32_t i = 0; i < (n + 1) * 6; ++i) MoveFloat(host, 1944 + 4 * std::size_t(i), v);
  }
};

class CFpScriptObject_DispReel final : public DisplayBase {
 public:
  CFpScriptObject_DispReel(int type, Handle h) : DisplayBase(type, h) {
    for (std::size_t off : {std::size_t(1480), std::size_t(1492)})
      if (const uint32_t id = Get<uint32_t>(h, off)) RegisterDisplayList(id, this);
  }
  void SetVisible(bool v) override {
    visible_ = v;
    // Seven groups of six floats, 44 bytes apart: group 2 starts at 1248. The last float is at
    // 1444, before the list ids at 1480 and 1492.
    for (std::size_t g = 0; g < 7; ++g)
      for (std::size_t i = 0; i < 6; ++i) MoveFloat(host, 1160 + g * 44 + 4 * i, v);
  }
};

class CFpScriptObject_DispDMD final : public DisplayBase {
 public:
  CFpScriptObject_DispDMD(int type, Handle h) : DisplayBase(type, h) {
    uint32_t largest = 0;
    for (int i = 0; i < 3; ++i) {
      lists_[i] = Get<uint32_t>(h, 772 + 4 * std::size_t(i));
      largest = std::max(largest, lists_[i]);
    }
    // Makes every id a valid index, and index 0 too: an empty table with all ids 0 still grows to
    // 12 entries. With an empty table and a largest id of 40 it grows to 52.
    if (largest >= DmdTable.size()) DmdTable.resize(largest + DmdTable.size() + 12, nullptr);
    for (uint32_t id : lists_) DmdTable[id] = this;
    // Needed after the loop because an unused list reads as 0 and has just put this wrapper there.
    DmdTable[0] = nullptr;  // list 0 is never a list
    // Saved so that SetDmdProgram(false) can put the host's program back; it must therefore be
    // read before anything replaces it.
    hostProgram_[0] = Get<uint32_t>(h, 872);
    hostProgram_[1] = Get<uint32_t>(h, 876);
  }
  void SetVisible(bool v) override { visible_ = v; }
  void SetDmdColor(const float rgb[3]) override {
    for (std::size_t i = 0; i < 3; ++i) {
      Set<float>(host, 824 + 4 * i, rgb[i]);
      // The second colour, at 856, always follows the first at half strength, so both have to be
      // written together.
      Set<float>(host, 856 + 4 * i, rgb[i] * 0.5f);
    }
  }
  void SetDmdTint(const float rgb[3]) override {
    // Only three floats are copied, which leaves the fourth at its initial 1.0.
    std::memcpy(tint_, rgb, 3 * sizeof(float));
    tintSet_ = true;
  }
  void SetDmdAddColor(const float rgb[3]) override {
    std::memcpy(add_, rgb, sizeof add_);
    addSet_ = true;
  }
  void SetDmdProgram(bool use) override {
    useProgram_ = use;
    // Without a renderer program only the wish is remembered. OnCallList stores the program later,
    // once there is one and the second list is called with a tint set.
    if (Renderer.dmdProgram) Set<uint32_t>(host, 872, use ? Renderer.dmdProgram : hostProgram_[0]);
  }
  // Sets up drawing state just before one of this display's lists runs. The first list gets the
  // host's colour, the second the tint, each only after SetDmdTint was called; the third gets
  // neither and only takes part in the hiding at the end.
  void OnCallList(unsigned* listId) override {
    if (!listId) return;
    const unsigned id = *listId;
    bool addApplied = false;
    // The add colour is stored and marked pending before any branch calls applyProgramUniforms, so
    // that call can already see it.
    if ((id == lists_[0] || id == lists_[1]) && addSet_) {
      std::memcpy(Renderer.dmdAddColour, add_, sizeof add_);
      Renderer.dmdAddColourPending = true;
      addApplied = true;
    }
    if (id == lists_[0] && tintSet_) {
      float colour[4];
      // Four floats are read, so the fourth is the host's own value at 836, which SetDmdColor does
      // not change.
      hostview::Read(host, 824, colour, sizeof colour);
      if (Renderer.colour4fv) Renderer.colour4fv(colour);
      if (Renderer.applyProgramUniforms) Renderer.applyProgramUniforms();
    } else if (id == lists_[1] && tintSet_) {
      if (Renderer.colour4fv) Renderer.colour4fv(tint_);
      // Writes to the host only when its program differs from the wanted one, so repeated calls of
      // the list do not store the same value again.
      if (Renderer.dmdProgram && Renderer.dmdProgram != Get<uint32_t>(host, 872) && useProgram_)
        Set<uint32_t>(host, 872, Renderer.dmdProgram);
      if (addApplied && Renderer.applyProgramUniforms) Renderer.applyProgramUniforms();
    } else if (addApplied && Renderer.applyProgramUniforms) {
      Renderer.applyProgramUniforms();
    }
    // Comes last because the tests above use the original id. The colour and uniform calls have
    // been made even when the display is hidden.
    if (!visible_) *listId = 0;
  }

 private:
  uint32_t lists_[3] = {};
  uint32_t hostProgram_[2] = {};
  float tint_[4] = {0.5f, 0.0f, 0.5f, 1.0f};
  float add_[3] = {};
  bool tintSet_ = false, addSet_ = false, useProgram_ = false;
};

// ---- overlays ----

class OverlayBase : public CFpScriptObject {
 public:
  // Registers the overlay so that HideHudOverlays and ShowHudOverlays reach it, and looks up the
  // DISPID of "Fadeout". An object without IDispatch is still registered, with `dispatch` and
  // `fadeout` left 0.
  OverlayBase(int type, Handle h, std::size_t fadeOffset) : CFpScriptObject(type, h) {
    // Returning before the push leaves this overlay out of the shared list, so it is also not
    // counted by OverlayCount and not touched by ShowHudOverlays.
    if (type == 41 && Get<uint32_t>(h, 448) != 0) return;  // never hidden
    Overlays.push_back(&record_);
    if (IDispatch* d = QueryDispatch(h)) {
      record_.dispatch = h;
      wchar_t name[] = L"Fadeout";
      LPOLESTR names[1] = {name};
      DISPID id = 0;
      if (SUCCEEDED(d->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id))) record_.fadeout = id;
      d->Release();
    }
    // This record's fadeState is still 0 at this point and is skipped, so the call affects only
    // overlays built earlier.
    if (LiveReality.hideOverlays == 2) HideHudOverlays();
    record_.fadeState = hostview::At(h, fadeOffset);
    // Now that fadeState is set, this call includes the new overlay, so it starts hidden for any
    // non-zero setting.
    if (LiveReality.hideOverlays != 0) HideHudOverlays();
  }
  // Removes the record's address before the memory goes away; erasing does nothing when the record
  // was never added or the list was already cleared.
  ~OverlayBase() override { std::erase(Overlays, &record_); }
  void SetTexture(uint32_t, int) override {}
  NewtonBody* GetBody() override { return nullptr; }

 protected:
  OverlayRecord record_;
};

class CFpScriptObject_HudDMD final : public OverlayBase {
 public:
  CFpScriptObject_HudDMD(int type, Handle h) : OverlayBase(type, h, 1016) {
    // Taken at construction for the same reason as in the DispDMD wrapper: it is what
    // SetDmdProgram(false) restores.
    hostProgram_[0] = Get<uint32_t>(h, 604);
    hostProgram_[1] = Get<uint32_t>(h, 608);
  }
  void SetDmdColor(const float rgb[3]) override {
    for (std::size_t i = 0; i < 3; ++i) {
      Set<float>(host, 556 + 4 * i, rgb[i]);
      Set<float>(host, 588 + 4 * i, rgb[i] * 0.5f);
    }
  }
  void SetDmdTint(const float rgb[3]) override {
    std::memcpy(tint_, rgb, 3 * sizeof(float));
    tintSet_ = true;
  }
  void SetDmdAddColor(const float rgb[3]) override {
    std::memcpy(add_, rgb, sizeof add_);
    addSet_ = true;
  }
  void SetDmdProgram(bool use) override {
    useProgram_ = use;
    if (Renderer.dmdProgram) Set<uint32_t>(host, 604, use ? Renderer.dmdProgram : hostProgram_[0]);
  }

 private:
  uint32_t hostProgram_[2] = {};
  float tint_[4] = {0.5f, 0.0f, 0.5f, 1.0f};
  float add_[3] = {};
  bool tintSet_ = false, addSet_ = false, useProgram_ = false;
};

class CFpScriptObject_Overlay final : public OverlayBase {
 public:
  CFpScriptObject_Overlay(int type, Handle h) : OverlayBase(type, h, 1124) {}
};
class CFpScriptObject_HudSeg final : public OverlayBase {
 public:
  CFpScriptObject_HudSeg(int type, Handle h) : OverlayBase(type, h, 7472) {}
};
class CFpScriptObject_HudReel final : public OverlayBase {
 public:
  CFpScriptObject_HudReel(int type, Handle h) : OverlayBase(type, h, 1272) {}
};

// Lets each case below name only a class; the result is converted to an owning pointer to the
// base.
template <typename T>
std::unique_ptr<CFpScriptObject> Make(int type, Handle h) {
  return std::make_unique<T>(type, h);
}

}  // namespace

// The caller owns the result and gets null for a type without a wrapper. Construction has side
// effects on the shared tables and may write to the host, so wrappers should not be created just
// to inspect an element.
std::unique_ptr<CFpScriptObject> CreateFpScriptObject(unsigned type, Handle h) {
  const int t = int(type);
  switch (type) {
    case 1: return Make<CFpScriptObject_Table>(t, h);
    case 2: return Make<CFpScriptObject_Surface>(t, h);
    case 7: return Make<CFpScriptObject_Flipper>(t, h);
    case 18: return Make<CFpScriptObject_Toy>(t, h);
    case 19: return Make<CFpScriptObject_AutoPlunger>(t, h);
    case 20: return Make<CFpScriptObject_Bumper>(t, h);
    case 21: return Make<CFpScriptObject_Diverter>(t, h);
    case 22: return Make<CFpScriptObject_EmKicker>(t, h);
    case 23: return Make<CFpScriptObject_Kicker>(t, h);
    case 24: return Make<CFpScriptObject_Popup>(t, h);
    case 25: return Make<CFpScriptObject_Target>(t, h);
    case 26: return Make<CFpScriptObject_DropTarget>(t, h);
    case 27: return Make<CFpScriptObject_SwingTarget>(t, h);
    case 28: return Make<CFpScriptObject_TargetVari>(t, h);
    case 29: return Make<CFpScriptObject_Bulb>(t, h);
    case 30: return Make<CFpScriptObject_Light>(t, h);
    case 31: return Make<CFpScriptObject_ShapeableLight>(t, h);
    case 32: return Make<CFpScriptObject_Gate>(t, h);
    case 33: return Make<CFpScriptObject_Spinner>(t, h);
    case 34: return Make<CFpScriptObject_Trigger>(t, h);
    case 35: return Make<CFpScriptObject_TriggerOpto>(t, h);
    case 36: return Make<CFpScriptObject_SpinningDisk>(t, h);
    case 37: return Make<CFpScriptObject_Wall>(t, h);
    case 38: return Make<CFpScriptObject_Flasher>(t, h);
    case 39: return Make<CFpScriptObject_HudDMD>(t, h);
    case 40: return Make<CFpScriptObject_DispDMD>(t, h);
    case 41: return Make<CFpScriptObject_Overlay>(t, h);
    case 42: return Make<CFpScriptObject_HudSeg>(t, h);
    case 43: return Make<CFpScriptObject_HudReel>(t, h);
    case 44: return Make<CFpScriptObject_DispReel>(t, h);
    case 45: return Make<CFpScriptObject_DispSeg>(t, h);
    case 46: return Make<CFpScriptObject_ImageLight>(t, h);
    case 47: return Make<CFpScriptObject_Rubber>(t, h);
    default: return nullptr;
  }
}

// ---- display-list tables ----

void RegisterDisplayList(unsigned listId, CFpScriptObject* wrapper) {
  if (listId >= SegReelTable.size()) SegReelTable.resize(std::size_t(listId) + 10, nullptr);
  SegReelTable[listId] = wrapper;
}

// `entry` is passed back to `handler` as it is and is not owned here, so it must stay valid until
// replaced or cleared. A null handler switches the entry off.
void SetLightListEntry(unsigned listId, void* entry, LightListHandler handler) {
  if (listId >= LightTable.size()) LightTable.resize(std::size_t(listId) + 10);
  LightTable[listId] = {entry, handler};
}

// Offers a list id to the DMD table, then the light table, then the segment and reel table.
// `handled` reports the DMD table alone, so it is false for a list that only a light handler or a
// reel took.
void DispatchDisplayList(unsigned* listId, bool* handled) {
  if (!listId) return;
  // Copied because a handler may change *listId. If a hidden DMD sets list 40 to 0, the two later
  // tables are still asked about 40.
  const unsigned id = *listId;
  CFpScriptObject* dmd = id < DmdTable.size() ? DmdTable[id] : nullptr;
  if (handled) *handled = dmd != nullptr;
  if (dmd) dmd->OnCallList(listId);
  if (id < LightTable.size() && LightTable[id].handler) LightTable[id].handler(listId, LightTable[id].entry);
  if (id < SegReelTable.size() && SegReelTable[id]) SegReelTable[id]->OnCallList(listId);
}

int OverlayCount() { return int(Overlays.size()); }

// Wrapper destructors do not remove their entries from DmdTable or SegReelTable, so this must run
// before DispatchDisplayList is used again once wrappers are freed. Wrappers destroyed afterwards
// are fine: erasing from an emptied list finds nothing.
void ClearWrapperTables() {
  DmdTable.clear();
  SegReelTable.clear();
  LightTable.clear();
  DisplayWrappers.clear();
  Overlays.clear();
}

}  // namespace RE

void HideHudOverlays() {
  // A fadeState of 0 marks an overlay still under construction, whose address is not known yet.
  // For the others, three words in the host are overwritten, so the previous fade values are not
  // kept.
  for (const auto* r : RE::Overlays) {
    if (!r->fadeState) continue;
    const uint32_t zero[3] = {0, 0, 0};
    hostview::Write(r->fadeState, 0, zero, sizeof zero);
  }
}

void SetBackboxDisplaysVisible(bool visible) {
  // Every display wrapper is a DisplayBase: only its constructor registers.
  for (RE::CFpScriptObject* w : RE::DisplayWrappers) {
    auto* d = static_cast<RE::DisplayBase*>(w);
    // Displays off the backbox keep their state. SetVisible is virtual: a DMD only notes the flag,
    // while segment and reel displays also move their coordinates in the host.
    if (d->OnBackbox()) d->SetVisible(visible);
  }
}

// Writes fixed values instead of restoring earlier ones: the first word becomes the float 1.0 and
// the other two 0, the counterpart of the three zeros written when hiding.
void ShowHudOverlays() {
  for (const auto* r : RE::Overlays) {
    if (!r->fadeState) continue;
    const float one = 1.0f;
    uint32_t words[3] = {0, 0, 0};
    // Copies the bits of the float, since assigning 1.0f to an integer word would store the
    // integer 1.
    std::memcpy(&words[0], &one, sizeof one);
    hostview::Write(r->fadeState, 0, words, sizeof words);
  }
}
