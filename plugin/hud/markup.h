// The mark-up of every on-screen text, and its layout.
//
// Codes start with '#':
//   "##"            a literal '#'
//   "#+" / "#-"     size / 0.75 and pen y - 2, or size x 0.75 and pen y + 2
//   "#c" hex "#"    colour: 3 or 4 digits (x 17 each) or 6 or 8 (two each);
//                   red, green, blue, optional alpha; lower-case digits only
//   "#r" n "#"      the text before ends at pen + n (right column)
//   "#l" n "#"      the text before starts at the pen, the pen moves on by n
//   "#m" n "#"      the text before is centred on pen + n - n / 2
//   "#."            flush
//   "#@" x y        tag of the selected menu line; the text before is not drawn
//   "#" other       the text up to the next code is not drawn
//   "#" at the end  ends the text
// A menu line may start with "\dy\" or "\dy#dy2\" (see ParseLinePrefix).
//
// LayoutMarkup works out what is drawn where, at which size and in which
// colour, as a list of runs; a text back end measures segments for it and
// later draws the runs. Layout never draws and never changes the text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hud {

struct MarkupColour {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const MarkupColour&) const = default;
};

// One plain piece of text, placed. `text` points into the laid-out source
// and holds `length` characters (not terminated there).
struct MarkupRun {
  const char* text = nullptr;
  int length = 0;
  double x = 0;  // left end of the baseline, HUD units
  double y = 0;
  float size = 1.0f;
  double width = 0;       // as the back end measured it
  bool hasColour = false;  // false: drawn in the colour current before the text
  MarkupColour colour;
};

// Width, in HUD units, of a plain segment drawn at a size. Implemented by the
// text back ends (the engine font, the host's list font).
class TextMeasure {
 public:
  virtual double Width(const char* text, int length, float size) = 0;

 protected:
  ~TextMeasure() = default;
};

struct MarkupLayout {
  std::vector<MarkupRun> runs;  // in drawing order; empty segments are left out
  double lastWidth = 0;         // width of the text after the last code
  bool colourSet = false;       // a colour code ran: `colour` stays current
  MarkupColour colour;
  bool tagSeen = false;  // the last "#@" tag, whether or not the line is selected
  char tag[3] = {'0', '0', '\0'};

  void Clear();
};

// Lays out `text` with its first segment at (x, y). `out` is cleared first;
// its storage is reused from call to call.
void LayoutMarkup(const char* text, double x, double y, float size, TextMeasure& measure,
                  MarkupLayout& out);

// While above 0, no run is laid out (nor drawn) smaller than this: the menu
// keeps its labels marked smaller readable. Set around the menu's drawing.
extern float leastRunSize;

// Shared tag state: the selected menu line's tag ("00" until one is read).
extern bool drawingSelectedLine;
extern char menuTag[3];
extern bool menuTagSeen;

// Records the layout's tag as the menu tag while the selected line is drawn.
void NoteMarkupTag(const MarkupLayout& layout);

// Removes the codes (and a leading line prefix) of `text` and places the
// result so that it ends just before `end`, inside [buffer, end). The start
// of the buffer is used as scratch space; a text that does not fit is cut.
// Returns where the stripped text now starts.
char* StripMarkup(char* buffer, char* end, const char* text);

// Reads the line prefix "\dy\" or "\dy#dy2\" at the start of a menu line.
// Returns the text after the prefix (the whole text when there is none, or
// when its closing backslash is missing) and sets dy and dy2 (0 when absent).
const char* ParseLinePrefix(const char* text, int* dy, int* dy2);

}  // namespace hud
