/*
 * Turns a line-based text description of a COM type library into a Library of interfaces, members
 * and coclasses, or into one error message. Parse cuts the text into lines, Tokens cuts a line
 * into words, and a Cursor hands these to the top-level statements or, between an interface line
 * and its 'end', to ParseMember. Names may be used before they are defined: BaseOf records
 * unfamiliar types as interfaces, and a second pass checks them, the parameter order, the DISPIDs
 * and the coclass links once the whole text is read.
 */
#include "script/objects/api_description.h"

#include <cctype>
#include <cstdlib>
#include <cstdio>

namespace api {
namespace {

// Splits one line into tokens: words, single punctuation marks and quoted texts
// (kept with their leading quote so they can be told apart).
std::vector<std::string> Tokens(std::string_view s, std::string* error) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '"') {
      // There is no escape for a quote, so a text ends at the next one and cannot contain any.
      const size_t end = s.find('"', i + 1);
      if (end == std::string_view::npos) {
        *error = "unterminated text";
        return {};
      }
      out.emplace_back(s.substr(i, end - i));  // '"' + content
      i = end + 1;
    } else if (c == '(' || c == ')' || c == ',' || c == ':' || c == '=') {
      out.emplace_back(1, c);
      ++i;
    } else {
      // A word runs to the next space or punctuation mark, which keeps "-1", "3.5" and a braced
      // GUID in one token each.
      size_t j = i;
      while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])) &&
             std::string_view("(),:=\"").find(s[j]) == std::string_view::npos)
        ++j;
      out.emplace_back(s.substr(i, j - i));
      i = j;
    }
  }
  return out;
}

bool IsText(const std::string& t) { return !t.empty() && t[0] == '"'; }

bool IsIdentifier(const std::string& t) {
  if (t.empty() || !(std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_')) return false;
  for (char c : t)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

bool ParseGuid(const std::string& t, Guid* g) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (t.size() != 38 || t[0] != '{' || t[37] != '}') return false;
  // Positions in the braced text, counting the opening brace as 0. The other 32 characters between
  // the braces must be hex digits.
  static const int dashes[] = {9, 14, 19, 24};
  std::string hex;
  for (size_t i = 1; i < 37; ++i) {
    bool dash = false;
    for (int d : dashes) dash |= int(i) == d;
    if (dash) {
      if (t[i] != '-') return false;
    } else {
      if (!std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
      hex += t[i];
    }
  }
  auto part = [&](size_t at, size_t n) { return std::strtoul(hex.substr(at, n).c_str(), nullptr, 16); };
  g->data1 = uint32_t(part(0, 8));
  g->data2 = uint16_t(part(8, 4));
  g->data3 = uint16_t(part(12, 4));
  // The last eight bytes start at hex digit 16, two digits each: data4[0] takes digits 16 and 17,
  // data4[7] takes 30 and 31.
  for (int i = 0; i < 8; ++i) g->data4[i] = uint8_t(part(16 + 2 * size_t(i), 2));
  return true;
}

// Matches the built-in names by exact case. Another identifier still succeeds here, so a misspelt
// "Int" is reported only by the cross-check in Parse, as an unknown type.
bool BaseOf(const std::string& name, Type* t) {
  static const struct {
    const char* name;
    Base base;
  } kBases[] = {{"int", Base::Int},          {"long", Base::Long},          {"short", Base::Short},
                {"float", Base::Float},      {"BSTR", Base::Bstr},          {"VARIANT_BOOL", Base::Bool},
                {"CURRENCY", Base::Currency}, {"VARIANT", Base::Variant},   {"IDispatch", Base::Dispatch}};
  t->name = name;
  for (const auto& b : kBases)
    if (name == b.name) {
      t->base = b.base;
      return true;
    }
  if (!IsIdentifier(name)) return false;
  t->base = Base::Interface;  // checked against the library once all is read
  return true;
}

// Reads one line's tokens in order. Past the end it yields empty strings instead of failing, so
// the parsers need no bounds checks: an empty name fails IsIdentifier. It refers to the token
// vector, which must outlive it.
struct Cursor {
  const std::vector<std::string>& toks;
  size_t at = 0;
  bool Done() const { return at >= toks.size(); }
  const std::string& Peek() const {
    static const std::string empty;
    return Done() ? empty : toks[at];
  }
  std::string Take() { return Done() ? std::string() : toks[at++]; }
  bool Accept(const char* t) {
    if (Peek() != t) return false;
    ++at;
    return true;
  }
};

// "<name> <type> [= <value>]" separated by commas, up to ")".
bool ParseParams(Cursor& c, std::vector<Param>* out, std::string* error) {
  // Handles "()" up front. After a comma a parameter must follow, so "(a int,)" fails on the name
  // ")".
  if (c.Accept(")")) return true;
  for (;;) {
    Param p;
    p.name = c.Take();
    // The comma operator stores the message first and then makes the return value false; the other
    // parse errors use the same form.
    if (!IsIdentifier(p.name)) return *error = "bad parameter name '" + p.name + "'", false;
    if (!BaseOf(c.Take(), &p.type)) return *error = "bad type of parameter " + p.name, false;
    if (c.Accept("=")) {
      std::string v = c.Take();
      // A quoted empty text still arrives as a token holding its leading quote, so an empty v
      // means that the line ended after '='.
      if (v.empty() || v == "," || v == ")") return *error = "missing default of " + p.name, false;
      p.optional = true;
      if (IsText(v)) {
        p.defaultIsText = true;
        p.defaultValue = v.substr(1);
      } else {
        p.defaultValue = v;
      }
    }
    out->push_back(std::move(p));
    if (c.Accept(")")) return true;
    if (!c.Accept(",")) return *error = "expected ',' or ')'", false;
  }
}

bool ParseMember(Cursor& c, Member* m, std::string* error) {
  const std::string kind = c.Take();
  if (kind == "method")
    m->kind = Kind::Method;
  else if (kind == "get")
    m->kind = Kind::Get;
  else if (kind == "put")
    m->kind = Kind::Put;
  else
    return *error = "unknown member kind '" + kind + "'", false;
  const std::string id = c.Take();
  char* end = nullptr;
  const long v = std::strtol(id.c_str(), &end, 10);
  // strtol stops at the first character it cannot use, so "12a" leaves *end at 'a' and is refused.
  if (id.empty() || *end || v < 0 || v > 0x7fffffff) return *error = "bad DISPID '" + id + "'", false;
  m->dispid = int(v);
  m->name = c.Take();
  if (!IsIdentifier(m->name)) return *error = "bad member name '" + m->name + "'", false;
  const bool hasParens = c.Accept("(");
  if (m->kind == Kind::Method && !hasParens) return *error = "method without '('", false;
  if (hasParens && !ParseParams(c, &m->params, error)) return false;
  if (c.Accept(":")) {
    m->hasType = true;
    if (!BaseOf(c.Take(), &m->type)) return *error = "bad type of " + m->name, false;
  } else if (m->kind != Kind::Method) {
    // A method may omit its type, which leaves hasType unset; a property must name one, for put as
    // well as for get.
    return *error = "property " + m->name + " without ': <type>'", false;
  }
  if (IsText(c.Peek())) m->doc = c.Take().substr(1);
  if (!c.Done()) return *error = "unexpected '" + c.Peek() + "'", false;
  return true;
}

}  // namespace

const Interface* Library::Find(std::string_view n) const {
  for (const Interface& i : interfaces)
    if (i.name == n) return &i;
  return nullptr;
}

// Starts from a blank Library and stops at the first error, so after a false return *out may hold
// part of the description.
bool Parse(std::string_view text, Library* out, std::string* error) {
  *out = Library();
  std::string err;
  Interface* open = nullptr;
  int lineNo = 0;
  bool haveLibrary = false;
  auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  // The <= lets a last line without a line end be read; pos then becomes size + 1 and ends the
  // loop.
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++lineNo;
    // A '#' starts a comment only if no quote comes before it, so a '#' inside a doc text is kept
    // and a comment cannot follow a quoted text.
    if (const size_t hash = line.find('#'); hash != std::string_view::npos && line.find('"') > hash)
      line = line.substr(0, hash);
    std::vector<std::string> toks = Tokens(line, &err);
    // Tokens returns an empty list both for a blank line and for an error, so the error has to be
    // tested first.
    if (!err.empty()) return fail(err);
    if (toks.empty()) continue;
    Cursor c{toks};
    const std::string head = toks[0];
    if (open) {
      if (head == "end") {
        if (toks.size() != 1) return fail("text after 'end'");
        // Each member line counts as one slot, so a property with both get and put takes two.
        // Dispinterfaces declare no slot count.
        if (!open->dispinterface && int(open->members.size()) != open->slots)
          return fail(open->name + " declares " + std::to_string(open->slots) + " slots but lists " +
                      std::to_string(open->members.size()));
        open = nullptr;
        continue;
      }
      Member m;
      m.line = lineNo;
      if (!ParseMember(c, &m, &err)) return fail(err);
      open->members.push_back(std::move(m));
      continue;
    }
    c.Take();
    if (head == "library") {
      out->name = c.Take();
      if (!ParseGuid(c.Take(), &out->libid)) return fail("bad library identifier");
      const std::string ver = c.Take();
      if (std::sscanf(ver.c_str(), "%d.%d", &out->major, &out->minor) != 2) return fail("bad version");
      if (!c.Accept("lcid")) return fail("expected 'lcid'");
      out->lcid = std::atoi(c.Take().c_str());
      haveLibrary = true;
    } else if (head == "import") {
      c.Take();
      c.Take();
    } else if (head == "interface" || head == "dispinterface") {
      Interface i;
      i.dispinterface = head == "dispinterface";
      i.name = c.Take();
      if (!IsIdentifier(i.name)) return fail("bad interface name");
      if (out->Find(i.name)) return fail(i.name + " defined twice");
      if (!ParseGuid(c.Take(), &i.iid)) return fail("bad interface identifier");
      if (!i.dispinterface) {
        if (!c.Accept("slots")) return fail("expected 'slots'");
        // atoi gives 0 for a missing or non-numeric count, so the next test catches those too.
        i.slots = std::atoi(c.Take().c_str());
        if (i.slots <= 0) return fail("bad slot count");
      }
      if (IsText(c.Peek())) i.doc = c.Take().substr(1);
      if (!c.Done()) return fail("unexpected '" + c.Peek() + "'");
      out->interfaces.push_back(std::move(i));
      // The pointer stays valid because interfaces grows only while no block is open: until 'end',
      // each line is read as a member.
      open = &out->interfaces.back();
    } else if (head == "coclass") {
      Coclass k;
      k.name = c.Take();
      if (!IsIdentifier(k.name)) return fail("bad coclass name");
      if (!ParseGuid(c.Take(), &k.clsid)) return fail("bad class identifier");
      if (!c.Accept("default")) return fail("expected 'default'");
      k.defaultInterface = c.Take();
      if (c.Accept("source")) k.sourceInterface = c.Take();
      if (IsText(c.Peek())) k.doc = c.Take().substr(1);
      if (!c.Done()) return fail("unexpected '" + c.Peek() + "'");
      out->coclasses.push_back(std::move(k));
    } else {
      return fail("unknown statement '" + head + "'");
    }
  }
  if (open) return fail(open->name + " has no 'end'");
  if (!haveLibrary) return fail("no library statement");

  // Cross-checks once every name is known.
  for (const Interface& i : out->interfaces) {
    for (const Member& m : i.members) {
      // Makes fail() name the member's own line instead of the last line read.
      lineNo = m.line;
      auto known = [&](const Type& t) { return t.base != Base::Interface || out->Find(t.name); };
      if (m.hasType && !known(m.type)) return fail("unknown type " + m.type.name);
      for (const Param& p : m.params) {
        if (!known(p.type)) return fail("unknown type " + p.type.name);
        // Interface types are allowed as a member's type but not as a parameter's, even when the
        // interface is known.
        if (p.type.base == Base::Interface) return fail("parameter " + p.name + ": pass objects as IDispatch");
      }
      bool seenOptional = false;
      for (const Param& p : m.params) {
        // Once one parameter has a default, the rest need one too: "(a int = 1, b int)" is refused
        // at b.
        if (seenOptional && !p.optional) return fail("required parameter " + p.name + " after an optional one");
        seenOptional |= p.optional;
      }
      for (const Member& o : i.members) {
        if (&o == &m || o.dispid != m.dispid) continue;
        // A DISPID may be shared only by the get and put of one property, with names equal in
        // case. Two gets, or a method and a property, with the same number are refused.
        const bool pair = o.name == m.name && o.kind != Kind::Method && m.kind != Kind::Method && o.kind != m.kind;
        if (!pair) return fail("DISPID " + std::to_string(m.dispid) + " of " + i.name + " used twice");
      }
    }
  }
  for (const Coclass& k : out->coclasses) {
    const Interface* d = out->Find(k.defaultInterface);
    // Coclasses keep no line number, so these messages are written without the "line N:" prefix.
    // The default must be a plain interface, while an optional source must be a dispinterface.
    if (!d || d->dispinterface) return *error = "coclass " + k.name + ": unknown interface", false;
    if (!k.sourceInterface.empty()) {
      const Interface* s = out->Find(k.sourceInterface);
      if (!s || !s->dispinterface) return *error = "coclass " + k.name + ": unknown source", false;
    }
  }
  return true;
}

}  // namespace api
