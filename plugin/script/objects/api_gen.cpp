// Build-time generator: reads the script API description and writes the C++
// interfaces (jix_api.h), their dispatch (jix_api_dispatch.cpp) and the
// description as the type library resource (1.typelib).
//   api_gen <description> <output folder>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "script/objects/api_description.h"

namespace {

using api::Base;
using api::Kind;

std::string GuidLiteral(const api::Guid& g) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "{0x%08X, 0x%04X, 0x%04X, {0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X}}",
                unsigned(g.data1), unsigned(g.data2), unsigned(g.data3), g.data4[0], g.data4[1], g.data4[2],
                g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return buf;
}

// The C++ type of an in parameter or of the value an out parameter points at.
std::string CppType(const api::Type& t) {
  switch (t.base) {
    case Base::Int: return "INT";
    case Base::Long: return "LONG";
    case Base::Short: return "SHORT";
    case Base::Float: return "FLOAT";
    case Base::Bstr: return "BSTR";
    case Base::Bool: return "VARIANT_BOOL";
    case Base::Currency: return "CY";
    case Base::Variant: return "VARIANT";
    case Base::Dispatch: return "IDispatch*";
    case Base::Interface: return t.name + "*";
  }
  return "void";
}

// Reads the already converted argument `i` of a handler's call.
std::string ArgRead(const api::Type& t, size_t i) {
  const std::string a = "c.args[" + std::to_string(i) + "]";
  switch (t.base) {
    case Base::Int: return a + ".intVal";
    case Base::Long: return a + ".lVal";
    case Base::Short: return a + ".iVal";
    case Base::Float: return a + ".fltVal";
    case Base::Bstr: return a + ".bstrVal";
    case Base::Bool: return a + ".boolVal";
    case Base::Currency: return a + ".cyVal";
    case Base::Variant: return a;
    case Base::Dispatch: return a + ".pdispVal";
    case Base::Interface: return "nullptr";
  }
  return "";
}

// Stores the member's out value `r` into the call's result.
std::string ResultStore(const api::Type& t) {
  switch (t.base) {
    case Base::Int: return "c.result->vt = VT_INT; c.result->intVal = r;";
    case Base::Long: return "c.result->vt = VT_I4; c.result->lVal = r;";
    case Base::Short: return "c.result->vt = VT_I2; c.result->iVal = r;";
    case Base::Float: return "c.result->vt = VT_R4; c.result->fltVal = r;";
    case Base::Bstr: return "c.result->vt = VT_BSTR; c.result->bstrVal = r;";
    case Base::Bool: return "c.result->vt = VT_BOOL; c.result->boolVal = r;";
    case Base::Currency: return "c.result->vt = VT_CY; c.result->cyVal = r;";
    case Base::Variant: return "";
    case Base::Dispatch:
    case Base::Interface: return "c.result->vt = VT_DISPATCH; c.result->pdispVal = r;";
  }
  return "";
}

// What a failed member may still have handed out, released.
std::string ResultDrop(const api::Type& t) {
  switch (t.base) {
    case Base::Bstr: return "SysFreeString(r);";
    case Base::Dispatch:
    case Base::Interface: return "if (r) r->Release();";
    default: return "";
  }
}

std::string ZeroInit(const api::Type& t) {
  switch (t.base) {
    case Base::Bstr:
    case Base::Dispatch:
    case Base::Interface: return " = nullptr";
    case Base::Currency: return "{}";
    default: return " = 0";
  }
}

std::string CppName(const api::Member& m) {
  if (m.kind == Kind::Get) return "get_" + m.name;
  if (m.kind == Kind::Put) return "put_" + m.name;
  return m.name;
}

// The C++ parameter list of a slot; `names` false leaves all but the out
// parameter unnamed (the placeholders read nothing).
std::string Signature(const api::Member& m, bool names) {
  std::string s;
  auto add = [&](const std::string& type, const std::string& name, bool named) {
    if (!s.empty()) s += ", ";
    s += type;
    if (named) s += " " + name;
  };
  for (const api::Param& p : m.params) add(CppType(p.type), p.name, names);
  if (m.kind == Kind::Put) add(CppType(m.type), "value", names);
  if (m.kind != Kind::Put && m.hasType)
    add(m.type.base == Base::Variant ? "VARIANT*" : CppType(m.type) + "*", "retval", true);
  return s;
}

bool HasOut(const api::Member& m) { return m.kind != Kind::Put && m.hasType; }

void WriteHeader(const api::Library& lib, std::ostream& h) {
  h << "// Generated from the script API description: do not edit.\n#pragma once\n"
       "#include \"win/oleauto.h\"\n\n";
  h << "extern const GUID LIBID_" << lib.name << ";\n";
  for (const api::Interface& i : lib.interfaces)
    h << "extern const IID " << (i.dispinterface ? "DIID_" : "IID_") << i.name << ";\n";
  for (const api::Coclass& k : lib.coclasses) h << "extern const CLSID CLSID_" << k.name << ";\n";
  h << "\n";
  for (const api::Interface& i : lib.interfaces)
    if (!i.dispinterface) h << "struct " << i.name << ";\n";
  h << "\n";
  for (const api::Interface& i : lib.interfaces) {
    if (i.dispinterface) continue;
    h << "struct " << i.name << " : public IDispatch {\n";
    for (const api::Member& m : i.members)
      h << "  virtual HRESULT STDMETHODCALLTYPE " << CppName(m) << "(" << Signature(m, true) << ") = 0;\n";
    h << "};\n\n";
  }
  h << "// Every member answering S_OK with an empty value: what a class inherits for\n"
       "// the members whose behaviour it does not provide.\n";
  for (const api::Interface& i : lib.interfaces) {
    if (i.dispinterface) continue;
    h << "struct " << i.name << "_Placeholders : public " << i.name << " {\n";
    for (const api::Member& m : i.members) {
      h << "  HRESULT STDMETHODCALLTYPE " << CppName(m) << "(" << Signature(m, false) << ") override {";
      if (HasOut(m)) {
        if (m.type.base == Base::Variant)
          h << " if (retval) VariantInit(retval);";
        else
          h << " if (retval) *retval = {};";
      }
      h << " return S_OK; }\n";
    }
    h << "};\n\n";
  }
  int n = 0;
  for (const api::Interface& i : lib.interfaces) n += i.dispinterface ? 0 : 1;
  h << "namespace api {\n\n"
       "inline constexpr int kInterfaceCount = " << n << ";\n\n"
       "// The interface's place in the generated tables and its placeholders.\n"
       "template <class I>\nstruct Traits;\n";
  int index = 0;
  for (const api::Interface& i : lib.interfaces) {
    if (i.dispinterface) continue;
    h << "template <>\nstruct Traits<" << i.name << "> {\n  static constexpr int index = " << index++
      << ";\n  static const IID& iid() { return IID_" << i.name << "; }\n  using Placeholders = " << i.name
      << "_Placeholders;\n};\n";
  }
  h << "\n// One slot of an interface: the member it must be, and its dispatch.\n"
       "struct SlotDispatch {\n  const char* name;\n  int kind;  // 1 method, 2 get, 4 put\n"
       "  HRESULT (*fn)(com::Call&);\n};\n"
       "struct InterfaceDispatch {\n  const char* name;\n  const IID* iid;\n  int slots;\n"
       "  const SlotDispatch* table;\n};\n"
       "// kInterfaceCount entries, in Traits<I>::index order.\n"
       "extern const InterfaceDispatch kInterfaces[];\n\n}  // namespace api\n";
}

void WriteDispatch(const api::Library& lib, std::ostream& o) {
  o << "// Generated from the script API description: do not edit.\n"
       "#include \"jix_api.h\"\n\n";
  o << "const GUID LIBID_" << lib.name << " = " << GuidLiteral(lib.libid) << ";\n";
  for (const api::Interface& i : lib.interfaces)
    o << "const IID " << (i.dispinterface ? "DIID_" : "IID_") << i.name << " = " << GuidLiteral(i.iid) << ";\n";
  for (const api::Coclass& k : lib.coclasses)
    o << "const CLSID CLSID_" << k.name << " = " << GuidLiteral(k.clsid) << ";\n";
  o << "\nnamespace {\n\n"
       "// The handlers see their object as the IDispatch that DispInvoke was given.\n"
       "template <class I>\nI* Self(com::Call& c) { return static_cast<I*>(static_cast<IDispatch*>(c.self)); }\n\n";
  for (const api::Interface& i : lib.interfaces) {
    if (i.dispinterface) continue;
    for (size_t s = 0; s < i.members.size(); ++s) {
      const api::Member& m = i.members[s];
      o << "HRESULT " << i.name << "_" << s << "(com::Call& c) {\n";
      std::string args;
      size_t a = 0;
      for (const api::Param& p : m.params) {
        if (!args.empty()) args += ", ";
        args += ArgRead(p.type, a++);
      }
      if (m.kind == Kind::Put) {
        if (!args.empty()) args += ", ";
        args += ArgRead(m.type, a++);
      }
      const bool out = HasOut(m);
      if (out && m.type.base == Base::Variant) {
        if (!args.empty()) args += ", ";
        args += "c.result";
        o << "  return Self<" << i.name << ">(c)->" << CppName(m) << "(" << args << ");\n}\n";
        continue;
      }
      if (out) {
        o << "  " << CppType(m.type) << " r" << ZeroInit(m.type) << ";\n";
        if (!args.empty()) args += ", ";
        args += "&r";
      } else {
        o << "  (void)c;\n";
      }
      o << "  const HRESULT hr = Self<" << i.name << ">(c)->" << CppName(m) << "(" << args << ");\n";
      if (out) {
        o << "  if (SUCCEEDED(hr)) {\n    " << ResultStore(m.type) << "\n  }";
        const std::string drop = ResultDrop(m.type);
        if (!drop.empty()) o << " else {\n    " << drop << "\n  }";
        o << "\n";
      }
      o << "  return hr;\n}\n";
    }
    o << "const api::SlotDispatch k" << i.name << "[] = {\n";
    for (size_t s = 0; s < i.members.size(); ++s) {
      const api::Member& m = i.members[s];
      const int kind = m.kind == Kind::Method ? 1 : m.kind == Kind::Get ? 2 : 4;
      o << "    {\"" << m.name << "\", " << kind << ", " << i.name << "_" << s << "},\n";
    }
    o << "};\n\n";
  }
  o << "}  // namespace\n\nnamespace api {\n\nconst InterfaceDispatch kInterfaces[] = {\n";
  for (const api::Interface& i : lib.interfaces) {
    if (i.dispinterface) continue;
    o << "    {\"" << i.name << "\", &IID_" << i.name << ", " << i.slots << ", k" << i.name << "},\n";
  }
  o << "};\n\n}  // namespace api\n";
}

// Writes `text` to `path` through a temporary file, so a failed run leaves the
// previous output whole; unchanged output is not rewritten.
bool WriteWhole(const std::string& path, const std::string& text) {
  {
    std::ifstream old(path, std::ios::binary);
    std::stringstream s;
    s << old.rdbuf();
    if (old && s.str() == text) return true;
  }
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: api_gen <description> <output folder>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << argv[1] << ": cannot read\n";
    return 1;
  }
  api::Library lib;
  std::string error;
  if (!api::Parse(text.str(), &lib, &error)) {
    std::cerr << argv[1] << ": " << error << "\n";
    return 1;
  }
  const std::string dir = argv[2];
  std::ostringstream header, dispatch;
  WriteHeader(lib, header);
  WriteDispatch(lib, dispatch);
  if (!WriteWhole(dir + "/jix_api.h", header.str()) || !WriteWhole(dir + "/jix_api_dispatch.cpp", dispatch.str()) ||
      !WriteWhole(dir + "/1.typelib", text.str())) {
    std::cerr << "api_gen: cannot write into " << dir << "\n";
    return 1;
  }
  return 0;
}
