/*
 * Animates the cabinet view's pose from keyframe lists and converts those lists to and from
 * comment lines in text. Play chooses the two ends and the start time of the current segment in S,
 * Interpolate blends them into S.output, and Play copies that back over the caller's pose.
 * PreviewKeyframe sets the same ends for the editor, and Play leaves them alone while the last
 * preview call is under 100 ms old and no sequence runs. Parse fills Sequences from a script or
 * .seq file, and BlockText writes the form that Parse reads.
 */
#include "tracking/anim_seq.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tracking/camera_control.h"    // quaternion conventions
#include "tracking/camera_sequences.h"  // the .seq folder
#include "tracking/samples.h"
#include "tracking/view.h"
#include "windows.h"

namespace JIX::AnimSeq {

Links links;
std::vector<AnimKeyframe> Sequences[3];
bool LoadedFromTable = false;
State S;

namespace {

constexpr double kPiDeg = 3.1415927 / 180.0;

// With a frame counter linked, the clock is read once per frame number, so Start, PreviewKeyframe
// and Play calls in one frame work with the same time.
double Now() {
  if (!links.frameNumber) return tracking::GetTimeMs();
  const int frame = links.frameNumber();
  if (frame != S.cachedFrame) {
    S.cachedFrame = frame;
    S.cachedNow = tracking::GetTimeMs();
  }
  return S.cachedNow;
}

// Column order of a keyframe: 0 to 2 translation, 3 to 5 scale, 6 to 8 rotation in degrees, 9
// duration in ms. A pose is the first nine.
AnimKeyframe FromPose(const double pose[9], double duration) {
  AnimKeyframe k{};
  std::memcpy(k.v, pose, 9 * sizeof(double));
  k.v[9] = duration;
  return k;
}

// Builds the quaternion from half angles, with the scalar part in q[3].
void QuatOf(const AnimKeyframe& k, double q[4]) {
  const double hx = k.v[6] * kPiDeg * 0.5, hy = k.v[7] * kPiDeg * 0.5, hz = k.v[8] * kPiDeg * 0.5;
  const double cx = std::cos(hx), sx = std::sin(hx), cy = std::cos(hy), sy = std::sin(hy);
  const double cz = std::cos(hz), sz = std::sin(hz);
  q[3] = cx * cy * cz + sx * sy * sz;
  q[0] = sx * cy * cz - cx * sy * sz;
  q[1] = cx * sy * cz + sx * cy * sz;
  q[2] = cx * cy * sz - sx * sy * cz;
}

// Cube root as a power in single precision; the sign is kept so a mirrored
// axis does not turn into NaN.
float Cbrt(double v) {
  const float f = static_cast<float>(v);
  return f < 0 ? -std::pow(-f, 1.0f / 3.0f) : std::pow(f, 1.0f / 3.0f);
}

// The name becomes one path component, so separators, a drive colon and ".." are refused, even
// inside a longer name such as "a..b".
bool SafeName(const char* name) {
  if (!name || !*name) return false;
  if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strchr(name, ':')) return false;
  return std::strstr(name, "..") == nullptr;
}

void Report(const std::string& text) {
  if (links.report) links.report(text.c_str());
}

}  // namespace

void ResetState() { S = State{}; }

// Sets no segment ends; the next Play derives them from startTime. An index outside 0 to 2 plays
// nothing.
void Start(int index) {
  S.active = index;
  S.startTime = Now();
}

void Interpolate(float t) {
  const AnimKeyframe& A = S.a;
  const AnimKeyframe& B = S.b;
  // Near either end the keyframe is copied whole, duration included, without touching the
  // translation filter's state.
  if (std::fabs(t) < 0.0001f) {
    S.output = A;
    return;
  }
  if (t > 0.9999f) {
    S.output = B;
    return;
  }
  // Rotation: the slerp takes the quaternions as they are (a negative dot
  // product keeps the longer way).
  double qa[4], qb[4], q[4];
  QuatOf(A, qa);
  QuatOf(B, qb);
  const double d = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
  // Rounding can push the dot product slightly past 1, where acos would give NaN.
  const double theta = std::acos(std::clamp(d, -1.0, 1.0));
  const double s = std::sin(theta);
  if (d > 0.9999999 || std::fabs(s) < 1e-6) {
    // Nearly equal, or opposite (sin 0): no arc to follow.
    for (int i = 0; i < 4; ++i) q[i] = qa[i] + (qb[i] - qa[i]) * t;
    const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // Opposite quaternions cancel halfway: with qb = -qa and t = 0.5 the sum is zero and holds no
    // rotation, so qa stands in.
    if (len < 1e-6) std::memcpy(q, qa, sizeof q);
  } else {
    const double wa = std::sin((1.0 - t) * theta) / s, wb = std::sin(t * theta) / s;
    for (int i = 0; i < 4; ++i) q[i] = qa[i] * wa + qb[i] * wb;
  }
  const float qf[4] = {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]),
                       static_cast<float>(q[3])};
  double angles[3];
  EulerFromQuat(qf, angles);
  // Starting from the previous output keeps its v[9], which the blend does not compute.
  AnimKeyframe out = S.output;
  out.v[6] = angles[0];
  out.v[7] = angles[1];
  out.v[8] = angles[2];
  for (int i = 3; i < 6; ++i) {
    // Scale is blended on cube roots: from 1 to 8 at t = 0.5 the roots 1 and 2 give 1.5, hence
    // 3.375 rather than the linear 4.5.
    const float ca = Cbrt(A.v[i]), cb = Cbrt(B.v[i]);
    const float c = ca + (cb - ca) * t;
    out.v[i] = c * c * c;
  }
  for (int i = 0; i < 3; ++i) {
    double v = A.v[i] + (B.v[i] - A.v[i]) * t;
    // Each call moves 30% of the way to the target: from 10 towards 20 gives 13. The first blend
    // goes unfiltered, because lastTranslation holds no earlier position yet.
    if (S.smoothing) v = (v - S.lastTranslation[i]) * 0.3 + S.lastTranslation[i];
    S.lastTranslation[i] = static_cast<float>(v);
    out.v[i] = v;
  }
  S.smoothing = true;
  S.output = out;
}

void Play(double pose[9]) {
  const double now = Now();
  if (S.active >= 0 && S.active <= 2) {
    const std::vector<AnimKeyframe>& K = Sequences[S.active];
    double total = 0;
    for (const AnimKeyframe& k : K) total += k.v[9];
    // At the end, or with next to no duration, the sequence stops and the view returns from the
    // last keyframe to the live pose over 1000 ms, counted from the sequence's end rather than
    // from this frame.
    if (total < 0.1 || now - S.startTime > total) {
      if (!K.empty()) {
        S.a = K.back();
        S.segmentStart = S.startTime + total;
      }
      S.active = -1;
      S.b = FromPose(pose, 1000);
    } else {
      const double e = std::fmod(now - S.startTime, total);
      double sum = 0;
      std::size_t i = 0;
      while (i + 1 < K.size() && sum + K[i].v[9] <= e) sum += K[i++].v[9];
      // A keyframe's duration is the time taken to reach it, and the first is reached from the
      // live pose. With durations 1000 and 500 and 1200 ms elapsed, a is K[0], b is K[1], the
      // segment began at 1000 and t is 200 / 500 = 0.4.
      S.a = i == 0 ? FromPose(pose, 0) : K[i - 1];
      S.b = K[i];
      S.segmentStart = S.startTime + sum;
    }
  } else if (!(now - S.lastPreview < 100)) {
    // The target follows the live pose on each call while segmentStart stays put, so 1000 ms after
    // it t is 1 and the pose passes through unchanged.
    S.b = FromPose(pose, 1000);
  }
  S.lastUpdate = now;
  // A zero duration jumps straight to b and avoids the division.
  float t = S.b.v[9] > 0 ? static_cast<float>((now - S.segmentStart) / S.b.v[9]) : 1.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  Interpolate(t);
  std::memcpy(pose, S.output.v, 9 * sizeof(double));
}

void PreviewKeyframe(std::vector<AnimKeyframe>* list, int index) {
  const double now = Now();
  // Stamped before the checks, so the caller must keep calling to hold the preview, and even a
  // refused index holds the current target.
  S.lastPreview = now;
  if (!list || index < 0 || index >= static_cast<int>(list->size())) return;
  const AnimKeyframe& k = (*list)[index];
  // The same keyframe with unchanged values must not restart the segment; an edited value differs
  // from S.b and does.
  if (list == S.previewList && index == S.previewIndex && std::memcmp(k.v, S.b.v, sizeof k.v) == 0) return;
  if (!S.previewList) {
    // Before the first preview the start pose is taken from the view configuration, which supplies
    // a single angle; the other two rotations start at 0.
    const view::Config& c = view::Cfg;
    const double live[9] = {c.tableTranslate[0], c.tableTranslate[1], c.tableTranslate[2],
                            c.tableScale[0],     c.tableScale[1],     c.tableScale[2],
                            c.tableAngle,        0,                   0};
    S.output = FromPose(live, S.output.v[9]);
    S.lastUpdate = now;
  }
  S.a = S.output;
  // S.output dates from the last Play, so the move starts at that moment.
  S.segmentStart = S.lastUpdate;
  S.b = k;
  S.previewList = list;
  S.previewIndex = index;
}

// ---------------------------------------------------------------------------
// Text

double ParseNumber(const char* text, const char** end) {
  const char* p = text;
  // Read as atoi reads the integer part: white space first, then one sign.
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  bool digits = false;
  // The integer part saturates: table-script text is outside input.
  long long whole = 0;
  while (*p >= '0' && *p <= '9') {
    // Clamping at each digit keeps whole * 10 + 9 within long long, however many digits follow.
    whole = std::min<long long>(whole * 10 + (*p - '0'), INT_MAX);
    ++p;
    digits = true;
  }
  double value = static_cast<double>(whole);
  if (*p == '.' || *p == ',') {
    const char* fraction = p + 1;
    double scale = 0.1;
    while (*fraction >= '0' && *fraction <= '9') {
      value += (*fraction - '0') * scale;
      scale *= 0.1;
      ++fraction;
      digits = true;
    }
    // A lone separator is not consumed, while ".5" and "3." both count as numbers.
    if (digits) p = fraction;
  }
  // Nothing read: the caller goes on from where it was.
  if (end) *end = digits ? p : text;
  return negative ? -value : value;
}

// Changes nothing unless both markers are found. A list is cleared only when its own seq marker is
// met, so without one it keeps its old keyframes; a fourth and later list is skipped.
void Parse(const std::string& text, const char* source) {
  const std::size_t begin = text.find(kBeginMarker);
  const std::size_t endMarker = text.find(kEndMarker);
  if (begin == std::string::npos || endMarker == std::string::npos) return;
  std::size_t pos = begin + kMarkerLength;
  int seq = -1;
  // Counts the lines with ten values in the current list, refused ones included, for the range
  // check's log.
  int keyframeLine = 0;
  while (pos < endMarker && pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    const std::string line = text.substr(pos, eol - pos);
    if (line.compare(0, kMarkerLength, kSeqMarker) == 0) {
      ++seq;
      keyframeLine = 0;
      if (seq >= 0 && seq <= 2) Sequences[seq].clear();
    } else if (seq >= 0 && seq <= 2 && line.compare(0, 3, "'!\t") == 0) {
      AnimKeyframe k{};
      std::size_t at = 0;
      int found = 0;
      // Each value starts behind the next tab. Unreadable text leaves 0 and the scan goes on to
      // the following tab; a line that yields fewer than ten values is dropped.
      for (; found < 10; ++found) {
        const std::size_t tab = line.find('\t', at);
        if (tab == std::string::npos) break;
        const char* endp = nullptr;
        k.v[found] = ParseNumber(line.c_str() + tab + 1, &endp);
        at = static_cast<std::size_t>(endp - line.c_str());
      }
      // A move cannot last less than nothing, nor scale to nothing.
      if (found == 10 && camseq::KeyframeOutOfRange(k.v, settings::limits::kCabinetKeyframe, camseq::kCabinetColumns,
                                                     source, "animation", seq, keyframeLine++) < 0)
        Sequences[seq].push_back(k);
    }
    pos = eol + 1;
  }
}

// An empty list still gets its seq marker, because Parse numbers the lists by counting markers.
// Values are rounded to two decimals and durations to whole ms, so a reload may differ slightly
// from memory.
std::string BlockText() {
  std::string out = std::string(kBeginMarker) + "\n";
  for (const std::vector<AnimKeyframe>& seq : Sequences) {
    out += std::string(kSeqMarker) + "\n";
    for (const AnimKeyframe& k : seq) {
      char line[1024];
      const double* v = k.v;
      std::snprintf(line, sizeof line, "'!\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.0f\n", v[0], v[1],
                    v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
      out += line;
    }
  }
  out += std::string(kEndMarker) + "\n";
  return out;
}

void Write(std::FILE* file) {
  if (!file) return;
  const std::string text = BlockText();
  std::fwrite(text.data(), 1, text.size(), file);
}

void LoadFromText(const char* text) {
  for (std::vector<AnimKeyframe>& s : Sequences) s.clear();
  if (text) Parse(text);
  // Load in start-up mode tests this flag, so the script text has to be loaded before it.
  LoadedFromTable = !Sequences[0].empty() || !Sequences[1].empty() || !Sequences[2].empty();
}

std::string TableSeqPath(const char* tableName) {
  if (!SafeName(tableName)) return std::string();
  if (camseq::ConfigFolder.empty()) return camseq::SeqPath(std::string("cfg\\") + tableName);
  return camseq::ConfigFolder + "/cfg/" + tableName + ".seq";
}

// default.seq is tried only when the table's file cannot be read, not when that file holds no
// block. Modes other than start-up read the files even if the script supplied sequences.
void Load(int mode) {
  if (mode == kStartupMode && LoadedFromTable) return;
  const char* name = links.tableName ? links.tableName() : nullptr;
  std::string text;
  if (camseq::ReadSeqFile(TableSeqPath(name), text))
    Parse(text, (std::string(name) + ".seq").c_str());
  else if (camseq::ReadSeqFile(camseq::SeqPath("default"), text))
    Parse(text, "default.seq");
}

bool Save() {
  const char* name = links.tableName ? links.tableName() : nullptr;
  const std::string path = TableSeqPath(name);
  if (path.empty()) {
    Report("Animation sequences not saved: the table name cannot name a file");
    return false;
  }
  // The cfg folder may not exist on a fresh install.
  const std::size_t cut = path.find_last_of("/\\");
  const std::string folder = path.substr(0, cut);
  // An existing folder counts as success. CreateDirectoryA makes one level only, so the parent
  // must exist.
  if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    Report("Animation sequences not saved: cannot create " + folder);
    return false;
  }
  const std::string text = BlockText();
  if (!win::ReplaceFileContents(path.c_str(), text.data(), text.size())) {
    Report("Animation sequences not saved: cannot write " + path);
    return false;
  }
  return true;
}

}  // namespace JIX::AnimSeq
