// The physics presets text on arbitrary input: the documents listed, each
// fetched and deleted, the text checked. Aborts on any broken invariant; the
// sanitizers catch the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "physics/physics_presets.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const presets::Walk w = presets::WalkDocuments(text);
  std::size_t last = 0;
  for (const presets::Span& s : w.documents) {
    Check(s.begin >= last && s.begin < s.end && s.end <= text.size());
    last = s.end;
  }
  const std::vector<std::string> choices = presets::ChoiceTexts(text, 240);
  Check(choices.size() == (w.documents.empty() ? 1 : w.documents.size()));
  for (std::size_t n = 0; n < w.documents.size() && n < 8; ++n) {
    const std::string_view doc = presets::Document(text, int(n));
    Check(doc.size() == w.documents[n].end - w.documents[n].begin);
    const std::string rest = presets::WithoutDocument(text, int(n));
    Check(rest.size() < text.size());
  }
  presets::CheckText(text);
  return 0;
}
