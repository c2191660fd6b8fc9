// The stand-in host's NVRAM file as tests expect it: its first and last
// lines and the host's own variables in the order it writes them.
#pragma once
#include <string>

namespace nvram_lines {

constexpr const char* kHead = "; pinball-host NVRAM 2\n";
constexpr const char* kTail = "; end of NVRAM\n";

// The host's own variables, all 0 or empty but nvScore(2), which is `score2`.
inline std::string OwnLines(int score2) {
  std::string out;
  for (int i = 1; i <= 4; ++i) out += "nvScore " + std::to_string(i) + " I " + (i == 2 ? std::to_string(score2) : "0") + "\n";
  for (int i = 1; i <= 10; ++i) out += "nvHighScore " + std::to_string(i) + " I 0\n";
  for (int i = 1; i <= 4; ++i) out += "nvSpecialScore " + std::to_string(i) + " I 0\n";
  out += "nvSpecialHighScore 1 I 0\n";
  for (const char* n : {"nvS14", "nvS15", "nvS16", "nvHighScoreName", "nvSpecialHighScoreName", "nvSpecialHighScoreTitle",
                        "nvSpecialHighScoreText", "nvHighScore1Name", "nvHighScore2Name", "nvHighScore3Name",
                        "nvHighScore4Name"})
    out += std::string(n) + " 1 S \n";
  return out;
}

}  // namespace nvram_lines
