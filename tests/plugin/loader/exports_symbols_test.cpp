// libJIX.so's dynamic symbol table against include/JIX.h: the library
// exports the functions the header declares for plug-ins to call, the class
// the tracker program drives and the module entry point, and nothing else
// (no internal state, no test entry, no standard-library instantiation).
#include <cxxabi.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

std::string ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

// libvordex.so exports its interface, namespace ReJIX with its classes'
// type information and virtual tables, and nothing else: no instantiation of
// the standard library or of Assimp. JIX binds some of it by mangled name
// when it loads the library on first use; those names are all exported.
std::string Demangled(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

TEST(LibraryExports, TheRenderingLibraryExportsItsInterfaceOnly) {
  std::set<std::string> exported;
  std::string error;
  ASSERT_TRUE(DynamicExports(ReadBytes(VORDEX_LIBRARY_PATH), &exported, &error)) << VORDEX_LIBRARY_PATH << ": " << error;
  const char* const kPrefixes[] = {"ReJIX::",           "typeinfo for ReJIX::",  "typeinfo name for ReJIX::",
                                   "vtable for ReJIX::", "VTT for ReJIX::",       "non-virtual thunk to ReJIX::",
                                   "virtual thunk to ReJIX::", "guard variable for ReJIX::"};
  std::set<std::string> outside;
  for (const std::string& name : exported) {
    const std::string text = Demangled(name);
    if (std::none_of(std::begin(kPrefixes), std::end(kPrefixes),
                     [&](const char* p) { return text.rfind(p, 0) == 0; }))
      outside.insert(text);
  }
  EXPECT_TRUE(outside.empty()) << outside.size() << " exported outside the interface:" << List(outside);

  // Each name JIX's loader binds by, as its forwarders spell it.
  const std::string link = ReadBytes(VORDEX_LINK_SOURCE);
  const std::regex bound("\"(_ZN5ReJIX\\w+)\"");
  std::set<std::string> missing;
  int count = 0;
  for (auto it = std::sregex_iterator(link.begin(), link.end(), bound); it != std::sregex_iterator(); ++it, ++count)
    if (!exported.count((*it)[1].str())) missing.insert((*it)[1].str());
  ASSERT_GT(count, 0) << "no bound names read from " << VORDEX_LINK_SOURCE;
  EXPECT_TRUE(missing.empty()) << "bound by JIX but not exported:" << List(missing);
}

}  // namespace
