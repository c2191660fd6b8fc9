// Table-script text that recreates magnetic fields: every live field for the
// set-up export, and the one field the magnetic-field page edits.
#pragma once
#include <string>

namespace script {

// "Dim MagneticField_<i>" / "Set MagneticField_<i> = xJIX.CreateMagneticField(...)"
// for each live field that pulls (range and strength above 1e-5; an inactive
// field counts as strength 0), numbered over every field in creation order.
// Positions in table coordinates.
std::string BuildMagneticFieldsScript();

// The page's text for field number `field` from its edit values, without a
// final line end.
std::string MagneticFieldPageScript(int field, double x, double y, double z, double range, double strength);

}  // namespace script
