// Pieces of generated table-script text that carry names: a name must never
// end the string, the comment or the statement it is written into, whatever
// characters the table gave it.
#pragma once
#include <string>

namespace script {

// A VBScript string literal that evaluates to `text`: quotes doubled, and
// control characters (line breaks among them) joined in as Chr(n).
std::string StringLiteral(const std::string& text);
// `text` for the inside of a comment: control characters become blanks, so
// the comment cannot end early.
std::string CommentSafe(const std::string& text);
// Whether `name` can stand as a VBScript identifier: a letter, then letters,
// digits and underscores, at most 255 characters.
bool IsIdentifier(const std::string& name);
// A wide name as bytes: ASCII kept, anything else '?'.
std::string NarrowName(const std::wstring& name);

}  // namespace script
