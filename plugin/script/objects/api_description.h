// The script API description (jix_api.def) read into plain records. Shared by
// the build-time generator and by the type library loader, so both read the
// same file the same way.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace api {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};
};

enum class Kind { Method, Get, Put };

// A parameter or value type as written: a base type or an interface name.
enum class Base { Int, Long, Short, Float, Bstr, Bool, Currency, Variant, Dispatch, Interface };

struct Type {
  Base base = Base::Variant;
  std::string name;  // as written ("int", "IModel")
};

struct Param {
  std::string name;
  Type type;
  bool optional = false;
  bool defaultIsText = false;  // the default was written in double quotes
  std::string defaultValue;    // as written, quotes removed
};

struct Member {
  Kind kind = Kind::Method;
  int dispid = 0;
  std::string name;
  std::vector<Param> params;  // a property's index parameters; not its value
  bool hasType = false;       // a method that gives a value, or any property
  Type type;
  std::string doc;
  int line = 0;
};

struct Interface {
  std::string name;
  Guid iid;
  bool dispinterface = false;
  int slots = 0;
  std::string doc;
  std::vector<Member> members;
};

struct Coclass {
  std::string name;
  Guid clsid;
  std::string defaultInterface;
  std::string sourceInterface;  // empty: none
  std::string doc;
};

struct Library {
  std::string name;
  Guid libid;
  int major = 0, minor = 0;
  int lcid = 0;
  std::vector<Interface> interfaces;
  std::vector<Coclass> coclasses;

  const Interface* Find(std::string_view name) const;
};

// Reads the whole description and checks it: slot counts, known types, one
// definition per name, the interfaces that coclasses name, and that members
// sharing a DISPID are the get and put of one property. False with a message
// naming the line on the first fault.
bool Parse(std::string_view text, Library* out, std::string* error);

}  // namespace api
