// The presets file: physics documents kept one after the other in
// XML_Presets.txt beside the library, each from "<?xml" through
// "</document>" and followed by "\n\r". Listing, fetching and deleting all
// go through one reader of that text, so the list and the document behind
// each entry always agree; any text between documents is kept as it is.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files/input_limits.h"

namespace presets {

// What follows each document this code writes.
inline constexpr std::string_view kSeparator = "\n\r";
// A larger presets file is not one (files/input_limits.h).
inline constexpr std::size_t kMaxPresetsFile = input_limits::kMaxPresetsFile;

// Where one document lies in the text: from its "<?xml" up to just after
// its "</document>" (both found ignoring case).
struct Span {
  std::size_t begin = 0, end = 0;
};

// One walk over a presets text, for both the list and the checks: the
// documents in order and where the first document that never ends begins
// (npos when none does).
struct Walk {
  std::vector<Span> documents;
  std::size_t unended = std::string_view::npos;
};
Walk WalkDocuments(std::string_view text);

// The documents of a presets text, in order. A "<?xml" whose document does
// not end before the next "<?xml" (or ever) is not a document; CheckText
// says why such a text is damaged.
std::vector<Span> FindDocuments(std::string_view text);
// Why a presets text cannot be used as it stands ("" when it can): a NUL
// byte, or a document that begins and never ends (a file cut short).
std::string CheckText(std::string_view text);

// Document n (0-based) of the text; empty when there is none.
std::string_view Document(std::string_view text, int n);
// The choice texts of the preset line: "%d: %s" with the 1-based number and
// the document's physics name, the name prefixed "[FPS] " when the
// document's fps differs from `currentFps`; "Not Set" alone when the text
// holds no document.
std::vector<std::string> ChoiceTexts(std::string_view text, float currentFps);
// The text without document n and the separator right after it (when there
// is one); everything else stays byte for byte. The text as it is when
// there is no document n.
std::string WithoutDocument(std::string_view text, int n);

// The presets file's whole text. Missing file: true with an empty text.
// False, with `why`, when it cannot be read or is larger than the bound.
bool ReadFile(const char* path, std::string* text, std::string* why);
// The text written beside the file, then put in its place: a failed write
// leaves the old file as it was.
bool WriteFile(const char* path, std::string_view text);

}  // namespace presets
