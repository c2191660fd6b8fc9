#include "physics/physics_presets.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/kept_file.h"
#include "physics/physics_xml.h"
#include "win/kernel.h"

namespace presets {

namespace {

constexpr std::string_view kStart = "<?xml";
constexpr std::string_view kEnd = "</document>";  // both lower case: matched ignoring case
constexpr std::size_t npos = std::string_view::npos;

// Whether `what` (lower case) lies at `at`, ignoring case.
bool AtNoCase(std::string_view text, std::size_t at, std::string_view what) {
  if (what.size() > text.size() - at) return false;
  for (std::size_t k = 0; k < what.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(text[at + k])) != what[k]) return false;
  return true;
}

}  // namespace

// One pass from the front: each "<?xml" opens a document, the first
// "</document>" after it closes it, and another "<?xml" before that close
// leaves the first unended. Each place in the text is stood on once, so a
// file of nothing but starts costs no more than its length.
Walk WalkDocuments(std::string_view text) {
  Walk w;
  std::size_t open = npos;
  for (std::size_t at = 0; at < text.size();) {
    if (AtNoCase(text, at, kStart)) {
      if (open != npos && w.unended == npos) w.unended = open;
      open = at;
      at += kStart.size();
    } else if (open != npos && AtNoCase(text, at, kEnd)) {
      w.documents.push_back({open, at + kEnd.size()});
      open = npos;
      at += kEnd.size();
    } else {
      ++at;
    }
  }
  if (open != npos && w.unended == npos) w.unended = open;
  return w;
}

std::vector<Span> FindDocuments(std::string_view text) { return WalkDocuments(text).documents; }

std::string CheckText(std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul != npos) return "a NUL byte at offset " + std::to_string(nul);
  const Walk w = WalkDocuments(text);
  if (w.unended != npos) return "a document at offset " + std::to_string(w.unended) + " has no end";
  return "";
}

std::string_view Document(std::string_view text, int n) {
  const std::vector<Span> docs = FindDocuments(text);
  if (n < 0 || std::size_t(n) >= docs.size()) return {};
  return text.substr(docs[std::size_t(n)].begin, docs[std::size_t(n)].end - docs[std::size_t(n)].begin);
}

std::vector<std::string> ChoiceTexts(std::string_view text, float currentFps) {
  std::vector<std::string> out;
  int number = 0;
  for (const Span& s : FindDocuments(text)) {
    const PhysicsDocument doc = ReadPhysicsDocument(text.substr(s.begin, s.end - s.begin));
    std::string name = doc.name;
    if (doc.fps != currentFps) name = "[FPS] " + name;
    out.push_back(std::to_string(++number) + ": " + name);
  }
  if (out.empty()) out.push_back("Not Set");
  return out;
}

std::string WithoutDocument(std::string_view text, int n) {
  const std::vector<Span> docs = FindDocuments(text);
  if (n < 0 || std::size_t(n) >= docs.size()) return std::string(text);
  const Span s = docs[std::size_t(n)];
  std::size_t end = s.end;
  if (text.substr(end, kSeparator.size()) == kSeparator) end += kSeparator.size();
  std::string out(text.substr(0, s.begin));
  out.append(text.substr(end));
  return out;
}

bool ReadFile(const char* path, std::string* text, std::string* why) {
  // A folder or a pipe in its place, not ours to read, or a read that fails.
  const KeptRead read = ReadKeptFile(path, kMaxPresetsFile, text);
  if (read == KeptRead::kUnreadable) *why = "cannot be read";
  if (read == KeptRead::kRead && text->size() > kMaxPresetsFile) {
    *why = "larger than " + std::to_string(kMaxPresetsFile >> 20) + " MB";
    text->clear();
    return false;
  }
  return read != KeptRead::kUnreadable;  // none yet when missing
}

bool WriteFile(const char* path, std::string_view text) {
  return path && win::ReplaceFileContents(path, text.data(), text.size());
}

}  // namespace presets
