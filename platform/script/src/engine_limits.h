// Bounds on what one script text may make the engine build or hold: each is
// checked before the work grows past it, and refused with the language's error.
#pragma once
#include <cstddef>

namespace vbs::limits {

// Characters of one script text.
inline constexpr size_t kMaxText = 16u << 20;
// Words, numbers, strings and symbols of one text: the parser keeps each, and
// what it builds grows with them. Table scripts run to a few hundred thousand.
inline constexpr size_t kMaxTokens = 1u << 20;
// Parentheses, unary operators, calls and members nested in one expression,
// one level each.
inline constexpr int kMaxExprDepth = 100;
// Blocks nested in one procedure or the text's outer level.
inline constexpr int kMaxBlockDepth = 64;
// Dimensions of one array.
inline constexpr size_t kMaxArrayDims = 60;
// Procedure calls nested at run time (the thread's stack is watched too).
inline constexpr int kMaxCallDepth = 1000;
// Elements of one array or dictionary.
inline constexpr size_t kMaxArrayCells = size_t(1) << 22;
// Characters of one string value.
inline constexpr size_t kMaxString = size_t(1) << 24;
// Bytes of all the strings and arrays one engine's script holds at once (its
// variables, its objects' and dictionaries' values, what a statement is
// working on): four of the longest strings, or the largest array and a
// string, with room to spare; table scripts hold a few megabytes.
inline constexpr size_t kMaxHeld = size_t(256) << 20;

}  // namespace vbs::limits
