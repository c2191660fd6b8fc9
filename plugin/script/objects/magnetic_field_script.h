// Table-script text that recreates magnetic fields: every live field for the
// set-up export, and the one field the magnetic-field page edits.
#pragma once
#include <string>

namespace script {

// What a field has besides its place, reach and strength, written only where
// it differs from a new field's.
struct FieldOptions {
  bool horizontal = false;
  double maxForce = 0;
  bool singleBall = false;  // bound to one ball: said in a comment
};

// "Dim MagneticField_<i>" / "Set MagneticField_<i> = xJIX.CreateMagneticField(...)"
// for each live field that pulls (range and strength above 1e-5; an inactive
// field counts as strength 0), numbered over every field in creation order,
// with its options that differ from the defaults. Positions in table coordinates.
std::string BuildMagneticFieldsScript();

// The page's text for field number `field` from its edit values, without a
// final line end.
std::string MagneticFieldPageScript(int field, double x, double y, double z, double range, double strength,
                                    const FieldOptions& more = {});

}  // namespace script
