// The range of every value of the two records that a player or a script can
// set: the settings pages clamp an edit into it, and a value read from a file
// or set by a script outside it (or not a number) takes the field's default
// instead, with one line in JIX_debug.log. A default is never written back
// over the player's file unless something else changed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "settings/field_check.h"

struct RealitySettings;
struct Settings;

namespace settings {

// Limits that code outside the table clamps to as well (the head-position
// filters, the post-processing and ball pages, the menu placement, the
// camera sequence editors).
namespace limits {
inline constexpr Limits kLatencyMinDist{0.0, 100.0};
inline constexpr Limits kLatencyMs{1.0, 1000.0};
inline constexpr Limits kMk3Speed{0.1, 50.0};
inline constexpr Limits kMk3SpeedMore{0.1, 999.0};
inline constexpr Limits kMinDist{0.0, 50.0};
inline constexpr Limits kExponent{0.025, 5.0};
inline constexpr Limits kExtraLatencyMs{0.0, 500.0};
inline constexpr Limits kPredictSpeed{0.001, 500.0};
inline constexpr Limits kAcceleration{0.001, 0.999};
inline constexpr Limits kPredictSteps{2.0, 10.0};
inline constexpr Limits kPredictAhead{0.0, 30.0};
inline constexpr Limits kV2FutureMs{0.0, 500.0};
inline constexpr Limits kV2Exponent{1.0, 10.0};
inline constexpr Limits kV2Speed{0.1, 500.0};
inline constexpr Limits kV2LatencyMs{0.0, 1000.0};
inline constexpr Limits kRateExponent{1.0, 10.0};
inline constexpr Limits kRateRange{0.1, 1000.0};
inline constexpr Limits kRateDeadZone{0.0, 10.0};
inline constexpr Limits kRateLagMs{-50.0, 300.0};
inline constexpr Limits kRateSpare{0.0, 500.0};
inline constexpr Limits kRateFixedFps{10.0, 150.0};
inline constexpr Limits kRateFramesAhead{0.5, 3.0};
// Post-processing brightness and gamma, of either renderer.
inline constexpr Limits kBrightness{-0.8, 0.8};
inline constexpr Limits kGamma{0.2, 5.0};
inline constexpr Limits kBallReflection{0.0, 10.0};
inline constexpr Limits kBallShininess{0.1, 1000.0};
inline constexpr Limits kBallSpecular{0.1, 100.0};
inline constexpr Limits kSmallMenuScale{0.5, 1.5};
// The columns of a camera sequence's keyframes, as the editors show them.
// Lengths in table units, angles in degrees, delays in ms.
inline constexpr Limits kKeyPosition{-100000.0, 100000.0};
inline constexpr Limits kKeyFov{1.0, 179.0};
inline constexpr Limits kKeyDelay{0.0, 3600000.0};
// The files write a scale with two decimals: from 0.005 it reads back.
inline constexpr Limits kKeyScale{0.005, 1000.0};
inline constexpr Limits kKeyRotation{-3600.0, 3600.0};
// Eye x, y, z, target x, y, z, field of view, delay.
inline constexpr Limits kDesktopKeyframe[8] = {kKeyPosition, kKeyPosition, kKeyPosition, kKeyPosition,
                                               kKeyPosition, kKeyPosition, kKeyFov,      kKeyDelay};
// Translation x, y, z, scale x, y, z, rotation x, y, z, delay.
inline constexpr Limits kCabinetKeyframe[10] = {kKeyPosition, kKeyPosition, kKeyPosition, kKeyScale,
                                                kKeyScale,    kKeyScale,    kKeyRotation, kKeyRotation,
                                                kKeyRotation, kKeyDelay};
}  // namespace limits

std::span<const FieldRange> RealityRanges();
std::span<const FieldRange> SettingsRanges();

// The range of the element at `offset` of a record; null when it has none.
const FieldRange* RealityRangeAt(std::size_t offset);
const FieldRange* SettingsRangeAt(std::size_t offset);

// Every ranged value of `r` outside its range takes the default record's
// value; one log line each, naming `source`. Returns how many were replaced.
int CheckReality(RealitySettings& r, const char* source);
// The same for a settings record, whose defaults are `defaults`.
int CheckSettings(Settings& s, const Settings& defaults, const char* source);

// An edit on a settings page: a value of the live records (these two and
// those added by AddLiveRecord) that has a range is clamped into it (a value
// that is not a number takes its low end). False when `address` is no ranged
// value of the live records.
bool ClampLiveValue(void* address);
// A value of the live records set by a script: outside its range it takes
// the default (the table's default record for the settings, the built-in
// record for the cabinet), with one log line naming `source`.
void CheckLiveValue(void* address, const char* source);

}  // namespace settings
