// The logic behind the "Custom Models" menu page: pick an instance, move,
// turn and scale it, edit its colours part by part, and copy a VBScript
// snippet that recreates it. The page works on the instances directly, from
// the end-of-frame pass. The page's items (built with the settings menus)
// edit `EditorValues` and show what `EditorPage` holds.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "render/models/model_instance.h"

namespace RE {

// Ids of the page's items.
enum EditorItemId : int {
  kEditorObjectItem = 0xFF00,
  kEditorNameItem = 0xFF01,
  kEditorPartItem = 0xFF02,
  kEditorKdItem = 0xFF03,
  kEditorKsItem = 0xFF04,
  kEditorSpeItem = 0xFF05,
  kEditorRimItem = 0xFF06,
};

// The working values the page's items edit. Table coordinates: X across and
// Y along the table from its corner, Z up; rotation and scale on the same
// axes.
struct EditorWorkingValues {
  int object = 0;  // index into EditorObjects (the page shows 1 to N)
  int part = 0;
  float position[3] = {0, 0, 0};
  float rotation[3] = {0, 0, 0};
  float scale[3] = {1, 1, 1};
  float height = 0;
  bool z2y = false;
  bool reflection = true;
  bool visible = true;
  float kd[3] = {0, 0, 0};
  float ks[4] = {0, 0, 0, 0};
  float rim[4] = {0, 0, 0, 0};
  float spe[2] = {0, 0};
  float nmapLevel = 0;
};
extern EditorWorkingValues EditorValues;

// What the page's items show, refilled by the refresh.
struct EditorPageText {
  std::string modelName;                // item 0xFF01
  std::vector<std::string> objectChoices;  // items 0xFF00 (empty: the built-in text)
  std::vector<std::string> partChoices;    // items 0xFF02 (empty: the built-in text)
};
extern EditorPageText EditorPage;

extern std::vector<ModelInstance*> EditorObjects;
extern std::map<const Model*, std::string> EditorModelNames;
extern bool EditorModelsChanged;
extern int EditorShownObject;
extern int EditorShownPart;

// Keys as the page's refresh sees them this frame.
struct EditorKeys {
  bool ctrl = false;
  bool cPressed = false;       // C pressed in this frame
  bool deletePressed = false;  // any press reported
  bool backspaceHeld = false;
};
// The keys from the keyboard now.
EditorKeys ReadEditorKeys();

namespace CustomModelsMenu {
// The title item's update callback; true.
bool OnUpdate(const EditorKeys& keys);
void Sync();
bool HasModel();
// Runs the colour reset, then whether the Part item shows.
bool OnPart(const EditorKeys& keys, int selectedItemId);
// Row colours: 0xAFFFAF while the selected part takes the slot from its
// parent, else 0xDFDFDF; true when an instance exists.
bool OnKd(unsigned* color);
bool OnKs(unsigned* color);
bool OnRim(unsigned* color);
bool OnSpe(unsigned* color);
void ResetPartColor(const EditorKeys& keys, int selectedItemId);
void FillObjectList();
void FillPartList();
void FillModelNames();
}  // namespace CustomModelsMenu

// The selected instance, or none.
ModelInstance* EditorSelectedInstance();
// The snippet that recreates `instance` from the working values.
std::string ModelScriptText(const ModelInstance& instance, const std::string& displayName,
                            const EditorWorkingValues& values);
void CopyModelScriptToClipboard();
// Spaces become '_'; letters, digits and '_' stay; the rest is dropped.
std::string MakeScriptIdentifier(const std::string& text);

}  // namespace RE
