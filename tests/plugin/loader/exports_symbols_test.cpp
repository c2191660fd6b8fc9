// The libraries' dynamic symbol tables against their headers. libJIX.so
// exports the functions include/JIX.h declares for plug-ins to call, the
// class the tracker program drives and the module entry point, and nothing
// else (no internal state, no test entry, no standard-library
// instantiation); libvordex.so what vordex/include declares.
#include <cxxabi.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The whole file in one read (the sanitized libraries are tens of
// megabytes: a character at a time costs seconds); empty when unreadable.
std::string ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
  std::string bytes(size > 0 ? std::size_t(size) : 0, '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), std::streamsize(bytes.size()))) return {};
  return bytes;
}

// The defined global and weak symbols of an ELF64 shared object's .dynsym
// that other modules can bind to (default or protected visibility). False
// when the file is not one, with the reason in *error.
bool DynamicExports(const std::string& file, std::set<std::string>* out, std::string* error) {
  auto fits = [&](std::uint64_t off, std::uint64_t size) { return off <= file.size() && size <= file.size() - off; };
  if (!fits(0, sizeof(Elf64_Ehdr))) return *error = "too short for an ELF header", false;
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
    return *error = "not a 64-bit ELF file", false;
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || !fits(eh.e_shoff, std::uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr)))
    return *error = "section headers out of the file", false;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  std::memcpy(sections.data(), file.data() + eh.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  const auto dynsym = std::find_if(sections.begin(), sections.end(),
                                   [](const Elf64_Shdr& s) { return s.sh_type == SHT_DYNSYM; });
  if (dynsym == sections.end()) return *error = "no dynamic symbol table", false;
  if (dynsym->sh_link >= sections.size()) return *error = "dynamic symbols name no string table", false;
  const Elf64_Shdr& strtab = sections[dynsym->sh_link];
  if (!fits(dynsym->sh_offset, dynsym->sh_size) || !fits(strtab.sh_offset, strtab.sh_size))
    return *error = "dynamic symbols out of the file", false;
  const std::size_t count = dynsym->sh_size / sizeof(Elf64_Sym);
  for (std::size_t i = 1; i < count; ++i) {
    Elf64_Sym sym;
    std::memcpy(&sym, file.data() + dynsym->sh_offset + i * sizeof(Elf64_Sym), sizeof sym);
    const unsigned bind = ELF64_ST_BIND(sym.st_info), vis = ELF64_ST_VISIBILITY(sym.st_other);
    if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE)) continue;
    if (vis != STV_DEFAULT && vis != STV_PROTECTED) continue;
    if (sym.st_name >= strtab.sh_size) return *error = "a symbol name out of its table", false;
    const char* name = file.data() + strtab.sh_offset + sym.st_name;
    out->insert(std::string(name, strnlen(name, strtab.sh_size - sym.st_name)));
  }
  return true;
}

// Every function the header marks for export, by name.
std::set<std::string> HeaderFunctions(const std::string& header) {
  std::set<std::string> names;
  const std::regex declaration(R"(\nJIX_API\s+[^;(]*?\b(JIX_\w+)\s*\()");
  for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1].str());
  return names;
}

// Declared in the header for plug-ins to define: JIX looks them up in each
// plug-in by name and defines none of them itself.
const char* const kPluginEntryPoints[] = {
    "JIX_load",         "JIX_hudCamView",      "JIX_PluginStart",          "JIX_PluginStop",
    "JIX_updateVP",     "JIX_swapBuffers",     "JIX_GetRawCamera",         "JIX_GetCOM",
    "JIX_hudDisplay",   "JIX_OSD",             "JIX_AttachDetours",        "JIX_DetachDetours",
    "JIX_unload",       "JIX_UpdatePlayerPosition", "JIX_IsHighScoreEnabled", "JIX_DrawPause",
    "JIX_DrawEnterInitials", "JIX_DrawOverlay", "JIX_KeyPressed",          "JIX_KeyReleased",
    "JIX_EnterHighScore",
};

// The tracker program finds ZQ's members by their mangled names; the module
// layer calls DllMain at load and unload.
const char* const kOtherExports[] = {
    "_ZN2ZQ15GetTrackersListEv", "_ZN2ZQ10SetTrackerEi", "_ZN2ZQ7GetDataEv", "_ZN2ZQ4KillEv",
    "_ZN2ZQaSERKS_", "DllMain",
};

std::string List(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += "\n  " + n;
  return text;
}

TEST(LibraryExports, ExactlyTheHeadersFunctionsZqAndTheEntryPoint) {
  const std::string header = ReadBytes(JIX_HEADER_PATH);
  std::set<std::string> expected = HeaderFunctions(header);
  ASSERT_GT(expected.size(), std::size(kPluginEntryPoints)) << "no declarations read from " << JIX_HEADER_PATH;
  for (const char* entry : kPluginEntryPoints)
    ASSERT_EQ(expected.erase(entry), 1u) << entry << " is no longer declared in the header";
  expected.insert(std::begin(kOtherExports), std::end(kOtherExports));

  std::set<std::string> exported;
  std::string error;
  ASSERT_TRUE(DynamicExports(ReadBytes(JIX_LIBRARY_PATH), &exported, &error)) << JIX_LIBRARY_PATH << ": " << error;

  std::set<std::string> extra, missing;
  std::set_difference(exported.begin(), exported.end(), expected.begin(), expected.end(),
                      std::inserter(extra, extra.end()));
  std::set_difference(expected.begin(), expected.end(), exported.begin(), exported.end(),
                      std::inserter(missing, missing.end()));
  EXPECT_TRUE(extra.empty()) << extra.size() << " exported but not declared:" << List(extra);
  EXPECT_TRUE(missing.empty()) << missing.size() << " declared but not exported:" << List(missing);
}

// ---- libvordex.so against its public headers: it exports exactly the
// functions and variables those headers declare and it defines, with its
// classes' type information and virtual tables. Inline functions are
// compiled into each user and stay inside; so do the library's own helpers
// and every instantiation of the standard library or Assimp.

std::string Demangled(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

// A header as tokens: identifiers and numbers, "::", and single characters;
// comments, preprocessor lines and the text of literals left out.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  bool lineStart = true;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      lineStart = true;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (lineStart && c == '#') {
      for (; i < text.size() && text[i] != '\n'; ++i)
        if (text[i] == '\\') ++i;
    } else if (text.compare(i, 2, "//") == 0) {
      i = std::min(text.find('\n', i), text.size());
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
    } else {
      lineStart = false;
      if (c == '"' || c == '\'') {
        for (++i; i < text.size() && text[i] != c; ++i)
          if (text[i] == '\\') ++i;
        ++i;
        out.emplace_back("\"\"");
      } else if (word(c)) {
        std::size_t j = i;
        while (j < text.size() && word(text[j])) ++j;
        out.push_back(text.substr(i, j - i));
        i = j;
      } else if (text.compare(i, 2, "::") == 0) {
        out.emplace_back("::");
        i += 2;
      } else {
        out.emplace_back(1, c);
        ++i;
      }
    }
  }
  return out;
}

// What the public headers declare, by qualified name.
struct Declared {
  std::set<std::string> classes;  // defined there
  // Functions the library defines (no body, not deleted, defaulted, pure or
  // constexpr): each one's parameter lists, one per overload.
  std::map<std::string, std::set<std::string>> functions;
  std::set<std::string> variables;  // namespace-scope and static members
  std::set<std::string> externVariables;
};

class HeaderReader {
 public:
  explicit HeaderReader(Declared* out) : out_(out) {}

  void Read(const std::vector<std::string>& tokens) {
    std::vector<std::string> decl;
    for (const std::string& t : tokens) {
      if (!scopes_.empty() && scopes_.back().kind == kBody) {
        if (t == "{") scopes_.push_back({kBody, "", false});
        if (t != "}") continue;
        const bool ends = scopes_.back().endsDeclaration;
        scopes_.pop_back();
        if (ends) {
          Finish(decl, true);
          decl.clear();
        }
      } else if (t == "{") {
        if (Open(decl)) decl.clear();
      } else if (t == "}") {
        if (!scopes_.empty()) scopes_.pop_back();
        decl.clear();
      } else if (t == ";") {
        Finish(decl, false);
        decl.clear();
      } else if (t == ":" && decl.size() == 1 &&
                 (decl[0] == "public" || decl[0] == "private" || decl[0] == "protected")) {
        decl.clear();
      } else {
        decl.push_back(t);
      }
    }
  }

 private:
  enum Kind { kNamespace, kClass, kBody };
  struct Scope {
    Kind kind;
    std::string name;
    bool endsDeclaration;  // a function's body: the declaration ends with it
  };

  // The declaration without the export mark, attributes and a template head.
  static std::vector<std::string> Plain(const std::vector<std::string>& decl, bool* isTemplate) {
    std::vector<std::string> out;
    *isTemplate = false;
    for (std::size_t i = 0; i < decl.size(); ++i) {
      if (decl[i] == "VORDEX_API") continue;
      if (decl[i] == "__attribute__" || (decl[i] == "[" && i + 1 < decl.size() && decl[i + 1] == "[")) {
        int depth = 0;
        for (++i; i < decl.size(); ++i) {
          if (decl[i] == "(" || decl[i] == "[") ++depth;
          if ((decl[i] == ")" || decl[i] == "]") && --depth == 0) break;
        }
        continue;
      }
      if (decl[i] == "template" && out.empty()) {
        *isTemplate = true;
        int depth = 0;
        for (++i; i < decl.size(); ++i) {
          if (decl[i] == "<") ++depth;
          if (decl[i] == ">" && --depth == 0) break;
        }
        continue;
      }
      out.push_back(decl[i]);
    }
    return out;
  }

  // Where the parameter list, the initializer or the array bound starts,
  // outside template arguments; an operator's own characters are its name.
  static std::size_t FirstParenOrEquals(const std::vector<std::string>& d) {
    int angles = 0;
    for (std::size_t i = 0; i < d.size(); ++i) {
      if (d[i] == "operator") {
        if (i + 1 < d.size() && d[i + 1] == "(") return i + 1;
        while (i + 1 < d.size() && d[i + 1] != "(") ++i;
        continue;
      }
      const bool afterName = i > 0 && (std::isalnum(static_cast<unsigned char>(d[i - 1][0])) || d[i - 1][0] == '_');
      if (d[i] == "<" && afterName) {
        ++angles;
      } else if (d[i] == ">" && angles > 0) {
        --angles;
      } else if (angles == 0 && (d[i] == "(" || d[i] == "=" || d[i] == "[")) {
        return i;
      }
    }
    return d.size();
  }

  std::string Qualified(const std::string& name) const {
    std::string q;
    for (const Scope& s : scopes_) q += s.name + "::";
    return q + name;
  }

  // A brace at namespace or class scope; true when it ends the declaration
  // (a namespace or a class opens).
  bool Open(const std::vector<std::string>& decl) {
    bool isTemplate = false;
    const std::vector<std::string> d = Plain(decl, &isTemplate);
    if (!d.empty() && d[0] == "namespace") {  // "namespace A::B {" is one scope
      std::string name;
      for (std::size_t i = 1; i < d.size(); ++i) name += d[i];
      scopes_.push_back({kNamespace, name, false});
      return true;
    }
    const std::size_t paren = FirstParenOrEquals(d);
    if (!d.empty() && (d[0] == "class" || d[0] == "struct" || d[0] == "union") && d.size() > 1 &&
        (paren == d.size() || d[paren] != "(")) {
      out_->classes.insert(Qualified(d[1]));
      scopes_.push_back({kClass, d[1], false});
      return true;
    }
    // A function's body, or an initializer or enumeration in braces.
    const bool function = paren < d.size() && d[paren] == "(" && d[0] != "enum";
    scopes_.push_back({kBody, "", function});
    return false;
  }

  void Finish(const std::vector<std::string>& decl, bool hasBody) {
    bool isTemplate = false;
    const std::vector<std::string> d = Plain(decl, &isTemplate);
    if (d.empty()) return;
    static const std::set<std::string> kNotDeclarations = {"using",  "typedef", "friend", "static_assert",
                                                           "namespace", "enum"};
    if (kNotDeclarations.count(d[0])) return;
    const std::size_t at = FirstParenOrEquals(d);
    if (at == 0) return;
    const bool classScope = !scopes_.empty() && scopes_.back().kind == kClass;
    const auto has = [&](const char* word) { return std::find(d.begin(), d.begin() + at, word) != d.begin() + at; };
    if ((d[0] == "class" || d[0] == "struct" || d[0] == "union") && at == d.size()) return;  // named only
    if (at < d.size() && d[at] == "(") {
      std::string name;
      std::size_t params = at;
      if (at > 0 && d[at - 1] == "operator") {
        name = "operator()";
        params = at + 2;
      } else {
        std::size_t op = at;
        for (std::size_t i = at; i-- > 0 && i + 4 > at;)
          if (d[i] == "operator") op = i;
        if (op < at) {
          for (std::size_t i = op; i < at; ++i) name += d[i];
        } else {
          name = (at >= 2 && d[at - 2] == "~" ? "~" : "") + d[at - 1];
        }
      }
      std::string list;
      int depth = 0;
      std::size_t i = params;
      for (; i < d.size(); ++i) {
        if (d[i] == "(") ++depth;
        if (d[i] == ")" && --depth == 0) break;
        if (i > params) list += d[i] + " ";
      }
      const bool assigned = std::find(d.begin() + std::min(i, d.size()), d.end(), "=") != d.end();
      if (hasBody || assigned || isTemplate || has("constexpr") || has("inline")) return;
      out_->functions[Qualified(name)].insert(list);
      return;
    }
    if (classScope && !has("static")) return;  // a data member
    const std::string name = Qualified(d[at - 1]);
    out_->variables.insert(name);
    if (has("extern")) out_->externVariables.insert(name);
  }

  Declared* out_;
  std::vector<Scope> scopes_;
};

// The function's qualified name in a demangled symbol: no parameters,
// template arguments, return type or ABI tag.
std::string FunctionName(std::string text) {
  for (std::size_t tag; (tag = text.find("[abi:")) != std::string::npos;)
    text.erase(tag, text.find(']', tag) - tag + 1);
  const std::size_t op = text.find("::operator");
  if (op != std::string::npos) {
    const std::size_t from = op + 10 + (text.compare(op + 10, 2, "()") == 0 ? 2 : 0);
    return text.substr(0, text.find('(', from));
  }
  int angles = 0;
  std::size_t end = 0, space = std::string::npos;
  for (; end < text.size(); ++end) {
    if (text[end] == '<') ++angles;
    if (text[end] == '>') --angles;
    if (angles == 0 && text[end] == ' ') space = end;
    if (angles == 0 && text[end] == '(') break;
  }
  std::string name = text.substr(0, end);
  if (!name.empty() && name.back() == '>') {
    angles = 0;
    std::size_t i = name.size();
    while (i-- > 0) {
      if (name[i] == '>') ++angles;
      if (name[i] == '<' && --angles == 0) break;
    }
    name.erase(i);
  }
  return space == std::string::npos ? name : name.substr(space + 1);
}

TEST(LibraryExports, TheRenderingLibraryExportsItsInterfaceOnly) {
  Declared declared;
  HeaderReader reader(&declared);
  int headers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VORDEX_INCLUDE_DIR))
    if (entry.path().extension() == ".h") {
      reader.Read(Tokens(ReadBytes(entry.path().c_str())));
      ++headers;
    }
  ASSERT_GT(headers, 0) << "no headers in " << VORDEX_INCLUDE_DIR;

  std::set<std::string> exported;
  std::string error;
  ASSERT_TRUE(DynamicExports(ReadBytes(VORDEX_LIBRARY_PATH), &exported, &error))
      << VORDEX_LIBRARY_PATH << ": " << error;

  // Every symbol is a declared function (its overloads told apart by their
  // demangled text; a constructor's or destructor's variants share theirs),
  // a declared variable, or a declared class's type information or table.
  std::map<std::string, std::set<std::string>> functions;
  std::set<std::string> variables, extra, missing;
  const char* const kClassData[] = {"typeinfo for ", "typeinfo name for ", "vtable for ", "VTT for "};
  const char* const kThunks[] = {"non-virtual thunk to ", "virtual thunk to "};
  for (const std::string& symbol : exported) {
    const std::string text = Demangled(symbol);
    const auto prefix = [&](const char* p) { return text.rfind(p, 0) == 0 ? std::strlen(p) : 0; };
    std::size_t skip = 0;
    for (const char* p : kClassData)
      if ((skip = prefix(p)) != 0) break;
    if (skip != 0) {
      if (!declared.classes.count(text.substr(skip))) extra.insert(text);
    } else if (std::any_of(std::begin(kThunks), std::end(kThunks), prefix)) {
      const std::size_t to = text.find(" to ") + 4;
      if (!declared.functions.count(FunctionName(text.substr(to)))) extra.insert(text);
    } else if (text == symbol || text.rfind("guard variable for ", 0) == 0) {
      extra.insert(text);  // not C++, or a static of an inline function
    } else if (text.find('(') != std::string::npos) {
      functions[FunctionName(text)].insert(text);
    } else if (declared.variables.count(text)) {
      variables.insert(text);
    } else {
      extra.insert(text);
    }
  }
  for (const auto& [name, overloads] : functions) {
    const auto d = declared.functions.find(name);
    if (d == declared.functions.end() || overloads.size() > d->second.size())
      for (const std::string& o : overloads) extra.insert(o);
  }
  for (const auto& [name, lists] : declared.functions) {
    const auto e = functions.find(name);
    if (e == functions.end() || e->second.size() < lists.size())
      for (const std::string& l : lists) missing.insert(name + "(" + l + ")");
  }
  for (const std::string& v : declared.externVariables)
    if (!variables.count(v)) missing.insert(v);
  EXPECT_TRUE(extra.empty()) << extra.size() << " exported but not declared in " << VORDEX_INCLUDE_DIR << ":"
                             << List(extra);
  EXPECT_TRUE(missing.empty()) << missing.size() << " declared but not exported:" << List(missing);

  // Each name JIX's loader binds by, as its forwarders spell it.
  const std::regex bound("\"(_ZN\\w*5ReJIX\\w+)\"");
  std::set<std::string> unbound;
  int count = 0;
  for (const char* source : {VORDEX_LINK_SOURCE, VORDEX_LINK_MODELS_SOURCE}) {
    const std::string link = ReadBytes(source);
    for (auto it = std::sregex_iterator(link.begin(), link.end(), bound); it != std::sregex_iterator(); ++it, ++count)
      if (!exported.count((*it)[1].str())) unbound.insert((*it)[1].str());
  }
  ASSERT_GT(count, 0) << "no bound names read from " << VORDEX_LINK_SOURCE;
  EXPECT_TRUE(unbound.empty()) << "bound by JIX but not exported:" << List(unbound);
}

}  // namespace
