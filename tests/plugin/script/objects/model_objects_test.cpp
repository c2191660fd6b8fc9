// The script's custom models called from script text through the script
// engine: what each member of Model, ModelPart and ModelAnimation sends to
// the renderer (read back from the model command queue), and, with the demo
// model's package loaded, what it does to the live instance the commands made.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/fpt_file_reader/table_info.h"
#include "render/models/model_command.h"
#include "render/models/model_instance.h"
#include "render/models/model_packages.h"
#include "rejix/model.h"
#include "jix_script_site.h"
#include "script/objects/script_classes.h"
#include "script/bridge/script_engine.h"  // ScriptKnowsJix, ScriptUsesModels
#include "tablebuilder/demo_model.h"
#include "tablebuilder/table_builder.h"
#include "win/activscp.h"
#include "win/com.h"
#include "windows.h"

namespace {

using com::Variant;
using RE::ModelCommand;
namespace tb = tablebuilder;

constexpr int kWidth = 500, kLength = 1000;

using Site = testsupport::JixScriptSite;

using Commands = std::vector<std::unique_ptr<ModelCommand>>;

class ModelObjects : public testing::Test {
 protected:
  void SetUp() override {
    TableInfo::Width = kWidth;
    TableInfo::Length = kLength;
    RE::ModelCommands().Clear();
    ASSERT_NE(GetRootObject(), nullptr);
    ASSERT_EQ(CoCreateInstance(CLSID_VBScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScriptParse32,
                               reinterpret_cast<void**>(&parse_)),
              S_OK);
    ASSERT_EQ(parse_->QueryInterface(IID_IActiveScript, reinterpret_cast<void**>(&engine_)), S_OK);
    ASSERT_EQ(engine_->SetScriptSite(&site_), S_OK);
    ASSERT_EQ(parse_->InitNew(), S_OK);
    ASSERT_EQ(engine_->AddNamedItem(L"JIXVBS_FUNCTIONS_LIBRARY",
                                    SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE | SCRIPTITEM_GLOBALMEMBERS),
              S_OK);
    ASSERT_EQ(Run(L"Dim m, m2, p, a, a2, v, v2\n"), S_OK);
    ASSERT_EQ(engine_->SetScriptState(SCRIPTSTATE_CONNECTED), S_OK);
  }
  void TearDown() override {
    if (engine_) {
      engine_->Close();
      engine_->Release();
    }
    if (parse_) parse_->Release();
    RE::ModelCommands().Clear();
    RE::ReleaseModelInstances();
    RE::ClearModelPackages();
    ReJIX::RE::ReleaseAllModels();
    DeleteScriptObjects();
    ForgetRootObject();
  }
  HRESULT Run(const std::wstring& text) {
    return parse_->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
  }
  Variant Eval(const std::wstring& expr) {
    Variant r;
    EXPECT_EQ(parse_->ParseScriptText(expr.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION, &r,
                                      nullptr),
              S_OK)
        << "evaluating " << std::string(expr.begin(), expr.end());
    return r;
  }
  double Number(const std::wstring& expr) {
    Variant r = Eval(L"CDbl(" + expr + L")");
    return r.vt == VT_R8 ? r.dblVal : -12345.0;
  }
  // Everything queued since the last call, oldest first.
  static Commands Take() {
    Commands out;
    while (RE::ModelCommands().Count() > 0) out.emplace_back(RE::ModelCommands().Pop());
    return out;
  }
  // The script's model `var` (a Model object).
  ::Model* ModelOf(const wchar_t* var) {
    Variant r = Eval(var);
    EXPECT_EQ(r.vt, VT_DISPATCH);
    return r.vt == VT_DISPATCH ? static_cast<::Model*>(reinterpret_cast<IModel*>(r.pdispVal)) : nullptr;
  }
  // The demo model's package, as JIX loads it from the table.
  void LoadDemoPackage() {
    const tb::TableSpec spec = tb::DemoTable();
    for (const tb::TableImage& image : spec.images) {
      if (image.name == tb::kDemoModelImage) {
        ASSERT_TRUE(RE::LoadModelPackageFromImage(image.name, image.data.data(), int(image.data.size())));
      }
    }
    ASSERT_NE(RE::FindModelPackage(tb::kDemoModelImage), nullptr);
  }
  // A demo model made by the script as `m` at table (300, 600), its
  // instance made by the queue; the instance.
  RE::ModelInstance* LiveDemoModel() {
    LoadDemoPackage();
    EXPECT_EQ(Run(L"Set m = xJIX.CreateModel(\"DemoModel\", 300, 600, 0, 80)\n"), S_OK);
    RE::ExecuteModelCommandsAt(0.0);
    const ::Model* model = ModelOf(L"m");
    RE::ModelInstance* inst = model ? RE::FindModelInstance(model->name) : nullptr;
    EXPECT_NE(inst, nullptr);
    return inst;
  }

  Site site_;
  IActiveScriptParse32* parse_ = nullptr;
  IActiveScript* engine_ = nullptr;
};

TEST_F(ModelObjects, CreateModelQueuesCreateAtTheTablePointAndReflectionOffOnlyWhenAsked) {
  const struct Case {
    const wchar_t* script;
    float position[3], rotation[3];
    double height;
    bool z2y, reflectionOff;
  } cases[] = {
      // Only the template: X 250, Y 800, Z 0, height 200.
      {L"Set m = xJIX.CreateModel(\"T\")", {250 - 250, 0, 800 - 500}, {0, 0, 0}, 200, false, false},
      // Rotation (rx, ry, rz) reaches the renderer as (rx, rz, ry).
      {L"Set m = xJIX.CreateModel(\"T\", 100, 200, 30, 50, 10, 20, 30, False, True)",
       {100 - 250, 30, 200 - 500},
       {10, 30, 20},
       50,
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script, c.script + wcslen(c.script)));
    ASSERT_EQ(Run(std::wstring(c.script) + L"\n"), S_OK);
    const Commands q = Take();
    ASSERT_EQ(q.size(), c.reflectionOff ? 2u : 1u);
    const ModelCommand& create = *q[0];
    EXPECT_EQ(create.type, RE::CREATE);
    EXPECT_EQ(create.templateName, "T");
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(create.values[i], c.position[i]) << i;
      EXPECT_FLOAT_EQ(create.values[3 + i], c.rotation[i]) << i;
    }
    EXPECT_EQ(create.scale, c.height);
    EXPECT_EQ(create.flag, c.z2y);
    const std::string name = ModelOf(L"m")->name;
    EXPECT_EQ(create.instanceName, name);
    if (c.reflectionOff) {
      EXPECT_EQ(q[1]->type, RE::REFLECTION);
      EXPECT_EQ(q[1]->instanceName, name);
      EXPECT_FALSE(q[1]->flag);
    }
    EXPECT_EQ(Eval(L"m.Reflections").boolVal, c.reflectionOff ? VARIANT_FALSE : VARIANT_TRUE);
    EXPECT_EQ(Eval(L"m.Z2Y").boolVal, c.z2y ? VARIANT_TRUE : VARIANT_FALSE);
    // The values given read back as given.
    EXPECT_EQ(Number(L"m.Height"), c.height);
    EXPECT_EQ(Number(L"m.Speed"), 1.0);
    EXPECT_EQ(Eval(L"m.Visible").boolVal, VARIANT_TRUE);
    EXPECT_EQ(Number(L"m.Mode"), 0);
  }
}

TEST_F(ModelObjects, ModelsMadeInOneFrameGetTheirOwnInstanceNames) {
  ASSERT_EQ(Run(L"Set m = xJIX.CreateModel(\"T\")\nSet m2 = xJIX.CreateModel(\"T\")\n"), S_OK);
  const std::string a = ModelOf(L"m")->name, b = ModelOf(L"m2")->name;
  EXPECT_NE(a, b);
  for (const std::string& n : {a, b}) {
    EXPECT_EQ(n.size(), 10u) << n;
    EXPECT_EQ(n.substr(0, 2), "$$") << n;
  }
  const Commands q = Take();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0]->instanceName, a);
  EXPECT_EQ(q[1]->instanceName, b);
}

// Each line of script and the one command it queues for the model `m` made
// before (its instance not there yet).
TEST_F(ModelObjects, EveryMemberQueuesItsCommandForTheInstance) {
  ASSERT_EQ(Run(L"Set m = xJIX.CreateModel(\"T\", 250, 500)\n"), S_OK);
  Take();
  const std::string name = ModelOf(L"m")->name;
  using Check = std::function<void(const ModelCommand&)>;
  auto values = [](float a, float b, float c) {
    return [=](const ModelCommand& q) {
      EXPECT_FLOAT_EQ(q.values[0], a);
      EXPECT_FLOAT_EQ(q.values[1], b);
      EXPECT_FLOAT_EQ(q.values[2], c);
    };
  };
  auto colour = [](int part, int slot, float r, float g, float b, float a) {
    return [=](const ModelCommand& q) {
      EXPECT_EQ(q.index, part);
      EXPECT_EQ(q.colorSlot, slot);
      EXPECT_FLOAT_EQ(q.color[0], r);
      EXPECT_FLOAT_EQ(q.color[1], g);
      EXPECT_FLOAT_EQ(q.color[2], b);
      EXPECT_FLOAT_EQ(q.color[3], a);
    };
  };
  auto animate = [](const char* letters, int mode, bool loop) {
    return [=](const ModelCommand& q) {
      EXPECT_EQ(q.sequence, letters);
      EXPECT_EQ(q.mode, mode);
      EXPECT_EQ(q.loop, loop);
    };
  };
  const struct Case {
    const wchar_t* script;
    int type;
    Check check;
  } cases[] = {
      // Position X alone: all three components, table to renderer.
      {L"m.Position.X = 260", RE::POSITION, values(10, 0, 0)},
      {L"m.Position.Set 300, 700, 40", RE::POSITION, values(50, 40, 200)},
      {L"m.Rotation.Set 10, 20, 30", RE::ROTATION, values(10, 30, 20)},
      {L"m.scale.Set 1, 2, 3", RE::SCALE, values(1, 3, 2)},
      {L"m.Z2Y = True", RE::Z2Y, [](const ModelCommand& q) { EXPECT_TRUE(q.flag); }},
      {L"m.Reflections = False", RE::REFLECTION, [](const ModelCommand& q) { EXPECT_FALSE(q.flag); }},
      {L"m.Visible = False", RE::VISIBLE, [](const ModelCommand& q) { EXPECT_FALSE(q.flag); }},
      {L"m.Height = 55", RE::HEIGHT, [](const ModelCommand& q) { EXPECT_FLOAT_EQ(q.values[0], 55); }},
      // A speed below 0.0001 is raised to it.
      {L"m.Speed = 0", RE::SPEED, [](const ModelCommand& q) { EXPECT_FLOAT_EQ(q.values[0], 0.0001f); }},
      {L"m.Speed = 2.5", RE::SPEED, [](const ModelCommand& q) { EXPECT_FLOAT_EQ(q.values[0], 2.5f); }},
      // The mode is stored as given and clamped into APPEND .. RESET when sent.
      {L"m.Mode = 7 : m.Anim \"AB\"", RE::ANIMATE, animate("AB", RE::RESET, false)},
      {L"m.Mode = -3 : m.Loop \"BA\"", RE::ANIMATE, animate("BA", RE::APPEND, true)},
      {L"m.Mode = xJIX.ASAP : m.Anim \"C\"", RE::ANIMATE, animate("C", RE::ASAP, false)},
      {L"m.Frame 3, 9, 4", RE::FRAME, values(3, 9, 4)},
      {L"m.Frame 3, 9", RE::FRAME, values(3, 9, 0)},
      {L"m.CurrentFrame = 12", RE::FRAME, values(12, 12, 0)},
      // No instance yet: Stop and Reset hold frame 0.
      {L"m.Stop", RE::FRAME, values(0, 0, 0)},
      {L"m.Reset", RE::FRAME, values(0, 0, 0)},
      {L"m.Kd.r = 0.5", RE::MODEL_COLOR, colour(0, 1, 0.5f, 0, 0, 0)},
      {L"m.Ks.Set 0.1, 0.2", RE::MODEL_COLOR, colour(0, 2, 0.1f, 0.2f, 0, 1)},
      {L"m.Ke.w = 0.25", RE::MODEL_COLOR, colour(0, 4, 0, 0, 0, 0.25f)},
      {L"m.Spe.Set 1, 2, 3", RE::MODEL_COLOR, colour(0, 8, 1, 2, 3, 1)},
      {L"m.Rim.g = 0.75", RE::MODEL_COLOR, colour(0, 16, 0, 0.75f, 0, 0)},
      {L"m.Part(3).Rim.Set 1, 0, 0", RE::PART_COLOR, colour(3, 16, 1, 0, 0, 1)},
      {L"m.Part(1).Kd.b = 0.5", RE::PART_COLOR, colour(1, 1, 0, 0, 0.5f, 0)},
      {L"m.Part(2).Ks.Set 0.5, 0.5, 0.5, 0.5", RE::PART_COLOR, colour(2, 2, 0.5f, 0.5f, 0.5f, 0.5f)},
      {L"m.Part(0).Ke.a = 1", RE::PART_COLOR, colour(0, 4, 0, 0, 0, 1)},
      {L"m.Part(4).Spe.X = 1", RE::PART_COLOR, colour(4, 8, 1, 0, 0, 0)},
      // One letter per animation: 'A' + index.
      {L"m.Animation(5).Play", RE::ANIMATE, animate("F", RE::RESET, false)},
      {L"m.Animation(1).Append", RE::ANIMATE, animate("B", RE::APPEND, false)},
      {L"m.Animation(2).Loop", RE::ANIMATE, animate("C", RE::RESET, true)},
      {L"m.Animation(2).Frame 3, 7, 4", RE::ANIMATION_FRAME,
       [](const ModelCommand& q) {
         EXPECT_FLOAT_EQ(q.values[0], 3);
         EXPECT_FLOAT_EQ(q.values[1], 7);
         EXPECT_FLOAT_EQ(q.values[2], 4);
         EXPECT_FLOAT_EQ(q.color[0], 2) << "the animation";
       }},
      // No coordinate exchange for final poses.
      {L"m.Animation(1).FinalPose 1, 2, 3, 4, 5, 6", RE::FINAL_POSE,
       [](const ModelCommand& q) {
         EXPECT_EQ(q.index, 1);
         for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(q.values[i], float(i + 1)) << i;
       }},
      {L"m.Animation(3).ImportFinalPose", RE::IMPORT_FINAL_POSE,
       [](const ModelCommand& q) { EXPECT_EQ(q.index, 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script, c.script + wcslen(c.script)));
    ASSERT_EQ(Run(std::wstring(c.script) + L"\n"), S_OK);
    const Commands q = Take();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0]->type, c.type);
    EXPECT_EQ(q[0]->instanceName, name);
    c.check(*q[0]);
  }
  EXPECT_EQ(site_.errors, 0);
  // Values the script wrote read back as written.
  EXPECT_FLOAT_EQ(float(Number(L"m.Speed")), 2.5f);
  EXPECT_EQ(Number(L"m.Mode"), 1) << "the last mode written, xJIX.ASAP";
  EXPECT_EQ(Number(L"m.CurrentFrame"), 0) << "nothing to read back";
  EXPECT_EQ(Number(L"m.Kd.r"), 0.5);
  EXPECT_EQ(Number(L"m.Ke.w"), 0.25);
  EXPECT_EQ(Number(L"m.Height"), 55);
  EXPECT_EQ(Eval(L"m.Visible").boolVal, VARIANT_FALSE);
  EXPECT_EQ(Number(L"m.Position.Y"), 700) << "no instance: the script's own values";
  EXPECT_EQ(Number(L"m.Rotation.Z"), 30);
  EXPECT_TRUE(Take().empty()) << "getters queue nothing";
}

TEST_F(ModelObjects, SpeedBelowTheFloorIsStoredRaised) {
  ASSERT_EQ(Run(L"Set m = xJIX.CreateModel(\"T\")\nm.Speed = 0\n"), S_OK);
  EXPECT_FLOAT_EQ(float(Number(L"m.Speed")), 0.0001f);
  ASSERT_EQ(Run(L"m.Speed = -4\n"), S_OK);
  EXPECT_FLOAT_EQ(float(Number(L"m.Speed")), 0.0001f);
  ASSERT_EQ(Run(L"m.Mode = 7\n"), S_OK);
  EXPECT_EQ(Number(L"m.Mode"), 7) << "stored as given";
}

// Once the instance exists, moves go straight into it (nothing queued) and
// the vector getters read it back in table coordinates.
TEST_F(ModelObjects, MovesOfALiveInstanceGoStraightIntoIt) {
  RE::ModelInstance* inst = LiveDemoModel();
  ASSERT_NE(inst, nullptr);
  EXPECT_FLOAT_EQ(inst->position.x, 300 - 250);
  EXPECT_FLOAT_EQ(inst->position.z, 600 - 500);
  inst->UpdateMatrix(true);
  inst->dirty = false;

  ASSERT_EQ(Run(L"m.Position.X = 320\n"), S_OK);
  EXPECT_TRUE(Take().empty());
  EXPECT_FLOAT_EQ(inst->position.x, 70);
  EXPECT_FLOAT_EQ(inst->position.y, 0);
  EXPECT_FLOAT_EQ(inst->position.z, 100);
  EXPECT_TRUE(inst->dirty);
  inst->dirty = false;
  ASSERT_EQ(Run(L"m.Position.X = 320\n"), S_OK);
  EXPECT_FALSE(inst->dirty) << "the same place again";

  ASSERT_EQ(Run(L"m.Rotation.Set 0, 0, 40\n"), S_OK);
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(inst->dirty);
  EXPECT_FLOAT_EQ(inst->rotation.y, 40) << "the table's z turn is the renderer's y";
  ASSERT_EQ(Run(L"m.scale.Set 2, 3, 4\n"), S_OK);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(inst->scale, glm::vec3(2, 4, 3));

  // Moved by the renderer: the getters read the instance.
  inst->position = glm::vec3(-100, 12, 250);
  EXPECT_FLOAT_EQ(float(Number(L"m.Position.X")), 150);
  EXPECT_FLOAT_EQ(float(Number(L"m.Position.Y")), 750);
  EXPECT_FLOAT_EQ(float(Number(L"m.Position.Z")), 12);
  EXPECT_NEAR(Number(L"m.Rotation.Z"), 40, 1e-3);
  EXPECT_NEAR(Number(L"m.Rotation.X"), 0, 1e-3);
  EXPECT_FLOAT_EQ(float(Number(L"m.scale.Y")), 3);
  EXPECT_FLOAT_EQ(float(Number(L"m.scale.Z")), 4);
  // Colours are never read back: what the script wrote.
  EXPECT_EQ(Number(L"m.Kd.r"), 0);
  ASSERT_EQ(Run(L"m.Kd.Set 1, 0, 0\n"), S_OK);
  EXPECT_EQ(Take().size(), 1u) << "colours always go through the queue";
  EXPECT_EQ(Number(L"m.Kd.r"), 1);
}

// The commands reach the instance: colours of the root and of one part,
// visibility, animations by letter; Stop and Reset act at once.
TEST_F(ModelObjects, TheQueuedCommandsChangeTheLiveInstance) {
  RE::ModelInstance* inst = LiveDemoModel();
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(inst->PartCount(), 2);
  ASSERT_EQ(Run(L"m.Kd.Set 1, 0, 0\nm.Part(1).Kd.Set 0, 1, 0\nm.Visible = False\nm.Part(9).Kd.Set 0, 0, 1\n"),
            S_OK);
  RE::ExecuteModelCommandsAt(0.0);
  EXPECT_EQ(RE::ShownColor(inst->parts[0], RE::kSlotKd), glm::vec4(1, 0, 0, 1));
  EXPECT_EQ(RE::ShownColor(inst->parts[1], RE::kSlotKd), glm::vec4(0, 1, 0, 1));
  EXPECT_FALSE(inst->visible);

  EXPECT_EQ(Number(L"m.NumAnimations"), 1);
  EXPECT_EQ(Number(L"m.Animation(0).NumFrames"), inst->GetAnimation(0)->GetNumFrames());
  EXPECT_GT(Number(L"m.Animation(0).NumFrames"), 1);
  EXPECT_NEAR(Number(L"m.Animation(0).Duration"), tb::kDemoModelSwingSeconds, 1e-3);
  // Beyond the template's animations: an animation of nothing.
  EXPECT_EQ(Number(L"m.Animation(5).NumFrames"), 0);
  EXPECT_EQ(Number(L"m.Animation(-1).Duration"), 0);

  ASSERT_EQ(Run(L"m.Animation(0).Loop\n"), S_OK);
  RE::ExecuteModelCommandsAt(0.0);
  EXPECT_EQ(inst->sequence, "A");
  ASSERT_EQ(Run(L"m.Stop\n"), S_OK);
  EXPECT_TRUE(Take().empty()) << "a live instance stops at once";
  EXPECT_EQ(inst->playMode, 2);
  ASSERT_EQ(Run(L"m.Reset\n"), S_OK);
  EXPECT_TRUE(Take().empty());
  EXPECT_NE(inst->playMode, 2);
}

// A ModelAnimation names its animation by index and the Model its instance
// by name: a split that replaces the animation, or the game's end that
// releases the instance, leaves neither pointing at what is gone.
TEST_F(ModelObjects, ObjectsOutliveTheAnimationsAndInstancesTheyName) {
  ASSERT_NE(LiveDemoModel(), nullptr);
  ASSERT_EQ(Run(L"Set a = m.Animation(0)\n"), S_OK);
  const double before = Number(L"a.NumFrames");
  ASSERT_EQ(before, 3) << "the swing's three keys";
  // Frames 2 to 3 of animation 0 become animation 0 (the old one freed).
  ASSERT_EQ(Run(L"xJIX.ModelAnimationSplit \"DemoModel\", 2, 3, 0, 0\n"), S_OK);
  RE::ExecuteModelCommandsAt(0.0);
  EXPECT_EQ(Number(L"a.NumFrames"), 2) << "the animation now in that place";

  RE::ReleaseModelInstances();
  EXPECT_EQ(Number(L"a.NumFrames"), 0);
  EXPECT_EQ(Number(L"m.NumAnimations"), 0);
  ASSERT_EQ(Run(L"m.Position.X = 280\nm.Stop\n"), S_OK);
  const Commands q = Take();
  ASSERT_EQ(q.size(), 2u) << "queued for an instance to come";
  EXPECT_EQ(q[0]->type, RE::POSITION);
  EXPECT_FLOAT_EQ(q[0]->values[0], 30);
  EXPECT_EQ(q[1]->type, RE::FRAME);
}

TEST_F(ModelObjects, LoadModelsOpensTheGatesAndSplitsAreQueuedByTemplate) {
  ScriptKnowsJix = ScriptUsesModels = false;
  ASSERT_EQ(Run(L"xJIX.LoadModels\n"), S_OK);
  EXPECT_TRUE(ScriptKnowsJix);
  EXPECT_TRUE(ScriptUsesModels);
  ScriptKnowsJix = ScriptUsesModels = false;
  // Frames are 1-based; no target makes a new slot.
  ASSERT_EQ(Run(L"xJIX.ModelAnimationSplit \"Robot\", 10, 20, -1\n"), S_OK);
  const Commands q = Take();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0]->type, RE::SPLIT);
  EXPECT_EQ(q[0]->templateName, "Robot");
  EXPECT_EQ(q[0]->splitStart, 9);
  EXPECT_EQ(q[0]->splitEnd, 19);
  EXPECT_EQ(q[0]->splitSource, 0);
  EXPECT_EQ(q[0]->splitTarget, -1);
}

// A wrong argument type is the script's error, reported through the site,
// and the script runs on; ReplaceModelTexture takes only models and parts.
TEST_F(ModelObjects, WrongArgumentsAreScriptErrorsAndTheScriptRunsOn) {
  ASSERT_EQ(Run(L"Set m = xJIX.CreateModel(\"T\")\nSet v = xJIX.LoadGif(\"none\")\n"), S_OK);
  Take();
  const struct Case {
    const wchar_t* script;
    long error;  // Err.Number
  } cases[] = {
      {L"m.Part(\"three\").Kd.r = 1", 13},  // type mismatch
      {L"m.Position.X = \"left\"", 13},
      {L"v.ReplaceModelTexture xJIX.Lights", LONG(E_INVALIDARG)},
      {L"v.ReplaceModelTexture 12", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script, c.script + wcslen(c.script)));
    const int before = site_.errors;
    EXPECT_NE(Run(std::wstring(c.script) + L"\n"), S_OK);
    EXPECT_EQ(site_.errors, before + 1);
    ASSERT_EQ(Run(L"On Error Resume Next\nErr.Clear\n" + std::wstring(c.script) + L"\nv2 = Err.Number\n"), S_OK);
    EXPECT_EQ(Number(L"v2"), c.error);
    EXPECT_TRUE(Take().empty()) << "nothing sent";
  }
  // Still running: a model and its part are what ReplaceModelTexture takes.
  ASSERT_EQ(Run(L"v.ReplaceModelTexture m\nv.ReplaceModelTexture m.Part(2), 1\n"), S_OK);
  ASSERT_EQ(Run(L"m.Kd.r = 1\n"), S_OK);
  EXPECT_EQ(Take().size(), 1u);
}

}  // namespace
