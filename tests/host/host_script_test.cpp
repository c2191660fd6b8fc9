// The host's script side in-process: the real engine (libvbscript, created by
// class identifier), the host's site and objects, element objects placed in
// real host-memory blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "host_com_objects.h"
#include "key_watch.h"
#include "nvram_lines.h"
#include "script_host.h"
#include "win/activscp.h"
#include "win/com.h"
#include "windows.h"

namespace {

using host::HostType;
using host::ScriptElement;
using host::ScriptHost;
using host::ScriptSetup;
namespace layout = host::layout;

std::wstring GuidText(const GUID& g) {
  wchar_t buf[40] = {};
  StringFromGUID2(g, buf, 40);
  return buf;
}

GUID TypeGuidOf(ITypeInfo* ti) {
  GUID g{};
  TYPEATTR* a = nullptr;
  if (ti && SUCCEEDED(ti->GetTypeAttr(&a)) && a) {
    g = a->guid;
    ti->ReleaseTypeAttr(a);
  }
  return g;
}

DISPID IdOf(IDispatch* d, const wchar_t* name) {
  std::wstring n = name;
  LPOLESTR names[1] = {n.data()};
  DISPID id = -7;
  const HRESULT hr = d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return SUCCEEDED(hr) ? id : DISPID_UNKNOWN;
}

// A table of one flipper, one bulb and a wall, in real element blocks.
struct Table {
  ScriptSetup setup;
  hostmem::Handle flipper = 0, bulb = 0, wall = 0;

  explicit Table(std::string script) {
    setup.script = std::move(script);
    setup.table_name = "Playfield";
    setup.table_mem = host::NewElement();
    setup.table_width = 500;
    setup.table_length = 1000;
    flipper = host::NewElement();
    bulb = host::NewElement();
    wall = host::NewElement();
    // Fields the host wrote before the script starts.
    const float pivot[3] = {-70, 0, 450};  // world frame: table x 180, y 950
    hostmem::Write(flipper, layout::kFlipperPosition, pivot, sizeof pivot);
    hostmem::Set<int32_t>(flipper, layout::kFlipperAngle, 120);
    hostmem::Set<uint32_t>(flipper, layout::kFlipperBody, 0x1234);
    hostmem::Set<int32_t>(flipper, layout::kPlacement, 1);
    hostmem::Set<float>(bulb, layout::kBulbLevel, 100.0f);
    hostmem::Set<uint32_t>(setup.table_mem, layout::kTablePlayfieldList, 77);
    setup.elements = {{"LeftFlipper", HostType::Flipper, flipper, 120, -60},
                      {"Light1", HostType::Bulb, bulb, 0, 0},
                      {"WallLeft", HostType::Wall, wall, 0, 0}};
  }
  // The blocks stay: an element object may outlive the test body until the
  // fixture's host closes.
};

struct ScriptHostTest : ::testing::Test {
  ScriptHost host;
  std::vector<std::string> debug;
  std::vector<std::pair<std::string, bool>> solenoids;

  void SetUp() override {
    win::ResetKeyState();
    host.debug_out = [this](const std::string& s) { debug.push_back(s); };
    host.flipper_solenoid = [this](const std::string& name, bool on) {
      solenoids.emplace_back(name, on);
      return true;
    };
  }
  void TearDown() override { win::ResetKeyState(); }

  IActiveScriptSite* Site() {
    IActiveScriptSite* site = nullptr;
    EXPECT_EQ(host.engine()->GetScriptSite(IID_IActiveScriptSite, reinterpret_cast<void**>(&site)), S_OK);
    return site;
  }
  IUnknown* ItemObject(const wchar_t* name) {
    IActiveScriptSite* site = Site();
    IUnknown* unk = nullptr;
    EXPECT_EQ(site->GetItemInfo(name, SCRIPTINFO_IUNKNOWN, &unk, nullptr), S_OK) << std::wstring(name).size();
    site->Release();
    return unk;
  }
};

const char kDemo[] =
    "Option Explicit\r\n"
    "Dim Ticks\r\n"
    "Ticks = 0\r\n"
    "FuturePinball.AddDebugText \"started\"\r\n"
    "HostTimer.Interval = 100\r\n"
    "HostTimer.Enabled = True\r\n"
    "Sub FuturePinball_KeyPressed(ByVal KeyCode)\r\n"
    "  If KeyCode = FuturePinball.GetKeyCode(0) Then LeftFlipper.SolenoidOn\r\n"
    "  FuturePinball.AddDebugText \"down \" & KeyCode\r\n"
    "End Sub\r\n"
    "Sub FuturePinball_KeyReleased(ByVal KeyCode)\r\n"
    "  If KeyCode = FuturePinball.GetKeyCode(0) Then LeftFlipper.SolenoidOff\r\n"
    "  FuturePinball.AddDebugText \"up \" & KeyCode\r\n"
    "End Sub\r\n"
    "Sub HostTimer_Expired()\r\n"
    "  Ticks = Ticks + 1\r\n"
    "  FuturePinball.AddDebugText \"tick \" & Ticks\r\n"
    "End Sub\r\n"
    "Sub FuturePinball_NameEntryComplete(ByVal Player, ByVal Initials)\r\n"
    "  FuturePinball.AddDebugText \"entry \" & Player & \" \" & Initials\r\n"
    "End Sub\r\n";

TEST_F(ScriptHostTest, ScriptStartsAndKeysReachItsSubs) {
  Table t(kDemo);
  ASSERT_TRUE(host.Start(t.setup));
  EXPECT_EQ(debug, (std::vector<std::string>{"started"}));
  debug.clear();

  // A key held down, then let go: one event each way, not one per frame.
  win::SetKeyDown(VK_LSHIFT, true);
  host.Frame();
  host.Frame();
  win::SetKeyDown(VK_LSHIFT, false);
  host.Frame();
  EXPECT_EQ(debug, (std::vector<std::string>{"down 160", "up 160"}));
  EXPECT_EQ(solenoids, (std::vector<std::pair<std::string, bool>>{{"LeftFlipper", true}, {"LeftFlipper", false}}));

  // A key that is not the left flipper's reaches the script but moves nothing.
  debug.clear();
  host.KeyChanged(VK_RSHIFT, true);
  EXPECT_EQ(debug, (std::vector<std::string>{"down 161"}));
  EXPECT_EQ(solenoids.size(), 2u);
}

// Keys changed between two frames, however briefly, reach the script in
// order, even when another reader (a loaded library's poll) took their
// "pressed since the last query" bits first.
TEST_F(ScriptHostTest, KeysTappedBetweenFramesReachTheScript) {
  Table t(kDemo);
  ASSERT_TRUE(host.Start(t.setup));
  debug.clear();
  struct Case {
    const char* what;
    std::vector<bool> changes;  // the key's downs and ups between two frames
    bool held_before;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"a tap", {true, false}, false, {"down 49", "up 49"}},
      {"let go and pressed again", {false, true}, true, {"up 49", "down 49"}},
      {"let go, tapped", {false, true, false}, true, {"up 49", "down 49", "up 49"}},
      {"held on", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    win::SetKeyDown('1', c.held_before);
    host.Frame();
    debug.clear();
    for (const bool down : c.changes) win::SetKeyDown('1', down);
    GetAsyncKeyState('1');  // another reader takes the press bit
    host.Frame();
    EXPECT_EQ(debug, c.events);
    debug.clear();
    win::SetKeyDown('1', false);
    host.Frame();
  }
}

// The host's own keys (flippers, frame-rate display, pause) read the same way.
TEST(HostKeyWatch, PressesShowWhoeverTookThePressBits) {
  win::ResetKeyState();
  host::KeyWatch keys;
  EXPECT_FALSE(keys.Read('F').pressed);
  win::SetKeyDown('F', true);
  win::SetKeyDown('F', false);
  EXPECT_EQ(GetAsyncKeyState('F') & 1, 1) << "another reader took the press bit";
  host::KeyWatch::Seen seen = keys.Read('F');
  EXPECT_TRUE(seen.pressed);
  EXPECT_FALSE(seen.down);
  EXPECT_FALSE(keys.Read('F').pressed) << "once";
  win::SetKeyDown('F', true);
  seen = keys.Read('F');
  EXPECT_TRUE(seen.pressed && seen.down);
  win::SetKeyDown('F', true);  // the keyboard's repeat is no new press
  seen = keys.Read('F');
  EXPECT_TRUE(!seen.pressed && seen.down);
  win::SetKeyDown('F', false);
  EXPECT_FALSE(keys.Read('F').pressed);
  // A key already held when first looked at counts as pressed then.
  win::SetKeyDown(VK_PAUSE, true);
  seen = keys.Read(VK_PAUSE);
  EXPECT_TRUE(seen.pressed && seen.down);
  EXPECT_FALSE(keys.Read(VK_PAUSE).pressed);
  // Primed: a tap before the next read counts.
  keys.Prime(VK_TAB);
  win::SetKeyDown(VK_TAB, true);
  win::SetKeyDown(VK_TAB, false);
  EXPECT_TRUE(keys.Read(VK_TAB).pressed);
  win::ResetKeyState();
}

TEST_F(ScriptHostTest, TimerFiresEachIntervalOfGameTime) {
  Table t(kDemo);
  ASSERT_TRUE(host.Start(t.setup));
  debug.clear();
  // 100 ms is six frames of 1/60 s.
  std::vector<int> fired_at;
  for (int frame = 1; frame <= 20; ++frame) {
    const std::size_t before = debug.size();
    host.Frame();
    if (debug.size() > before) fired_at.push_back(frame);
  }
  EXPECT_EQ(fired_at, (std::vector<int>{6, 12, 18}));
  EXPECT_EQ(debug, (std::vector<std::string>{"tick 1", "tick 2", "tick 3"}));
}

TEST_F(ScriptHostTest, ItemsAreAnnouncedWithTheirTypeGuids) {
  Table t("");
  ASSERT_TRUE(host.Start(t.setup));
  IActiveScriptSite* site = Site();
  ASSERT_NE(site, nullptr);
  struct Case {
    const wchar_t* name;
    const char* guid;
  };
  const Case cases[] = {
      {L"FuturePinball", "{CA0ECBCC-279C-4183-8A3F-0F4BDA3CFF1B}"},
      {L"FuturePinballnvRam", "{974B65A3-F767-4C02-89F0-7027D1245517}"},
      {L"Playfield", "{4ACFC6F5-E3FC-452B-B604-69827EE5C81B}"},
      {L"LeftFlipper", "{5A758F98-EF10-47F7-AD17-964B106B18C9}"},
      {L"Light1", "{3CA32608-459E-409A-92F8-D38FDE5D5BCE}"},
      {L"WallLeft", "{AF82744E-CB9F-469C-A2F5-64B41F9F5963}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.guid));
    ITypeInfo* ti = nullptr;
    IUnknown* unk = nullptr;
    // Mask 2 answers the description only, mask 1 the object only.
    ASSERT_EQ(site->GetItemInfo(c.name, SCRIPTINFO_ITYPEINFO, &unk, &ti), S_OK);
    EXPECT_EQ(unk, nullptr);
    ASSERT_NE(ti, nullptr);
    const std::wstring text = GuidText(TypeGuidOf(ti));
    EXPECT_EQ(std::string(text.begin(), text.end()), c.guid);
    ti->Release();
    ASSERT_EQ(site->GetItemInfo(c.name, SCRIPTINFO_IUNKNOWN, &unk, &ti), S_OK);
    EXPECT_EQ(ti, nullptr);
    ASSERT_NE(unk, nullptr);
    IDispatch* disp = nullptr;
    ASSERT_EQ(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
    disp->Release();
    unk->Release();
  }
  IUnknown* unk = nullptr;
  ITypeInfo* ti = nullptr;
  EXPECT_EQ(site->GetItemInfo(L"NoSuchItem", SCRIPTINFO_IUNKNOWN, &unk, nullptr), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(site->GetItemInfo(L"LeftFlipper", SCRIPTINFO_IUNKNOWN, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(site->GetItemInfo(L"LeftFlipper", SCRIPTINFO_ITYPEINFO, nullptr, nullptr), E_INVALIDARG);
  // Names as the script spells them.
  ASSERT_EQ(site->GetItemInfo(L"leftflipper", SCRIPTINFO_ITYPEINFO, nullptr, &ti), S_OK);
  ti->Release();
  site->Release();
}

TEST_F(ScriptHostTest, ElementObjectIsTheBaseOfItsBlock) {
  Table t("");
  ASSERT_TRUE(host.Start(t.setup));
  IUnknown* unk = ItemObject(L"LeftFlipper");
  ASSERT_NE(unk, nullptr);
  // The pointer handed out is byte 0 of the element block.
  EXPECT_EQ(static_cast<void*>(unk), hostmem::Address(t.flipper, 0));
  EXPECT_EQ(hostmem::HandleOf(unk), t.flipper);
  // The host's fields, read at their offsets from that pointer, are untouched.
  const char* base = reinterpret_cast<const char*>(unk);
  float pivot[3];
  std::memcpy(pivot, base + layout::kFlipperPosition, sizeof pivot);
  EXPECT_EQ(pivot[0], -70.0f);
  EXPECT_EQ(pivot[2], 450.0f);
  int32_t angle, placement;
  uint32_t body;
  std::memcpy(&angle, base + layout::kFlipperAngle, 4);
  std::memcpy(&body, base + layout::kFlipperBody, 4);
  std::memcpy(&placement, base + layout::kPlacement, 4);
  EXPECT_EQ(angle, 120);
  EXPECT_EQ(body, 0x1234u);
  EXPECT_EQ(placement, 1);
  // The table's block too.
  IUnknown* table = ItemObject(L"Playfield");
  EXPECT_EQ(static_cast<void*>(table), hostmem::Address(t.setup.table_mem, 0));
  uint32_t list;
  std::memcpy(&list, reinterpret_cast<const char*>(table) + layout::kTablePlayfieldList, 4);
  EXPECT_EQ(list, 77u);
  table->Release();

  // Released by the caller, the object stays: the host keeps its reference.
  unk->Release();
  IDispatch* disp = nullptr;
  ASSERT_EQ(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
  EXPECT_EQ(static_cast<void*>(disp), static_cast<void*>(unk));
  disp->Release();

  // Closing takes the header out of the block and leaves the fields.
  host.Close();
  uint64_t header[4];
  hostmem::Read(t.flipper, 0, header, sizeof header);
  EXPECT_EQ(header[0], 0u);
  EXPECT_EQ(hostmem::Get<uint32_t>(t.flipper, layout::kFlipperBody), 0x1234u);
}

TEST_F(ScriptHostTest, FlipperAndLightMembersReadAndWriteTheBlock) {
  Table t(
      "FuturePinball.AddDebugText LeftFlipper.X & \" \" & LeftFlipper.Y & \" \" & LeftFlipper.StartAngle & "
      "\" \" & LeftFlipper.AngleSwing\r\n"
      "Light1.State = 0\r\n");
  ASSERT_TRUE(host.Start(t.setup));
  // X and Y in table order: from the left edge and from the far end.
  EXPECT_EQ(debug, (std::vector<std::string>{"180 950 120 -60"}));
  EXPECT_EQ(hostmem::Get<float>(t.bulb, layout::kBulbLevel), 0.0f);

  // "State" put as a library makes it: named DISPID_PROPERTYPUT, VT_I4.
  IUnknown* unk = ItemObject(L"Light1");
  IDispatch* light = nullptr;
  ASSERT_EQ(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&light)), S_OK);
  unk->Release();
  ITypeInfo* ti = nullptr;
  ASSERT_EQ(light->GetTypeInfo(0, LOCALE_USER_DEFAULT, &ti), S_OK);
  std::wstring state = L"State";
  LPOLESTR names[1] = {state.data()};
  DISPID id = DISPID_UNKNOWN;
  ASSERT_EQ(ti->GetIDsOfNames(names, 1, &id), S_OK);  // through the type description
  ti->Release();
  VARIANT on;
  on.vt = VT_I4;
  on.lVal = 1;
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS dp{&on, &put, 1, 1};
  EXPECT_EQ(light->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &dp, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(hostmem::Get<float>(t.bulb, layout::kBulbLevel), 100.0f);
  light->Release();

  // Every flipper member resolves; the solenoids take no arguments.
  IUnknown* f = ItemObject(L"LeftFlipper");
  IDispatch* flipper = nullptr;
  ASSERT_EQ(f->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&flipper)), S_OK);
  f->Release();
  for (const wchar_t* n : {L"SolenoidOn", L"SolenoidOff", L"X", L"Y", L"StartAngle", L"AngleSwing", L"Strength"})
    EXPECT_GE(IdOf(flipper, n), 0) << std::wstring(n).size();
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(flipper->Invoke(IdOf(flipper, L"SolenoidOn"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none,
                            nullptr, nullptr, nullptr),
            S_OK);
  VARIANT arg;
  arg.vt = VT_I4;
  arg.lVal = 1;
  DISPPARAMS one{&arg, nullptr, 1, 0};
  EXPECT_EQ(flipper->Invoke(IdOf(flipper, L"SolenoidOff"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &one,
                            nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(solenoids, (std::vector<std::pair<std::string, bool>>{{"LeftFlipper", true}}));
  // A wall has no light state.
  IUnknown* w = ItemObject(L"WallLeft");
  IDispatch* wall = nullptr;
  ASSERT_EQ(w->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&wall)), S_OK);
  w->Release();
  EXPECT_EQ(IdOf(wall, L"State"), DISPID_UNKNOWN);
  EXPECT_GE(IdOf(wall, L"Name"), 0);
  wall->Release();
  flipper->Release();
}

TEST_F(ScriptHostTest, ApplicationObjectMembers) {
  Table t(
      "FuturePinball.AddDebugText FuturePinball.GetKeyCode(0) & \" \" & FuturePinball.GetKeyCode(1) & \" \" & "
      "FuturePinball.GetKeyCode(9)\r\n"
      "FuturePinball.LookAtBackbox\r\n"
      "FuturePinball.EnterHighScore 2\r\n"
      "Sub FuturePinball_NameEntryComplete(ByVal Player, ByVal Initials)\r\n"
      "  FuturePinball.AddDebugText \"entry \" & Player & \" \" & Initials\r\n"
      "End Sub\r\n");
  ASSERT_TRUE(host.Start(t.setup));
  EXPECT_EQ(debug, (std::vector<std::string>{"160 161 0"}));
  EXPECT_TRUE(host.looking_at_backbox());
  host.Frame();  // the entry screen finishes
  host.Frame();
  EXPECT_EQ(debug, (std::vector<std::string>{"160 161 0", "entry 2 AAA"}));

  IUnknown* unk = ItemObject(L"FuturePinball");
  IDispatch* app = nullptr;
  ASSERT_EQ(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&app)), S_OK);
  unk->Release();
  // One member sits at DISPID 0 and takes one argument.
  EXPECT_EQ(IdOf(app, L"StartGame"), DISPID_VALUE);
  for (const wchar_t* n : {L"LookAtBackbox", L"LookAtPlayfield", L"EnterHighScore", L"GetKeyCode", L"AddDebugText"})
    EXPECT_GT(IdOf(app, n), 0);
  VARIANT arg;
  arg.vt = VT_I4;
  arg.lVal = 1;
  DISPPARAMS one{&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(app->Invoke(IdOf(app, L"GetKeyCode"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                        &one, &result, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, VK_RSHIFT);
  ASSERT_EQ(app->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(host.players(), 1);
  // The event source the engine sinks.
  IConnectionPointContainer* cpc = nullptr;
  ASSERT_EQ(app->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)), S_OK);
  IConnectionPoint* cp = nullptr;
  ASSERT_EQ(cpc->FindConnectionPoint(host::kAppEventsIid, &cp), S_OK);
  IID iid{};
  cp->GetConnectionInterface(&iid);
  EXPECT_EQ(GuidText(iid), L"{5DB9BB72-29A8-4A2F-AD4C-33BB47D38C61}");
  cp->Release();
  cpc->Release();
  app->Release();
}

TEST_F(ScriptHostTest, NvRamVariablesPlainAndIndexed) {
  Table t(
      "FuturePinballnvRam.nvScore1 = 1500\r\n"
      "FuturePinballnvRam.nvS14 = \"packed\"\r\n"
      "FuturePinball.AddDebugText FuturePinballnvRam.nvScore(1) & \" \" & FuturePinballnvRam.nvS14\r\n");
  ASSERT_TRUE(host.Start(t.setup));
  EXPECT_EQ(debug, (std::vector<std::string>{"1500 packed"}));

  IUnknown* unk = ItemObject(L"FuturePinballnvRam");
  IDispatch* nv = nullptr;
  ASSERT_EQ(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&nv)), S_OK);
  unk->Release();
  const DISPID high = IdOf(nv, L"nvHighScore");
  ASSERT_GT(high, 0);
  // Indexed put: the value first (named), then the index.
  VARIANT put_args[2];
  put_args[0].vt = VT_I4;
  put_args[0].lVal = 90000;
  put_args[1].vt = VT_I4;
  put_args[1].lVal = 10;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{put_args, &named, 2, 1};
  ASSERT_EQ(nv->Invoke(high, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
            S_OK);
  // Indexed get with a VT_I2 index.
  struct Get {
    int16_t index;
    HRESULT hr;
    int32_t value;
  };
  for (const Get g : {Get{10, S_OK, 90000}, Get{1, S_OK, 0}, Get{11, DISP_E_BADINDEX, 0}, Get{0, DISP_E_BADINDEX, 0}}) {
    SCOPED_TRACE(g.index);
    VARIANT index;
    index.vt = VT_I2;
    index.iVal = g.index;
    DISPPARAMS dp{&index, nullptr, 1, 0};
    VARIANT r;
    VariantInit(&r);
    EXPECT_EQ(nv->Invoke(high, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &dp, &r, nullptr,
                         nullptr),
              g.hr);
    if (g.hr == S_OK) {
      EXPECT_EQ(r.vt, VT_I4);
      EXPECT_EQ(r.lVal, g.value);
    }
    VariantClear(&r);
  }
  // A plain get of a string.
  VARIANT r;
  VariantInit(&r);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(nv->Invoke(IdOf(nv, L"NVS14"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &r, nullptr,
                       nullptr),
            S_OK);
  EXPECT_EQ(r.vt, VT_BSTR);
  EXPECT_EQ(com::ToString(r.bstrVal), L"packed");
  VariantClear(&r);
  // A table's own variable comes into being when named; other names do not.
  EXPECT_GT(IdOf(nv, L"nvBallsPerGame"), 0);
  EXPECT_EQ(IdOf(nv, L"BallsPerGame"), DISPID_UNKNOWN);
  // A new game clears the scores, not the high scores.
  VARIANT players;
  players.vt = VT_I4;
  players.lVal = 2;
  DISPPARAMS start{&players, nullptr, 1, 0};
  IUnknown* a = ItemObject(L"FuturePinball");
  IDispatch* app = nullptr;
  ASSERT_EQ(a->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&app)), S_OK);
  a->Release();
  ASSERT_EQ(app->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &start, nullptr, nullptr, nullptr),
            S_OK);
  app->Release();
  ASSERT_EQ(nv->Invoke(IdOf(nv, L"nvScore1"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &r, nullptr,
                       nullptr),
            S_OK);
  EXPECT_EQ(r.lVal, 0);
  ASSERT_EQ(nv->Invoke(IdOf(nv, L"nvHighScore10"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &r,
                       nullptr, nullptr),
            S_OK);
  EXPECT_EQ(r.lVal, 90000);
  nv->Release();
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// One game of another host (as in another run) on the NVRAM file: what its
// script printed and what the host logged.
struct Played {
  std::vector<std::string> lines;
  std::string log;
};
Played PlayOnce(const std::string& file, const std::string& script, bool save_beside = false,
                const std::function<void(ScriptHost&)>& during = nullptr) {
  Played p;
  ScriptHost next;
  next.debug_out = [&p](const std::string& l) { p.lines.push_back(l); };
  next.nvram_file = file;
  next.nvram_save_beside = save_beside;
  Table u(script);
  testing::internal::CaptureStderr();
  const bool started = next.Start(u.setup);
  if (started && during) during(next);
  next.Close();
  p.log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(started);
  return p;
}

std::string FreshDir(const std::string& name) {
  const std::string dir = testing::TempDir() + name + "_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The NVRAM file: what a game's script leaves is there for the next game and
// the next run, written whole; a damaged line costs only itself.
TEST_F(ScriptHostTest, NvRamValuesLastAcrossGamesInTheTablesFile) {
  const std::string dir = testing::TempDir() + "nvram_file_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string file = host::NvRamFileOf(dir + "/My Table.fpt");
  EXPECT_EQ(file, dir + "/My Table.nv");
  std::filesystem::remove(file);
  host.nvram_file = file;

  Table t(
      "FuturePinballnvRam.nvScore(2) = 1234\r\n"
      "FuturePinballnvRam.nvHighScore10 = -7\r\n"
      "FuturePinballnvRam.nvSpecialHighScore = 2147483647\r\n"
      "FuturePinballnvRam.nvS14 = \"@a b%c\" & ChrW(322) & Chr(10)\r\n"
      "FuturePinballnvRam.nvHighScoreName = \"\"\r\n"
      "FuturePinballnvRam.nvTableLevel = 2.5\r\n"
      "FuturePinballnvRam.nvTableFlag = True\r\n");
  ASSERT_TRUE(host.Start(t.setup));
  host.Close();
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"My Table.nv"})) << "no temporary is left";

  // The next game (another host, as in another run) finds them.
  const char* show =
      "FuturePinball.AddDebugText FuturePinballnvRam.nvScore(2) & \"|\" & FuturePinballnvRam.nvHighScore(10) & \"|\" & "
      "FuturePinballnvRam.nvSpecialHighScore & \"|\" & AscW(Mid(FuturePinballnvRam.nvS14, 7, 1)) & \"|\" & "
      "Len(FuturePinballnvRam.nvS14) & \"|\" & Left(FuturePinballnvRam.nvS14, 6) & \"|\" & "
      "FuturePinballnvRam.nvTableLevel & \"|\" & FuturePinballnvRam.nvTableFlag & \"|\" & "
      "Len(FuturePinballnvRam.nvHighScoreName)\r\n";
  {
    ScriptHost next;
    std::vector<std::string> lines;
    next.debug_out = [&lines](const std::string& l) { lines.push_back(l); };
    next.nvram_file = file;
    Table u(show);
    ASSERT_TRUE(next.Start(u.setup));
    next.Close();
    EXPECT_EQ(lines, (std::vector<std::string>{"1234|-7|2147483647|322|8|@a b%c|2.5|True|0"}));
  }

  // Damaged lines are skipped, the others restored; the file is rewritten whole.
  std::string text;
  {
    std::ifstream in(file);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::size_t at = text.find("nvScore 2 I 1234");
  ASSERT_NE(at, std::string::npos) << text;
  // Inside the file, before its last line.
  const std::size_t last = text.rfind("; end of NVRAM\n");
  ASSERT_EQ(last + std::strlen("; end of NVRAM\n"), text.size()) << text;
  text.insert(last, "nvScore 9 I 5\nnvScore 1 S %zz\nnvHighScore 1 I 99999999999\nnvS15 1 I 3\nnoSuchName 1 I 1\n"
                    "nvScore 1 I 77\r\ngarbage\n");
  {
    std::ofstream out(file, std::ios::trunc);
    out << text;
  }
  {
    ScriptHost next;
    std::vector<std::string> lines;
    next.debug_out = [&lines](const std::string& l) { lines.push_back(l); };
    next.nvram_file = file;
    Table u("FuturePinball.AddDebugText FuturePinballnvRam.nvScore(1) & \"|\" & FuturePinballnvRam.nvScore(2) & "
            "\"|\" & FuturePinballnvRam.nvHighScore(1) & \"|\" & FuturePinballnvRam.nvS15\r\n");
    ASSERT_TRUE(next.Start(u.setup));
    next.Close();
    EXPECT_EQ(lines, (std::vector<std::string>{"77|1234|0|"}));
  }

  // A file too large to be one of ours is not read; the values start empty.
  {
    std::ofstream out(file, std::ios::trunc);
    out << "nvScore 1 I 5\n" << std::string(host::kMaxNvRamFile, ';');
  }
  EXPECT_EQ(PlayOnce(file, "FuturePinball.AddDebugText FuturePinballnvRam.nvScore(1)\r\n").lines,
            (std::vector<std::string>{"0"}));
  std::filesystem::remove_all(dir);
}

// The largest file the host writes (every variable it may hold, each a text
// of the longest length, every character escaped) is one it reads back.
TEST_F(ScriptHostTest, NvRamFileOfTheLongestValuesIsReadBack) {
  const std::string dir = FreshDir("nvram_long");
  const std::string file = dir + "/Long.nv";
  const std::wstring text(host::NvRamObject::kMaxText, L'\x142');  // escaped to 9 bytes each
  std::vector<std::wstring> names;
  auto fill = [&](ScriptHost& h) {
    IUnknown* unk = nullptr;
    IActiveScriptSite* site = nullptr;
    ASSERT_EQ(h.engine()->GetScriptSite(IID_IActiveScriptSite, reinterpret_cast<void**>(&site)), S_OK);
    ASSERT_EQ(site->GetItemInfo(L"FuturePinballnvRam", SCRIPTINFO_IUNKNOWN, &unk, nullptr), S_OK);
    site->Release();
    IDispatch* nv = nullptr;
    ASSERT_EQ(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&nv)), S_OK);
    unk->Release();
    // The host's own texts, then new names until the object takes no more.
    const std::vector<std::wstring> own = {L"nvS14", L"nvS15", L"nvS16", L"nvHighScoreName",
                                           L"nvSpecialHighScoreName", L"nvSpecialHighScoreTitle",
                                           L"nvSpecialHighScoreText", L"nvHighScore1Name", L"nvHighScore2Name",
                                           L"nvHighScore3Name", L"nvHighScore4Name"};
    for (std::size_t i = 0;; ++i) {
      const std::wstring name = i < own.size() ? own[i] : L"nvLong" + std::to_wstring(i);
      const DISPID id = IdOf(nv, name.c_str());
      if (id == DISPID_UNKNOWN) break;
      VARIANT value;
      value.vt = VT_BSTR;
      value.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
      DISPID named = DISPID_PROPERTYPUT;
      DISPPARAMS put{&value, &named, 1, 1};
      EXPECT_EQ(nv->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
                S_OK);
      VariantClear(&value);
      names.push_back(name);
    }
    nv->Release();
  };
  PlayOnce(file, "", false, fill);
  ASSERT_GT(names.size(), 200u);
  const auto size = std::filesystem::file_size(file);
  EXPECT_GT(size, 8u << 20) << "the longest values make a file of this size";
  EXPECT_LE(size, host::kMaxNvRamFile);

  // Every value back in the next run: each text's length and last character.
  std::string script;
  for (const std::wstring& n : names) {
    const std::string name(n.begin(), n.end());
    script += "FuturePinball.AddDebugText Len(FuturePinballnvRam." + name + ") & \"|\" & AscW(Right(FuturePinballnvRam." +
              name + ", 1))\r\n";
  }
  const Played back = PlayOnce(file, script);
  EXPECT_EQ(back.log.find("not restored"), std::string::npos) << back.log;
  EXPECT_EQ(back.lines, std::vector<std::string>(names.size(), "4096|322"));
  std::filesystem::remove_all(dir);
}

// A file the host cannot read (too large, cut short) is never written over:
// kept byte for byte and logged; the run's values go beside it only when asked.
TEST_F(ScriptHostTest, NvRamFileThatCannotBeReadIsKept) {
  const std::string dir = FreshDir("nvram_kept");
  const std::string file = dir + "/Kept.nv";
  PlayOnce(file, "FuturePinballnvRam.nvScore(2) = 1234\r\nFuturePinballnvRam.nvS14 = \"abc\"\r\n");
  const std::string whole = FileText(file);
  const std::size_t score = whole.find("nvScore 2 I 1234\n");
  ASSERT_NE(score, std::string::npos) << whole;

  struct Case {
    const char* what;
    std::string text;
    const char* logged;
  };
  const Case cases[] = {
      {"larger than any file the host writes", whole + std::string(host::kMaxNvRamFile, ';'), "at most"},
      {"cut in a score after its first digit", whole.substr(0, score + std::strlen("nvScore 2 I 1")),
       "cut short"},
      {"cut after a whole line", whole.substr(0, score + std::strlen("nvScore 2 I 1234\n")), "cut short"},
      {"cut in its last line", whole.substr(0, whole.size() - 1), "cut short"},
      {"the earlier format cut in a line", "; pinball-host NVRAM\nnvScore 2 I 1234\nnvScore 3 I 5", "cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool beside : {false, true}) {
      SCOPED_TRACE(beside ? "asked to save beside" : "not asked");
      WriteText(file, c.text);
      std::filesystem::remove(host::NvRamBesideFileOf(file));
      const Played p = PlayOnce(file,
                                "FuturePinball.AddDebugText FuturePinballnvRam.nvScore(2) & \"|\" & "
                                "FuturePinballnvRam.nvScore(3)\r\n"
                                "FuturePinballnvRam.nvScore(3) = 77\r\n",
                                beside);
      EXPECT_EQ(p.lines, (std::vector<std::string>{"0|0"})) << "nothing of a refused file is taken";
      EXPECT_NE(p.log.find("NVRAM not restored"), std::string::npos) << p.log;
      EXPECT_NE(p.log.find(c.logged), std::string::npos) << p.log;
      EXPECT_TRUE(FileText(file) == c.text) << "the file is left as it was";
      if (beside) {
        EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"Kept.nv", "Kept.nv.new"}));
        EXPECT_NE(FileText(host::NvRamBesideFileOf(file)).find("nvScore 3 I 77\n"), std::string::npos);
      } else {
        EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"Kept.nv"}));
      }
    }
  }

  // A file of the earlier format, which had no last line, is read when whole.
  WriteText(file, "; pinball-host NVRAM\nnvScore 2 I 1234\nnvS14 1 S abc\n");
  const Played old = PlayOnce(file, "FuturePinball.AddDebugText FuturePinballnvRam.nvScore(2) & FuturePinballnvRam.nvS14\r\n");
  EXPECT_EQ(old.lines, (std::vector<std::string>{"1234abc"})) << old.log;
  EXPECT_EQ(old.log.find("NVRAM not restored"), std::string::npos) << old.log;
  EXPECT_NE(FileText(file).find("nvScore 2 I 1234\n"), std::string::npos) << "rewritten in the current format";
  std::filesystem::remove_all(dir);
}

// What the script stored comes back with its type, not as its text.
TEST_F(ScriptHostTest, NvRamValuesKeepTheirTypeAcrossRuns) {
  const std::string dir = FreshDir("nvram_types");
  const std::string file = dir + "/Types.nv";
  PlayOnce(file,
           "FuturePinballnvRam.nvInteger = 5\r\n"
           "FuturePinballnvRam.nvLong = 100000\r\n"
           "FuturePinballnvRam.nvByte = CByte(7)\r\n"
           "FuturePinballnvRam.nvSingle = CSng(1.5)\r\n"
           "FuturePinballnvRam.nvDouble = 2.25\r\n"
           "FuturePinballnvRam.nvBool = False\r\n"
           "FuturePinballnvRam.nvText = \"12\"\r\n"
           "FuturePinballnvRam.nvNull = Null\r\n"
           "FuturePinballnvRam.nvEmpty = Empty\r\n");
  std::string show;
  for (const char* n : {"nvInteger", "nvLong", "nvByte", "nvSingle", "nvDouble", "nvBool", "nvText", "nvNull", "nvEmpty"})
    show += std::string("FuturePinball.AddDebugText TypeName(FuturePinballnvRam.") + n + ") & \" \" & FuturePinballnvRam." +
            n + "\r\n";
  const Played p = PlayOnce(file, show);
  EXPECT_EQ(p.lines, (std::vector<std::string>{"Integer 5", "Long 100000", "Byte 7", "Single 1.5", "Double 2.25",
                                               "Boolean False", "String 12", "Null ", "Empty "}))
      << FileText(file);
  std::filesystem::remove_all(dir);
}

using nvram_lines::OwnLines;

// A file holds more names than the object may: none is lost. The script's
// own names come first (a name of its own works however many the file has),
// a name it takes from the file brings its value, and the lines of names it
// never named are written back as they were read, in their order.
TEST_F(ScriptHostTest, NvRamFileKeepsEveryValueBeyondWhatTheObjectHolds) {
  const std::string dir = FreshDir("nvram_cap");
  const std::string file = dir + "/Cap.nv";
  std::string names, names_left;
  for (int i = 0; i < 100000; ++i) {
    const std::string line = "nvName" + std::to_string(i) + " 1 I " + std::to_string(i) + "\n";
    names += line;
    if (i != 99999) names_left += line;
  }
  // Lines for the host's own variables beyond what they hold are read too:
  // the last value of one wins.
  std::string repeats;
  for (std::size_t i = 0; i <= host::NvRamObject::kMaxValueLines; ++i) repeats += "nvScore 2 I 5\n";
  const std::string head = nvram_lines::kHead, tail = nvram_lines::kTail;
  WriteText(file, head + repeats + "nvRuns 1 I 2\n" + names + "nvScore 2 I 77\n" + tail);
  const Played p = PlayOnce(file,
                            "FuturePinballnvRam.nvRuns = FuturePinballnvRam.nvRuns + 1\r\n"
                            "FuturePinballnvRam.nvFresh = \"new\"\r\n"
                            "FuturePinball.AddDebugText FuturePinballnvRam.nvScore(2) & \"|\" & FuturePinballnvRam.nvRuns "
                            "& \"|\" & FuturePinballnvRam.nvName99999 & \"|\" & FuturePinballnvRam.nvFresh\r\n");
  EXPECT_EQ(p.lines, (std::vector<std::string>{"77|3|99999|new"})) << p.log;
  EXPECT_EQ(p.log.find("skipped"), std::string::npos) << p.log;
  // The names the script used, in the order it named them, then the rest as read.
  const std::string expected =
      head + OwnLines(77) + "nvRuns 1 I 3\nnvFresh 1 S new\nnvName99999 1 I 99999\n" + names_left + tail;
  const std::string saved = FileText(file);
  EXPECT_TRUE(saved == expected) << saved.size() << " bytes saved, " << expected.size() << " expected\n"
                                 << saved.substr(0, 1200);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"Cap.nv"}));

  // The next run finds the kept names as the first run left them.
  const Played again = PlayOnce(file, "FuturePinball.AddDebugText FuturePinballnvRam.nvName0 & \"|\" & "
                                      "FuturePinballnvRam.nvName99998 & \"|\" & FuturePinballnvRam.nvRuns\r\n");
  EXPECT_EQ(again.lines, (std::vector<std::string>{"0|99998|3"})) << again.log;
  std::filesystem::remove_all(dir);
}

// Lines kept for names no script has named yet are written back byte for
// byte, carriage returns included, so a file reads the same however often it
// is saved (a line ending in several was cut by one a save); a kept line's
// value, once named, reads as any other.
TEST(NvRamText, KeptLinesAreWrittenBackAsRead) {
  const std::string head = nvram_lines::kHead, tail = nvram_lines::kTail;
  const std::string kept = "nvKept 1 I 12\r\nnvOdd 1 I 5 A\r\r\r\nnvPlain 2 S x\n";
  host::NvRamObject* nv = host::NvRamObject::Make();
  ASSERT_NE(nv, nullptr);
  int skipped = -1;
  std::string error;
  ASSERT_TRUE(nv->Restore(head + kept + tail, &skipped, &error)) << error;
  EXPECT_EQ(skipped, 0);
  const std::string once = nv->Serialize();
  EXPECT_EQ(once.substr(once.size() - kept.size() - tail.size()), kept + tail);
  host::NvRamObject* again = host::NvRamObject::Make();
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(again->Restore(once, &skipped, &error)) << error;
  EXPECT_EQ(skipped, 0);
  EXPECT_EQ(again->Serialize(), once);
  again->Release();
  nv->Release();
}

// Every line the reader does not take is written back byte for byte, in the
// file's order: comments, another program's names, an index past what a
// variable holds, a name too long to be one, and a line of a name the
// script brings that its variable cannot hold.
TEST_F(ScriptHostTest, NvRamLinesNotReadAreWrittenBackAsRead) {
  const std::string dir = FreshDir("nvram_unread");
  const std::string file = dir + "/Unread.nv";
  const std::string head = nvram_lines::kHead, tail = nvram_lines::kTail;
  const std::string unread = "; kept by hand\n"
                             "HighScoreTable 1 I 5\n"
                             "nvScore 9 I 5\r\n"
                             "nv" + std::string(87, 'x') + " 1 I 1\n"
                             "\n"
                             "nvKeep 2 I 43\n";
  WriteText(file, head + "; kept by hand\nHighScoreTable 1 I 5\nnvKeep 1 I 7\nnvScore 9 I 5\r\nnv" +
                      std::string(87, 'x') + " 1 I 1\n\nnvKeep 2 I 43\n" + tail);
  const char* script = "FuturePinballnvRam.nvKeep = FuturePinballnvRam.nvKeep + 1\r\n";
  const Played p = PlayOnce(file, script);
  EXPECT_NE(p.log.find("NVRAM file " + file + ": 3 line(s) not read, kept in the file as they are"),
            std::string::npos)
      << p.log;
  EXPECT_EQ(FileText(file), head + OwnLines(0) + "nvKeep 1 I 8\n" + unread + tail);
  // Read again, they stay as they are.
  PlayOnce(file, script);
  EXPECT_EQ(FileText(file), head + OwnLines(0) + "nvKeep 1 I 9\n" + unread + tail);
  std::filesystem::remove_all(dir);
}

// A save written in place (the file has a second name) and stopped at its
// worst moment, the file emptied and not yet written: the next run puts the
// copy the save made back, for both names, and has every value. An empty
// file is never taken silently.
TEST_F(ScriptHostTest, NvRamSaveStoppedInPlaceLosesNothing) {
  const std::string dir = FreshDir("nvram_stopped");
  const std::string file = dir + "/Run.nv", other = dir + "/Other.nv";
  const std::string head = nvram_lines::kHead, tail = nvram_lines::kTail;
  const std::string saved = head + OwnLines(2) + "nvRuns 1 I 5\n" + tail;
  WriteText(file, head + OwnLines(1) + tail);
  ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    filereplace::SetInPlaceWriteHook([](const std::string&) { ::_exit(7); });
    std::string error;
    host::WriteWholeFile(file, saved, error);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "stopped with the file emptied";
  ASSERT_EQ(FileText(other), "");

  const Played p = PlayOnce(file, "FuturePinball.AddDebugText FuturePinballnvRam.nvScore(2) & \"|\" & "
                                   "FuturePinballnvRam.nvRuns\r\n");
  EXPECT_EQ(p.lines, (std::vector<std::string>{"2|5"})) << p.log;
  EXPECT_NE(p.log.find("NVRAM file " + file + ": its last save was stopped before it ended; the copy it made is put back"),
            std::string::npos)
      << p.log;
  EXPECT_EQ(FileText(file), saved);
  EXPECT_EQ(FileText(other), saved);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"Other.nv", "Run.nv"}));

  WriteText(file, "");
  const Played empty = PlayOnce(file, "");
  EXPECT_NE(empty.log.find("NVRAM file " + file + " is empty: no values read from it"), std::string::npos)
      << empty.log;
  std::filesystem::remove_all(dir);
}

// A FIFO where the NVRAM file should be is refused at once, never waited on,
// and left as it is.
TEST_F(ScriptHostTest, NvRamFifoIsRefusedWithoutWaiting) {
  const std::string dir = FreshDir("nvram_fifo");
  const std::string file = dir + "/Fifo.nv";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  const unsigned timeout = ::alarm(120);  // a run that waits on it fails here
  const Played p = PlayOnce(file, "FuturePinballnvRam.nvScore(2) = 3\r\n");
  ::alarm(timeout);
  EXPECT_NE(p.log.find("NVRAM not restored: " + file + ": " + file + " is not a regular file"), std::string::npos)
      << p.log;
  struct stat st {};
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"Fifo.nv"}));
  std::filesystem::remove_all(dir);
}

// Two hosts on one table: the first holds the NVRAM file's lock from start to
// close; the second reads the file, says it is in use and does not save.
TEST_F(ScriptHostTest, SecondHostOnATablePlaysWithoutSaving) {
  const std::string dir = FreshDir("nvram_lock");
  const std::string file = dir + "/Lock.nv";
  const std::string head = nvram_lines::kHead, tail = nvram_lines::kTail;
  WriteText(file, head + OwnLines(10) + tail);

  host.nvram_file = file;
  Table first("FuturePinballnvRam.nvScore(2) = FuturePinballnvRam.nvScore(2) + 1\r\n");
  ASSERT_TRUE(host.Start(first.setup));
  EXPECT_EQ(FileText(host::LockBeside::NameOf(file)), std::to_string(getpid()) + "\n");

  const Played second = PlayOnce(file,
                                 "FuturePinball.AddDebugText FuturePinballnvRam.nvScore(2)\r\n"
                                 "FuturePinballnvRam.nvScore(2) = 500\r\n");
  EXPECT_EQ(second.lines, (std::vector<std::string>{"10"})) << "it reads what is there";
  EXPECT_NE(second.log.find("NVRAM file " + file + " is in use by another host (held by process " +
                            std::to_string(getpid()) + "): this run's values are not saved"),
            std::string::npos)
      << second.log;
  EXPECT_EQ(FileText(file), head + OwnLines(10) + tail) << "the second host wrote nothing";

  host.Close();
  EXPECT_EQ(FileText(file), head + OwnLines(11) + tail);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"Lock.nv"})) << "the lock goes with its holder";

  // Free again: the next host saves. A lock file left by a host that died
  // holds nothing (the system dropped its lock with it).
  WriteText(host::LockBeside::NameOf(file), "999999999\n");
  const Played third = PlayOnce(file, "FuturePinballnvRam.nvScore(2) = 12\r\n");
  EXPECT_EQ(third.log.find("in use"), std::string::npos) << third.log;
  EXPECT_EQ(FileText(file), head + OwnLines(12) + tail);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"Lock.nv"}));
  std::filesystem::remove_all(dir);
}

// What a save keeps of the file it replaces: a read-only file is refused
// with a message and left as it is; permissions, owner and hard links stay.
TEST_F(ScriptHostTest, NvRamSaveKeepsTheFilesModeOwnerAndLinks) {
  const std::string dir = FreshDir("nvram_meta");
  const std::string file = dir + "/Meta.nv";
  const std::string head = nvram_lines::kHead, tail = nvram_lines::kTail;
  const std::string before = head + OwnLines(1) + tail, after = head + OwnLines(2) + tail;
  const char* script = "FuturePinballnvRam.nvScore(2) = 2\r\n";
  struct stat st {};

  // Read-only: not replaced, whoever runs the host.
  WriteText(file, before);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  Played p = PlayOnce(file, script);
  EXPECT_NE(p.log.find("NVRAM not saved: " + file + " is read-only: not replaced"), std::string::npos) << p.log;
  EXPECT_EQ(FileText(file), before);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"Meta.nv"}));

  // Its permissions, and its owner when the host may give it.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) { ASSERT_EQ(::chown(file.c_str(), 4321, 4322), 0); }
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const uid_t owner = st.st_uid;
  const gid_t group = st.st_gid;
  p = PlayOnce(file, script);
  EXPECT_EQ(p.log.find("not saved"), std::string::npos) << p.log;
  EXPECT_EQ(FileText(file), after);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  if (root) { EXPECT_EQ(owner, uid_t(4321)); }

  // A second name of the file sees the save.
  const std::string other = dir + "/Other name.nv";
  WriteText(file, before);
  ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
  p = PlayOnce(file, script);
  EXPECT_EQ(p.log.find("not saved"), std::string::npos) << p.log;
  EXPECT_EQ(FileText(file), after);
  EXPECT_EQ(FileText(other), after);
  struct stat linked {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  ASSERT_EQ(::stat(other.c_str(), &linked), 0);
  EXPECT_EQ(st.st_ino, linked.st_ino);
  EXPECT_EQ(st.st_nlink, nlink_t(2));
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"Meta.nv", "Other name.nv"}));
  std::filesystem::remove_all(dir);
}

// A save killed mid-write leaves its temporary; the next save removes those
// of writers that are gone and leaves those of running ones.
TEST_F(ScriptHostTest, NvRamSaveRemovesTemporariesOfDeadWriters) {
  const std::string dir = FreshDir("nvram_partial");
  const std::string file = dir + "/Part.nv";
  // A writer that has ended, and one that runs until the test lets it go.
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t running = ::fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    char c;
    ::close(hold[1]);
    while (::read(hold[0], &c, 1) < 0) {
    }
    ::_exit(0);
  }
  ::close(hold[0]);
  const std::string dead_partial = "Part.nv." + std::to_string(gone) + "-0.partial";
  const std::string live_partial = "Part.nv." + std::to_string(running) + "-3.partial";
  for (const std::string& n : {dead_partial, dead_partial + "x", live_partial, std::string("Other.nv.") +
                                   std::to_string(gone) + "-1.partial"})
    WriteText(dir + "/" + n, "half a file");

  PlayOnce(file, "FuturePinballnvRam.nvScore(2) = 3\r\n");
  std::vector<std::string> expected = {"Other.nv." + std::to_string(gone) + "-1.partial", "Part.nv", dead_partial + "x",
                                       live_partial};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesIn(dir), expected);
  EXPECT_EQ(FileText(file), "; pinball-host NVRAM 2\n" + OwnLines(3) + "; end of NVRAM\n");
  ::close(hold[1]);
  ASSERT_EQ(::waitpid(running, nullptr, 0), running);
  std::filesystem::remove_all(dir);
}

// A file the host cannot reach is reported with the system's reason.
TEST_F(ScriptHostTest, NvRamMessagesGiveTheSystemsReason) {
  const std::string dir = FreshDir("nvram_reason");
  WriteText(dir + "/plain", "a file, not a folder");
  const std::string file = dir + "/plain/Reason.nv";
  const Played p = PlayOnce(file, "FuturePinballnvRam.nvScore(2) = 3\r\n", true);
  for (const std::string& said :
       {"NVRAM file " + file + " is not locked: cannot create " + file + ".lock: Not a directory",
        "NVRAM not restored: " + file + ": cannot open " + file + ": Not a directory",
        "NVRAM not saved: cannot create a temporary file beside " + file + ".new: Not a directory"})
    EXPECT_NE(p.log.find(said), std::string::npos) << said << "\n" << p.log;
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"plain"}));
  std::filesystem::remove_all(dir);
}

// A Sub called every physics step that fails the same way each time: its
// error is logged once and counted, the count logged when the script closes;
// another error in between is logged as it comes.
TEST_F(ScriptHostTest, RepeatedScriptErrorsAreLoggedOnceWithTheirCount) {
  Table t(
      "Dim steps, none\r\n"
      "Sub NewtonPhysicsTick()\r\n"
      "  steps = steps + 1\r\n"
      "  If steps = 3 Then none.Move\r\n"
      "  x = 1 / 0\r\n"
      "End Sub\r\n");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(host.Start(t.setup));
  IDispatch* script = nullptr;
  ASSERT_EQ(host.engine()->GetScriptDispatch(nullptr, &script), S_OK);
  const DISPID tick = IdOf(script, L"NewtonPhysicsTick");
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  for (int step = 0; step < 6; ++step)
    script->Invoke(tick, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
  script->Release();
  host.Close();
  const std::string log = testing::internal::GetCapturedStderr();
  std::vector<std::string> errors;
  for (size_t at = log.find("script error"); at != std::string::npos; at = log.find("script error", at + 1))
    errors.push_back(log.substr(at, log.find('\n', at) - at));
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "script error 800A000B at line 5, column 9: Division by zero [  x = 1 / 0]",
                        "script error 800A01A8 at line 4, column 21: Object required [  If steps = 3 Then none.Move]",
                        "script error 800A000B at line 5, column 9: 5 times in all",
                    }))
      << log;
}

TEST_F(ScriptHostTest, ScriptErrorsDoNotStopTheHost) {
  Table t(
      "FuturePinball.AddDebugText \"before\"\r\n"
      "LeftFlipper.NoSuchMember\r\n"
      "Sub FuturePinball_KeyPressed(ByVal KeyCode)\r\n"
      "  FuturePinball.AddDebugText \"key \" & KeyCode\r\n"
      "End Sub\r\n");
  ASSERT_TRUE(host.Start(t.setup));
  host.KeyChanged('1', true);
  EXPECT_EQ(debug, (std::vector<std::string>{"before", "key 49"}));

  ScriptHost broken;
  std::vector<std::string> lines;
  broken.debug_out = [&](const std::string& s) { lines.push_back(s); };
  Table u("Sub Unclosed()\r\n");
  EXPECT_TRUE(broken.Start(u.setup));  // the engine runs, the text did not parse
  EXPECT_TRUE(broken.running());
  broken.Close();
  EXPECT_FALSE(broken.running());
}

}  // namespace
