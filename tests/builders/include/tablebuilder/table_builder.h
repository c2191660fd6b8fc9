// Builds table files (.fpt): a compound file with a storage "Future Pinball"
// holding "Table Data", "Table MAC", "Image N" streams and the host's own
// "Host Elements". Record and packing formats are hostformat's
// (host_records.h, host_elements.h).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host_elements.h"
#include "host_records.h"
#include "tablebuilder/compound_writer.h"

namespace tablebuilder {

constexpr const char* kTableStorage = "Future Pinball";

struct TableImage {
  std::string stream_name = "Image 1";  // must begin "Image "
  std::string name;                     // the texture name
  std::string import_path;              // its last three characters give the type
  std::vector<uint8_t> data;            // the file's bytes
  bool packed = false;                  // store as "zLZO" [size] [LZO1X]
  uint32_t base_tag = 0x2C0A1000;       // tag of record 0; the data's tag is base + 0x03FC1810
};

struct ExtraRecord {
  uint32_t relative_tag;  // stored as first tag + relative_tag
  std::vector<uint8_t> payload;
};

struct TableSpec {
  int32_t width = 530;
  int32_t length = 1100;
  int32_t height_a = 116;
  int32_t height_b = 0;
  uint32_t slope_word = hostformat::SlopeWordFromDegrees(6.0f);
  std::optional<int32_t> backbox_width = 530;
  std::optional<int32_t> backbox_height = 600;
  uint32_t first_tag = 0x15E0A002;  // records 1..5 carry first_tag + 0..4
  std::vector<ExtraRecord> extra_records;  // after the backbox records
  std::optional<std::string> script;       // last record, tag "zLZO"
  std::optional<std::array<uint32_t, 4>> mac = std::array<uint32_t, 4>{1, 2, 3, 4};
  std::vector<TableImage> images;
  std::optional<std::vector<hostformat::Element>> elements;
  std::vector<CompoundEntry> extra_entries;  // more streams or storages, paths from the root
  CompoundOptions compound;
  // Stored as "Table Data" instead of the records above (damaged tables).
  std::optional<std::vector<uint8_t>> raw_table_data;
};

// A member of a resource-override pack (<table>.zip beside the table).
struct PackMember {
  std::string name;  // "RCDATA/101.RCDATA", "physics.xml", ...
  std::vector<uint8_t> data;
  bool deflate = true;  // else stored
};
// A zip archive of the members, in memory. False with a message on failure.
bool BuildPack(const std::vector<PackMember>& members, std::vector<uint8_t>* out, std::string* error);
bool WritePack(const std::string& path, const std::vector<PackMember>& members, std::string* error);

// Script comment lines carrying `xml`: every line of it after an apostrophe,
// each ended by CR LF, as table authors keep physics XML in a script.
std::string XmlCommentLines(const std::string& xml);

std::vector<uint8_t> BuildTableData(const TableSpec& spec);
std::vector<uint8_t> BuildImageStream(const TableImage& image);
std::vector<uint8_t> BuildMac(const std::array<uint32_t, 4>& words);

// The compound file's entries for a spec, in the order they are written.
bool TableEntries(const TableSpec& spec, std::vector<CompoundEntry>* entries, std::string* error);
bool BuildTable(const TableSpec& spec, std::vector<uint8_t>* out, std::string* error);
bool WriteTable(const std::string& path, const TableSpec& spec, std::string* error);

// A 24-bit uncompressed BMP of w x h pixels in cells of two colours (0x00BBGGRR).
std::vector<uint8_t> MakeCheckerBmp(int width, int height, int cell, uint32_t colour_a,
                                    uint32_t colour_b);

// A 24-bit uncompressed BMP of w x h pixels, each 0x00BBGGRR from `pixel`
// (x from the left, y from the top).
std::vector<uint8_t> MakeBmp(int width, int height, const std::function<uint32_t(int x, int y)>& pixel);
// A 32-bit uncompressed TGA, each pixel 0xAABBGGRR from `pixel` (x from the
// left, y from the top).
std::vector<uint8_t> MakeTga(int width, int height, const std::function<uint32_t(int x, int y)>& pixel);
// The demo table's animated GIF: the image "Marquee", written by the
// distribution's GIF library, whose frames are solid colours (0x00BBGGRR, in
// frame order). The table script shows it on the screen card "ScoreCard" in
// place of the card's own texture "MarqueeBase" (a red and white checker like
// "Checker") when JIX is there, one frame every kDemoMarqueeIntervalMs of
// physics time, round and round.
constexpr int kDemoMarqueeWidth = 32, kDemoMarqueeHeight = 16;
constexpr int kDemoMarqueeIntervalMs = 200;
std::vector<uint32_t> DemoMarqueeColours();
std::vector<uint8_t> MakeDemoMarqueeGif();

// The demo table's custom model package (make-demo-model made it from
// DemoModelGltf, demo_model.h): a 1 x 1 TGA followed by the zip of the
// rendering library's members, carried as the image kDemoModelImage. Where
// JIX runs, the table script makes a Model of it (xJIX.CreateModel) at its
// first timer tick, at kDemoModelPlaces[0], kDemoModelHeight units tall (the
// model is 1 unit tall), its arm swinging round and round (Loop "A", mode
// Reset); every kDemoModelMoveTicks ticks it steps to the next of
// kDemoModelPlaces (Position.X), and at tick kDemoModelRecolourTicks its
// plinth turns kDemoModelRecolour (Kd, the model's root part).
// Places are table units (x across, y from the far end), the plinth's middle.
constexpr const char* kDemoModelImage = "DemoModel";
constexpr float kDemoModelHeight = 80;
constexpr int kDemoModelMoveTicks = 100;
constexpr int kDemoModelRecolourTicks = 200;
constexpr float kDemoModelRecolour[3] = {1.0f, 0.1f, 0.05f};
constexpr float kDemoModelPlaces[2][2] = {{100, 700}, {170, 700}};
std::vector<uint8_t> DemoModelPackage();
// A model package written here byte by byte, as a hostile table may carry
// one: one model of one mesh per material (every mesh the same triangle),
// material i showing images[i] on its first texture slot (an empty image:
// none), each image its own entry of the package's image table, however
// many are equal. The zip alone, and wrapped as a table image (behind the
// 1 x 1 TGA the demo model's package starts with).
std::vector<uint8_t> BuildModelPackageZip(const std::vector<std::vector<uint8_t>>& images);
std::vector<uint8_t> MakeModelPackage(const std::vector<std::vector<uint8_t>>& images);
// Takes the model package out of a demo table (its script then finds no
// model): for runs compared pixel by pixel, as the model's swing follows the
// clock.
void RemoveDemoModel(TableSpec& spec);

// Who works the demo table's flippers at the start: its script, which flips
// when the ball comes down to them until a flipper key is pressed (Auto), or
// only the flipper keys (Keys), so that a ball left alone comes to rest on
// the flippers.
enum class DemoPlay { Auto, Keys };

// The demo table: a 6-degree playfield of 530 x 1100 in its cabinet and game
// room, with walls, two flippers, a ball, four bulbs, textured toys, a
// dot-matrix display, MoreDemoElements() and AddRendererShowcase().
// With shadows On its script ends with the JIX_Init sub that gives the
// playfield shadow maps (what the demo shows); Off leaves them out, so a run
// with the new renderer does not spend its start building maps.
enum class DemoShadows { Off, On };
TableSpec DemoTable(DemoPlay play = DemoPlay::Auto, DemoShadows shadows = DemoShadows::Off);
// The stand-in host's own physics document (every material at its default)
// with the values tests change; a null chart leaves the flipper's
// rotationSpeedChart attribute out.
struct PhysicsDocument {
  std::string name = "Stand-in host default";
  std::string slope = "6.5";
  std::string gravity = "4000";
  std::optional<std::string> chart = "";
};
// Its lines joined by CRLF, none after the last.
std::string PhysicsDocumentText(const PhysicsDocument& doc);
// The same as the leading comment of a table script, where JIX reads it.
std::string PhysicsDocumentComment(const PhysicsDocument& doc);
// The demo table with a second scene's script on top: at its start a
// physics document whose flipper chart slows the first part of each swing
// (LeftFlipper's extension item doubles its speed); then a box over the whole
// table that tilts it sideways and back, the ball rolling free on it (the
// flippers, inside the box, stand while it moves: it stops moving bodies once
// level again); and at kMechanicsBallTick a cyan custom ball made at the
// ball's start with a magnet there that holds it. Off: the table's own
// script alone (the same geometry). Its shadow maps as DemoTable's: Off
// leaves them out for runs that read no pixels they shade, as building
// them is most of the start of a run with JIX's default settings.
enum class Mechanics { Off, On };
constexpr float kMechanicsMagnet[2] = {420, 300};
constexpr float kMechanicsMagnetStrength = 0.5f;
constexpr int kMechanicsBallTick = 60;  // frames
constexpr float kMechanicsTiltPerTick = 0.01f;  // degrees
constexpr int kMechanicsTiltFrom = 40, kMechanicsTiltTo = 400;  // physics ticks
constexpr int kMechanicsLevelFrom = 480, kMechanicsLevelTo = 840;  // and back
TableSpec MechanicsDemoTable(Mechanics mechanics = Mechanics::On, DemoShadows shadows = DemoShadows::On);
// The end of the demo table's script: the JIX_Init sub whose xJIX.ShadowMap
// lines give the playfield its shadow maps when JIX runs the table.
std::string DemoShadowScript();
// One element of each kind beyond those: a surface, a flasher, an insert, a
// shapeable light, an image light, a screen overlay, screen digits and reels,
// and standing digits and reels.
std::vector<hostformat::Element> MoreDemoElements();
// What shows a renderer's lighting off, added to the demo table: a stone
// texture with a colour map, a normal map (height in alpha) and a specular
// map named by the texture-material conventions ("Stone-ColorMap",
// "Stone-NormalMap", "Stone-SpecularMap"), its plain copy "StonePlain", a
// block of each ("StoneBlock", "PlainBlock") at mirrored places beyond the
// ball's start, and a white bulb beside each ("StoneLight", "PlainLight").
void AddRendererShowcase(TableSpec* spec);

}  // namespace tablebuilder
