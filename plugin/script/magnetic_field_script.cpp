/*
 * Builds the script lines that create magnetic fields through xJIX. Both public functions end in
 * FieldText, so exported and edited fields share one layout; only the export reads the live fields
 * and converts their positions.
 */
#include "script/magnetic_field_script.h"

#include "core/debug_log.h"  // FormatFixed, FormatInt
#include "files/fpt_file_reader/table_info.h"
#include "physics/magnetic_fields.h"

namespace script {

namespace {

constexpr const char* kColumns =
    "      '                                X        Y        Z    Range Strength\n";

std::string F7(double v) { return FormatFixed(7, v, 3); }

std::string FieldText(int field, double x, double y, double z, double range, double strength) {
  const std::string n = FormatInt(field, 3, true);
  return "Dim MagneticField_" + n + kColumns + "Set MagneticField_" + n + "      = xJIX.CreateMagneticField(" +
         F7(x) + ", " + F7(y) + ", " + F7(z) + ", " + F7(range) + ", " + F7(strength) + ")";
}

}  // namespace

std::string BuildMagneticFieldsScript() {
  const double halfWidth = double(TableInfo::Width) * 0.5, halfLength = double(TableInfo::Length) * 0.5;
  std::string out;
  const int count = physics::MagneticFieldCount();
  for (int i = 0; i < count; ++i) {
    const physics::MagneticFieldData* f = physics::MagneticFieldAt(i);
    // Skipping leaves a gap in the numbers: with field 1 missing, fields 0 and 2 keep their own
    // numbers.
    if (!f) continue;
    const double strength = f->active ? f->strength : 0.0;
    // Fields that push are left out; the numbering still counts them.
    if (!(f->range > 1e-5f) || !(strength > 1e-5)) continue;
    // Field centres count from the middle of the table: with a width of 500, x = -50 becomes 200.
    // The script's Y comes from centre[2] and its Z from centre[1].
    out += FieldText(i, f->centre[0] + halfWidth, f->centre[2] + halfLength, f->centre[1], f->range, strength);
    out += "\n";
  }
  return out;
}

std::string MagneticFieldPageScript(int field, double x, double y, double z, double range, double strength) {
  return FieldText(field, x, y, z, range, strength);
}

}  // namespace script
