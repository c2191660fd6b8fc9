// The script's ball objects driven by a running script: styled balls made
// through the root object and the BallManager land in the style table with
// the colour the script hands the host; names, transformations and fades;
// what BallInfo reads of the ball records.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "win/activscp.h"
#include "win/com.h"
#include "ball_objects_pool.h"
#include "core/library_clock.h"
#include "files/fpt_file_reader/table_info.h"
#include "physics/ball_styles.h"
#include "script/objects/ball_objects.h"
#include "jix_script_site.h"
#include "script/objects/script_classes.h"

namespace {

using Site = testsupport::JixScriptSite;

class BallObjects : public ::testing::Test {
 protected:
  Site site;
  IActiveScriptParse32* parse = nullptr;
  IActiveScript* engine = nullptr;

  void SetUp() override {
    testpool::Reset();
    TableInfo::Width = 500;
    TableInfo::Length = 1000;
    ASSERT_EQ(CoCreateInstance(CLSID_VBScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScriptParse32,
                               reinterpret_cast<void**>(&parse)),
              S_OK);
    ASSERT_EQ(parse->QueryInterface(IID_IActiveScript, reinterpret_cast<void**>(&engine)), S_OK);
    ASSERT_EQ(engine->SetScriptSite(&site), S_OK);
    ASSERT_EQ(parse->InitNew(), S_OK);
    ASSERT_EQ(engine->AddNamedItem(L"JIXVBS_FUNCTIONS_LIBRARY",
                                   SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE | SCRIPTITEM_GLOBALMEMBERS),
              S_OK);
    ASSERT_EQ(Run(L"Dim v, c, b, i, t\n"), S_OK);
    ASSERT_EQ(engine->SetScriptState(SCRIPTSTATE_CONNECTED), S_OK);
  }
  void TearDown() override {
    if (engine) {
      engine->Close();
      engine->Release();
    }
    if (parse) parse->Release();
    DeleteScriptObjects();
    ForgetRootObject();
    testpool::Reset();
  }
  HRESULT Run(const std::wstring& text) {
    return parse->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
  }
  double Number(const std::wstring& expr) {
    VARIANT r;
    VariantInit(&r);
    EXPECT_EQ(parse->ParseScriptText(expr.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION, &r,
                                     nullptr),
              S_OK)
        << "expression " << std::string(expr.begin(), expr.end());
    VARIANT d;
    VariantInit(&d);
    EXPECT_EQ(VariantChangeType(&d, &r, 0, VT_R8), S_OK);
    VariantClear(&r);
    return d.dblVal;
  }
  static const CustomBallStyle& Style(int id) {
    static const CustomBallStyle none;
    const CustomBallStyle* s = ballstyles::Find(id);
    EXPECT_NE(s, nullptr) << "style " << id;
    return s ? *s : none;
  }
};

TEST_F(BallObjects, CreateBallDefinesTheStyleTheReturnedColourCarries) {
  EXPECT_EQ(Number(L"xJIX_BallID"), 0);
  EXPECT_EQ(Number(L"xJIX_BallID"), 0);
  ASSERT_EQ(Run(L"xJIX_CustomBallRedID = 7\n"
                L"Set c = xJIX_CreateBall(255, 0, 128, \"\", \"\", \"\")\n"),
            S_OK);
  EXPECT_EQ(Number(L"xJIX_BallID"), 1);
  EXPECT_EQ(Number(L"xJIX.BallId"), 1);
  EXPECT_EQ(Number(L"c.Red"), 7);
  EXPECT_EQ(Number(L"c.Green"), 0);
  EXPECT_EQ(Number(L"c.Blue"), 0);
  EXPECT_EQ(Number(L"c.BallNumber"), 0);
  EXPECT_EQ(Number(L"c.Opacity"), 1);
  EXPECT_TRUE(Style(0).active);
  EXPECT_FLOAT_EQ(Style(0).r, 1.0f);
  EXPECT_FLOAT_EQ(Style(0).b, 128 / 255.0f);
  EXPECT_EQ(ballstyles::ActiveMarker(), 7);

  // Ball 300 is green 44, blue 1; a call that keeps no result still takes an id.
  ASSERT_EQ(Run(L"For i = 1 To 298 : xJIX_CreateBall 1, 2, 3, \"\", \"\", \"\" : Next\n"
                L"Set c = xJIX_CreateBall(10, 20, 30, \"\", \"\", \"\")\n"),
            S_OK);
  EXPECT_EQ(Number(L"c.BallNumber"), 299);
  ASSERT_EQ(Run(L"Set c = xJIX_CreateBall(10, 20, 30, \"\", \"\", \"\")\n"), S_OK);
  EXPECT_EQ(Number(L"c.Green"), 44);
  EXPECT_EQ(Number(L"c.Blue"), 1);

  // What the host draws with that colour decodes to the style.
  float colour[4] = {7 / 255.0f, 44 / 255.0f, 1 / 255.0f, 1.0f};
  unsigned textures[3] = {0, 0, 0};
  EXPECT_TRUE(ApplyCustomBallStyle(colour, textures, nullptr));
  EXPECT_NEAR(colour[0], 10 / 255.0f, 1e-6f);
  EXPECT_NEAR(colour[2], 30 / 255.0f, 1e-6f);

  // Updates reach the style, and the default style by -1.
  ASSERT_EQ(Run(L"xJIX_UpdateBall 300, 0, 255, 0, \"\", \"\", \"\"\n"
                L"xJIX_UpdateBall -1, 255, 0, 0, \"\", \"\", \"\"\n"),
            S_OK);
  EXPECT_FLOAT_EQ(Style(300).g, 1.0f);
  EXPECT_FLOAT_EQ(Style(-1).r, 1.0f);
  EXPECT_TRUE(Style(-1).active);
}

// Every way a script gives a ball's colour refuses a component outside 0 to
// 255 before anything changes: the script hears of it, no id is taken, no
// style or definition is touched. Components at the edges pass.
TEST_F(BallObjects, ColoursOutsideTheByteRangeAreRefusedEverywhere) {
  ASSERT_EQ(Run(L"Set b = xJIX_BallManager\n"
                L"Set c = xJIX_CreateBall(10, 20, 30, \"\", \"\", \"\")\n"),
            S_OK);
  const wchar_t* refused[] = {
      L"Set c = xJIX_CreateBall(1000, -7, 0, \"\", \"\", \"\")\n",
      L"Set c = xJIX_CreateBall(0, 0, 256, \"\", \"\", \"\")\n",
      L"xJIX_UpdateBall 0, 1000, -7, 0, \"\", \"\", \"\"\n",
      L"xJIX_UpdateBall 0, 0, 0, -1, \"\", \"\", \"\"\n",
      L"v = b.DefineCustomBall(0, 256, 0, \"\", \"\", \"\")\n",
      L"xJIX_Ball.UpdateBall 0, 1000, 0, \"\", \"\", \"\"\n",  // no ball touched yet: the default style
  };
  for (const wchar_t* call : refused) {
    const std::wstring text = call;
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    const int errors = site.errors;
    EXPECT_NE(Run(text), S_OK);
    EXPECT_EQ(site.errors, errors + 1);
    EXPECT_EQ(Number(L"xJIX_BallID"), 1);
    EXPECT_FLOAT_EQ(Style(0).r, 10 / 255.0f);
    EXPECT_FLOAT_EQ(Style(0).g, 20 / 255.0f);
    EXPECT_FLOAT_EQ(Style(0).b, 30 / 255.0f);
    const CustomBallStyle* fallback = ballstyles::Find(-1);
    EXPECT_TRUE(fallback == nullptr || !fallback->active) << "the default style was not touched";
  }
  const CustomBallStyle* next = ballstyles::Find(1);
  EXPECT_TRUE(next == nullptr || !next->active) << "no style was defined";
  EXPECT_EQ(Number(L"b.DefineCustomBall(0, 0, 0, \"\", \"\", \"\")"), 1) << "no definition was added";
  ASSERT_EQ(Run(L"xJIX_UpdateBall 0, 0, 255, 255, \"\", \"\", \"\"\n"), S_OK);
  EXPECT_FLOAT_EQ(Style(0).r, 0.0f);
  EXPECT_FLOAT_EQ(Style(0).g, 1.0f);
  EXPECT_FLOAT_EQ(Style(0).b, 1.0f);
}

TEST_F(BallObjects, NewBallOpacityGoesToNewStyles) {
  ASSERT_EQ(Run(L"xJIX.BallOpacity = 0.25\nSet c = xJIX_CreateBall(1, 2, 3, \"\", \"\", \"\")\n"
                L"xJIX.BallOpacity = 7\nSet c = xJIX.BallManager.CreateCustomBall(0)\n"),
            S_OK);
  EXPECT_FLOAT_EQ(Style(0).opacity, 0.25f);
  EXPECT_FLOAT_EQ(Style(1).opacity, 1.0f);  // clamped
  EXPECT_EQ(site.errors, 0);
}

TEST_F(BallObjects, TheManagerCreatesFromDefinitionsAndKeepsNames) {
  ASSERT_EQ(Run(L"Set b = xJIX_BallManager\n"
                L"v = b.DefineCustomBall(255, 0, 0, \"\", \"\", \"\")\n"),
            S_OK);
  EXPECT_EQ(Number(L"v"), 1);
  EXPECT_EQ(Number(L"b.DefineCustomBall(0, 0, 255, \"\", \"\", \"\")"), 2);
  // Ball 0 from definition 1; ball 1 asks for 99: definition 0, the grey.
  ASSERT_EQ(Run(L"Set c = b.CreatCustomBall(1)\nSet c = b.CreateCustomBall(99)\n"), S_OK);
  EXPECT_FLOAT_EQ(Style(0).r, 1.0f);
  EXPECT_FLOAT_EQ(Style(1).r, 192 / 255.0f);
  EXPECT_FLOAT_EQ(Style(1).b, 192 / 255.0f);
  EXPECT_EQ(Number(L"b.GetBallName(0)"), 1);
  EXPECT_EQ(Number(L"b.GetBallName(1)"), 99);
  EXPECT_EQ(Number(L"b.GetBallName(-5)"), 0);
  EXPECT_EQ(Number(L"b.GetBallName(100000)"), 0);

  // Ball 0 shows definition 2 now; an unknown definition changes nothing.
  ASSERT_EQ(Run(L"b.UpdateBall 0, 2\nb.UpdateBall 0, 3\nb.UpdateBall 77, 1\n"), S_OK);
  EXPECT_EQ(Number(L"b.GetBallName(0)"), 2);
  EXPECT_FLOAT_EQ(Style(0).r, 0.0f);
  EXPECT_FLOAT_EQ(Style(0).b, 1.0f);

  // A transformation moves balls by rule; a definition-0 ball stays.
  ASSERT_EQ(Run(L"Set c = b.CreateCustomBall(0)\n"
                L"Set t = b.CreateTransformation()\n"
                L"t.AddRule 2, 1\nt.AddRule 0, 2\nt.AddRule -3, 1\nt.AddRule 2000000000, 1\n"
                L"t.UpdateBall 0\nt.UpdateBall 2\nt.UpdateBall -1\nt.UpdateBall 5000\n"),
            S_OK);
  EXPECT_EQ(Number(L"b.GetBallName(0)"), 1);
  EXPECT_FLOAT_EQ(Style(0).r, 1.0f);
  EXPECT_EQ(Number(L"b.GetBallName(2)"), 0);
  EXPECT_FLOAT_EQ(Style(2).r, 192 / 255.0f);
  EXPECT_EQ(site.errors, 0);
}

TEST_F(BallObjects, OpacityIsSetAtOnceOrFadedAlongItsCurve) {
  ASSERT_EQ(Run(L"Set b = xJIX.BallManager\n"
                L"Set c = xJIX_CreateBall(1, 2, 3, \"\", \"\", \"\")\n"
                L"b.SetBallOpacity 0, 0.5\n"),
            S_OK);
  // Ball 0 came through xJIX_CreateBall: no name entry, no fade.
  EXPECT_FLOAT_EQ(Style(0).opacity, 1.0f);
  // Once a manager's ball grew the name list past it, it has one (-1).
  ASSERT_EQ(Run(L"Set c = b.CreateCustomBall(0)\nb.SetBallOpacity 0, 0.5\nb.SetBallOpacity 1, 0.25\n"), S_OK);
  EXPECT_EQ(Number(L"b.GetBallName(0)"), -1);
  EXPECT_FLOAT_EQ(Style(0).opacity, 0.5f);
  EXPECT_FLOAT_EQ(Style(1).opacity, 0.25f);
  EXPECT_EQ(RunningBallEasings(), 0);

  const double start = tracking::GetTimeMs();
  ASSERT_EQ(Run(L"b.SetBallOpacityWithEasing 1, 1.0, 2, xJIX.easeLinear\n"), S_OK);
  EXPECT_EQ(RunningBallEasings(), 1);
  EXPECT_NEAR(StepBallOpacityEasings(start + 1000), 0.625f, 0.01f);
  EXPECT_NEAR(Style(1).opacity, 0.625f, 0.01f);
  EXPECT_EQ(RunningBallEasings(), 1);
  EXPECT_FLOAT_EQ(StepBallOpacityEasings(start + 2100), 1.0f);
  EXPECT_FLOAT_EQ(Style(1).opacity, 1.0f);
  EXPECT_EQ(RunningBallEasings(), 0);

  // Along another curve, from where the last fade ended.
  ASSERT_EQ(Run(L"Set v = xJIX_BallCloseTo(1, 2)\n"), S_OK);
  const double again = tracking::GetTimeMs();
  ASSERT_EQ(Run(L"b.SetBallOpacityWithEasing 1, 0, 1, xJIX.easeInQuad\n"), S_OK);
  EXPECT_NEAR(StepBallOpacityEasings(again + 500), 1.0f - 0.25f, 0.01f);
  // Time 0 sets at once and stops the fade.
  ASSERT_EQ(Run(L"b.SetBallOpacityWithEasing 1, 0.75, 0, 0\n"), S_OK);
  EXPECT_EQ(RunningBallEasings(), 0);
  EXPECT_FLOAT_EQ(Style(1).opacity, 0.75f);
}

TEST_F(BallObjects, BallIdsBeyondTheFadeNodesAreNotFaded) {
  // 4097 balls from the manager: ball 4096 has a name entry but no node.
  ASSERT_EQ(Run(L"Set b = xJIX.BallManager\nFor i = 0 To 4096 : b.CreateCustomBall 0 : Next\n"), S_OK);
  EXPECT_EQ(Number(L"b.GetBallName(4096)"), 0);
  ASSERT_EQ(Run(L"b.SetBallOpacityWithEasing 4096, 0.5, 2, 0\nb.SetBallOpacity 4096, 0.5\n"
                L"b.SetBallOpacityWithEasing 4095, 0.5, 0, 0\n"),
            S_OK);
  EXPECT_EQ(RunningBallEasings(), 0);
  EXPECT_FLOAT_EQ(Style(4096).opacity, 1.0f);
  EXPECT_FLOAT_EQ(Style(4095).opacity, 0.5f);
  EXPECT_EQ(site.errors, 0);
}

TEST_F(BallObjects, BallInfoReadsTheBallRecord) {
  const auto* ball = reinterpret_cast<const NewtonBody*>(0x5000);
  // Ball 3's style is bound to the body; it lies at table point (260, 520),
  // 13.5 above the playfield.
  ballstyles::SetPendingStyle(3);
  BindBallStyleToBody(ball);
  testpool::AddBall(ball, 10, 13.5f, 20, 3, 0, 4);
  testpool::SetTick(10);

  EXPECT_EQ(Run(L"Set v = xJIX_BallCloseTo(250, 510)\n"), S_OK);
  EXPECT_EQ(Number(L"CInt(v.Exist)"), -1);
  EXPECT_EQ(Number(L"v.Position.X"), 260);
  EXPECT_EQ(Number(L"v.Position.Y"), 520);
  EXPECT_EQ(Number(L"v.Position.Z"), 13.5);
  EXPECT_EQ(Number(L"v.Velocity.Z"), 4);
  EXPECT_EQ(Number(L"v.Speed"), 5);
  EXPECT_EQ(Number(L"v.HitSpeed"), 0);
  EXPECT_EQ(Number(L"v.Id"), 3);

  // The record's script slots.
  ASSERT_EQ(Run(L"v.ExtInt2 = 42\nv.ExtFloat3 = 1.5\n"), S_OK);
  EXPECT_EQ(Number(L"xJIX.BallCloseTo(250, 510).ExtInt2"), 42);
  EXPECT_EQ(Number(L"v.ExtFloat3"), 1.5);

  // Timers count physics ticks in seconds of the loaded rate; without a rate
  // they read 0.
  ASSERT_EQ(Run(L"v.ResetExtTimer 1\nv.ResetExtTimer 9\nv.ResetExtTimer -1\n"), S_OK);
  EXPECT_EQ(Number(L"v.ExtTimer1"), 0);
  testpool::SetFps(100);
  testpool::SetTick(11);
  ASSERT_EQ(Run(L"v.ResetExtTimer 1\n"), S_OK);
  EXPECT_FLOAT_EQ(float(Number(L"v.ExtTimer1")), 0.01f);
  testpool::SetTick(61);
  EXPECT_FLOAT_EQ(float(Number(L"v.ExtTimer1")), 0.5f);
  EXPECT_EQ(Number(L"v.ExtTimer2"), 0);
  ASSERT_EQ(Run(L"v.StopExtTimer 1\n"), S_OK);
  testpool::SetTick(62);
  EXPECT_EQ(Number(L"v.ExtTimer1"), 0);

  // The ball drained: Exist goes false, the slots read 0.
  testpool::RemoveBall(ball);
  testpool::SetTick(63);
  EXPECT_EQ(Number(L"CInt(v.Exist)"), 0);
  EXPECT_EQ(Number(L"v.ExtInt2"), 0);
  EXPECT_EQ(Run(L"Set v = xJIX_BallCloseTo(250, 510)\n"), S_OK);
  EXPECT_EQ(Number(L"CInt(v.Exist)"), 0);
  EXPECT_EQ(Number(L"v.Id"), -1);
  EXPECT_EQ(site.errors, 0);
}

TEST_F(BallObjects, TheLastContactsBallAndTheClosestBody) {
  const auto* ball = reinterpret_cast<const NewtonBody*>(0x6000);
  ballstyles::SetPendingStyle(9);
  BindBallStyleToBody(ball);
  testpool::AddBall(ball, -100, 13.5f, 100, 0, 0, -2);
  testpool::SetTick(5);
  // The contact happened where the ball was a tick before, at speed 5.
  testpool::EnterScriptAfterContact(ball, -101, 13.5f, 98, 3, 0, 4);
  ASSERT_EQ(Run(L"Set v = xJIX_Ball\n"), S_OK);
  EXPECT_EQ(Number(L"v.HitSpeed"), 5);
  EXPECT_EQ(Number(L"v.Id"), 9);
  // The first read takes the ball as it is now.
  EXPECT_EQ(Number(L"v.Position.X"), 150);
  EXPECT_EQ(Number(L"v.Position.Y"), 600);
  EXPECT_EQ(Number(L"v.Speed"), 2);
  EXPECT_EQ(Number(L"v.HitSpeed"), 5);
  EXPECT_EQ(Number(L"xJIX.Ball.Id"), 9);

  // Another body: any group for a negative type; its position is read from
  // its body (none here: the world's origin, the table's middle).
  const auto* post = reinterpret_cast<const NewtonBody*>(0x7000);
  testpool::AddObject(post);
  ASSERT_EQ(Run(L"Set b = xJIX_FindObject(10, 20, -1)\n"), S_OK);
  EXPECT_EQ(Number(L"CInt(b.Exist)"), -1);
  EXPECT_EQ(Number(L"b.Position.X"), 250);
  EXPECT_EQ(Number(L"b.Position.Y"), 500);
  EXPECT_EQ(Number(L"b.RotationSpeed.Z"), 0);
  // No body of group 3 is known.
  EXPECT_EQ(Number(L"CInt(xJIX.FindObject(10, 20, 3).Exist)"), 0);
  // The body is gone: the object says so.
  testpool::RemoveObject(post);
  EXPECT_EQ(Number(L"CInt(b.Exist)"), 0);
  EXPECT_EQ(site.errors, 0);
}

}  // namespace
