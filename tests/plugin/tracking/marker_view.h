// The marker table of the head-tracking tests in the stand-in host: a flat
// magenta square far below the screen plane, where its centre is seen in a
// frame, and where the view's geometry puts it for a given eye.
#pragma once
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "head_path.h"
#include "settings/settings.h"
#include "host_runner.h"
#include "image_decode.h"
#include "tablebuilder/table_builder.h"

namespace marker_view {

constexpr int kWidth = 800, kHeight = 600;
// The static camera: where the view stays while head tracking is off.
constexpr head_path::Head kStaticCam{-60.0, 600.0, 560.0};

// A flat magenta square near the player's end of the table, far below the
// screen plane, so that it moves well with the head.
constexpr float kMarkerX = 70, kMarkerY = 1040, kMarkerSize = 24, kMarkerHeight = 2;

inline tablebuilder::TableSpec MarkerTable() {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  // Every light off; no cabinet, room or screen overlay that could hide the
  // marker (the overlays lie over the screen's lower left corner).
  std::vector<hostformat::Element> kept;
  for (hostformat::Element e : *spec.elements) {
    if (e.kind == hostformat::ElementKind::Overlay || e.kind == hostformat::ElementKind::HudSeg ||
        e.kind == hostformat::ElementKind::HudReel)
      continue;
    e.flags &= ~static_cast<uint32_t>(hostformat::kLit | hostformat::kCabinet | hostformat::kGameRoom);
    kept.push_back(e);
  }
  spec.elements = kept;
  hostformat::Element marker;
  marker.kind = hostformat::ElementKind::Toy;
  marker.name = "Marker";
  marker.x = kMarkerX;
  marker.y = kMarkerY;
  marker.width = kMarkerSize;
  marker.length = kMarkerSize;
  marker.height = kMarkerHeight;
  marker.colour = 0x00FF00FF;
  spec.elements->push_back(marker);
  return spec;
}

struct Pixel {
  double x = 0, y = 0;  // window coordinates, origin bottom-left
  int count = 0;
};

// The centre of the marker's pixels: strongly magenta, little green.
// Only columns x0 <= x < x1 are searched (all by default).
inline Pixel MarkerCentre(const host::Image& img, int x0 = 0, int x1 = 1 << 30) {
  Pixel p;
  for (int y = 0; y < img.height; ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, img.width); ++x) {
      const host_runner::Rgb c = host_runner::PixelAt(img, x, y);
      if (c.r > 2 * c.g + 60 && c.b > 2 * c.g + 60) {
        p.x += x + 0.5;
        p.y += y + 0.5;
        ++p.count;
      }
    }
  if (p.count) {
    p.x /= p.count;
    p.y /= p.count;
  }
  return p;
}

// Where the marker's top face centre must appear for an eye, from the
// geometry alone. The host places the table centred on the origin, y up,
// the far end at -z. The view lowers the table by its mean end height and
// then tilts it by its slope about the x axis (far end, height A, up), so
// that the screen is the plane y = 0; the eye sees a point where the line
// from the eye through it meets that plane; the table's slanted length fits
// the window height.
inline Pixel Predicted(const head_path::Head& eye, const tablebuilder::TableSpec& spec) {
  const double W = spec.width, L = spec.length, hA = spec.height_a, hB = spec.height_b;
  const double px = kMarkerX - W / 2, py = kMarkerHeight - (hA + hB) / 2, pz = kMarkerY - L / 2;
  const double slope = std::atan2(hA - hB, L);
  const double vx = px;
  const double vy = py * std::cos(slope) - pz * std::sin(slope);
  const double vz = py * std::sin(slope) + pz * std::cos(slope);
  // Similar triangles from the eye down to the plane.
  const double t = eye.y / (eye.y - vy);
  const double sx = eye.x + (vx - eye.x) * t;
  const double sz = eye.z + (vz - eye.z) * t;
  const double fit = std::min(kHeight / std::sqrt(L * L + (hA - hB) * (hA - hB)), kWidth / W);
  Pixel p;
  p.x = kWidth / 2.0 + fit * sx;
  p.y = kHeight / 2.0 - fit * sz;  // the far end (-z) at the top
  return p;
}

// default.cfg beside JIX: every slot in the mode of the first tracker
// plug-in, the table placed as it stands, the static camera known.
inline void WriteTrackerSettings(const std::filesystem::path& dir, int trackingMode = settings::kBuiltInTrackingModes) {
  SettingsFile file;
  for (int i = 0; i < 3; ++i) file.Slot(i) = BuiltInDefaultSettings();
  file.Upgrade();
  for (int i = 0; i < 3; ++i) {
    Settings& s = file.Slot(i);
    s.trackingMode = trackingMode;  // the first tracker plug-in unless told
    s.staticCam[0] = kStaticCam.x;
    s.staticCam[1] = kStaticCam.y;
    s.staticCam[2] = kStaticCam.z;
    s.viewExtra = 0.0;
    for (int k = 0; k < 3; ++k) {
      s.tableScale[k] = 1.0;
      s.tableTranslate[k] = 0.0;
    }
    s.tableAngle = 0.0;
    s.kickState = 0;
  }
  std::ofstream out(dir / "default.cfg", std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.storage), sizeof file.storage);
}

}  // namespace marker_view
