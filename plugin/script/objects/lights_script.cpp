#include "script/objects/lights_script.h"

#include <initializer_list>

#include "core/debug_log.h"  // FormatFixed
#include "settings/settings.h"
#include "settings/reality_settings.h"

namespace script {

namespace {

std::string Bool(bool on) { return on ? "TRUE\n" : "FALSE\n"; }

// Values at one width and precision, separated by ", ".
std::string List(std::initializer_list<double> values, int precision) {
  std::string out;
  for (double v : values) {
    if (!out.empty()) out += ", ";
    out += FormatFixed(6, v, precision);
  }
  return out;
}

}  // namespace

std::string BuildLightsScript(const Settings& s, const RealitySettings& r) {
  const double* nr = s.colorPipeline;  // src gamma, src specular, out diffuse, out specular,
                                       // specular colour, brightness, contrast, gamma, saturation
  std::string t = "Sub SetLightsParamsInJIX()\n";
  t += "   xJIX.Lights.EnableNewRenderer             = " + Bool(s.lightSystem == 3);
  t += "   xJIX.Lights.MainLightLock                 = " + Bool(s.lockLightPosition != 0);
  // A locked main light follows the camera: its position is only a comment.
  t += s.lockLightPosition != 0 ? "'" : " ";
  t += "  xJIX.Lights.SetMainLightPosition            " +
       List({s.mainLightPos[0], s.mainLightPos[2], s.mainLightPos[1]}, 1) + "\n";
  t += "   xJIX.Lights.SetMainLightProperties          " +
       List({s.lightSize, s.lightDiffuse, s.lightSpecular, s.ambient}, 3) + "\n";
  t += "   xJIX.Lights.SetMainLightAttenuation         " +
       List({s.attenuation1[0], s.attenuation1[1], s.attenuation1[2]}, 3) + "\n";
  t += "   xJIX.Lights.SetOtherLightsAttenuation       " +
       List({s.attenuation2[0], s.attenuation2[1], s.attenuation2[2]}, 3) + "\n";
  t += "   xJIX.Lights.EnablePostprocessing          = " + Bool(r.postProcess != 0);
  t += "   xJIX.Lights.SetPostprocessing               " +
       List({r.ppContrast, r.ppBrightness, r.ppGamma, r.ppSaturation}, 3) + "\n";
  t += "   xJIX.Lights.SetPostprocessingForNewRenderer " +
       List({nr[6], nr[5], nr[7], nr[8], nr[0], nr[1], nr[2], nr[3], nr[4]}, 3) + "\n";
  // The ball's look at its defaults stays a comment.
  t += s.ballReflection == 1.0f ? "'" : " ";
  t += "  xJIX.Lights.BallReflection = " + FormatFixed(6, s.ballReflection, 3) + "\n";
  t += s.ballShininess == 80.0f ? "'" : " ";
  t += "  xJIX.Lights.BallShininess = " + FormatFixed(6, s.ballShininess, 1) + "\n";
  t += s.ballSpecular == 1.0f ? "'" : " ";
  t += "  xJIX.Lights.BallSpecular = " + FormatFixed(6, s.ballSpecular, 3) + "\n";
  t += "End Sub\n\n";
  return t;
}

std::string BuildLightsScript() { return BuildLightsScript(LiveSettings, LiveReality); }

}  // namespace script
