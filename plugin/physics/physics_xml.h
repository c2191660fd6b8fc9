// The small reader and writer of physics documents. Not an XML parser: an
// element is the first "<" + name found anywhere in the text (a prefix match),
// attributes are found by their "name=" text, and rewrites change the
// document in place byte for byte. Physics files in the wild rely on this
// tolerance. Numbers are read and written the same in every locale.
#pragma once
#include <string>
#include <string_view>

#include "physics/physics_settings.h"

// A view of one element, or of a whole document (Document()).
struct XmlNode {
  std::string_view text;        // content: after the start tag up to the closing tag
  std::string_view attributes;  // between "<" + name and the start tag's ">" ("/" excluded)
  bool found = false;

  static XmlNode Document(std::string_view text);
  // The first element in this node's text whose name starts with `name`
  // (cut to 64 characters); found = false when there is none.
  XmlNode Child(std::string_view name) const;
  // The value of attribute `name` (case-sensitive, cut to 64 characters); empty
  // when absent. `quoted` tells whether the value stood between quotes.
  std::string_view Attribute(std::string_view name, bool* quoted = nullptr) const;
  // Where the attribute's value starts inside `attributes`, or npos.
  std::size_t AttributeValueOffset(std::string_view name, std::size_t* length, bool* quoted) const;
};

// A decimal float; anything that is not a finite number reads as 0.
float ReadXmlFloat(std::string_view text);
// "%.3f" with trailing zeros (and a bare '.') trimmed: 12 -> "12", 0.5 -> "0.5".
std::string FormatXmlFloat(float value);

// Replaces the value of element/attribute in `document`, or adds the attribute
// to the element's start tag. A missing element leaves the document as it is
// (returns false).
bool SetXmlAttribute(std::string& document, std::string_view element, std::string_view attribute,
                     std::string_view value);
bool SetXmlFloatAttribute(std::string& document, std::string_view element, float value,
                          std::string_view attribute);

// Removes "<!-- ... -->" (an unclosed one through the end), trims every line,
// drops empty lines and ends each line with "\r\n".
void StripXmlComments(std::string& text);

// The document without its name attributes; `changed` tells whether any was found.
std::string StripXmlNameAttributes(std::string_view text, bool* changed);

// The span from the first "<?xml" through the first following "</document>"
// (both found ignoring case); empty when either is missing.
std::string_view FindPhysicsTemplate(std::string_view text);

// Every value a physics document holds, with the defaults of absent attributes.
struct PhysicsDocument {
  float fps = 0;
  bool hasSlope = false;  // present and not empty
  float slope = 0;
  std::string name;       // empty when absent
  float ballGravity = 0, ballMass = 0, ballDamping = 0, ballNewtonDamping = 0;
  float flipperMass = 0, flipperOmega = 0, flipperReleaseOmega = 18, flipperNewtonDamping = 1;
  std::string rotationSpeedChart;
  PhysicsMaterial materials[kPhysicsMaterialCount];
};
PhysicsDocument ReadPhysicsDocument(std::string_view text);
