/*
 * Collects camera keyframes in numbered slots from two sides, script calls and sequence text, and
 * hands a slot to camera control by pointer when it is played. On both sides a keyframe passes
 * KeyframeOutOfRange before it is stored. Script calls share one current slot per camera kind:
 * Begin empties and selects it, AddEntry appends to it, End deselects it. The writers turn slots
 * back into the lines the parsers look for, and a save swaps just one marked block inside
 * default.seq. Retiming works apart from the slots, on the keyframe list it is given.
 */
#include "tracking/camera_sequences.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/debug_log.h"  // FormatFixed, WriteDebugLog
#include "core/config_path.h"
#include "core/kept_file.h"
#include "windows.h"

namespace camseq {

std::array<DesktopSequence, kSlotCount> DesktopSlots;
std::array<CabinetSequence, kSlotCount> CabinetSlots;
int CurrentDesktopSlot = -1;
int CurrentCabinetSlot = -1;
DesktopSequence EditorList;
std::string ConfigFolder;

// Empties the vectors in place; the slot objects stay where they are, so a pointer to a slot still
// points at that slot, now with no keyframes.
void InitDesktopSlots() {
  for (DesktopSequence& s : DesktopSlots) s.clear();
  CurrentDesktopSlot = -1;
}

void InitCabinetSlots() {
  for (CabinetSequence& s : CabinetSlots) s.clear();
  CurrentCabinetSlot = -1;
}

// Takes a long long so that a large id is clamped before it is narrowed to int: -5 gives 0, 250
// gives 99.
int ClampSlotId(long long id) { return static_cast<int>(std::clamp<long long>(id, 0, kSlotCount - 1)); }

// ---------------------------------------------------------------------------
// Script back ends

void DesktopSequenceBegin(int seqId) {
  // The slot is emptied at Begin, even if no entry follows. A Begin without an End before it
  // simply moves the current slot.
  const int id = ClampSlotId(seqId);
  CurrentDesktopSlot = id;
  DesktopSlots[id].clear();
}

void DesktopSequenceEnd() { CurrentDesktopSlot = -1; }

int DesktopSequenceAddEntry(float eyeX, float eyeY, float eyeZ, float atX, float atY, float atZ, float fov,
                            float delay) {
  // Without an open Begin the entry is dropped. The result is then -1 as for a stored entry, since
  // no column was refused.
  if (CurrentDesktopSlot < 0 || CurrentDesktopSlot >= kSlotCount) return -1;
  DesktopSequence& slot = DesktopSlots[CurrentDesktopSlot];
  const double values[8] = {eyeX, eyeY, eyeZ, atX, atY, atZ, fov, delay};
  // The keyframe number logged is the count stored so far. With two stored, a refused third entry
  // is logged as keyframe 2, and so is a refused fourth, because the refusal added nothing.
  const int refused = KeyframeOutOfRange(values, settings::limits::kDesktopKeyframe, kDesktopColumns, "table script",
                                         "desktop", CurrentDesktopSlot, int(slot.size()));
  if (refused < 0) slot.push_back({eyeX, eyeY, eyeZ, atX, atY, atZ, fov, delay});
  return refused;
}

void DesktopSequencePlay(int seqId, bool loop) {
  const DesktopSequence& slot = DesktopSlots[ClampSlotId(seqId)];
  // Camera control gets the address of the slot itself, so a later Begin or parse for this id
  // changes the very list that was handed over.
  if (slot.size() >= 3) camctl::DesktopSequencePlay(&slot, loop);
}

void CabinetSequenceBegin(int seqId) {
  const int id = ClampSlotId(seqId);
  CurrentCabinetSlot = id;
  CabinetSlots[id].clear();
}

void CabinetSequenceEnd() { CurrentCabinetSlot = -1; }

int CabinetSequenceAddEntry(double tX, double tY, double tZ, double sX, double sY, double sZ, double rX, double rY,
                            double rZ, double delay) {
  if (CurrentCabinetSlot < 0 || CurrentCabinetSlot >= kSlotCount) return -1;
  CabinetSequence& slot = CabinetSlots[CurrentCabinetSlot];
  const double values[10] = {tX, tY, tZ, sX, sY, sZ, rX, rY, rZ, delay};
  const int refused = KeyframeOutOfRange(values, settings::limits::kCabinetKeyframe, kCabinetColumns, "table script",
                                         "cabinet", CurrentCabinetSlot, int(slot.size()));
  // Script and text carry ten columns; the last three members of the keyframe start at zero.
  if (refused < 0) slot.push_back({tX, tY, tZ, sX, sY, sZ, rX, rY, rZ, delay, 0, 0, 0});
  return refused;
}

void CabinetSequencePlay(int seqId, bool loop) {
  const CabinetSequence& slot = CabinetSlots[ClampSlotId(seqId)];
  if (slot.size() > 2) camctl::PlayCabinetSequence(&slot, loop);
}

// ---------------------------------------------------------------------------
// Writers

namespace {

void AppendValues(std::string& out, const double* v, const int* precision, int n) {
  for (int i = 0; i < n; ++i) {
    if (i) out += ", ";
    out += FormatFixed(7, v[i], precision[i]);
  }
}

// Builds one complete block: header, script lines, slots 0 to 4, then the End If for the If that
// the last script line opened. Empty slots are written as a bare Begin and End pair. The closing
// line must come last, because ReplaceBlock uses it to find where the old block ends.
template <class Seq, class Write>
std::string Block(const char* header, const char* const* scriptLines, int scriptLineCount, const Seq& slots,
                  Write write) {
  std::string out = std::string(header) + "\n";
  for (int i = 0; i < scriptLineCount; ++i) out += std::string(scriptLines[i]) + "\n";
  for (int id = 0; id < 5; ++id) {
    if (id) out += "\n";
    out += write(id, slots[id]);
  }
  out += "End If\n";
  out += std::string(kClosingLine) + "\n";
  return out;
}

template <class Seq, class Write>
std::string NonEmpty(const Seq& slots, Write write) {
  // The blank line depends on text already written, not on the id: with only slots 1 and 3 filled,
  // one blank line stands between them and none before the first.
  std::string out;
  for (int id = 0; id < 5; ++id) {
    if (slots[id].empty()) continue;
    if (!out.empty()) out += "\n";
    out += write(id, slots[id]);
  }
  return out;
}

}  // namespace

std::string WriteDesktopSequence(int id, const DesktopSequence& list) {
  // Decimals for each column, in the order of v below. The text holds no more than these, so a
  // sequence saved and read back can differ slightly from the one in memory.
  static const int kPrecision[8] = {1, 1, 1, 1, 1, 1, 2, 1};
  std::string out = "  xJIX.Camera.DesktopSequenceBegin " + std::to_string(id) + "\n";
  for (const DesktopKeyframe& k : list) {
    const double v[8] = {k.eyeX, k.eyeY, k.eyeZ, k.atX, k.atY, k.atZ, k.fov, k.delay};
    // This spelling and the line break after the values are what ParseDesktopSequences searches
    // for; change them together.
    out += "    xJIX.Camera.DesktopSequenceAddEntry ";
    AppendValues(out, v, kPrecision, 8);
    out += "\n";
  }
  out += "  xJIX.Camera.DesktopSequenceEnd\n";
  return out;
}

std::string WriteCabinetSequence(int id, const CabinetSequence& list) {
  static const int kPrecision[10] = {1, 1, 1, 2, 2, 2, 1, 1, 1, 1};
  std::string out = "  xJIX.Camera.CabinetSequenceBegin " + std::to_string(id) + "\n";
  for (const CabinetKeyframe& k : list) {
    const double v[10] = {k.tX, k.tY, k.tZ, k.sX, k.sY, k.sZ, k.rX, k.rY, k.rZ, k.delay};
    out += "    xJIX.Camera.CabinetSequenceAddEntry ";
    AppendValues(out, v, kPrecision, 10);
    out += "\n";
  }
  out += "  xJIX.Camera.CabinetSequenceEnd\n";
  return out;
}

std::string ExportDesktopBlock() {
  // With the constant at 0 the condition is false, so as plain script the block does nothing. The
  // parsers here pay no heed to the If and find the sequence lines inside it.
  static const char* const kLines[2] = {"Const JIX_VERSION = 0", "If JIX_VERSION > 205 Then"};
  return Block(kDesktopHeader, kLines, 2, DesktopSlots, WriteDesktopSequence);
}

std::string ExportCabinetBlock() {
  static const char* const kLines[1] = {"If JIX_VERSION > 242 Then"};
  return Block(kCabinetHeader, kLines, 1, CabinetSlots, WriteCabinetSequence);
}

std::string ExportAllSequences() { return ExportDesktopBlock() + ExportCabinetBlock(); }
std::string ExportDesktopSequences() { return NonEmpty(DesktopSlots, WriteDesktopSequence); }
std::string ExportCabinetSequences() { return NonEmpty(CabinetSlots, WriteCabinetSequence); }

// ---------------------------------------------------------------------------
// Reader

namespace {

// Offset of `what` in `in` from `from`, without regard to ASCII case.
std::size_t IFind(std::string_view in, std::string_view what, std::size_t from) {
  // Needed for an empty `what` at the very end of the text: the search below would return the end
  // there, which reads as not found.
  if (what.empty()) return from <= in.size() ? from : std::string_view::npos;
  auto eq = [](char a, char b) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be; hence the cast.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  if (from > in.size()) return std::string_view::npos;
  auto it = std::search(in.begin() + static_cast<std::ptrdiff_t>(from), in.end(), what.begin(), what.end(), eq);
  return it == in.end() ? std::string_view::npos : static_cast<std::size_t>(it - in.begin());
}

// The part between `first` and the next `last`; `pos` moves behind `last`.
// False when either is missing.
bool CutBetween(std::string_view text, std::size_t& pos, std::string_view first, std::string_view last,
                std::string_view& out) {
  // For "ab(cd)ef" with "(" and ")" from 0, `out` becomes "cd" and `pos` 6. On failure both stay
  // untouched. `out` is a view into `text` and must not outlive it.
  const std::size_t a = IFind(text, first, pos);
  if (a == std::string_view::npos) return false;
  const std::size_t start = a + first.size();
  const std::size_t b = IFind(text, last, start);
  if (b == std::string_view::npos) return false;
  out = text.substr(start, b - start);
  pos = b + last.size();
  return true;
}

std::string_view LTrim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  return s;
}

// The leading integer, saturated at the int range (script text is outside input).
long long LeadingInt(std::string_view s) {
  // Copied because strtoll needs a terminated string and a view has none; the cap keeps the copy
  // small however long the rest of the text is. Text without a leading number gives 0, so such a
  // Begin means slot 0.
  const std::string t(LTrim(s).substr(0, 64));
  errno = 0;
  const long long v = std::strtoll(t.c_str(), nullptr, 10);
  return std::clamp<long long>(v, INT_MIN, INT_MAX);
}

// Not a number or out of the float range as it stands: the range check
// leaves such a keyframe out.
float LeadingFloat(std::string_view s) {
  const std::string t(LTrim(s).substr(0, 128));
  return std::strtof(t.c_str(), nullptr);
}

}  // namespace

const char* const kDesktopColumns[8] = {"eye x", "eye y", "eye z", "target x", "target y", "target z", "fov", "delay"};
const char* const kCabinetColumns[10] = {"translation x", "translation y", "translation z", "scale x", "scale y",
                                         "scale z", "rotation x", "rotation y", "rotation z", "delay"};

int KeyframeOutOfRange(std::span<const double> values, std::span<const settings::Limits> limits,
                       const char* const* names, const char* source, const char* sequence, int id, int keyframe) {
  // Stops at the first bad column, so a keyframe gets one log line at most. `names` needs an entry
  // for each column compared.
  for (std::size_t c = 0; c < values.size() && c < limits.size(); ++c) {
    if (settings::Within(values[c], limits[c])) continue;
    char line[300];
    std::snprintf(line, sizeof line, "%s: %s sequence %d, keyframe %d: %s = %.9g is outside %g to %g: keyframe left out\n",
                  source, sequence, id, keyframe, names[c], values[c], limits[c].low, limits[c].high);
    WriteDebugLog(line);
    return int(c);
  }
  return -1;
}

void ParseDesktopSequences(const std::string& text, const char* source) {
  const std::string_view all(text);
  std::size_t pos = 0;
  std::string_view part;
  // Begin and End lines are matched in pairs, in text order. If two pairs name the same slot, the
  // later one with entries replaces the earlier.
  while (CutBetween(all, pos, "xJIX.Camera.DesktopSequenceBegin", "xJIX.Camera.DesktopSequenceEnd", part) &&
         !part.empty()) {
    const int id = ClampSlotId(LeadingInt(part));
    bool first = true;
    std::size_t p = 0;
    std::string_view entry;
    // An entry runs to its line break, so one with no break before the End marker is not read.
    // `line` also counts entries left out, so the logged number is the position in the text.
    for (int line = 0; CutBetween(part, p, "xJIX.Camera.DesktopSequenceAddEntry", "\n", entry) && !entry.empty();
         ++line) {
      // The slot is emptied at the first entry rather than at Begin: a pair without entries, as
      // the writer makes for an empty slot, leaves the slot's present keyframes alone.
      if (first) {
        DesktopSlots[id].clear();
        first = false;
      }
      std::string_view rest = LTrim(entry);
      float v[8];
      // Splits off seven columns at the commas; the remainder is the delay, and text after its
      // number is ignored. Missing columns read as 0: "1, 2, 3" gives 1, 2, 3 and then zeros, so
      // fov is 0 and the entry is skipped below.
      for (int i = 0; i < 7; ++i) {
        const std::size_t comma = rest.find(',');
        v[i] = LeadingFloat(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
      v[7] = LeadingFloat(rest);
      // A zero fov is dropped here without a log line, before the range check.
      if (v[6] == 0.0f) continue;
      const double values[8] = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
      if (KeyframeOutOfRange(values, settings::limits::kDesktopKeyframe, kDesktopColumns, source, "desktop", id, line) >=
          0)
        continue;
      DesktopSlots[id].push_back({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
    }
  }
}

void ParseCabinetSequences(const std::string& text, const char* source) {
  const std::string_view all(text);
  std::size_t pos = 0;
  std::string_view part;
  while (CutBetween(all, pos, "xJIX.Camera.CabinetSequenceBegin", "xJIX.Camera.CabinetSequenceEnd", part) &&
         !part.empty()) {
    const int id = ClampSlotId(LeadingInt(part));
    // Unlike the desktop reader, this empties the slot at once, so a pair without entries clears
    // it.
    CabinetSlots[id].clear();
    std::size_t p = 0;
    std::string_view entry;
    for (int line = 0; CutBetween(part, p, "xJIX.Camera.CabinetSequenceAddEntry", "\n", entry) && !entry.empty();
         ++line) {
      std::string_view rest = LTrim(entry);
      double v[10];
      for (int i = 0; i < 10; ++i) {
        const std::size_t comma = rest.find(',');
        // Values pass through float even though the columns are double, so they carry float
        // precision only.
        v[i] = LeadingFloat(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
      if (KeyframeOutOfRange(v, settings::limits::kCabinetKeyframe, kCabinetColumns, source, "cabinet", id, line) >= 0)
        continue;
      CabinetSlots[id].push_back({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], 0, 0, 0});
    }
  }
}

// ---------------------------------------------------------------------------
// default.seq

std::string SeqPath(const std::string& name) {
  if (ConfigFolder.empty()) return GetConfigPath(name.c_str(), "seq");
  return ConfigFolder + "/" + name + ".seq";
}

bool ReadSeqFile(const std::string& path, std::string& out, bool* unread) {
  if (unread) *unread = false;
  std::string why;
  // Three outcomes: read whole returns true, missing returns false without a log line, and
  // unreadable falls through to the report below. An empty path counts as missing.
  const KeptRead read = path.empty() ? KeptRead::kMissing : ReadKeptFile(path.c_str(), kMaxSeqFileBytes, &out, &why);
  // Text over the limit is discarded and handled as unreadable, so a caller never parses or
  // rewrites part of a file.
  if (read == KeptRead::kRead && out.size() > kMaxSeqFileBytes) {
    out.clear();
    why = path + " is larger than " + std::to_string(kMaxSeqFileBytes) + " bytes";
  } else if (read != KeptRead::kUnreadable) {
    return read == KeptRead::kRead;
  }
  if (unread) *unread = true;
  WriteDebugLog(("sequence file not read: " + why + "\n").c_str());
  return false;
}

bool LoadDefaultSeq() {
  std::string text;
  if (!ReadSeqFile(SeqPath("default"), text)) return false;
  // Only the desktop slots are filled here; LoadDefaultCabinetSeq reads the same file for the
  // cabinet ones.
  ParseDesktopSequences(text, "default.seq");
  return true;
}

namespace {

std::string ReplaceBlock(const std::string& old, const char* header, const std::string& block) {
  const std::size_t marker = old.find(header);
  if (marker == std::string::npos) {
    // No block yet: the old text stays whole and the block follows it.
    std::string out = old;
    // The header must start on its own line, so a last line without a break gets one first.
    if (!out.empty() && out.back() != '\n') out += "\n";
    return out + block;
  }
  std::string tail;
  // Searched from behind the header, so a closing line belonging to an earlier block is not taken
  // for this one's. If none follows, the old block counts as running to the end of the text.
  const std::size_t close = old.find(kClosingLine, marker + std::string_view(header).size());
  if (close != std::string::npos) {
    std::size_t after = close + std::string_view(kClosingLine).size();
    // The new block ends with its own line break, so the old one goes too; otherwise each save
    // would add a blank line after the block.
    if (old.compare(after, 2, "\r\n") == 0) after += 2;
    else if (after < old.size() && old[after] == '\n') after += 1;
    tail = old.substr(after);
  }
  return old.substr(0, marker) + block + tail;
}

}  // namespace

std::string ReplaceDesktopBlock(const std::string& old) { return ReplaceBlock(old, kDesktopHeader, ExportDesktopBlock()); }

std::string ReplaceCabinetBlock(const std::string& old) {
  // The cabinet block tests the version constant that the desktop block
  // declares: a file that has none gets the desktop block first.
  std::string base = old.find(kDesktopHeader) == std::string::npos ? ReplaceDesktopBlock(old) : old;
  return ReplaceBlock(base, kCabinetHeader, ExportCabinetBlock());
}

namespace {

// The text around the block stays: a file there that cannot be read whole is
// not replaced by the block alone; only a missing one starts empty.
bool RewriteDefaultSeq(std::string (*replace)(const std::string&)) {
  const std::string path = SeqPath("default");
  std::string old;
  bool unread = false;
  if (!ReadSeqFile(path, old, &unread) && unread) {
    WriteDebugLog(("default.seq not written: " + path + " could not be read whole, kept as it is\n").c_str());
    return false;
  }
  // For a missing file `old` is empty here, and the result is the new block or blocks alone.
  const std::string text = replace(old);
  return win::ReplaceFileContents(path.c_str(), text.data(), text.size());
}

}  // namespace

bool SaveDefaultCabinetSeq() { return RewriteDefaultSeq(ReplaceCabinetBlock); }

bool LoadDefaultCabinetSeq() {
  std::string text;
  if (!ReadSeqFile(SeqPath("default"), text)) return false;
  ParseCabinetSequences(text, "default.seq");
  return true;
}

bool SaveDefaultSeq() { return RewriteDefaultSeq(ReplaceDesktopBlock); }

// ---------------------------------------------------------------------------
// Retiming

void RetimeByPathLength(DesktopSequence& list) {
  const int n = static_cast<int>(list.size());
  // Two keyframes make a single stretch, which would keep the whole time anyway.
  if (n < 3) return;
  std::vector<double> d(static_cast<std::size_t>(n));
  std::vector<std::array<double, 3>> P(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    d[k] = list[k].delay;
    P[k] = {list[k].eyeX, list[k].eyeY, list[k].eyeZ};
  }
  // A delay is the time of the stretch that ends at its keyframe, so the first one belongs to no
  // stretch: it is left out of the total and never changed.
  double total = 0;
  for (int k = 1; k < n; ++k) total += d[k];
  std::vector<double> length(static_cast<std::size_t>(n - 1));
  // The curve's tangents depend on the delays, and the new delays on the curve's length, so the
  // two are brought closer together over ten passes.
  for (int pass = 0; pass < 10; ++pass) {
    double sum = 0;
    for (int k = 0; k + 1 < n; ++k) {
      double t0[3], t1[3];
      for (int j = 0; j < 3; ++j) {
        // An inner tangent is the span between both neighbours, scaled by this stretch's share of
        // the time. With delays of 100 before and 300 after a keyframe, the stretch leaving it
        // takes 300/400 of the span and the one arriving 100/400. The outer ends have one
        // neighbour and use the plain difference. The floor of 1.0 prevents division by zero when
        // delays are 0.
        t0[j] = k == 0 ? P[k + 1][j] - P[k][j] : (P[k + 1][j] - P[k - 1][j]) * d[k + 1] / std::max(1.0, d[k + 1] + d[k]);
        t1[j] = k == n - 2 ? P[k + 1][j] - P[k][j]
                           : (P[k + 2][j] - P[k][j]) * d[k + 1] / std::max(1.0, d[k + 2] + d[k + 1]);
      }
      double len = 0, prev[3] = {P[k][0], P[k][1], P[k][2]};
      // The length is summed from 100 short straight steps along the curve, each measured from the
      // previous point.
      for (int step = 1; step <= 100; ++step) {
        float h[4];
        camctl::HermiteBasis(static_cast<float>(step * 0.01), h);
        double cur[3], dist = 0;
        for (int j = 0; j < 3; ++j) {
          cur[j] = h[0] * P[k][j] + h[1] * P[k + 1][j] + h[2] * t0[j] + h[3] * t1[j];
          dist += (cur[j] - prev[j]) * (cur[j] - prev[j]);
          prev[j] = cur[j];
        }
        len += std::sqrt(dist);
      }
      length[k] = len;
      sum += len;
    }
    // A path that never moves (its length only rounding) has no proportion
    // to share the time by.
    if (!(sum > 1e-3)) return;
    for (int k = 0; k + 1 < n; ++k) {
      // Shares the unchanged total by length: 600 over stretches of length 1 and 2 gives 200 and
      // 400. The next pass works from the doubles in `d`, so rounding to float does not build up.
      d[k + 1] = total * length[k] / sum;
      list[k + 1].delay = static_cast<float>(d[k + 1]);
    }
  }
}

void RetimeByPathLength() { RetimeByPathLength(EditorList); }

}  // namespace camseq
