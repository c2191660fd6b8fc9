#include "script/objects/magnetic_field_script.h"

#include "core/debug_log.h"  // FormatFixed, FormatInt
#include "files/fpt_file_reader/table_info.h"
#include "physics/magnetic_fields.h"

namespace script {

namespace {

constexpr const char* kColumns =
    "      '                                X        Y        Z    Range Strength\n";

std::string F7(double v) { return FormatFixed(7, v, 3); }

std::string FieldText(int field, double x, double y, double z, double range, double strength,
                      const FieldOptions& more) {
  const std::string n = FormatInt(field, 3, true);
  std::string text = "Dim MagneticField_" + n + kColumns + "Set MagneticField_" + n +
                     "      = xJIX.CreateMagneticField(" + F7(x) + ", " + F7(y) + ", " + F7(z) + ", " + F7(range) +
                     ", " + F7(strength) + ")";
  // What differs from a new field's defaults, so that the text makes the field again.
  const std::string var = "MagneticField_" + std::to_string(field);
  if (more.horizontal) text += "\n" + var + ".Horizontal = True";
  if (more.maxForce != 0) text += "\n" + var + ".MaxForce = " + FormatFixed(0, more.maxForce, 3);
  // A ball is no name the text could hold: the binding is said, not made.
  if (more.singleBall) text += "\n' " + var + ".SingleBall = (the ball it pulls alone)";
  return text;
}

}  // namespace

std::string BuildMagneticFieldsScript() {
  const double halfWidth = double(TableInfo::Width) * 0.5, halfLength = double(TableInfo::Length) * 0.5;
  std::string out;
  const int count = physics::MagneticFieldCount();
  for (int i = 0; i < count; ++i) {
    const physics::MagneticFieldData* f = physics::MagneticFieldAt(i);
    if (!f) continue;
    const double strength = f->active ? f->strength : 0.0;
    // Fields that push are left out; the numbering still counts them.
    if (!(f->range > 1e-5f) || !(strength > 1e-5)) continue;
    out += FieldText(i, f->centre[0] + halfWidth, f->centre[2] + halfLength, f->centre[1], f->range, strength,
                     FieldOptions{f->horizontal, f->maxForce, f->ballBody != nullptr});
    out += "\n";
  }
  return out;
}

std::string MagneticFieldPageScript(int field, double x, double y, double z, double range, double strength,
                                    const FieldOptions& more) {
  return FieldText(field, x, y, z, range, strength, more);
}

}  // namespace script
