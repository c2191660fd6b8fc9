/*
 * Supplies the COM objects that table scripts and libraries talk to: elements placed in host
 * memory blocks, the application object, the NVRAM store and a timer. Elements, the application
 * and the timer get their members from type information whose handlers are lambdas that go back to
 * the object through the call. The NVRAM object resolves names and DISPIDs itself, because a
 * script may bring new variables by naming them. Its file is read by Restore, which sets known
 * variables at once and holds other lines back until GetIDsOfNames creates their variable;
 * Serialize writes values and leftover lines out again. Application and timer events go out
 * through the one connection point their shared base registers.
 */
#include "host_com_objects.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <new>

#include "input_limits.h"
#include "windows.h"

namespace host {
namespace {

using com::Call;
using com::In;
using com::Variant;

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" at compile time.
constexpr uint32_t Hex(const char* s, int n) {
  // Works digit by digit from the left, so "1F" gives 1 * 16 + 15 = 31. A character that is
  // neither 0-9 nor A-F is treated as a lower-case hex digit, so callers must pass well-formed
  // text.
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    const char c = s[i];
    v = v * 16 + uint32_t(c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c - 'a' + 10);
  }
  return v;
}
// The offsets step over the dashes at positions 8, 13, 18 and 23. The last two groups are read as
// eight single bytes, which is how a GUID stores them, while the first three are whole numbers.
constexpr GUID G(const char* s) {
  return GUID{Hex(s, 8),
              uint16_t(Hex(s + 9, 4)),
              uint16_t(Hex(s + 14, 4)),
              {uint8_t(Hex(s + 19, 2)), uint8_t(Hex(s + 21, 2)), uint8_t(Hex(s + 24, 2)), uint8_t(Hex(s + 26, 2)),
               uint8_t(Hex(s + 28, 2)), uint8_t(Hex(s + 30, 2)), uint8_t(Hex(s + 32, 2)), uint8_t(Hex(s + 34, 2))}};
}

struct ElementType {
  int32_t number;
  const wchar_t* name;
  GUID guid;
};

// The host's element types as libraries recognise them, by number.
constexpr ElementType kElementTypes[] = {
    {1, L"Table", G("4ACFC6F5-E3FC-452B-B604-69827EE5C81B")},
    {2, L"Surface", G("A566CB1E-884D-49E7-98A3-A9E96BF5E9B6")},
    {7, L"Flipper", G("5A758F98-EF10-47F7-AD17-964B106B18C9")},
    {18, L"Toy", G("3C905B8E-C0A3-47A9-9C23-54A5FB149B49")},
    {19, L"AutoPlunger", G("CDE107A5-A9BF-44DD-AB83-EC0CF4C4A50B")},
    {20, L"Bumper", G("CA8FA6B3-49E8-4D90-BB7F-30E31A4030A5")},
    {21, L"Diverter", G("76E9932D-1D55-4E56-9C37-3E6F9144287C")},
    {22, L"EmKicker", G("BED62F20-09F6-48E0-93DB-E69B84135E7B")},
    {23, L"Kicker", G("57CA109B-A3BE-411E-8F54-86AA8FC51C05")},
    {24, L"Popup", G("CCA35F41-5BEB-4ABF-A937-D72DF12B77D8")},
    {25, L"Target", G("5487B3F6-EB08-4B36-A56D-872CF89B13F8")},
    {26, L"DropTarget", G("32D98385-A97D-4778-BE79-40F57C9CCD6C")},
    {27, L"SwingTarget", G("D6D66745-3E68-4B47-A603-7F32DC4FB8BD")},
    {28, L"TargetVari", G("7F2B3E1B-00B9-47BC-955B-868A293FEF5F")},
    {29, L"Bulb", G("3CA32608-459E-409A-92F8-D38FDE5D5BCE")},
    {30, L"Light", G("0306E9DD-42B9-4903-9DBD-A70680443DB9")},
    {31, L"ShapeableLight", G("AF171EF7-64EC-424D-9DC7-7EE157AAC18A")},
    {32, L"Gate", G("40C9ACE7-BACD-4B3B-B33A-B2C2C027A3E8")},
    {33, L"Spinner", G("D4374268-F2D9-4DAC-96B8-859B4EED678C")},
    {34, L"Trigger", G("7AFBF4C1-F4B4-41EA-B331-0829DA19C53F")},
    {35, L"TriggerOpto", G("A7430492-D812-4E9F-957D-1C937C61E2A6")},
    {36, L"SpinningDisk", G("D9F5424F-255A-427A-A09A-4A3A556D02C1")},
    {37, L"Wall", G("AF82744E-CB9F-469C-A2F5-64B41F9F5963")},
    {38, L"Flasher", G("420FFE1B-B4AE-4B0A-A8F9-B198D55820A3")},
    {39, L"HudDMD", G("7E9D00EB-32FE-476B-818B-726AA8B23BB8")},
    {40, L"DispDMD", G("DEB13CD9-1E9B-4075-A8F8-8FA11BF3D1DF")},
    {41, L"Overlay", G("02BC5143-CAC8-4312-9D82-EF7B635A787D")},
    {42, L"HudSeg", G("2A14ECC5-7652-4994-9B23-F34AC0AB49DC")},
    {43, L"HudReel", G("098F5289-173F-48F1-B778-8D98E03B1988")},
    {44, L"DispReel", G("58DD4C2B-52E4-4203-9D58-2A0BA2BC61E6")},
    {45, L"DispSeg", G("5C2A10CC-3513-45FC-8BF1-75A31CB4DF4F")},
    {46, L"ImageLight", G("17A19F43-B05D-441F-9C16-9BE340D54471")},
    {47, L"Rubber", G("EEA7D8D2-AE37-4CE7-871F-4637E45D4A8E")},
};

// Null for a number not in the table; BuildElementType passes that on as a null type.
const ElementType* FindType(int32_t number) {
  for (const ElementType& t : kElementTypes)
    if (t.number == number) return &t;
  return nullptr;
}

// The fade state of the overlay kinds: opacity float, then two words.
std::size_t FadeStateOffset(int32_t type) {
  // The value 0 means the type has no fade state, and BuildElementType then leaves out the Fadeout
  // member. No real fade state may therefore sit at offset 0.
  switch (type) {
    case 39: return 1016;
    case 41: return 1124;
    case 42: return 7472;
    case 43: return 1272;
    default: return 0;
  }
}

// Turns each byte into one character of the same value, with no decoding of multi-byte text. The
// cast to unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes U+00E9.
std::wstring Widen(const std::string& s) {
  std::wstring w;
  for (char c : s) w.push_back(wchar_t(static_cast<unsigned char>(c)));
  return w;
}

// Gives the form in which NVRAM names are compared, so that lookups ignore case. It maps character
// by character, so the length stays the same.
std::wstring Upper(const std::wstring& s) {
  std::wstring u = s;
  for (wchar_t& c : u) c = wchar_t(std::towupper(wint_t(c)));
  return u;
}

HRESULT SetI4(Call& c, int32_t v) {
  c.result->vt = VT_I4;
  c.result->lVal = v;
  return S_OK;
}
HRESULT SetR4(Call& c, float v) {
  c.result->vt = VT_R4;
  c.result->fltVal = v;
  return S_OK;
}

// Element members. DISPIDs are fixed per member name across types.
enum : DISPID {
  kName = 1,
  // The unnumbered entries count on from here: kSolenoidOff is 11 and kStrength is 16. Inserting a
  // name in the middle would shift the DISPIDs after it.
  kSolenoidOn = 10,
  kSolenoidOff,
  kX,
  kY,
  kStartAngle,
  kAngleSwing,
  kStrength,
  kState = 20,
  kFadeout = 30,
  kCreateBall = 40,
};

// Valid only inside handlers of types made by BuildElementType, where the object behind the call
// is an ElementObject.
ElementRecord* Rec(Call& c) { return static_cast<ElementObject*>(c.self)->record(); }

HRESULT Solenoid(Call& c, bool on) {
  // The state is kept in the record even when there are no services to tell, so the record shows
  // the last command either way.
  ElementRecord* r = Rec(c);
  r->solenoid = on;
  if (r->services) r->services->FlipperSolenoid(r->name, on);
  return S_OK;
}

// Flipper pivot in table order: x from the left edge, y from the far end.
float PivotTableOrder(const ElementRecord* r, int axis) {
  // The world frame has its origin at the middle of the table, so half the table's size moves it
  // to the edge: with a width of 500, a world x of -100 becomes 150. The position is three floats,
  // and the second table axis is world z, 8 bytes in; y is the height and is skipped.
  const float world = hostmem::Get<float>(r->mem, axis == 0 ? layout::kFlipperPosition : layout::kFlipperPosition + 8);
  return world + (axis == 0 ? r->table_width : r->table_length) / 2;
}

bool IsLightType(int32_t t) { return t == 29 || t == 38 || t == 30 || t == 31 || t == 46; }

// Where each light type keeps its level (float, percent).
std::size_t LevelOffset(int32_t t) { return t == 31 ? layout::kShapeableLayout.level : layout::kBulbLevel; }

}  // namespace

const GUID kAppTypeGuid = G("CA0ECBCC-279C-4183-8A3F-0F4BDA3CFF1B");
const GUID kAppEventsIid = G("5DB9BB72-29A8-4A2F-AD4C-33BB47D38C61");
const GUID kNvRamTypeGuid = G("974B65A3-F767-4C02-89F0-7027D1245517");
const GUID kTimerTypeGuid = G("6B1E2A40-93D7-4C5E-B0A8-2F41D7C6E913");
const GUID kTimerEventsIid = G("6B1E2A41-93D7-4C5E-B0A8-2F41D7C6E913");

// ---- elements ----

static_assert(sizeof(void*) == 8 || sizeof(void*) == 4);

// Takes a reference on the type information for as long as the object lives; Retire gives it back.
ElementObject::ElementObject(ITypeInfo* ti, ElementRecord* record) : ti_(ti), record_(record) {
  if (ti_) ti_->AddRef();
}

ElementObject* ElementObject::PlaceInBlock(ITypeInfo* ti, ElementRecord* record) {
  // The header must end before the first field libraries read (H(64)).
  static_assert(sizeof(ElementObject) <= layout::kPlacement, "element COM header overlaps the element fields");
  // Placement new needs an address that fits the object's alignment, and the block guarantees no
  // more than 16.
  static_assert(alignof(ElementObject) <= 16, "host memory blocks are aligned to 16");
  // The whole element block must be valid, not just the header, because handlers read and write
  // fields far beyond it.
  if (!record || !ti || !hostmem::Valid(record->mem, 0, layout::kElementBlockSize)) return nullptr;
  void* at = hostmem::Address(record->mem, 0);
  // Built in place, so the memory stays the block's. Such an object must be ended with Retire and
  // not with delete.
  return new (at) ElementObject(ti, record);
}

// Ends an object made by PlaceInBlock without freeing its block. The type information and the
// handle are copied first, since the members may not be read once the destructor has run.
void ElementObject::Retire() {
  ITypeInfo* ti = ti_;
  hostmem::Handle mem = record_ ? record_->mem : 0;
  this->~ElementObject();
  if (ti) ti->Release();
  if (mem) {
    // Clears the header's bytes so that no old vtable or type pointer stays behind in the block.
    // This must follow the destructor, which still needs them.
    static const uint8_t zero[sizeof(ElementObject)] = {};
    hostmem::Write(mem, 0, zero, sizeof zero);
  }
}

HRESULT ElementObject::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *ppv = static_cast<IDispatch*>(this);
    // The caller receives a counted reference, as COM requires of a successful QueryInterface.
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG ElementObject::AddRef() { return ++refs_; }

// The block is the host's: the count only tells who still holds the object.
ULONG ElementObject::Release() { return refs_ > 1 ? --refs_ : 1; }

HRESULT ElementObject::GetTypeInfoCount(UINT* p) {
  if (!p) return E_INVALIDARG;
  *p = 1;
  return S_OK;
}

HRESULT ElementObject::GetTypeInfo(UINT i, LCID, ITypeInfo** pp) {
  if (!pp) return E_INVALIDARG;
  *pp = nullptr;
  // There is one type description, at index 0. The output was nulled before this check, so a
  // caller that ignores the error does not use an old pointer.
  if (i != 0) return DISP_E_BADINDEX;
  // The extra reference belongs to the caller, who must release it.
  ti_->AddRef();
  *pp = ti_;
  return S_OK;
}

HRESULT ElementObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID, DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return DispGetIDsOfNames(ti_, names, n, ids);
}

HRESULT ElementObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result,
                              EXCEPINFO* ex, UINT* argErr) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  // Stands in for a null parameter block, so that DispInvoke is handed a valid empty one for a
  // call without arguments.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return DispInvoke(this, ti_, id, flags, dp ? dp : &none, result, ex, argErr);
}

// Builds the members for one element type: Name for all, the others by what the type can do. Type
// 30 also gets State, for example, and type 41 gets Fadeout. The caller owns the returned
// reference; an unlisted number gives null.
ITypeInfo* BuildElementType(int32_t host_type) {
  const ElementType* type = FindType(host_type);
  if (!type) return nullptr;
  com::TypeInfoBuilder b(type->guid, type->name);
  b.PropertyGet(L"Name", kName, VT_BSTR, [](Call& c) {
    c.result->vt = VT_BSTR;
    // Allocates a new string for each read, which passes to the caller with the result.
    c.result->bstrVal = SysAllocString(Widen(Rec(c)->name).c_str());
    return S_OK;
  });
  if (host_type == int32_t(HostType::Flipper)) {
    b.Method(L"SolenoidOn", kSolenoidOn, {}, VT_EMPTY, [](Call& c) { return Solenoid(c, true); });
    b.Method(L"SolenoidOff", kSolenoidOff, {}, VT_EMPTY, [](Call& c) { return Solenoid(c, false); });
    b.PropertyGet(L"X", kX, VT_R4, [](Call& c) { return SetR4(c, PivotTableOrder(Rec(c), 0)); });
    b.PropertyGet(L"Y", kY, VT_R4, [](Call& c) { return SetR4(c, PivotTableOrder(Rec(c), 1)); });
    b.PropertyGet(L"StartAngle", kStartAngle, VT_R4, [](Call& c) { return SetR4(c, Rec(c)->start_deg); });
    b.PropertyGet(L"AngleSwing", kAngleSwing, VT_R4, [](Call& c) { return SetR4(c, Rec(c)->swing_deg); });
    b.PropertyGet(L"Strength", kStrength, VT_R4, [](Call& c) { return SetR4(c, Rec(c)->strength); });
    b.PropertyPut(L"Strength", kStrength, VT_R4, [](Call& c) {
      Rec(c)->strength = c.args[0].fltVal;
      return S_OK;
    });
  }
  if (host_type == int32_t(HostType::Kicker)) {
    // A ball in the script's colour comes out of the kicker.
    b.Method(L"CreateBall", kCreateBall, {In(L"Red", VT_I4), In(L"Green", VT_I4), In(L"Blue", VT_I4)}, VT_EMPTY,
             [](Call& c) {
               ElementRecord* r = Rec(c);
               // Colour parts are handed on as the script gave them, with no clamping here.
               // Without services the call succeeds and does nothing.
               if (r->services) r->services->CreateBall(r->name, c.args[0].lVal, c.args[1].lVal, c.args[2].lVal);
               return S_OK;
             });
  }
  if (IsLightType(host_type)) {
    // On and off through the level the host animates its colours from.
    const std::size_t level = LevelOffset(host_type);
    // The level can be anywhere between off and on while it is animated, so it is split at the
    // middle: 49.9 reads as 0 and 50 as 1. The offset is captured by value because the handler
    // runs long after this function has returned.
    b.PropertyGet(L"State", kState, VT_I4, [level](Call& c) {
      return SetI4(c, hostmem::Get<float>(Rec(c)->mem, level) >= 50.0f ? 1 : 0);
    });
    b.PropertyPut(L"State", kState, VT_I4, [level](Call& c) {
      // Any nonzero number means fully on, so a script that writes 2 reads back 1.
      hostmem::Set<float>(Rec(c)->mem, level, c.args[0].lVal ? 100.0f : 0.0f);
      return S_OK;
    });
  }
  // A zero offset is the sign for "no fade state" and skips the member.
  if (const std::size_t fade = FadeStateOffset(host_type)) {
    b.Method(L"Fadeout", kFadeout, {}, VT_EMPTY, [fade](Call& c) {
      // Twelve zero bytes cover the opacity and the two words after it; all bits zero is also the
      // float 0, so the element is hidden at once.
      const uint32_t hidden[3] = {0, 0, 0};
      hostmem::Write(Rec(c)->mem, fade, hidden, sizeof hidden);
      return S_OK;
    });
  }
  return b.Build();
}

// ---- objects with events ----

EventSourceObject::EventSourceObject(ITypeInfo* ti, const IID& events) : WithInterface(ti), events_(events) {
  // The event interface must be registered before Fire or Disconnect can find it; both look it up
  // by this same IID.
  points_.Add(events_);
}
EventSourceObject::~EventSourceObject() = default;

HRESULT EventSourceObject::EnumConnectionPoints(IEnumConnectionPoints** pp) {
  return points_.EnumConnectionPoints(pp);
}
HRESULT EventSourceObject::FindConnectionPoint(REFIID riid, IConnectionPoint** pp) {
  return points_.FindConnectionPoint(riid, pp);
}

int EventSourceObject::Fire(DISPID event, const std::vector<Variant>& args) {
  com::ConnectionPoint* cp = points_.Find(events_);
  // Without a matching connection point there is nobody to tell, and the result is 0.
  return cp ? cp->Fire(event, args) : 0;
}

void EventSourceObject::Disconnect() {
  if (com::ConnectionPoint* cp = points_.Find(events_)) cp->UnadviseAll();
}

// ---- application object ----

struct AppMembers {
  // Casts in two steps: first to the DispatchObject base that the call refers to, then down to the
  // real class, so that the compiler applies any offset between the two.
  static AppObject* Self(Call& c) { return static_cast<AppObject*>(static_cast<com::DispatchObject*>(c.self)); }
  // Used by the application's handlers without a null check, unlike the services of an element
  // record, so the services given to Make must exist whenever a script calls.
  static HostServices* S(Call& c) { return Self(c)->services_; }
};

AppObject* AppObject::Make(HostServices* services) {
  // The event interface is built first because the application type names it as its source further
  // down. Its methods have null handlers: they describe calls that go out to sinks, and are not
  // called on this object.
  com::TypeInfoBuilder events(kAppEventsIid, L"FuturePinballEvents");
  events.Method(L"KeyPressed", kKeyPressedEvent, {In(L"keyCode", VT_I4)}, VT_EMPTY, nullptr);
  events.Method(L"KeyReleased", kKeyReleasedEvent, {In(L"keyCode", VT_I4)}, VT_EMPTY, nullptr);
  events.Method(L"NameEntryComplete", kNameEntryCompleteEvent, {In(L"player", VT_I4), In(L"initials", VT_BSTR)},
                VT_EMPTY, nullptr);
  ITypeInfo* ev = events.Build();
  if (!ev) return nullptr;

  com::TypeInfoBuilder b(kAppTypeGuid, L"FuturePinball");
  // Member 0 takes one argument, like EnterHighScore: a caller that mixes up
  // DISPIDs shows here.
  b.Method(L"StartGame", DISPID_VALUE, {In(L"players", VT_I4)}, VT_EMPTY, [](Call& c) {
    AppMembers::S(c)->StartGame(c.args[0].lVal);
    return S_OK;
  });
  b.Method(L"LookAtBackbox", 1, {}, VT_EMPTY, [](Call& c) {
    AppMembers::S(c)->LookAt(true);
    return S_OK;
  });
  b.Method(L"LookAtPlayfield", 2, {}, VT_EMPTY, [](Call& c) {
    AppMembers::S(c)->LookAt(false);
    return S_OK;
  });
  b.Method(L"EnterHighScore", 3, {In(L"player", VT_I4)}, VT_EMPTY, [](Call& c) {
    AppMembers::S(c)->EnterHighScore(c.args[0].lVal);
    return S_OK;
  });
  b.Method(L"GetKeyCode", 4, {In(L"keyId", VT_I4)}, VT_I4,
           [](Call& c) { return SetI4(c, AppMembers::S(c)->KeyCode(c.args[0].lVal)); });
  b.Method(L"AddDebugText", 5, {In(L"text", VT_BSTR)}, VT_EMPTY, [](Call& c) {
    AppMembers::S(c)->DebugText(com::ToString(c.args[0].bstrVal));
    return S_OK;
  });
  // The script's way to read a file: CreateFileW with the name as given,
  // ReadFile until nothing comes, CloseHandle. "" when it cannot be opened.
  b.Method(L"OpenTextFile", 6, {In(L"name", VT_BSTR)}, VT_BSTR, [](Call& c) {
    std::string text;
    // A null BSTR is a valid way to pass an empty string in COM, so it is replaced by "" before
    // the call.
    const HANDLE h = CreateFileW(c.args[0].bstrVal ? c.args[0].bstrVal : L"", GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      char chunk[4096];
      DWORD n = 0;
      // The size is tested before each read, so the text can pass the limit by part of one chunk:
      // at one byte below it, a full read still adds 4096. Taking the smaller of n and the buffer
      // size keeps append inside the chunk.
      while (text.size() < kMaxScriptTextFile && ReadFile(h, chunk, sizeof chunk, &n, nullptr) && n > 0)
        text.append(chunk, std::min<DWORD>(n, sizeof chunk));
      CloseHandle(h);
    }
    c.result->vt = VT_BSTR;
    c.result->bstrVal = SysAllocString(Widen(text).c_str());
    return S_OK;
  });
  // Where the balls are, for scripts that watch them (the demo table plays
  // itself with these): a count, then each ball's x and y in table order.
  b.Method(L"BallCount", 7, {}, VT_I4,
           [](Call& c) { return SetI4(c, int32_t(AppMembers::S(c)->Balls().size())); });
  auto ball = [](Call& c, std::size_t axis) -> HRESULT {
    // Takes the positions afresh on each call, so the number of balls may have changed since the
    // script asked for BallCount. Indexes start at 0; with two balls, 2 and -1 both give
    // DISP_E_BADINDEX.
    const std::vector<std::array<float, 2>> balls = AppMembers::S(c)->Balls();
    const int32_t i = c.args[0].lVal;
    if (i < 0 || std::size_t(i) >= balls.size()) return DISP_E_BADINDEX;
    return SetR4(c, balls[std::size_t(i)][axis]);
  };
  b.Method(L"BallX", 8, {In(L"index", VT_I4)}, VT_R4, [ball](Call& c) { return ball(c, 0); });
  b.Method(L"BallY", 9, {In(L"index", VT_I4)}, VT_R4, [ball](Call& c) { return ball(c, 1); });
  b.Implements(ev, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  ev->Release();
  ITypeInfo* ti = b.Build();
  if (!ti) return nullptr;
  auto* app = new (std::nothrow) AppObject(ti, services);
  // Released whether or not the allocation worked; on failure the caller simply gets null.
  ti->Release();
  return app;
}

AppObject::AppObject(ITypeInfo* ti, HostServices* services)
    : EventSourceObject(ti, kAppEventsIid), services_(services) {}
AppObject::~AppObject() = default;

// ---- NVRAM ----

namespace {
constexpr std::size_t kMaxNvVariables = NvRamObject::kMaxVariables;
constexpr std::size_t kMaxNvText = NvRamObject::kMaxText;
constexpr std::size_t kMaxNvNameLength = NvRamObject::kMaxNameLength;
// Declared here because GetIDsOfNames uses it ahead of its definition beside the file parser.
bool MayBeNewVariable(const std::wstring& upper);
}  // namespace

NvRamObject* NvRamObject::Make() {
  // The type is left without members on purpose of the lookup: names and calls are handled by this
  // class's own GetIDsOfNames and Invoke, which can grow while a script runs.
  com::TypeInfoBuilder b(kNvRamTypeGuid, L"FuturePinballnvRam");
  ITypeInfo* ti = b.Build();
  if (!ti) return nullptr;
  auto* nv = new (std::nothrow) NvRamObject(ti);
  ti->Release();
  return nv;
}

// The order of the Add calls fixes the DISPIDs: nvScore is 1, nvHighScore 2 and nvSpecialScore 3,
// while the aliases come last, from 16 to 33.
NvRamObject::NvRamObject(ITypeInfo* ti) : DispatchObject(ti) {
  const DISPID score = Add(L"nvScore", VT_I4, 4);
  const DISPID high = Add(L"nvHighScore", VT_I4, 10);
  const DISPID special = Add(L"nvSpecialScore", VT_I4, 4);
  Add(L"nvSpecialHighScore", VT_I4, 1);
  for (const wchar_t* s : {L"nvS14", L"nvS15", L"nvS16", L"nvHighScoreName", L"nvSpecialHighScoreName",
                           L"nvSpecialHighScoreTitle", L"nvSpecialHighScoreText"})
    Add(s, VT_BSTR, 1);
  for (int i = 1; i <= 4; ++i) Add(L"nvHighScore" + std::to_wstring(i) + L"Name", VT_BSTR, 1);
  // nvScore1..4, nvHighScore1..10, nvSpecialScore1..4: the indexed values by plain names.
  struct Alias {
    DISPID of;
    const wchar_t* base;
    int count;
  };
  for (const Alias a : {Alias{score, L"nvScore", 4}, Alias{high, L"nvHighScore", 10},
                        Alias{special, L"nvSpecialScore", 4}}) {
    for (int i = 1; i <= a.count; ++i) {
      // An alias is added with no values of its own and points at the variable that holds them.
      // nvHighScore3 gets DISPID 22, with alias_of 2 and alias_index 3.
      const DISPID id = Add(a.base + std::to_wstring(i), VT_I4, 0);
      vars_[std::size_t(id - 1)].alias_of = int(a.of);
      vars_[std::size_t(id - 1)].alias_index = i;
    }
  }
}

NvRamObject::~NvRamObject() = default;

// Appends a variable and returns its DISPID, which is its position plus one. Entries must keep
// their places, since scripts hold on to DISPIDs. Growing the vector can move the variables, so
// pointers into it do not outlive this call.
DISPID NvRamObject::Add(std::wstring name, VARTYPE vt, int count) {
  Var v;
  v.name = std::move(name);
  v.upper = Upper(v.name);
  v.vt = vt;
  for (int i = 0; i < count; ++i) {
    Variant value;
    if (vt == VT_I4) {
      value.vt = VT_I4;
      value.lVal = 0;
    } else if (vt == VT_BSTR) {
      value.vt = VT_BSTR;
      // Text starts as an allocated empty string; a VT_VARIANT variable takes neither branch and
      // keeps the Variant as constructed.
      value.bstrVal = SysAllocString(L"");
    }
    v.values.push_back(std::move(value));
  }
  vars_.push_back(std::move(v));
  return DISPID(vars_.size());
}

void NvRamObject::ResetScores() {
  // Only the current scores go back to zero; high scores and names stay. The aliases nvScore1 to
  // nvScore4 follow by themselves, because they read the same values.
  for (Var& v : vars_)
    if (v.name == L"nvScore" || v.name == L"nvSpecialScore")
      for (Variant& value : v.values) {
        value.Clear();
        value.vt = VT_I4;
        value.lVal = 0;
      }
}

HRESULT NvRamObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID, DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!names || !ids || n == 0) return E_INVALIDARG;
  // All outputs are marked unknown first, so names after the first report failure even when the
  // first one is found.
  for (UINT i = 0; i < n; ++i) ids[i] = DISPID_UNKNOWN;
  if (!names[0]) return E_INVALIDARG;
  const std::wstring want = Upper(names[0]);
  if (want.size() > kMaxNameLength) return DISP_E_UNKNOWNNAME;
  for (std::size_t i = 0; i < vars_.size(); ++i)
    if (vars_[i].upper == want) {
      ids[0] = DISPID(i + 1);
      return n == 1 ? S_OK : DISP_E_UNKNOWNNAME;  // the variables have no named parameters
    }
  // A variable the table brings: created at its first naming.
  if (!MayBeNewVariable(want) || vars_.size() >= kMaxNvVariables) return DISP_E_UNKNOWNNAME;
  // Keeps the script's spelling for the file, while lookups go by the capitals. The limit tested
  // above counts the built-in variables and aliases too.
  ids[0] = Add(names[0], VT_VARIANT, 1);
  vars_.back().values[0].Clear();
  // Has to come after Add, because the held-back lines are matched against the new variable's name
  // and stored in its slot.
  TakeCarried(vars_.size() - 1);  // its value from the file
  return n == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

// The value a DISPID (and index, when given) names.
Variant* NvRamObject::Slot(DISPID id, const VARIANT* index, HRESULT* hr) {
  *hr = DISP_E_MEMBERNOTFOUND;
  // DISPIDs start at 1, so 0 and negative ones such as DISPID_UNKNOWN are refused here.
  if (id < 1 || std::size_t(id) > vars_.size()) return nullptr;
  Var* v = &vars_[std::size_t(id - 1)];
  int at = 1;
  // An alias already carries its index, so a second one is an error. For nvHighScore3 this moves
  // on to nvHighScore with position 3. The comma expressions set the error code and return null in
  // one statement.
  if (v->alias_of > 0) {
    if (index) return *hr = DISP_E_BADPARAMCOUNT, nullptr;
    at = v->alias_index;
    v = &vars_[std::size_t(v->alias_of - 1)];
  } else if (index) {
    Variant i;
    // The index is converted, so a script may pass a number of another type or numeric text.
    if (FAILED(VariantChangeType(&i, index, 0, VT_I4))) return *hr = DISP_E_TYPEMISMATCH, nullptr;
    at = i.lVal;
  } else if (v->values.size() != 1) {
    // A variable with several values needs an index: plain nvScore is refused, nvScore(2) is not.
    // One with a single value may be used without.
    return *hr = DISP_E_BADPARAMCOUNT, nullptr;
  }
  if (at < 1 || std::size_t(at) > v->values.size()) return *hr = DISP_E_BADINDEX, nullptr;
  *hr = S_OK;
  // Points into the variable's own storage, so it must be used before another variable is added.
  return &v->values[std::size_t(at - 1)];
}

HRESULT NvRamObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO*,
                            UINT* argErr) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!dp) dp = &none;
  // Checks the counts against the arrays before anything is read from them, since the caller fills
  // in this block by hand.
  if ((dp->cArgs && !dp->rgvarg) || dp->cNamedArgs > dp->cArgs || (dp->cNamedArgs && !dp->rgdispidNamedArgs))
    return E_INVALIDARG;
  HRESULT hr;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    // rgvarg[0]: the value (named DISPID_PROPERTYPUT); rgvarg[1]: the index, when there is one.
    if (dp->cNamedArgs != 1 || dp->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) return DISP_E_PARAMNOTOPTIONAL;
    if (dp->cArgs > 2) return DISP_E_BADPARAMCOUNT;
    Variant* slot = Slot(id, dp->cArgs == 2 ? &dp->rgvarg[1] : nullptr, &hr);
    if (!slot) return hr;
    const Var& v = vars_[std::size_t(id - 1)];
    // The aliases made in the constructor all stand for VT_I4 variables, but hold no values
    // themselves, so the type is given here.
    const VARTYPE vt = v.alias_of > 0 ? VARTYPE(VT_I4) : v.vt;
    Variant value;
    if (vt == VT_VARIANT) {
      // Copies through a by-reference argument, so that the stored value does not depend on a
      // variable of the script that may go away.
      hr = VariantCopyInd(&value, &dp->rgvarg[0]);
    } else {
      // Typed variables convert what they are given: the text "12" put into nvScore is stored as
      // the number 12.
      hr = VariantChangeType(&value, &dp->rgvarg[0], 0, vt);
    }
    if (FAILED(hr)) {
      if (argErr) *argErr = 0;
      return DISP_E_TYPEMISMATCH;
    }
    // The same limit applies when the file is read, so text accepted here can be loaded again. The
    // slot is overwritten only after this last check; a refused put leaves the old value.
    if (value.vt == VT_BSTR && SysStringLen(value.bstrVal) > kMaxNvText) return E_INVALIDARG;
    *slot = std::move(value);
    return S_OK;
  }
  if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
  if (dp->cNamedArgs) return DISP_E_NONAMEDARGS;
  if (dp->cArgs > 1) return DISP_E_BADPARAMCOUNT;
  Variant* slot = Slot(id, dp->cArgs == 1 ? &dp->rgvarg[0] : nullptr, &hr);
  if (!slot) return hr;
  // A caller may pass no result; the name and index are still checked.
  if (result) {
    // The result may arrive uninitialised, and VariantCopy would otherwise try to free whatever it
    // appears to hold.
    VariantInit(result);
    return VariantCopy(result, slot);
  }
  return S_OK;
}

// ---- the NVRAM file ----

namespace {

// Writes printable characters as they are and all others as '%' and eight hex digits: a space
// becomes %00000020 and '%' itself %00000025. The output holds no space or line break, which the
// line format relies on to separate fields.
std::string EscapeText(const wchar_t* text, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const uint32_t c = uint32_t(text[i]);
    if (c >= 0x21 && c <= 0x7E && c != '%') {
      out += char(c);
    } else {
      // Room for '%', eight digits and the terminating zero.
      char hex[10];
      std::snprintf(hex, sizeof hex, "%%%08X", unsigned(c));
      out += hex;
    }
  }
  return out;
}

// Reverses EscapeText and refuses whatever it would not leave bare, such as a raw space. The
// output is touched only on success.
bool UnescapeText(const std::string& text, std::wstring* out) {
  std::wstring w;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != '%') {
      if (c < 0x21 || c > 0x7E) return false;
      w += wchar_t(c);
      ++i;
      continue;
    }
    // An escape takes nine characters, so one cut off at the end is refused before its digits are
    // read.
    if (i + 9 > text.size()) return false;
    uint32_t v = 0;
    for (std::size_t k = i + 1; k < i + 9; ++k) {
      const char h = text[k];
      const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v << 4 | uint32_t(d);
    }
    w += wchar_t(v);
    i += 9;
  }
  // Measured in characters after decoding, so an escaped character counts as one and not as nine.
  if (w.size() > kMaxNvText) return false;
  *out = std::move(w);
  return true;
}

// The first and last lines of a file this host writes. The last marks a
// file written to its end; files of the earlier format have neither.
constexpr char kNvFirstLine[] = "; pinball-host NVRAM 2\n";
constexpr char kNvLastLine[] = "; end of NVRAM\n";
// The line break is part of the comparison and tells this line from the newer one, which goes on
// with " 2" at that place.
constexpr char kNvEarlierFirstLine[] = "; pinball-host NVRAM\n";

bool ParseLong(const std::string& text, long long lo, long long hi, long long* out) {
  // Twenty characters are enough for the longest 64-bit number, -9223372036854775808.
  if (text.empty() || text.size() > 20) return false;
  char* end = nullptr;
  // strtoll reports overflow through errno but does not reset it, so an older error would be
  // mistaken for one of this number.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

// Writes one line per value, then the lines kept from the file that was read, then the closing
// line that Restore looks for. The second score comes out as "nvScore 2 I 500".
std::string NvRamObject::Serialize() const {
  std::string out = kNvFirstLine;
  for (const Var& v : vars_) {
    if (v.alias_of > 0) continue;  // nvScore1 is nvScore(1)
    const std::string name = EscapeText(v.name.data(), v.name.size());
    for (std::size_t i = 0; i < v.values.size(); ++i) {
      const VARIANT& value = v.values[i];
      std::string line = name + " " + std::to_string(i + 1) + " ";
      Variant text;
      char number[40];
      switch (value.vt) {
        case VT_I4: line += "I " + std::to_string(value.lVal); break;
        case VT_I2: line += "H " + std::to_string(value.iVal); break;
        case VT_UI1: line += "Y " + std::to_string(unsigned(value.bVal)); break;
        case VT_BSTR:
          line += "S " + EscapeText(value.bstrVal ? value.bstrVal : L"", value.bstrVal ? SysStringLen(value.bstrVal) : 0);
          break;
        case VT_R8:
          // Seventeen significant digits bring a double back exactly, and nine do the same for a
          // float below.
          std::snprintf(number, sizeof number, "%.17g", value.dblVal);
          line += std::string("R ") + number;
          break;
        case VT_R4:
          std::snprintf(number, sizeof number, "%.9g", double(value.fltVal));
          line += std::string("F ") + number;
          break;
        case VT_BOOL: line += value.boolVal ? "B 1" : "B 0"; break;
        case VT_EMPTY: line += "E"; break;
        case VT_NULL: line += "N"; break;
        default:
          // Kept as its text when it has one the reader takes.
          if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) && SysStringLen(text.bstrVal) <= kMaxNvText)
            line += "S " + EscapeText(text.bstrVal, SysStringLen(text.bstrVal));
          else
            line += "E";
          break;
      }
      out += line + "\n";
    }
  }
  // The lines no variable took, as they were read.
  std::vector<Unread> left = unread_;
  // A taken line is left out because its value now belongs to a variable and was written above;
  // keeping it would bring an old value back at the next load.
  for (const Carried& c : carried_)
    if (!c.taken) left.push_back({c.start, c.length});
  // Carried lines are held in hash order, so sorting by start puts all kept lines back in the
  // order of the file.
  std::sort(left.begin(), left.end(), [](const Unread& a, const Unread& b) { return a.start < b.start; });
  for (const Unread& u : left) out.append(carried_text_, u.start, u.length).append("\n");
  return out + kNvLastLine;
}

namespace {

// One value line of the file: "<name> <index> <type> [value]".
struct NvLine {
  std::wstring name;
  long long index = 0;
  char type = 0;
  // The text as it stands in the line, still escaped for type S, and empty for types without a
  // value.
  std::string body;
};

bool ParseNvLine(const std::string& line, NvLine* out) {
  std::string field[4];
  std::size_t at = 0;
  int fields = 0;
  for (; fields < 4 && at <= line.size(); ++fields) {
    const std::size_t space = fields < 3 ? line.find(' ', at) : std::string::npos;
    field[fields] = line.substr(at, space == std::string::npos ? std::string::npos : space - at);
    if (space == std::string::npos) {
      // Counts the field just read, since break skips the loop's own increment.
      ++fields;
      break;
    }
    at = space + 1;
  }
  // The upper bound of 1048576 only keeps the index reasonable; Take checks it against the
  // variable's real number of values.
  if (fields < 3 || field[2].size() != 1 || !ParseLong(field[1], 1, 1 << 20, &out->index)) return false;
  if (!UnescapeText(field[0], &out->name) || out->name.empty()) return false;
  out->type = field[2][0];
  out->body = std::move(field[3]);
  return true;
}

// The value a line's type and text give; false when they give none.
bool NvValueOf(char type, const std::string& body, Variant* value) {
  // Expects a fresh Variant: type E leaves it as it came, and a failed call may already have
  // changed it, so callers drop it on false.
  long long n = 0;
  switch (type) {
    case 'I':
      if (!ParseLong(body, INT32_MIN, INT32_MAX, &n)) return false;
      value->vt = VT_I4;
      value->lVal = int32_t(n);
      return true;
    case 'H':
      if (!ParseLong(body, INT16_MIN, INT16_MAX, &n)) return false;
      value->vt = VT_I2;
      value->iVal = int16_t(n);
      return true;
    case 'Y':
      if (!ParseLong(body, 0, UINT8_MAX, &n)) return false;
      value->vt = VT_UI1;
      value->bVal = uint8_t(n);
      return true;
    case 'S': {
      std::wstring w;
      if (!UnescapeText(body, &w)) return false;
      value->vt = VT_BSTR;
      // Allocated by length, so a zero character inside the text survives.
      value->bstrVal = SysAllocStringLen(w.data(), UINT(w.size()));
      return value->bstrVal != nullptr;
    }
    case 'R':
    case 'F': {
      char* end = nullptr;
      // An empty body is refused separately, because strtod would not run and end would stay null.
      // Requiring the end of the text refuses trailing characters such as "1.5x".
      const double d = body.empty() ? 0 : std::strtod(body.c_str(), &end);
      if (body.empty() || !end || *end != '\0') return false;
      if (type == 'R') {
        value->vt = VT_R8;
        value->dblVal = d;
      } else {
        value->vt = VT_R4;
        value->fltVal = float(d);
      }
      return true;
    }
    case 'B':
      if (body != "0" && body != "1") return false;
      value->vt = VT_BOOL;
      value->boolVal = body == "1" ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    case 'E': return body.empty();
    case 'N':
      value->vt = VT_NULL;
      return body.empty();
    default: return false;
  }
}

// A name the script may bring as a variable of its own ("nv" and letters,
// digits or '_'), in capitals.
bool MayBeNewVariable(const std::wstring& upper) {
  // "NV" alone is too short to be a name. Searching backwards from position 0 can match only
  // there, which makes it a test for the prefix.
  if (upper.size() < 3 || upper.size() > kMaxNvNameLength || upper.rfind(L"NV", 0) != 0) return false;
  for (wchar_t c : upper)
    if (!(std::iswalnum(wint_t(c)) || c == L'_')) return false;
  return true;
}

// A line as read, without the carriage return of a CR LF ending.
std::string WithoutCarriageReturn(std::string line) {
  // Removes one at most, so a second carriage return stays part of the line and is judged with it.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Lets carried lines be sorted and found by a number in place of a stored name. Two names can
// share a hash, so TakeCarried compares the names as well.
uint64_t NameHash(const std::wstring& upper) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (wchar_t c : upper) h = (h ^ uint64_t(uint32_t(c))) * 1099511628211ull;
  return h;
}

}  // namespace

int NvRamObject::Find(const std::wstring& upper) const {
  for (std::size_t i = 0; i < vars_.size(); ++i)
    if (vars_[i].upper == upper) return int(i);
  return -1;
}

// Stores one file line in the given variable, or changes nothing and returns false. Callers keep a
// refused line so that it is written out again.
bool NvRamObject::Take(std::size_t var, const std::string& line) {
  NvLine l;
  if (!ParseNvLine(line, &l)) return false;
  Var& v = vars_[var];
  // Aliases hold no values, so a line naming one is refused. So is an index past the end, such as
  // nvScore 5 where there are four; ParseNvLine has already ruled out values below 1.
  if (v.alias_of > 0 || std::size_t(l.index) > v.values.size()) return false;
  Variant value;
  // A typed variable keeps its type.
  if (!NvValueOf(l.type, l.body, &value) || (v.vt != VT_VARIANT && value.vt != v.vt)) return false;
  v.values[std::size_t(l.index - 1)] = std::move(value);
  return true;
}

// Hands a newly named variable the lines that Restore held back for it. The binary search needs
// carried_ sorted by hash, as Restore leaves it.
void NvRamObject::TakeCarried(std::size_t var) {
  const uint64_t hash = NameHash(vars_[var].upper);
  auto it = std::lower_bound(carried_.begin(), carried_.end(), hash,
                             [](const Carried& c, uint64_t h) { return c.hash < h; });
  // In the file's order: the last value of the name wins, as when read.
  for (; it != carried_.end() && it->hash == hash; ++it) {
    if (it->taken) continue;
    const std::string line = WithoutCarriageReturn(carried_text_.substr(it->start, it->length));
    NvLine l;
    // The hash only narrows the search; the name in the line decides.
    if (!ParseNvLine(line, &l) || Upper(l.name) != vars_[var].upper) continue;
    it->taken = Take(var, line);  // one the variable cannot hold stays as it was
  }
}

// Checks the frame of the whole text before it changes any variable, so a refused file leaves the
// scores as they were. After that, single bad lines are counted and kept without failing the load.
bool NvRamObject::Restore(const std::string& text, int* skipped_out, std::string* error) {
  *skipped_out = 0;
  // A file cut short is refused whole: a score cut to its first digit still
  // reads as a number.
  std::size_t values_start = 0, values_end = text.size();
  const std::size_t first = std::strlen(kNvFirstLine), last = std::strlen(kNvLastLine);
  if (text.compare(0, first, kNvFirstLine) == 0) {
    // The size is tested first, since the subtractions after it would wrap on a short text. The
    // character before the last line must be a line break, so that the marker stands on a line of
    // its own.
    if (text.size() < first + last || text.compare(text.size() - last, last, kNvLastLine) != 0 ||
        text[text.size() - last - 1] != '\n')
      return *error = "cut short: its last line is missing", false;
    values_start = first;
    values_end = text.size() - last;
  } else if (!text.empty() && text.back() != '\n') {
    return *error = "cut short: its last line is not whole", false;  // the earlier format
  } else if (text.compare(0, std::strlen(kNvEarlierFirstLine), kNvEarlierFirstLine) == 0) {
    values_start = std::strlen(kNvEarlierFirstLine);
  }

  int skipped = 0;
  std::vector<Carried> carried;
  std::vector<Unread> unread;
  for (std::size_t start = values_start; start < values_end;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos || end > values_end) end = values_end;
    // Lines are remembered by place and length in the text, so the original bytes need not be
    // copied for each.
    const std::size_t line_start = start, line_length = end - start;
    std::string line = text.substr(start, line_length);
    // Steps past the line break; at the end of the values this goes beyond values_end and stops
    // the loop.
    start = end + 1;
    // Kept whatever it holds: what this host does not read may be another's.
    const Unread as_read{uint32_t(line_start), uint32_t(line_length)};
    line = WithoutCarriageReturn(std::move(line));
    // Blank lines and comments are kept for writing back but do not count as skipped.
    if (line.empty() || line[0] == ';') {
      unread.push_back(as_read);
      continue;
    }
    NvLine l;
    if (!ParseNvLine(line, &l)) {
      ++skipped;
      unread.push_back(as_read);
      continue;
    }
    const std::wstring upper = Upper(l.name);
    const int held = Find(upper);
    if (held >= 0) {
      // Known variables take their value at once, so when a name and index occur twice the later
      // line wins.
      if (!Take(std::size_t(held), line)) {
        ++skipped;
        unread.push_back(as_read);
      }
    } else if (MayBeNewVariable(upper)) {
      // Taken when the script names it; until then kept as it was read.
      // Its carriage return too: written back byte for byte, the line reads
      // the same the next time (a line of several keeps the rest).
      carried.push_back({NameHash(upper), uint32_t(line_start), uint32_t(line_length), false});
    } else {
      ++skipped;
      unread.push_back(as_read);
    }
  }
  // The sort must be stable: lines of one name keep the file's order, which TakeCarried needs for
  // the last value to win.
  std::stable_sort(carried.begin(), carried.end(), [](const Carried& a, const Carried& b) { return a.hash < b.hash; });
  carried_ = std::move(carried);
  unread_ = std::move(unread);
  // The offsets refer to the whole text, so all of it is kept as long as one line still needs it,
  // and dropped otherwise.
  carried_text_ = carried_.empty() && unread_.empty() ? std::string() : text;
  *skipped_out = skipped;
  return true;
}

// ---- timer ----

struct TimerMembers {
  static TimerObject* Self(Call& c) { return static_cast<TimerObject*>(static_cast<com::DispatchObject*>(c.self)); }
};

TimerObject* TimerObject::Make() {
  com::TypeInfoBuilder events(kTimerEventsIid, L"HostTimerEvents");
  // The number 1 must match the Fire call in Advance.
  events.Method(L"Expired", 1, {}, VT_EMPTY, nullptr);
  ITypeInfo* ev = events.Build();
  if (!ev) return nullptr;
  com::TypeInfoBuilder b(kTimerTypeGuid, L"HostTimer");
  b.PropertyGet(L"Interval", 1, VT_I4, [](Call& c) { return SetI4(c, TimerMembers::Self(c)->interval_); });
  b.PropertyPut(L"Interval", 1, VT_I4, [](Call& c) {
    TimerObject* t = TimerMembers::Self(c);
    // Zero and negative intervals are stored as 0, which Advance treats as a stopped timer. Each
    // assignment also starts the wait again, even with an unchanged value.
    t->interval_ = c.args[0].lVal > 0 ? c.args[0].lVal : 0;
    t->elapsed_ = 0;
    return S_OK;
  });
  b.PropertyGet(L"Enabled", 2, VT_BOOL, [](Call& c) {
    c.result->vt = VT_BOOL;
    c.result->boolVal = TimerMembers::Self(c)->enabled_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
  b.PropertyPut(L"Enabled", 2, VT_BOOL, [](Call& c) {
    TimerObject* t = TimerMembers::Self(c);
    // Compares with VARIANT_FALSE because true is -1 in COM, and any other nonzero value should
    // count as true too.
    const bool on = c.args[0].boolVal != VARIANT_FALSE;
    if (on && !t->enabled_) t->elapsed_ = 0;  // a restart waits a whole interval
    t->enabled_ = on;
    return S_OK;
  });
  b.Implements(ev, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  ev->Release();
  ITypeInfo* ti = b.Build();
  if (!ti) return nullptr;
  auto* t = new (std::nothrow) TimerObject(ti);
  ti->Release();
  return t;
}

TimerObject::TimerObject(ITypeInfo* ti) : EventSourceObject(ti, kTimerEventsIid) {}
TimerObject::~TimerObject() = default;

// Adds the time since the last call and returns true when an event was fired. While the timer is
// off, time does not build up.
bool TimerObject::Advance(double ms) {
  if (!enabled_ || interval_ <= 0) return false;
  elapsed_ += ms;
  // Frames of 1/60 s do not add up to whole milliseconds exactly.
  if (elapsed_ + 1e-6 < double(interval_)) return false;
  // One event per call, however far behind.
  elapsed_ = elapsed_ > double(interval_) ? elapsed_ - double(interval_) : 0;
  // Time left over counts towards the next event, but not a whole interval of it. With an interval
  // of 100, a step of 130 leaves 30, while a step of 250 leaves 150 and is cut to 0.
  if (elapsed_ + 1e-6 >= double(interval_)) elapsed_ = 0;  // no backlog of events
  // Fired after elapsed_ is settled, so a handler that sets Interval or Enabled has the last word
  // on the next wait.
  Fire(1);
  return true;
}

}  // namespace host
