#include "hud/markup.h"

#include <cmath>
#include <cstring>

namespace hud {

bool drawingSelectedLine = false;
float leastRunSize = 0;
char menuTag[3] = {'0', '0', '\0'};
bool menuTagSeen = false;

void MarkupLayout::Clear() {
  runs.clear();
  lastWidth = 0;
  colourSet = false;
  colour = MarkupColour{};
  tagSeen = false;
  tag[0] = tag[1] = '0';
  tag[2] = '\0';
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;  // upper case and anything else count as 0
}

// Colour from the characters between "#c" and its closing '#'. False for a
// count other than 3, 4, 6 or 8.
bool ParseColour(const char* s, std::size_t k, MarkupColour& out) {
  uint8_t v[4] = {0, 0, 0, 255};
  if (k == 3 || k == 4) {
    for (std::size_t i = 0; i < k; ++i) v[i] = static_cast<uint8_t>(HexDigit(s[i]) * 17);
  } else if (k == 6 || k == 8) {
    for (std::size_t i = 0; i < k / 2; ++i)
      v[i] = static_cast<uint8_t>(HexDigit(s[2 * i]) * 16 + HexDigit(s[2 * i + 1]));
  } else {
    return false;
  }
  out = MarkupColour{v[0], v[1], v[2], v[3]};
  return true;
}

// A column count: digits only, at most nine of them (none reads as 0).
bool ParseCount(const char* s, std::size_t k, int& n) {
  if (k > 9) return false;
  n = 0;
  for (std::size_t i = 0; i < k; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    n = n * 10 + (s[i] - '0');
  }
  return true;
}

class Layouter {
 public:
  Layouter(double x, double y, float size, TextMeasure& measure, MarkupLayout& out)
      : pen_x_(x), pen_y_(y), size_(size), measure_(measure), out_(out) {}

  void Run(const char* text) {
    const char* seg = text;   // start of the text not yet drawn
    const char* scan = text;  // where the next code is looked for
    bool drop = false;        // the segment follows an unknown code
    for (;;) {
      const char* h = std::strchr(scan, '#');
      if (!h) {
        Finish(seg, drop ? 0 : static_cast<int>(std::strlen(seg)));
        return;
      }
      const int len = drop ? 0 : static_cast<int>(h - seg);
      drop = false;
      const char code = h[1];
      switch (code) {
        case '\0':
          Finish(seg, len);
          return;
        case '#':
          Flush(seg, len);
          seg = h + 1;  // the second '#' is drawn
          scan = h + 2;
          continue;
        case '+':
          Flush(seg, len);
          size_ = static_cast<float>(size_ / 0.75);
          pen_y_ -= 2;
          break;
        case '-':
          Flush(seg, len);
          size_ = static_cast<float>(size_ * 0.75);
          pen_y_ += 2;
          break;
        case '.':
          Flush(seg, len);
          break;
        case '@':
          // The segment before a tag is not drawn.
          if (!h[2] || !h[3]) {
            Finish(seg, 0);
            return;
          }
          out_.tagSeen = true;
          out_.tag[0] = h[2];
          out_.tag[1] = h[3];
          seg = scan = h + 4;
          continue;
        case 'c':
        case 'r':
        case 'l':
        case 'm': {
          const char* close = std::strchr(h + 2, '#');
          if (!close) {  // an unterminated code ends the text
            Finish(seg, len);
            return;
          }
          const std::size_t k = static_cast<std::size_t>(close - (h + 2));
          int n = 0;
          if (code == 'c') {
            Flush(seg, len);
            MarkupColour c;
            if (ParseColour(h + 2, k, c)) {
              out_.colourSet = true;
              out_.colour = c;
            }
          } else if (ParseCount(h + 2, k, n)) {
            Column(code, n, seg, len);
          } else {
            Flush(seg, len);  // a column with a bad count only flushes
          }
          seg = scan = close + 1;
          continue;
        }
        default:
          // Unknown code: the text up to the next code is dropped.
          Flush(seg, len);
          drop = true;
          break;
      }
      seg = scan = h + 2;
    }
  }

 private:
  // The size runs are laid out at: never under the floor.
  float RunSize() const { return size_ < leastRunSize ? leastRunSize : size_; }
  double Measure(const char* s, int len) { return len > 0 ? measure_.Width(s, len, RunSize()) : 0.0; }

  void Emit(const char* s, int len, double x, double width) {
    MarkupRun r;
    r.text = s;
    r.length = len;
    r.x = x;
    r.y = pen_y_;
    r.size = RunSize();
    r.width = width;
    r.hasColour = out_.colourSet;
    r.colour = out_.colour;
    out_.runs.push_back(r);
  }

  void Flush(const char* s, int len) {
    if (len <= 0) return;
    const double w = Measure(s, len);
    Emit(s, len, pen_x_, w);
    pen_x_ += w;
  }

  void Finish(const char* s, int len) {
    out_.lastWidth = 0;
    if (len <= 0) return;
    const double w = Measure(s, len);
    Emit(s, len, pen_x_, w);
    out_.lastWidth = w;
  }

  void Column(char code, int n, const char* s, int len) {
    pen_x_ += n;
    if (len <= 0) return;
    const double w = Measure(s, len);
    switch (code) {
      case 'r':
        Emit(s, len, pen_x_ - w, w);
        break;
      case 'l':
        Emit(s, len, pen_x_ - n, w);
        break;
      default:
        Emit(s, len, pen_x_ - w / 2 - n / 2, w);
        break;
    }
  }

  double pen_x_, pen_y_;
  float size_;
  TextMeasure& measure_;
  MarkupLayout& out_;
};

}  // namespace

void LayoutMarkup(const char* text, double x, double y, float size, TextMeasure& measure,
                  MarkupLayout& out) {
  out.Clear();
  if (!text) return;
  Layouter(x, y, size, measure, out).Run(text);
}

void NoteMarkupTag(const MarkupLayout& layout) {
  if (!drawingSelectedLine || !layout.tagSeen) return;
  menuTag[0] = layout.tag[0];
  menuTag[1] = layout.tag[1];
  menuTag[2] = '\0';
  menuTagSeen = true;
}

char* StripMarkup(char* buffer, char* end, const char* text) {
  if (!buffer || !end || end < buffer) return end;
  const std::size_t room = static_cast<std::size_t>(end - buffer);
  std::size_t n = 0;
  if (text) {
    const char* s = text;
    if (*s == '\\') {
      if (const char* close = std::strchr(s + 1, '\\')) s = close + 1;
    }
    while (*s && n < room) {
      if (*s != '#') {
        buffer[n++] = *s++;
        continue;
      }
      switch (s[1]) {
        case '\0':
          s += 1;
          break;
        case '#':
        case '+':
        case '-':
        case '.':
          s += 2;
          break;
        case 'c':
        case 'r':
        case 'l':
        case 'm':
          if (const char* close = std::strchr(s + 2, '#'))
            s = close + 1;
          else
            s += std::strlen(s);
          break;
        case '@':
          s += 2;
          for (int i = 0; i < 2 && *s; ++i) ++s;
          break;
        default:
          s += 1;  // only the '#' goes
          break;
      }
    }
  }
  std::memmove(end - n, buffer, n);
  return end - n;
}

namespace {

// A signed decimal as atoi reads it (blanks, sign, digits), held to a sane range.
int ReadInt(const char* s, const char* stop) {
  while (s < stop && (*s == ' ' || *s == '\t')) ++s;
  bool neg = false;
  if (s < stop && (*s == '-' || *s == '+')) neg = *s++ == '-';
  long v = 0;
  while (s < stop && *s >= '0' && *s <= '9') {
    if (v < 100000000) v = v * 10 + (*s - '0');
    ++s;
  }
  return static_cast<int>(neg ? -v : v);
}

}  // namespace

const char* ParseLinePrefix(const char* text, int* dy, int* dy2) {
  if (dy) *dy = 0;
  if (dy2) *dy2 = 0;
  if (!text || text[0] != '\\') return text;
  const char* close = std::strchr(text + 1, '\\');
  if (!close) return text;
  const char* hash = static_cast<const char*>(std::memchr(text + 1, '#', close - (text + 1)));
  if (dy) *dy = ReadInt(text + 1, hash ? hash : close);
  if (hash && dy2) *dy2 = ReadInt(hash + 1, close);
  return close + 1;
}

}  // namespace hud
