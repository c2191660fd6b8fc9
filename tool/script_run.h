// A scripted session, for unattended runs (the end-to-end test, the demo's
// screenshot): the program's dialogs answer from the script and its steps
// press the form's buttons and the grid's rows with mouse events, as a user
// would. One step a line:
//   open-answer PATH | save-answer PATH | colour-answer R G B
//   ask-answer yes|no           the next question (replace a file?); an
//                               unanswered one is answered no
//   click CONTROL-ID            a button of the form
//   expect-report TEXT          the next click reports a failure that says
//                               TEXT; the run goes on (the report is written
//                               to standard output)
//   choose-material NAME        a row of the material list
//   grid-double-click LABEL     the name column of a grid row
//   wait-frames N               until the preview has shown N more frames
//   dump-materials PATH         the current model's materials, one a line
//   screenshot PATH             the frame as the screen shows it (PNG)
//   quit
// '#' starts a comment. A failing step ends the run with exit code 3: a
// click fails when the program reports a failure it was not told to expect; a notice after a command
// that succeeded (textures not found) goes to the log and the run goes on.
#pragma once

#include <string>

namespace meshwright {

class MainFrame;

inline constexpr int kScriptFailed = 3;

// Starts running the script once the event loop runs. False, with `error`,
// when the file cannot be read or holds an unknown step.
bool StartScript(MainFrame& frame, const std::string& path, std::string* error);

// The current model's materials as text: name, program and the five colour
// groups, one material a line, in the model's order.
std::string DescribeMaterials();

}  // namespace meshwright
