/*
 * Exposes magnetic fields to table scripts, where each script object owns a record that the
 * physics side holds by address from construction to destruction. Property setters write straight
 * into that record, so a change needs no separate commit. Scripts use table coordinates, while the
 * record keeps x and length relative to the table's middle with height in the second slot, so the
 * X and Y accessors and CreateMagneticField shift by half the table's size.
 */
#include "files/fpt_file_reader/table_info.h"
#include "script/objects/script_classes.h"

namespace {

// With a table width of 500, script X 300 is stored as 50 and reads back as 300.
float HalfWidth() { return float(TableInfo::Width) * 0.5f; }
float HalfLength() { return float(TableInfo::Length) * 0.5f; }

HRESULT GiveFloat(FLOAT* out, float v) {
  if (!out) return E_POINTER;
  *out = v;
  return S_OK;
}

}  // namespace

// Physics keeps the address of `data`, so the destructor has to take it out before the memory
// goes.
MagneticField::MagneticField() { physics::AddMagneticField(&data); }
MagneticField::~MagneticField() { physics::RemoveMagneticField(&data); }

HRESULT MagneticField::get_X(FLOAT* retval) { return GiveFloat(retval, data.centre[0] + HalfWidth()); }
HRESULT MagneticField::put_X(FLOAT value) {
  data.centre[0] = value - HalfWidth();
  return S_OK;
}
HRESULT MagneticField::get_Y(FLOAT* retval) { return GiveFloat(retval, data.centre[2] + HalfLength()); }
HRESULT MagneticField::put_Y(FLOAT value) {
  data.centre[2] = value - HalfLength();
  return S_OK;
}
HRESULT MagneticField::get_Z(FLOAT* retval) { return GiveFloat(retval, data.centre[1]); }
HRESULT MagneticField::put_Z(FLOAT value) {
  data.centre[1] = value;
  return S_OK;
}
HRESULT MagneticField::get_Strength(FLOAT* retval) { return GiveFloat(retval, data.strength); }
HRESULT MagneticField::put_Strength(FLOAT value) {
  data.strength = value;
  return S_OK;
}
HRESULT MagneticField::get_Range(FLOAT* retval) { return GiveFloat(retval, data.range); }
HRESULT MagneticField::put_Range(FLOAT value) {
  data.range = value;
  return S_OK;
}
HRESULT MagneticField::put_SingleBall(IDispatch* value) {
  // Cleared first, so null or an object that is no ball unbinds the field.
  data.ballBody = nullptr;
  IBallInfo* ball = nullptr;
  if (value && SUCCEEDED(value->QueryInterface(IID_IBallInfo, reinterpret_cast<void**>(&ball))) && ball) {
    // Only BallInfo answers IBallInfo.
    data.ballBody = static_cast<BallInfo*>(ball)->body;
    // Just the body pointer is kept; no reference on the BallInfo outlives this call.
    ball->Release();
  }
  return S_OK;
}
HRESULT MagneticField::get_Horizontal(VARIANT_BOOL* retval) {
  if (!retval) return E_POINTER;
  *retval = data.horizontal ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT MagneticField::put_Horizontal(VARIANT_BOOL value) {
  data.horizontal = value != 0;
  return S_OK;
}
HRESULT MagneticField::get_MaxForce(FLOAT* retval) { return GiveFloat(retval, data.maxForce); }
HRESULT MagneticField::put_MaxForce(FLOAT value) {
  data.maxForce = value;
  return S_OK;
}
HRESULT MagneticField::get_minZ(FLOAT* retval) { return GiveFloat(retval, data.minZ); }
HRESULT MagneticField::put_minZ(FLOAT value) {
  data.minZ = value;
  return S_OK;
}

// Counts in list order and fills gaps: with one field present, n = 2 makes two more and returns
// the last. A negative n gives null.
MagneticField* GetMagneticField(int n) {
  if (n < 0) return nullptr;
  int count = 0;
  for (MagneticField* f = cfList<MagneticField>::Tail(); f; f = f->Newer(), ++count)
    if (count == n) return f;
  MagneticField* made = nullptr;
  for (; count <= n; ++count) {
    made = new MagneticField;
    made->Release();  // the list's reference only: the page holds none
  }
  return made;
}

HRESULT xJIX::CreateMagneticField(FLOAT X, FLOAT Y, FLOAT Z, FLOAT Range, FLOAT Strength, IMagneticField** retval) {
  // Without a place for the result no field is made, yet the call still reports success.
  if (!retval) return S_OK;
  MagneticField* f = new MagneticField;
  f->data.centre[0] = X - HalfWidth();
  f->data.centre[1] = Z;
  f->data.centre[2] = Y - HalfLength();
  f->data.range = Range;
  f->data.strength = Strength;
  f->data.active = true;
  // The creator's reference goes to the script; the list keeps its own.
  *retval = f->Interface();
  return S_OK;
}
