// Camera sequences: 100 desktop and 100 cabinet keyframe slots that the table
// script fills and camera control plays, the VBScript text that holds them
// (writers and a reader), default.seq beside the library, and retiming of
// the editor's list so the eye moves at an even speed. Host threads only.
#pragma once
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "files/input_limits.h"
#include "settings/field_ranges.h"
#include "tracking/camera_control.h"

namespace camseq {

inline constexpr int kSlotCount = 100;

using DesktopSequence = std::vector<DesktopKeyframe>;
using CabinetSequence = std::vector<CabinetKeyframe>;

// Fixed arrays: camera control keeps pointers to the slot it plays.
extern std::array<DesktopSequence, kSlotCount> DesktopSlots;
extern std::array<CabinetSequence, kSlotCount> CabinetSlots;
// -1 when no Begin is open.
extern int CurrentDesktopSlot;
extern int CurrentCabinetSlot;
// The camera editor's desktop list.
extern DesktopSequence EditorList;

// Every slot empty, no current slot.
void InitDesktopSlots();
void InitCabinetSlots();

// Ids clamped to 0..99; script text's int arguments may be anything.
int ClampSlotId(long long id);

// ---- script back ends ----
void DesktopSequenceBegin(int seqId);
void DesktopSequenceEnd();
// An entry with a value outside its keyframe limits is left out, as one in a
// file is: the column refused (logged), else -1.
int DesktopSequenceAddEntry(float eyeX, float eyeY, float eyeZ, float atX, float atY, float atZ, float fov,
                            float delay);
// Plays a slot of at least three keyframes.
void DesktopSequencePlay(int seqId, bool loop);
void CabinetSequenceBegin(int seqId);
void CabinetSequenceEnd();
int CabinetSequenceAddEntry(double tX, double tY, double tZ, double sX, double sY, double sZ, double rX, double rY,
                            double rZ, double delay);
// Plays a slot of more than two entries.
void CabinetSequencePlay(int seqId, bool loop);

// ---- text ----
inline constexpr const char* kDesktopHeader =
    "' ===================== DESKTOP CAMERA ANIMATION ======================";
inline constexpr const char* kCabinetHeader =
    "' ===================== CABINET CAMERA ANIMATION ======================";
inline constexpr const char* kClosingLine =
    "' =====================================================================";

std::string WriteDesktopSequence(int id, const DesktopSequence& list);
std::string WriteCabinetSequence(int id, const CabinetSequence& list);
std::string ExportDesktopBlock();
std::string ExportCabinetBlock();
// Desktop block first: it declares the version constant the cabinet block tests.
std::string ExportAllSequences();
std::string ExportDesktopSequences();
std::string ExportCabinetSequences();
// Fills desktop slots from DesktopSequence lines anywhere in text. A
// keyframe with a value outside the range its editor column allows (or not a
// number) is left out, with one log line naming `source`.
void ParseDesktopSequences(const std::string& text, const char* source = "sequence text");
// Fills cabinet slots from CabinetSequence lines anywhere in text; the same
// for a keyframe out of range.
void ParseCabinetSequences(const std::string& text, const char* source = "sequence text");
// The column of keyframe `values` outside its limits (or not a number), or
// -1 when none is; with one log line naming `source`, the sequence and the
// keyframe's line in it (both counted from 0) when there is one.
int KeyframeOutOfRange(std::span<const double> values, std::span<const settings::Limits> limits,
                       const char* const* names, const char* source, const char* sequence, int id, int keyframe);
// The names of the columns, for the log.
extern const char* const kDesktopColumns[8];
extern const char* const kCabinetColumns[10];

// ---- default.seq ----
// The folder the .seq files live in; empty: beside the library.
extern std::string ConfigFolder;
// Path of "<name>.seq" in that folder (a host-side path).
std::string SeqPath(const std::string& name);
// A larger file is not read (files/input_limits.h).
constexpr std::size_t kMaxSeqFileBytes = input_limits::kMaxCameraSequenceFile;
// The whole of a .seq file (or any text file) into `out`; false when it is
// not there (an empty path included) or is there and not read whole: larger
// than kMaxSeqFileBytes, a folder in its place, not ours to read, or a read
// that fails part way (then `unread` is set and the debug log says why).
bool ReadSeqFile(const std::string& path, std::string& out, bool* unread = nullptr);
// Reads default.seq and parses it; false when it cannot be read.
bool LoadDefaultSeq();
// Rewrites default.seq with the current desktop block, keeping the text
// around the old block; written whole, then renamed over. False on failure
// (a file there that cannot be read whole is left as it is, the debug log
// says why; only a missing one starts empty).
bool SaveDefaultSeq();
// The new file text for an old one (empty when there was none).
std::string ReplaceDesktopBlock(const std::string& old);
// The cabinet slots kept in default.seq as well (the editor's Save would
// otherwise keep them only until the process ends): the cabinet block
// rewritten in place, the rest of the file kept; and read back.
std::string ReplaceCabinetBlock(const std::string& old);
bool SaveDefaultCabinetSeq();
bool LoadDefaultCabinetSeq();

// Retimes EditorList (three keyframes or more) by the eye's path length.
void RetimeByPathLength();
void RetimeByPathLength(DesktopSequence& list);

}  // namespace camseq
