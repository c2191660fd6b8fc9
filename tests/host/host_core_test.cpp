// The host's arithmetic and file formats, without running it: cameras,
// meshes, image decoders, the physics document, arguments and the element
// limit written in machine code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "alloc_probe.h"
#include "camera.h"
#include "element_limit.h"
#include "geometry.h"
#include "image_decode.h"
#include "options.h"
#include "physics_xml.h"
#include "png_out.h"
#include "whole_file.h"

namespace host {
namespace {

// ---- cameras ----

TEST(HostCamera, LookAtRotationIsOrthonormalAndLooksDownMinusZ) {
  const float eye[3] = {120, 500, 650}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  const Mat4 r = LookAtRotation(eye, target, up);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      float dot = 0;
      for (int k = 0; k < 3; ++k) dot += r[k * 4 + a] * r[k * 4 + b];  // rows a and b
      EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f);
    }
  // The direction to the target comes out as -z in eye space.
  const float len = std::sqrt(120.f * 120 + 500.f * 500 + 650.f * 650);
  const float f[3] = {-120 / len, -500 / len, -650 / len};
  float out[3];
  Transform(r, f, out);
  EXPECT_NEAR(out[0], 0, 1e-5f);
  EXPECT_NEAR(out[1], 0, 1e-5f);
  EXPECT_NEAR(out[2], -1, 1e-5f);
  EXPECT_EQ(r[12], 0);
  EXPECT_EQ(r[13], 0);
  EXPECT_EQ(r[14], 0);
}

TEST(HostCamera, BackboxCameraLooksAtTheBackboxFromTheDesktopEye) {
  PlayerSettings s;
  const Camera desk = DesktopCamera(530, 1100, s);
  const Camera box = BackboxCamera(530, 1100, 60, 400, s);
  EXPECT_FALSE(box.arcade);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(box.translation[i], desk.translation[i]) << "the same eye";
  EXPECT_EQ(box.top, desk.top);
  // The backbox's middle lands in the middle of the view; the far end of the
  // playfield lies lower on the screen than it does in the desktop view.
  const float middle[3] = {0, 60 + 200, -550};
  float xy[2];
  ASSERT_TRUE(Project(box, 1024, 768, middle, xy));
  EXPECT_NEAR(xy[0], 512, 0.5);
  EXPECT_NEAR(xy[1], 384, 0.5);
  const float far_end[3] = {0, 0, -550};
  float a[2], b[2];
  ASSERT_TRUE(Project(box, 1024, 768, far_end, a));
  ASSERT_TRUE(Project(desk, 1024, 768, far_end, b));
  EXPECT_LT(a[1], b[1] - 50);
}

TEST(HostCamera, ArcadeUsesTheRegistryPatternAndOrtho) {
  PlayerSettings s;
  s.arcade_mode = 1;
  s.arcade_camera_x = 10;
  s.arcade_camera_y = 500;
  s.arcade_camera_z = 650;
  const Camera c = ArcadeCamera(s);
  EXPECT_TRUE(c.arcade);
  // x pairs with Z and z with X.
  EXPECT_EQ(c.translation[0], -650.0);
  EXPECT_EQ(c.translation[1], -500.0);
  EXPECT_EQ(c.translation[2], -10.0);
  EXPECT_EQ(c.left, 0);
  EXPECT_EQ(c.right, 1024);
  EXPECT_EQ(c.bottom, 0);
  EXPECT_EQ(c.top, 768);
  EXPECT_EQ(c.near_plane, 1);
  EXPECT_GT(c.far_plane, 100);
}

TEST(HostCamera, DesktopFramesTheWholePlayfield) {
  struct Case {
    float width, length;
    uint32_t view_w, view_h;
  };
  const Case cases[] = {{530, 1100, 1024, 768}, {530, 1100, 640, 480}, {1000, 1000, 800, 600}, {200, 2000, 1024, 768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.length);
    PlayerSettings s;
    s.width = c.view_w;
    s.height = c.view_h;
    const Camera cam = DesktopCamera(c.width, c.length, s);
    EXPECT_FALSE(cam.arcade);
    for (float sx : {-0.5f, 0.5f})
      for (float sz : {-0.5f, 0.5f}) {
        const float p[3] = {sx * c.width, 0, sz * c.length};
        float xy[2];
        ASSERT_TRUE(Project(cam, int(c.view_w), int(c.view_h), p, xy));
        EXPECT_GE(xy[0], 0);
        EXPECT_LE(xy[0], float(c.view_w));
        EXPECT_GE(xy[1], 0);
        EXPECT_LE(xy[1], float(c.view_h));
      }
    // The far end is higher on the screen than the near end.
    const float far_end[3] = {0, 0, -c.length / 2}, near_end[3] = {0, 0, c.length / 2};
    float a[2], b[2];
    Project(cam, int(c.view_w), int(c.view_h), far_end, a);
    Project(cam, int(c.view_w), int(c.view_h), near_end, b);
    EXPECT_GT(a[1], b[1]);
  }
}

// A turned screen shows the upright picture turned by quarter turns about
// -z (as the libraries turn their own views): the host turns the camera's
// matrix and keeps its projection that of the window, so projection times
// modelview equals the upright view's, turned in clip space. Arcade keeps the
// exact look-at and the window's ortho, turned or not.
TEST(HostCamera, TurnedScreenTurnsTheViewNotTheProjection) {
  for (uint32_t q = 0; q < 4; ++q) {
    SCOPED_TRACE(testing::Message() << q << " quarter turns");
    PlayerSettings turned;
    turned.rotate_degrees = q;
    PlayerSettings upright = turned;
    upright.rotate_degrees = 0;
    if (q & 1) std::swap(upright.width, upright.height);  // the view as the player sees it
    const Camera t = DesktopCamera(530, 1100, turned), u = DesktopCamera(530, 1100, upright);
    const Mat4 pt = ProjectionMatrix(t), pu = ProjectionMatrix(u);
    // The projection is a plain frustum of the 1024 x 768 window.
    EXPECT_NEAR(pt[5] / pt[0], 1024.0 / 768.0, 1e-5);
    EXPECT_EQ(pt[1], 0);
    EXPECT_EQ(pt[4], 0);
    const Mat4 all_t = Multiply(pt, ModelviewMatrix(t));
    const Mat4 all_u = Multiply(ScreenTurn(int(q)), Multiply(pu, ModelviewMatrix(u)));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(all_t[i], all_u[i], 1e-4f * (1 + std::fabs(all_u[i]))) << i;
    // Quarter turns about -z: x goes to -y at one turn.
    const Mat4 one = ScreenTurn(1);
    float out[3];
    const float x[3] = {1, 0, 0};
    Transform(one, x, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], -1);

    PlayerSettings arcade = turned;
    arcade.arcade_mode = 1;
    const Camera a = ArcadeCamera(arcade);
    const float eye[3] = {0, 500, 650}, origin[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    EXPECT_EQ(a.rotation, LookAtRotation(eye, origin, up));
    EXPECT_EQ(a.right, 1024);
    EXPECT_EQ(a.top, 768);
  }
}

TEST(HostCamera, HeadingMatrixGivesTheHeadingBack) {
  for (float h : {-179.0f, -120.0f, -30.0f, 0.0f, 45.0f, 120.0f, 179.0f}) {
    SCOPED_TRACE(h);
    const Mat4 m = HeadingMatrix(1, 2, 3, h);
    EXPECT_NEAR(std::atan2(m[2], m[10]) * 57.2958f, h, 1e-3f);
    // Local -z points along the heading: 0 at the far end, clockwise from above.
    const float minus_z[3] = {0, 0, -1};
    float out[3];
    Transform(m, minus_z, out);
    const float rad = h * 3.14159265f / 180;
    EXPECT_NEAR(out[0] - 1, std::sin(rad), 1e-5f);
    EXPECT_NEAR(out[2] - 3, -std::cos(rad), 1e-5f);
  }
}

// ---- meshes ----

TEST(HostGeometry, SphereHasTheRadiusAndUnitNormals) {
  const Mesh m = Sphere(13.5f, 12, 16);
  EXPECT_EQ(m.vertices.size(), 12u * 16u * 6u);
  EXPECT_LT(m.vertices.size(), 4000u);
  for (const Vertex& v : m.vertices) {
    EXPECT_NEAR(std::hypot(v.pos[0], v.pos[1], v.pos[2]), 13.5f, 1e-3f);
    EXPECT_NEAR(std::hypot(v.normal[0], v.normal[1], v.normal[2]), 1.0f, 1e-4f);
  }
}

TEST(HostGeometry, BoxSpansItsCorners) {
  const Mesh m = Box({-1, 0, -2}, {3, 4, 5});
  ASSERT_EQ(m.vertices.size(), 36u);
  float lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
  for (const Vertex& v : m.vertices)
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], v.pos[i]);
      hi[i] = std::max(hi[i], v.pos[i]);
    }
  EXPECT_EQ(lo[0], -1);
  EXPECT_EQ(lo[1], 0);
  EXPECT_EQ(lo[2], -2);
  EXPECT_EQ(hi[0], 3);
  EXPECT_EQ(hi[1], 4);
  EXPECT_EQ(hi[2], 5);
}

TEST(HostGeometry, FlipperLiesBetweenItsCirclesAlongMinusZ) {
  const float r1 = 12, r2 = 6, len = 75, h = 25;
  const Mesh m = FlipperBody(r1, r2, len, h, 16);
  ASSERT_FALSE(m.vertices.empty());
  float min_z = 0, max_z = 0;
  for (const Vertex& v : m.vertices) {
    EXPECT_GE(v.pos[1], 0);
    EXPECT_LE(v.pos[1], h);
    // Inside the hull of the two circles: near one of them or between.
    const float t = std::clamp(-v.pos[2] / len, 0.0f, 1.0f);
    const float r = r1 + (r2 - r1) * t;
    const float dz = v.pos[2] + t * len;
    EXPECT_LE(std::hypot(v.pos[0], dz), r + 0.5f);
    min_z = std::min(min_z, v.pos[2]);
    max_z = std::max(max_z, v.pos[2]);
  }
  EXPECT_NEAR(min_z, -(len + r2), 0.5f);
  EXPECT_NEAR(max_z, r1, 0.5f);
}

// ---- images ----

std::vector<uint8_t> Bmp(int w, int h, int bpp, bool top_down, uint32_t (*colour)(int, int)) {
  const int bytes = bpp / 8, stride = (w * bytes + 3) & ~3;
  std::vector<uint8_t> d(54 + std::size_t(stride) * h, 0);
  auto put32 = [&](std::size_t at, uint32_t v) { std::memcpy(&d[at], &v, 4); };
  d[0] = 'B';
  d[1] = 'M';
  put32(2, uint32_t(d.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(top_down ? -h : h));
  d[26] = 1;
  d[28] = uint8_t(bpp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);  // 0xAABBGGRR, y from the top
      uint8_t* p = &d[54 + std::size_t(top_down ? y : h - 1 - y) * stride + std::size_t(x) * bytes];
      p[0] = uint8_t(c >> 16);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c);
      if (bytes == 4) p[3] = uint8_t(c >> 24);
    }
  return d;
}

uint32_t Pattern(int x, int y) { return 0x80000000u | uint32_t(x * 40) | uint32_t(y * 70) << 8 | 0x330000u; }

TEST(HostImages, BmpLayoutsDecodeToTheSamePixels) {
  struct Case {
    int bpp;
    bool top_down;
  };
  for (const Case c : {Case{24, false}, Case{24, true}, Case{32, false}, Case{32, true}}) {
    SCOPED_TRACE(testing::Message() << c.bpp << (c.top_down ? " top-down" : " bottom-up"));
    const std::vector<uint8_t> file = Bmp(5, 3, c.bpp, c.top_down, Pattern);
    Image img;
    std::string error;
    ASSERT_TRUE(DecodeImage("BMP", file.data(), file.size(), img, error)) << error;
    ASSERT_EQ(img.width, 5);
    ASSERT_EQ(img.height, 3);
    ASSERT_EQ(img.channels, c.bpp / 8);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const uint8_t* p = &img.pixels[(std::size_t(y) * 5 + x) * img.channels];
        const uint32_t want = Pattern(x, y);
        EXPECT_EQ(p[0], uint8_t(want));
        EXPECT_EQ(p[1], uint8_t(want >> 8));
        EXPECT_EQ(p[2], uint8_t(want >> 16));
        if (img.channels == 4) {
          EXPECT_EQ(p[3], uint8_t(want >> 24));
        }
      }
  }
}

std::vector<uint8_t> Tga(int w, int h, bool rle, bool top_down) {
  std::vector<uint8_t> d(18, 0);
  d[2] = rle ? 10 : 2;
  d[12] = uint8_t(w);
  d[14] = uint8_t(h);
  d[16] = 32;
  d[17] = top_down ? 0x28 : 0x08;
  for (int row = 0; row < h; ++row) {
    const int y = top_down ? row : h - 1 - row;
    const uint8_t px[4] = {uint8_t(y * 10), 7, 200, uint8_t(255 - y)};  // B, G, R, A
    if (rle) {
      d.push_back(uint8_t(0x80 | (w - 1)));  // one run per row
      d.insert(d.end(), px, px + 4);
    } else {
      for (int x = 0; x < w; ++x) d.insert(d.end(), px, px + 4);
    }
  }
  return d;
}

TEST(HostImages, TgaRawAndRunLengthWithTrailingData) {
  for (bool rle : {false, true})
    for (bool top_down : {false, true}) {
      SCOPED_TRACE(testing::Message() << (rle ? "rle" : "raw") << (top_down ? " top-down" : " bottom-up"));
      std::vector<uint8_t> file = Tga(4, 3, rle, top_down);
      file.insert(file.end(), {'P', 'K', 3, 4});  // a package may follow the picture
      Image img;
      std::string error;
      ASSERT_TRUE(DecodeImage("tga", file.data(), file.size(), img, error)) << error;
      ASSERT_EQ(img.channels, 4);
      for (int y = 0; y < 3; ++y) {
        const uint8_t* p = &img.pixels[std::size_t(y) * 4 * 4];
        EXPECT_EQ(p[0], 200);  // red comes from the third byte
        EXPECT_EQ(p[1], 7);
        EXPECT_EQ(p[2], y * 10);
        EXPECT_EQ(p[3], 255 - y);
      }
    }
}

TEST(HostImages, PngWrittenIsReadBackTopFirst) {
  const std::string path = testing::TempDir() + "host_core_test.png";
  // glReadPixels order: the first row is the bottom one.
  std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0,   // bottom row
                              0, 0, 255, 9, 9, 9};   // top row
  std::string error;
  ASSERT_TRUE(WritePng(path, 2, 2, rgb, error)) << error;
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> bytes(1 << 16);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  Image img;
  ASSERT_TRUE(DecodeImage("png", bytes.data(), bytes.size(), img, error)) << error;
  ASSERT_EQ(img.channels, 3);
  const std::vector<uint8_t> top_first = {0, 0, 255, 9, 9, 9, 255, 0, 0, 0, 255, 0};
  EXPECT_EQ(img.pixels, top_first);
}

TEST(HostImages, BrokenFilesAreRefused) {
  std::vector<uint8_t> bmp = Bmp(4, 4, 24, false, Pattern);
  std::vector<uint8_t> huge = bmp;
  const int32_t side = 100000;
  std::memcpy(&huge[18], &side, 4);
  std::vector<uint8_t> lowest = bmp;
  const int32_t min_height = INT32_MIN;  // top-down rows, with no positive twin
  std::memcpy(&lowest[22], &min_height, 4);
  std::vector<uint8_t> rle = Tga(4, 4, true, false);
  rle[18] = 0xFF;  // a run of 128 pixels in a 16-pixel picture
  struct Case {
    const char* what;
    const char* ext;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"truncated BMP", "bmp", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 60)},
      {"BMP larger than its data", "bmp", huge},
      {"BMP of the lowest height", "bmp", lowest},
      {"not a BMP", "bmp", std::vector<uint8_t>(64, 'x')},
      {"truncated TGA", "tga", std::vector<uint8_t>(rle.begin(), rle.begin() + 20)},
      {"TGA run past the picture", "tga", rle},
      {"not a PNG", "png", std::vector<uint8_t>(64, 0)},
      {"unknown type", "jpg", bmp},
      {"empty", "bmp", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image img;
    std::string error;
    EXPECT_FALSE(DecodeImage(c.ext, c.data.data(), c.data.size(), img, error));
    EXPECT_FALSE(error.empty());
  }
}

// A PNG written by libpng, with every pixel zero (deflate's best case).
std::vector<uint8_t> ZeroPng(int w, int h) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = uint32_t(w);
  png.height = uint32_t(h);
  png.format = PNG_FORMAT_RGBA;
  const std::vector<uint8_t> pixels(std::size_t(w) * h * 4, 0);
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// The same file with the header declaring other sides (its checksum kept
// right, so that only the size is wrong).
std::vector<uint8_t> WithPngSides(std::vector<uint8_t> png, uint32_t w, uint32_t h) {
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = uint8_t(w >> (24 - 8 * i));
    png[20 + i] = uint8_t(h >> (24 - 8 * i));
  }
  const uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
  return png;
}

// A header alone may declare an 8192-square picture: the data is checked
// for room before anything that size is allocated, and data that is just
// enough still decodes.
TEST(HostImages, DeclaredSizeIsCheckedAgainstTheDataBeforeAllocating) {
  std::vector<uint8_t> raw_header = Tga(1, 1, false, false);
  raw_header.resize(18);
  raw_header[12] = raw_header[14] = 0;
  raw_header[13] = raw_header[15] = 0x20;  // 8192 x 8192
  std::vector<uint8_t> rle_header = raw_header;
  rle_header[2] = 10;
  rle_header.insert(rle_header.end(), {0xFF, 1, 2, 3, 4});  // one run of 128 pixels
  const std::vector<uint8_t> png = ZeroPng(4, 4);
  struct Case {
    const char* what;
    const char* ext;
    std::vector<uint8_t> data;
    const char* error;
  };
  const Case cases[] = {
      {"raw TGA header alone", "tga", raw_header, "TGA: pixel data runs past the end"},
      {"run-length TGA with one run", "tga", rle_header, "TGA: RLE data runs past the end"},
      {"small PNG declaring 8192 square", "png", WithPngSides(png, 8192, 8192),
       "PNG: image data too short for its size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image img;
    std::string error;
    bool decoded = true;
    const long long largest = vxalloc::LargestAllocationDuring(
        [&] { decoded = DecodeImage(c.ext, c.data.data(), c.data.size(), img, error); });
    EXPECT_FALSE(decoded);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(img.pixels.size(), 0u);
    if (largest >= 0) {
      EXPECT_LT(largest, 1 << 20) << "allocated before the data was checked";
    }
  }

  // Run-length data at its least (two full runs for 256 pixels) decodes;
  // one byte fewer is refused.
  std::vector<uint8_t> least = Tga(1, 1, true, true);
  least.resize(18);
  least[12] = 0;
  least[13] = 1;  // 256 x 1
  for (int run = 0; run < 2; ++run) least.insert(least.end(), {0xFF, 10, 20, 30, 40});
  Image img;
  std::string error;
  ASSERT_TRUE(DecodeImage("tga", least.data(), least.size(), img, error)) << error;
  std::vector<uint8_t> want;
  for (int i = 0; i < 256; ++i) want.insert(want.end(), {30, 20, 10, 40});
  EXPECT_EQ(img.pixels, want);
  least.pop_back();
  EXPECT_FALSE(DecodeImage("tga", least.data(), least.size(), img, error));
  EXPECT_EQ(error, "TGA: RLE data runs past the end");

  // The best deflate can do still passes the check: a 1024-square picture
  // of zeros compresses to about a thousandth.
  const std::vector<uint8_t> zeros = ZeroPng(1024, 1024);
  ASSERT_LT(zeros.size(), std::size_t(8) << 10);
  ASSERT_TRUE(DecodeImage("png", zeros.data(), zeros.size(), img, error)) << error;
  EXPECT_EQ(img.width, 1024);
  EXPECT_EQ(img.height, 1024);
  EXPECT_EQ(img.pixels, std::vector<uint8_t>(std::size_t(1024) * 1024 * 4, 0));
}

// ---- physics document ----

TEST(HostPhysicsXml, ReadsTheValues) {
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<document>\n"
      "<physics fps=\"300\" slope=\"7.5\" name=\"Test\">\n"
      "<ball gravity=\"3900\" mass=\"20\" damping=\"0.25\" newtonDamping=\"0.01\"/>\n"
      "<flipper mass=\"35\" omega=\"40\" newtonDamping=\"\"/>\n"
      "<rubberSoftMat elasticCoef=\"0.9\" softnessCoef=\"0.4\" staticFriction=\"0.8\" kineticFriction=\"0.7\"/>\n"
      "</physics>\n</document>";
  PhysicsXml p;
  std::string error;
  ASSERT_TRUE(ParsePhysicsXml(doc.c_str(), doc.size(), p, error)) << error;
  EXPECT_EQ(p.fps, 300);
  EXPECT_EQ(p.slope, 7.5f);
  EXPECT_EQ(p.name, "Test");
  EXPECT_EQ(p.ball_gravity, 3900);
  EXPECT_EQ(p.ball_mass, 20);
  EXPECT_FLOAT_EQ(p.ball_damping, 0.25f);
  EXPECT_FLOAT_EQ(p.ball_newton_damping, 0.01f);
  EXPECT_EQ(p.flipper_mass, 35);
  EXPECT_EQ(p.flipper_omega, 40);
  EXPECT_EQ(p.flipper_release_omega, 18);   // absent
  EXPECT_EQ(p.flipper_newton_damping, 1);   // empty counts as absent
  EXPECT_FLOAT_EQ(p.materials[7].elastic, 0.9f);
  EXPECT_FLOAT_EQ(p.materials[7].kinetic_friction, 0.7f);
  EXPECT_EQ(p.materials[0].elastic, 0);
  EXPECT_EQ(p.notes, std::vector<std::string>{}) << "numbers, absent and empty values are no news";
}

// A value whose text is not wholly a number takes the value an absent one
// would, with one note for each; blanks around a number are no harm.
TEST(HostPhysicsXml, TextThatIsNotANumberTakesTheDefaultWithANote) {
  const std::string doc =
      "<physics fps=\"240\" slope=\"6.5deg\">\n"
      "<ball gravity=\" 3900 \" mass=\"nan\" damping=\"0.25\"/>\n"
      "<flipper mass=\"35\" releaseOmega=\"abc\" newtonDamping=\"1,5\"/>\n"
      "<metalMat elasticCoef=\"1e99\" softnessCoef=\"0.5\"/>\n"
      "</physics>";
  PhysicsXml p;
  std::string error;
  ASSERT_TRUE(ParsePhysicsXml(doc.c_str(), doc.size(), p, error)) << error;
  EXPECT_EQ(p.slope, 0);
  EXPECT_EQ(p.ball_gravity, 3900);
  EXPECT_EQ(p.ball_mass, 0);
  EXPECT_EQ(p.ball_damping, 0.25f);
  EXPECT_EQ(p.flipper_mass, 35);
  EXPECT_EQ(p.flipper_release_omega, 18);
  EXPECT_EQ(p.flipper_newton_damping, 1);
  EXPECT_EQ(p.materials[2].elastic, 0);
  EXPECT_EQ(p.materials[2].softness, 0.5f);
  EXPECT_EQ(p.notes, (std::vector<std::string>{
                         "physics slope=\"6.5deg\" is not a number: 0 is taken",
                         "ball mass=\"nan\" is not a number: 0 is taken",
                         "flipper releaseOmega=\"abc\" is not a number: 18 is taken",
                         "flipper newtonDamping=\"1,5\" is not a number: 1 is taken",
                         "metalMat elasticCoef=\"1e99\" is not a number: 0 is taken",
                     }));
}

TEST(HostPhysicsXml, StopsAtTheTextEndOrTheSize) {
  const std::string doc = "<physics fps=\"240\"/>";
  std::string error;
  PhysicsXml p;
  // A text cut by a NUL before its size: nothing after the NUL counts.
  std::string cut = "<document>";
  cut.push_back('\0');
  cut += doc;
  EXPECT_FALSE(ParsePhysicsXml(cut.data(), cut.size(), p, error));
  // A size that ends inside the element.
  EXPECT_FALSE(ParsePhysicsXml(doc.data(), 12, p, error));
  EXPECT_TRUE(ParsePhysicsXml(doc.data(), doc.size(), p, error)) << error;
  EXPECT_EQ(p.fps, 240);
}

TEST(HostPhysicsXml, RefusesDocumentsWithoutARate) {
  for (const char* doc : {"", "<document></document>", "<physics slope=\"6\"/>", "<physics fps=\"0\"/>",
                          "<physics fps=\"abc\"/>", "<physicsX fps=\"240\"/>", "<physics fps=\"240\""}) {
    SCOPED_TRACE(doc);
    PhysicsXml p;
    std::string error;
    EXPECT_FALSE(ParsePhysicsXml(doc, std::strlen(doc), p, error));
    EXPECT_FALSE(error.empty());
  }
}

// ---- arguments and the command line ----

bool Parse(std::vector<const char*> args, Options& o, std::string& error) {
  args.insert(args.begin(), "pinball-host");
  return ParseOptions(int(args.size()), args.data(), o, error);
}

TEST(HostOptions, ParsesEveryOptionAndKeepsSwitchesInOrder) {
  Options o;
  std::string error;
  ASSERT_TRUE(Parse({"--table", "t.fpt", "--frames", "7", "--out", "o", "--every", "2", "--window", "--load",
                     "a.so", "--load", "b.so", "--fault-at-frame", "3", "--min-frame-ms", "110", "--clock-frame-ms", "60", "--nvram-beside",
                     "/opengldbg", "/forcephysic",
                     "my file.xml", "/castar", "/play"},
                    o, error))
      << error;
  EXPECT_EQ(o.table, "t.fpt");
  EXPECT_EQ(o.frames, 7);
  EXPECT_EQ(o.out_dir, "o");
  EXPECT_EQ(o.every, 2);
  EXPECT_TRUE(o.window);
  EXPECT_EQ(o.load, (std::vector<std::string>{"a.so", "b.so"}));
  EXPECT_EQ(o.fault_at_frame, 3);
  EXPECT_EQ(o.min_frame_ms, 110);
  EXPECT_EQ(o.clock_frame_ms, 60);
  EXPECT_TRUE(o.nvram_beside);
  EXPECT_TRUE(o.play);
  const std::string line = BuildCommandLine(o, "C:\\bin\\pinball-host", "C:\\tables\\t.fpt");
  EXPECT_EQ(line,
            "\"C:\\bin\\pinball-host\" /play \"C:\\tables\\t.fpt\" /opengldbg /forcephysic \"my file.xml\" /castar");
  EXPECT_EQ(TableNameOf("C:\\tables\\t.fpt"), "t");
}

TEST(HostOptions, RefusesBadArguments) {
  const std::vector<std::vector<const char*>> cases = {
      {},
      {"--frames", "3"},
      {"--table"},
      {"--table", "t.fpt", "--frames", "0"},
      {"--table", "t.fpt", "--frames", "x"},
      {"--table", "t.fpt", "--every", "-1"},
      {"--table", "t.fpt", "--clock-frame-ms", "10001"},
      {"--table", "t.fpt", "--bogus"},
      {"--table", "t.fpt", "/forcephysic"},
      {"--table", "t.fpt", "extra.fpt"},
  };
  for (const auto& c : cases) {
    Options o;
    std::string error;
    EXPECT_FALSE(Parse(c, o, error)) << (c.empty() ? "(none)" : c[0]);
    EXPECT_FALSE(error.empty());
  }
}

// A Linux path starts with '/' like a host switch: an argument that is no
// listed switch and names a file is the table, wherever it stands; one that
// names nothing (or a folder) stays a switch, and a path among those is
// named when no table was given.
TEST(HostOptions, AnAbsolutePathNamingAFileIsTheTable) {
  const std::filesystem::path dir =
      std::filesystem::absolute(testing::TempDir()) / ("host_options_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string table = (dir / "t.fpt").string(), other = (dir / "u.fpt").string();
  const std::string missing = (dir / "missing.fpt").string(), folder = dir.string();
  std::ofstream(table) << "table";
  std::ofstream(other) << "table";
  struct Case {
    std::vector<const char*> args;
    std::string table;                  // empty: refused with `error`
    std::vector<std::string> switches;  // what passes through, in order
    std::string error;
  } cases[] = {
      {{table.c_str(), "--frames", "3"}, table, {}, ""},
      {{"/rendertime", table.c_str(), "/OpenGLDbg"}, table, {"/rendertime", "/OpenGLDbg"}, ""},
      {{"/play", "/forcephysic", other.c_str(), table.c_str()}, table, {"/play", "/forcephysic", other}, ""},
      {{"--table", table.c_str(), "/rendertime"}, table, {"/rendertime"}, ""},
      {{table.c_str(), other.c_str()}, "", {}, "unexpected argument " + other + " (the table is " + table + ")"},
      {{"--table", table.c_str(), other.c_str()}, "", {}, "unexpected argument " + other + " (the table is " + table + ")"},
      {{missing.c_str(), "--frames", "3"}, "", {}, "no table given (" + missing + " names no file)"},
      {{"/rendertime", folder.c_str()}, "", {}, "no table given (" + folder + " names no file)"},
      {{"/rendertime"}, "", {}, "no table given"},
      {{"--table", table.c_str(), missing.c_str()}, table, {missing}, ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const char* a : c.args) trace += std::string(a) + " ";
    SCOPED_TRACE(trace);
    Options o;
    std::string error;
    const bool ok = Parse(c.args, o, error);
    EXPECT_EQ(ok, !c.table.empty());
    EXPECT_EQ(error, c.error);
    if (!ok) continue;
    EXPECT_EQ(o.table, c.table);
    EXPECT_EQ(o.switches, c.switches);
  }
  std::filesystem::remove_all(dir);
}

// --help stops the parse before anything is required; the help names every
// option the parser takes, the switches left to the libraries and the key names.
TEST(HostOptions, HelpNeedsNoTableAndNamesEveryOption) {
  for (const char* flag : {"--help", "-h"}) {
    Options o;
    std::string error;
    EXPECT_TRUE(Parse({flag}, o, error)) << error;
    EXPECT_TRUE(o.help);
  }
  Options o;
  std::string error;
  ASSERT_TRUE(Parse({"t.fpt"}, o, error));
  EXPECT_FALSE(o.help);
  const std::string help = Help();
  for (const std::string& option : OptionNames()) EXPECT_NE(help.find(option), std::string::npos) << option;
  for (const char* other : {"/opengldbg", "/disableheadtracking", "/castar", "a-z, 0-9, f1-f24,"})
    EXPECT_NE(help.find(other), std::string::npos) << other;
  for (const KeyName& k : KeyNames()) EXPECT_NE(help.find(std::string(" ") + k.name + ","), std::string::npos) << k.name;
}

// Every key name gives its Windows virtual-key code, whatever its case, and
// the parser knows no name besides; a name it does not know is refused with
// a message that names it.
TEST(HostOptions, KeyNamesGiveTheirVirtualKeyCodes) {
  std::vector<std::pair<std::string, int>> want = {
      {"left", 0x25},   {"up", 0x26},     {"right", 0x27},  {"down", 0x28},      {"enter", 0x0D},
      {"escape", 0x1B}, {"insert", 0x2D}, {"delete", 0x2E}, {"backspace", 0x08}, {"tab", 0x09},
      {"space", 0x20},  {"home", 0x24},   {"end", 0x23},    {"pageup", 0x21},    {"pagedown", 0x22},
      {"pause", 0x13},  {"printscreen", 0x2C}, {"shift", 0x10}, {"lshift", 0xA0}, {"rshift", 0xA1},
      {"ctrl", 0x11},   {"lctrl", 0xA2},  {"rctrl", 0xA3},  {"alt", 0x12},       {"grave", 0xC0}};
  for (const KeyName& k : KeyNames()) {
    const auto it = std::find_if(want.begin(), want.end(), [&](const auto& w) { return w.first == k.name; });
    ASSERT_NE(it, want.end()) << k.name << " is not a name this test knows";
    EXPECT_EQ(k.vk, it->second) << k.name;
  }
  EXPECT_EQ(KeyNames().size(), want.size());
  for (char c = 'a'; c <= 'z'; ++c) want.push_back({std::string(1, c), 'A' + (c - 'a')});
  for (char c = '0'; c <= '9'; ++c) want.push_back({std::string(1, c), c});
  for (int f = 1; f <= 24; ++f) want.push_back({"f" + std::to_string(f), 0x70 + f - 1});
  for (const auto& [name, vk] : want) {
    EXPECT_EQ(KeyCode(name), vk) << name;
    std::string upper = name;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(KeyCode(upper), vk) << upper;
    KeyEvent k;
    ASSERT_TRUE(ParseKeyEvent("4:" + name + ":down", k)) << name;
    EXPECT_EQ(k.vk, vk) << name;
  }
  for (const char* unknown : {"f0", "f25", "f01", "esc", "lshiftx", "arrowup", "", "`"}) {
    EXPECT_EQ(KeyCode(unknown), -1) << unknown;
    Options o;
    std::string error;
    const std::string key = std::string("7:") + unknown + ":down";
    EXPECT_FALSE(Parse({"t.fpt", "--key", key.c_str()}, o, error)) << unknown;
    EXPECT_EQ(error, "--key " + key + ": no key is named \"" + unknown + "\" (pinball-host --help lists the names)");
  }
  // Numbers stay numbers; a number out of range is told as such.
  Options o;
  std::string error;
  ASSERT_TRUE(Parse({"t.fpt", "--key", "3:192:down", "--key", "4:0xc0:up", "--key", "5:1:down"}, o, error)) << error;
  ASSERT_EQ(o.keys.size(), 3u);
  EXPECT_EQ(o.keys[0].vk, 0xC0);
  EXPECT_EQ(o.keys[1].vk, 0xC0);
  EXPECT_EQ(o.keys[2].vk, '1');
  EXPECT_FALSE(Parse({"t.fpt", "--key", "3:256:down"}, o, error));
  EXPECT_EQ(error, "--key 3:256:down: a key number is 1..255 (0x01..0xFF)");
}

TEST(HostOptions, TrackerNameIsFoundInAnyCase) {
  EXPECT_TRUE(MentionsTrackerProgram("\"C:\\x\\jix-TRACKER.exe\" a"));
  EXPECT_FALSE(MentionsTrackerProgram("\"C:\\x\\pinball-host\" \"C:\\t.fpt\""));
}

// ---- the element limit ----

TEST(HostElementLimit, IsTheComparisonWith800) {
  EXPECT_FALSE(ElementCountOverLimit(0));
  EXPECT_FALSE(ElementCountOverLimit(800));
  EXPECT_TRUE(ElementCountOverLimit(801));
  EXPECT_TRUE(ElementCountOverLimit(0xFFFFFFFFu));
  EXPECT_EQ(ElementLimit(), 800u);
  // The machine code holds the bytes a patch looks for.
  const auto* code = reinterpret_cast<const unsigned char*>(&ElementCountOverLimit);
  const unsigned char want[6] = {0x81, 0xF9, 0x20, 0x03, 0x00, 0x00};
  bool found = false;
  for (int i = 0; i < 256 && !found; ++i) found = std::memcmp(code + i, want, 6) == 0;
  EXPECT_TRUE(found);
}

// ---- files written whole ----

// Two writers of one file (two hosts on one table): the one that started
// first and finishes last puts its own text in place, whole, never a mix.
TEST(HostFiles, EachWriteOfOneFileHasItsOwnTemporary) {
  const std::filesystem::path dir = testing::TempDir() + "whole_file_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "table.nv").string();
  auto text_of = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::string error;
  TemporaryFile first = CreateTemporaryBeside(path, error);
  ASSERT_GE(first.fd, 0) << error;
  const std::string half = "first writer, its first half;";
  ASSERT_EQ(::write(first.fd, half.data(), half.size()), ssize_t(half.size()));

  // The second writer starts and finishes in the middle of the first's write.
  ASSERT_TRUE(WriteWholeFile(path, "second writer, whole\n", error)) << error;
  EXPECT_EQ(text_of(), "second writer, whole\n");

  ASSERT_TRUE(PutTemporaryInPlace(first, path, " its second half\n", error)) << error;
  EXPECT_EQ(text_of(), "first writer, its first half; its second half\n");
  // No temporary stays behind.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"table.nv"});

  // A folder that does not exist: reported, nothing made.
  EXPECT_FALSE(WriteWholeFile((dir / "none" / "x.nv").string(), "x", error));
  EXPECT_NE(error.find("none"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace host
