// The host's automation objects, the ones its table script (and any library in
// the process) reaches as named items: the application object, the NVRAM
// object, the table elements and the host timer.
//
// Table elements are special: each one IS its element block. The object is
// constructed at byte 0 of the element's zeroed host-memory block, its header
// (vtable pointer, reference count, type description, host record) below byte
// 64, so the IUnknown handed out is the base of the raw layout that libraries
// read at byte offsets. The block belongs to the host: a Release never frees it.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host_objects.h"
#include "input_limits.h"
#include "win/com.h"
#include "win/com_object.h"
#include "win/hostmem.h"

namespace host {

// Type GUIDs of the host's items.
extern const GUID kAppTypeGuid;        // application object "FuturePinball"
extern const GUID kAppEventsIid;       // its event interface (2001 pressed, 2002 released)
extern const GUID kNvRamTypeGuid;      // "FuturePinballnvRam"
extern const GUID kTimerTypeGuid;      // the host timer
extern const GUID kTimerEventsIid;

// Application events.
constexpr DISPID kKeyPressedEvent = 2001;
constexpr DISPID kKeyReleasedEvent = 2002;
constexpr DISPID kNameEntryCompleteEvent = 2003;

// What the objects ask of the host that owns them.
struct HostServices {
  virtual ~HostServices() = default;
  virtual void DebugText(const std::wstring& text) = 0;
  // keyId 0: left flipper key, 1: right flipper key, 2: plunger, 3: start.
  virtual int32_t KeyCode(int32_t key_id) = 0;
  virtual void LookAt(bool backbox) = 0;
  virtual void EnterHighScore(int32_t player) = 0;
  virtual void StartGame(int32_t players) = 0;
  virtual bool FlipperSolenoid(const std::string& flipper, bool on) = 0;
  // A new ball at the named kicker in the colour (red, green, blue), each
  // 0..255; false when it cannot be made.
  virtual bool CreateBall(const std::string& kicker, int32_t red, int32_t green, int32_t blue) { return false; }
  // The balls in play, in creation order, as (x, y) in table order (from the
  // table's left edge and far end). None without a game.
  virtual std::vector<std::array<float, 2>> Balls() { return {}; }
};

// ---- table elements ----

// The host's record of one element item, beside its block.
struct ElementRecord {
  std::string name;
  HostType type = HostType::Toy;
  hostmem::Handle mem = 0;
  float table_width = 0, table_length = 0;  // to give positions in table order
  float start_deg = 0, swing_deg = 0;        // flippers
  float strength = 0;                        // flippers
  bool solenoid = false;                     // flippers: the last solenoid call
  HostServices* services = nullptr;
};

class ElementObject final : public IDispatch {
 public:
  // Constructs the object at byte 0 of `record->mem` (a zeroed element block);
  // nullptr when the block is missing. Holds one reference: the host's own.
  static ElementObject* PlaceInBlock(ITypeInfo* ti, ElementRecord* record);
  // Ends the object in its block (the block stays): the description is released
  // and the header zeroed. Only once nothing else holds a reference.
  void Retire();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                   UINT* puArgErr) override;

  ULONG refs() const { return refs_; }
  ElementRecord* record() const { return record_; }

 private:
  ElementObject(ITypeInfo* ti, ElementRecord* record);
  ~ElementObject() = default;

  ULONG refs_ = 1;
  ITypeInfo* ti_;
  ElementRecord* record_;
};

// The description of an element type: its GUID, its members (every element has
// Name; flippers their solenoids, position and angles; lights State; overlays
// Fadeout). One reference for the caller; nullptr for a type without a GUID.
ITypeInfo* BuildElementType(int32_t host_type);

// ---- objects with events ----

// A dispatch object with one event interface: its connection point container
// holds that interface's point, whose sinks it fires.
class EventSourceObject
    : public com::WithInterface<com::DispatchObject, IConnectionPointContainer, IID_IConnectionPointContainer> {
 public:
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

  // Fires an event at the advised sinks; the number of sinks called.
  int Fire(DISPID event, const std::vector<com::Variant>& args = {});
  // Drops the sinks (the game ends).
  void Disconnect();

 protected:
  EventSourceObject(ITypeInfo* ti, const IID& events);
  ~EventSourceObject() override;

 private:
  com::ConnectionPoints points_{this};
  IID events_;
};

// ---- application object ----

class AppObject final : public EventSourceObject {
 public:
  static AppObject* Make(HostServices* services);

 private:
  AppObject(ITypeInfo* ti, HostServices* services);
  ~AppObject() override;
  HostServices* services_;
  friend struct AppMembers;
};

// ---- NVRAM object ----

// The table's non-volatile values. Integers nvScore(1..4), nvHighScore(1..10)
// and nvSpecialScore(1..4) are indexed (nvScore1... reach the same values),
// nvSpecialHighScore is a plain integer, nvS14..nvS16 and the high-score name
// texts are strings. Any other name beginning "nv" becomes a plain variable of
// any type the first time it is named. The values live as long as the object;
// the script host keeps them across games and runs in the table's NVRAM file
// (Serialize, Restore).
//
// Calls it takes (anything else is refused, nothing changes):
//   get:  DISPATCH_PROPERTYGET and/or DISPATCH_METHOD, no named arguments; an
//         indexed variable takes one integer index (VT_I2 or VT_I4), a plain
//         one none;
//   put:  DISPATCH_PROPERTYPUT with the value at rgvarg[0] named
//         DISPID_PROPERTYPUT and, for an indexed variable, the integer index
//         at rgvarg[1].
class NvRamObject final : public com::DispatchObject {
 public:
  static NvRamObject* Make();

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                   UINT* puArgErr) override;

  // A new game: scores and special scores back to 0.
  void ResetScores();

  // What the object holds at most (input_limits.h).
  static constexpr std::size_t kMaxVariables = kMaxNvRamVariables;
  static constexpr std::size_t kMaxNameLength = kMaxNvRamName;
  static constexpr std::size_t kMaxText = kMaxNvRamText;
  // Value lines of a file: one per value; the indexed variables hold
  // 4 + 10 + 4 values where a plain one holds one.
  static constexpr std::size_t kMaxValueLines = kMaxVariables + 3 + 9 + 3;
  // The longest file Serialize writes: every character of a name or text
  // escaped (9 bytes), an index, a type and the separators, plus the first
  // and last lines. The reader takes files up to this size.
  static constexpr std::size_t kMaxLineBytes = 9 * kMaxNameLength + 1 + 10 + 1 + 1 + 1 + 9 * kMaxText + 1;
  static constexpr std::size_t kMaxFileSize = kMaxValueLines * kMaxLineBytes + 256;

  // The values as the NVRAM file's text: a first line naming the format,
  // one line per value, "<name> <index> <type> <value>", and a last line
  // that marks the end. Types: I (Long), H (Integer), Y (Byte), F (Single),
  // R (Double), B (0 or 1), S (text, every character outside '!'..'~' and
  // '%' written as '%' and eight hex digits), E (Empty), N (Null). Every line
  // Restore read but no variable took follows, byte for byte and in the
  // file's order: names the script never named, comments, and lines this
  // host cannot read (another program's, a later format's).
  std::string Serialize() const;
  // Takes the values of a file's text. A file of this format must end with
  // its last line; a file of the earlier format (no such first line, no end
  // line) must end with a whole line. Otherwise it was cut short: false with
  // `error` set and nothing taken. The object's own variables take their
  // values at once. A line of a name the script may bring is kept, not made
  // a variable: the script's own names come first, and the line's value is
  // taken when the script names it (or written back as it was). Lines that
  // can be no variable's, give an index out of range or a value of the
  // wrong type are not read, counted in `skipped` and written back as read.
  bool Restore(const std::string& text, int* skipped, std::string* error);

 private:
  struct Var {
    std::wstring name;
    std::wstring upper;  // the name in capitals: lookups ignore case
    VARTYPE vt = VT_I4;  // VT_I4, VT_BSTR or VT_VARIANT (any)
    std::vector<com::Variant> values;  // [0] for a plain variable, [i - 1] for index i
    int alias_of = -1;                  // nvScore2: variable nvScore, element 2
    int alias_index = 0;
  };
  // A line of the file kept for a name not yet a variable: where it is in
  // carried_text_, by the hash of the name in capitals.
  struct Carried {
    uint64_t hash = 0;
    uint32_t start = 0, length = 0;  // the file is far below 4 GB
    bool taken = false;  // its name became a variable
  };
  explicit NvRamObject(ITypeInfo* ti);
  ~NvRamObject() override;
  DISPID Add(std::wstring name, VARTYPE vt, int count);
  com::Variant* Slot(DISPID id, const VARIANT* index, HRESULT* hr);
  int Find(const std::wstring& upper) const;  // position in vars_, -1 when none
  // The value of one line into variable `var`; false when it cannot hold it.
  bool Take(std::size_t var, const std::string& line);
  // The kept lines of a variable just named.
  void TakeCarried(std::size_t var);

  std::vector<Var> vars_;  // DISPID = position + 1
  // A line of the file no variable will take, kept to be written back.
  struct Unread {
    uint32_t start = 0, length = 0;
  };
  std::vector<Carried> carried_;  // by hash, then in the file's order
  std::vector<Unread> unread_;    // in the file's order
  std::string carried_text_;      // the file they were read from
};

// ---- host timer ----

// A timer the script sets up: Interval (milliseconds of game time, 0 stops it)
// and Enabled. Each time an interval has passed it fires Expired, which the
// script sees as <item>_Expired.
class TimerObject final : public EventSourceObject {
 public:
  static TimerObject* Make();

  // Game time moves on by `ms`; fires Expired at most once. True when it fired.
  bool Advance(double ms);
  int32_t interval() const { return interval_; }
  bool enabled() const { return enabled_; }

 private:
  explicit TimerObject(ITypeInfo* ti);
  ~TimerObject() override;
  int32_t interval_ = 0;
  bool enabled_ = false;
  double elapsed_ = 0;
  friend struct TimerMembers;
};

}  // namespace host
