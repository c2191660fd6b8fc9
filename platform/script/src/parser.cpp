// Lexer and parser of the script subset described in interp.cpp.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <cwctype>
#include <string>
#include <unordered_set>

#include "ast.h"
#include "dates.h"
#include "engine_limits.h"

namespace vbs {
namespace {

using limits::kMaxBlockDepth;
using limits::kMaxExprDepth;
using limits::kMaxText;
using limits::kMaxTokens;

std::wstring Upper(const std::wstring& s) {
  std::wstring u = s;
  for (wchar_t& c : u) c = wchar_t(std::towupper(wint_t(c)));
  return u;
}

struct Token {
  enum Kind { kEnd, kNewline, kIdent, kNumber, kString, kOp, kDate };
  Kind kind = kEnd;
  std::wstring text;  // identifier or string value, operator spelling
  std::wstring key;   // upper-case identifier
  double number = 0;
  bool integer = false;
  bool isLong = false;  // a Long whatever its value (&HFFFFFFFF is -1 as a Long)
  bool space = false;  // blanks before it: ".x" after a blank is a With member, not a member of what precedes
  int line = 0, col = 0;
};

struct Fail {
  ScriptError e;
};

[[noreturn]] void Throw(int number, const std::wstring& what, int line, int col) {
  Fail f;
  f.e.code = ErrorHResult(number);
  f.e.description = what;
  f.e.line = line;
  f.e.col = col;
  f.e.compile = true;
  throw f;
}

bool IsIdentStart(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
bool IsIdentChar(wchar_t c) { return IsIdentStart(c) || (c >= L'0' && c <= L'9') || c == L'_'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// A stop asked for while a long text is read (Parse's `stop`), looked at
// every so many tokens read or made.
thread_local const std::atomic<bool>* tStop = nullptr;
constexpr size_t kStopEvery = 4096;
void CheckStop(size_t n, int line, int col) {
  if (n % kStopEvery == 0 && tStop && tStop->load(std::memory_order_relaxed))
    Throw(kErrSyntax, L"The script was stopped", line, col);
}

std::vector<Token> Lex(const std::wstring& src) {
  std::vector<Token> out;
  // At most a token for every two characters, and never past the bound.
  out.reserve(std::min(kMaxTokens, src.size() / 2 + 16));
  size_t i = 0;
  int line = 0;
  size_t lineStart = 0;
  auto atStatementStart = [&]() { return out.empty() || out.back().kind == Token::kNewline; };
  auto push = [&](Token::Kind k, size_t at) {
    Token t;
    t.kind = k;
    t.line = line;
    t.col = int(at - lineStart);
    t.space = at > 0 && (src[at - 1] == L' ' || src[at - 1] == L'\t');
    // Refused before the list grows: what is built from the tokens grows with them.
    if (out.size() >= kMaxTokens)
      Throw(kErrOutOfMemory, L"Script too large: more than " + std::to_wstring(kMaxTokens) + L" words and symbols",
            line, t.col);
    CheckStop(out.size(), line, t.col);
    out.push_back(std::move(t));
    return &out.back();
  };
  while (i < src.size()) {
    wchar_t c = src[i];
    if (c == L'\r' || c == L'\n') {
      size_t at = i;
      if (c == L'\r' && i + 1 < src.size() && src[i + 1] == L'\n') ++i;
      ++i;
      if (!atStatementStart()) push(Token::kNewline, at)->text = L"\n";
      ++line;
      lineStart = i;
      continue;
    }
    if (c == L' ' || c == L'\t' || c == 0xA0) {
      ++i;
      continue;
    }
    if (c == L'\'') {
      while (i < src.size() && src[i] != L'\r' && src[i] != L'\n') ++i;
      continue;
    }
    if (c == L':') {
      if (!atStatementStart()) push(Token::kNewline, i)->text = L":";
      ++i;
      continue;
    }
    if (c == L'_') {
      // Line continuation: an underscore with nothing but blanks after it.
      size_t j = i + 1;
      while (j < src.size() && (src[j] == L' ' || src[j] == L'\t')) ++j;
      if (j >= src.size() || src[j] == L'\r' || src[j] == L'\n') {
        if (j < src.size() && src[j] == L'\r' && j + 1 < src.size() && src[j + 1] == L'\n') ++j;
        i = j + 1;
        ++line;
        lineStart = i;
        continue;
      }
      Throw(kErrSyntax, L"Invalid character", line, int(i - lineStart));
    }
    if (c == L'"') {
      size_t at = i;
      std::wstring s;
      ++i;
      for (;;) {
        if (i >= src.size() || src[i] == L'\r' || src[i] == L'\n')
          Throw(kErrUnterminatedString, L"Unterminated string constant", line, int(at - lineStart));
        if (src[i] == L'"') {
          if (i + 1 < src.size() && src[i + 1] == L'"') {
            s += L'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        s += src[i++];
      }
      push(Token::kString, at)->text = std::move(s);
      continue;
    }
    if (c == L'#') {
      // #1/2/2020#, #10:30 PM#: a date, read as the engine's locale writes one.
      size_t at = i;
      size_t j = i + 1;
      while (j < src.size() && src[j] != L'#' && src[j] != L'\r' && src[j] != L'\n') ++j;
      double d = 0;
      std::time_t now = std::time(nullptr);
      std::tm lt{};
      localtime_r(&now, &lt);
      if (j >= src.size() || src[j] != L'#' || !dates::Parse(src.substr(i + 1, j - i - 1), lt.tm_year + 1900, &d))
        Throw(kErrSyntax, L"Syntax error: not a date", line, int(at - lineStart));
      push(Token::kDate, at)->number = d;
      i = j + 1;
      continue;
    }
    bool prevIsValue = !out.empty() && (out.back().kind == Token::kIdent || out.back().kind == Token::kNumber ||
                                        out.back().kind == Token::kString || out.back().kind == Token::kDate ||
                                        (out.back().kind == Token::kOp && out.back().text == L")"));
    if (IsDigit(c) || (c == L'.' && i + 1 < src.size() && IsDigit(src[i + 1]) && !prevIsValue)) {
      size_t at = i;
      size_t j = i;
      while (j < src.size() && IsDigit(src[j])) ++j;
      bool integer = true;
      if (j < src.size() && src[j] == L'.') {
        integer = false;
        ++j;
        while (j < src.size() && IsDigit(src[j])) ++j;
      }
      if (j < src.size() && (src[j] == L'e' || src[j] == L'E')) {
        size_t k = j + 1;
        if (k < src.size() && (src[k] == L'+' || src[k] == L'-')) ++k;
        if (k < src.size() && IsDigit(src[k])) {
          integer = false;
          j = k;
          while (j < src.size() && IsDigit(src[j])) ++j;
        }
      }
      std::wstring text = src.substr(i, j - i);
      double v = std::wcstod(text.c_str(), nullptr);
      if (!std::isfinite(v)) Throw(kErrOverflow, L"Overflow", line, int(at - lineStart));
      Token* t = push(Token::kNumber, at);
      t->number = v;
      t->integer = integer && v <= 2147483647.0;
      t->text = std::move(text);
      i = j;
      if (i < src.size() && IsIdentStart(src[i])) Throw(kErrExpectedEndOfStatement, L"Expected end of statement", line, int(i - lineStart));
      continue;
    }
    if (c == L'&' && i + 1 < src.size() &&
        (src[i + 1] == L'H' || src[i + 1] == L'h' || src[i + 1] == L'O' || src[i + 1] == L'o')) {
      size_t at = i;
      int base = (src[i + 1] == L'H' || src[i + 1] == L'h') ? 16 : 8;
      size_t j = i + 2;
      uint64_t v = 0;
      int digits = 0;
      for (; j < src.size(); ++j) {
        int d = -1;
        wchar_t h = src[j];
        if (IsDigit(h)) d = h - L'0';
        else if (base == 16 && h >= L'a' && h <= L'f') d = h - L'a' + 10;
        else if (base == 16 && h >= L'A' && h <= L'F') d = h - L'A' + 10;
        if (d < 0 || d >= base) break;
        v = v * uint64_t(base) + uint64_t(d);
        if (v > 0xFFFFFFFFull) Throw(kErrOverflow, L"Overflow", line, int(at - lineStart));
        ++digits;
      }
      if (digits > 0) {
        // The type suffix & makes a Long of any (&HFFFF& is 65535).
        const bool suffix = j < src.size() && src[j] == L'&';
        if (suffix) ++j;
        Token* t = push(Token::kNumber, at);
        // Up to four hex digits are an Integer (&H8000 is -32768, &HFFFF -1),
        // more a Long (&HFFFFFFFF is -1 as a Long), as the language reads them.
        const bool integer16 = v <= 0xFFFF && digits <= 4 && !suffix;
        t->number = integer16 ? double(int16_t(uint16_t(v))) : double(int32_t(uint32_t(v)));
        t->integer = true;
        t->isLong = !integer16;
        t->text = src.substr(i, j - i);
        i = j;
        continue;
      }
    }
    if (IsIdentStart(c)) {
      size_t at = i;
      size_t j = i;
      while (j < src.size() && IsIdentChar(src[j])) ++j;
      std::wstring text = src.substr(i, j - i);
      std::wstring key = Upper(text);
      i = j;
      if (key == L"REM" && atStatementStart()) {
        while (i < src.size() && src[i] != L'\r' && src[i] != L'\n') ++i;
        continue;
      }
      Token* t = push(Token::kIdent, at);
      t->text = std::move(text);
      t->key = std::move(key);
      continue;
    }
    if (c == L'[') {
      // [any name]: an identifier that may hold blanks or reserved words.
      size_t at = i;
      size_t j = i + 1;
      while (j < src.size() && src[j] != L']' && src[j] != L'\r' && src[j] != L'\n') ++j;
      if (j >= src.size() || src[j] != L']') Throw(kErrSyntax, L"Invalid character", line, int(at - lineStart));
      Token* t = push(Token::kIdent, at);
      t->text = src.substr(i + 1, j - i - 1);
      t->key = L"[" + Upper(t->text);  // never equal to a reserved word
      i = j + 1;
      continue;
    }
    static const wchar_t* const kTwo[] = {L"<>", L"<=", L">="};
    bool two = false;
    for (const wchar_t* op : kTwo) {
      if (i + 1 < src.size() && src[i] == op[0] && src[i + 1] == op[1]) {
        push(Token::kOp, i)->text = op;
        i += 2;
        two = true;
        break;
      }
    }
    if (two) continue;
    if (std::wstring(L"+-*/\\^&=<>(),.").find(c) != std::wstring::npos) {
      push(Token::kOp, i)->text = std::wstring(1, c);
      ++i;
      continue;
    }
    Throw(kErrSyntax, L"Invalid character", line, int(i - lineStart));
  }
  Token end;
  end.kind = Token::kEnd;
  end.line = line;
  end.col = int(i - lineStart);
  out.push_back(end);
  return out;
}

const std::unordered_set<std::wstring>& Reserved() {
  static const std::unordered_set<std::wstring> words = {
      L"AND",   L"OR",      L"NOT",     L"XOR",   L"MOD",     L"IS",     L"EQV",    L"IMP",    L"IF",
      L"THEN",  L"ELSE",    L"ELSEIF",  L"END",   L"SUB",     L"FUNCTION", L"DIM",  L"CONST",  L"SET",
      L"CALL",  L"EXIT",    L"ON",      L"OPTION", L"TRUE",   L"FALSE",  L"EMPTY",  L"NOTHING", L"NULL",
      L"PUBLIC", L"PRIVATE", L"BYVAL",  L"BYREF", L"LET",     L"NEW",    L"FOR",    L"NEXT",   L"TO",
      L"STEP",  L"DO",      L"LOOP",    L"WHILE", L"WEND",    L"UNTIL",  L"SELECT", L"CASE",   L"WITH",
      L"CLASS", L"REDIM",   L"ERASE",   L"GOTO",  L"RESUME",  L"EACH",   L"IN",     L"PROPERTY", L"RANDOMIZE",
      L"EXECUTE", L"EXECUTEGLOBAL", L"STOP", L"ME",
  };
  return words;
}

// Statements this engine does not run: named in the error so that a table
// author sees what to change.
bool Unsupported(const std::wstring& key) {
  static const std::unordered_set<std::wstring> words = {
      L"GOTO", L"STOP",
  };
  return words.count(key) != 0;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> toks) : t_(std::move(toks)) {}

  void ParseUnit(Unit* u) {
    unit_ = u;
    names_ = &globalNames_;
    for (;;) {
      SkipNewlines();
      if (Peek().kind == Token::kEnd) break;
      if (IsKw(L"OPTION")) {
        Next();
        ExpectKw(L"EXPLICIT", kErrSyntax, L"Expected 'Explicit'");
        u->optionExplicit = true;
        EndOfStatement();
        continue;
      }
      bool scoped = false;
      if (IsKw(L"PUBLIC") || IsKw(L"PRIVATE")) {
        Next();
        scoped = true;
      }
      if (IsKw(L"SUB") || IsKw(L"FUNCTION")) {
        ParseProc(u, nullptr, true);
        continue;
      }
      if (IsKw(L"CLASS") && !scoped) {
        ParseClass(u);
        continue;
      }
      if (scoped && Peek().kind == Token::kIdent && !IsKw(L"CONST") && !IsKw(L"DIM")) {
        u->global.push_back(ParseDimNames(Peek()));
        EndOfStatement();
        continue;
      }
      u->global.push_back(ParseStatement(false));
      EndOfStatement();
    }
  }

  ExprPtr ParseOnlyExpression() {
    SkipNewlines();
    ExprPtr e = ParseExpr();
    SkipNewlines();
    if (Peek().kind != Token::kEnd) Error(kErrExpectedEndOfStatement, L"Expected end of statement");
    return e;
  }

 private:
  const Token& Peek(size_t ahead = 0) const {
    size_t k = pos_ + ahead;
    return k < t_.size() ? t_[k] : t_.back();
  }
  const Token& Next() {
    const Token& t = Peek();
    if (pos_ < t_.size() - 1) ++pos_;
    CheckStop(pos_, t.line, t.col);
    return t;
  }
  bool IsKw(const wchar_t* kw, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == Token::kIdent && t.key == kw;
  }
  bool IsOp(const wchar_t* op) const { return Peek().kind == Token::kOp && Peek().text == op; }
  [[noreturn]] void Error(int number, const std::wstring& what) { Throw(number, what, Peek().line, Peek().col); }
  void ExpectKw(const wchar_t* kw, int number, const std::wstring& what) {
    if (!IsKw(kw)) Error(number, what);
    Next();
  }
  void ExpectOp(const wchar_t* op, int number, const std::wstring& what) {
    if (!IsOp(op)) Error(number, what);
    Next();
  }
  void SkipNewlines() {
    while (Peek().kind == Token::kNewline) Next();
  }
  bool AtEndOfStatement() const {
    Token::Kind k = Peek().kind;
    return k == Token::kNewline || k == Token::kEnd || (singleLineIf_ > 0 && IsKw(L"ELSE"));
  }
  void EndOfStatement() {
    if (Peek().kind == Token::kEnd) return;
    if (Peek().kind != Token::kNewline) Error(kErrExpectedEndOfStatement, L"Expected end of statement");
    Next();
  }
  std::wstring ExpectIdent() {
    const Token& t = Peek();
    if (t.kind != Token::kIdent || Reserved().count(t.key)) Error(kErrExpectedIdentifier, L"Expected identifier");
    Next();
    return t.text;
  }

  // Sub, Function or (in a class) Property Get/Let/Set, from its first word.
  std::shared_ptr<Proc> ParseProc(Unit* u, ClassDecl* cls, bool isPublic) {
    auto p = std::make_shared<Proc>();
    p->line = Peek().line;
    p->isPublic = isPublic;
    if (IsKw(L"PROPERTY")) {
      if (!cls) Error(kErrSyntax, L"Syntax error: 'Property' outside a class");
      Next();
      if (IsKw(L"GET")) p->kind = Proc::kPropertyGet;
      else if (IsKw(L"LET")) p->kind = Proc::kPropertyLet;
      else if (IsKw(L"SET")) p->kind = Proc::kPropertySet;
      else Error(kErrSyntax, L"Expected 'Get', 'Let' or 'Set'");
    } else {
      p->kind = IsKw(L"FUNCTION") ? Proc::kFunction : Proc::kSub;
    }
    p->isFunction = p->kind == Proc::kFunction || p->kind == Proc::kPropertyGet;
    Next();
    p->name = ExpectIdent();
    p->key = Upper(p->name);
    if (!cls)
      for (const auto& q : u->procs)
        if (q->key == p->key) Throw(kErrNameRedefined, L"Name redefined: '" + p->name + L"'", p->line, 0);
    std::unordered_set<std::wstring> locals;
    if (IsOp(L"(")) {
      Next();
      if (!IsOp(L")")) {
        for (;;) {
          ParamDecl d;
          if (IsKw(L"BYVAL")) {
            Next();
            d.byVal = true;
          } else if (IsKw(L"BYREF")) {
            Next();
          }
          d.name = ExpectIdent();
          d.key = Upper(d.name);
          if (!locals.insert(d.key).second) Error(kErrNameRedefined, L"Name redefined: '" + d.name + L"'");
          p->nameIndex[d.key] = int(p->names.size());
          p->names.push_back(d.key);
          p->params.push_back(std::move(d));
          if (IsOp(L",")) {
            Next();
            continue;
          }
          break;
        }
      }
      ExpectOp(L")", kErrExpectedCloseParen, L"Expected ')'");
    }
    if ((p->kind == Proc::kPropertyLet || p->kind == Proc::kPropertySet) && p->params.empty())
      Error(kErrSyntax, L"Syntax error: 'Property " + std::wstring(p->kind == Proc::kPropertyLet ? L"Let" : L"Set") +
                            L"' takes its value as an argument");
    EndOfStatement();
    inProc_ = true;
    procKind_ = p->kind;
    loops_ = Loops{};
    std::unordered_set<std::wstring>* outer = names_;
    names_ = &locals;
    proc_ = p.get();
    Place(p->key);  // a Function's value
    p->body = ParseBlock(1);
    proc_ = nullptr;
    names_ = outer;
    inProc_ = false;
    ExpectKw(L"END", kErrExpectedEnd, L"Expected 'End'");
    if (p->kind == Proc::kFunction)
      ExpectKw(L"FUNCTION", kErrSyntax, L"Expected 'Function'");
    else if (p->kind == Proc::kSub)
      ExpectKw(L"SUB", kErrSyntax, L"Expected 'Sub'");
    else
      ExpectKw(L"PROPERTY", kErrSyntax, L"Expected 'Property'");
    EndOfStatement();
    if (!cls) u->procs.push_back(p);
    return p;
  }

  // Class Name: variables (Public, Private, Dim) and procedures, up to End Class.
  void ParseClass(Unit* u) {
    const Token& at = Next();  // Class
    auto c = std::make_shared<ClassDecl>();
    c->line = at.line;
    c->name = ExpectIdent();
    c->key = Upper(c->name);
    for (const auto& q : u->classes)
      if (q->key == c->key) Throw(kErrNameRedefined, L"Name redefined: '" + c->name + L"'", c->line, 0);
    EndOfStatement();
    // Members are checked against each other below, not against the text's names.
    std::unordered_set<std::wstring>* outer = names_;
    names_ = nullptr;
    auto member = [&](const std::wstring& name) -> ClassMember& {
      std::wstring key = Upper(name);
      int i = c->Find(key);
      if (i < 0) {
        i = int(c->members.size());
        c->index[key] = i;
        c->members.push_back(ClassMember{});
        c->members.back().name = name;
      }
      return c->members[size_t(i)];
    };
    auto redefined = [&](const std::wstring& name, int line) {
      Throw(kErrNameRedefined, L"Name redefined: '" + name + L"'", line, 0);
    };
    for (;;) {
      SkipNewlines();
      if (Peek().kind == Token::kEnd) Error(kErrExpectedEnd, L"Expected 'End Class'");
      if (IsKw(L"END")) {
        Next();
        ExpectKw(L"CLASS", kErrSyntax, L"Expected 'Class'");
        EndOfStatement();
        break;
      }
      bool isPublic = true, isDefault = false, scoped = false;
      if (IsKw(L"PUBLIC")) {
        Next();
        scoped = true;
        if (IsKw(L"DEFAULT")) {
          Next();
          isDefault = true;
        }
      } else if (IsKw(L"PRIVATE")) {
        Next();
        scoped = true;
        isPublic = false;
      }
      if (IsKw(L"SUB") || IsKw(L"FUNCTION") || IsKw(L"PROPERTY")) {
        std::shared_ptr<Proc> p = ParseProc(u, c.get(), isPublic);
        ClassMember& m = member(p->name);
        const Proc** slot = p->kind == Proc::kPropertyGet   ? &m.get
                            : p->kind == Proc::kPropertyLet ? &m.let
                            : p->kind == Proc::kPropertySet ? &m.set
                                                            : &m.method;
        if (*slot || m.field >= 0 || (p->kind == Proc::kPropertyGet && m.method) ||
            ((p->kind == Proc::kSub || p->kind == Proc::kFunction) && (m.get || m.let || m.set)))
          redefined(p->name, p->line);
        *slot = p.get();
        if (isDefault) {
          if (c->defaultMember >= 0 || p->kind == Proc::kPropertyLet || p->kind == Proc::kPropertySet)
            Throw(kErrSyntax, L"Syntax error: 'Default' is for one Function, Sub or Property Get", p->line, 0);
          c->defaultMember = c->Find(p->key);
        }
        if (p->kind == Proc::kSub && p->params.empty()) {
          if (p->key == L"CLASS_INITIALIZE") c->initialize = p.get();
          if (p->key == L"CLASS_TERMINATE") c->terminate = p.get();
        }
        c->procs.push_back(std::move(p));
        continue;
      }
      if (isDefault) Error(kErrSyntax, L"Expected 'Function', 'Sub' or 'Property'");
      if (IsKw(L"DIM")) {
        if (scoped) Error(kErrExpectedIdentifier, L"Expected identifier");
        Next();
        scoped = true;
      }
      if (!scoped) Error(kErrSyntax, L"Syntax error: a class holds only declarations and procedures");
      const Token& first = Peek();
      StmtPtr names = ParseDimNames(first);
      for (Stmt::DimDecl& d : names->decls) {
        if (c->Find(Upper(d.name)) >= 0) redefined(d.name, first.line);
        ClassMember& m = member(d.name);
        m.field = int(c->fields.size());
        m.isPublic = isPublic;
        c->fields.push_back(std::move(d));
      }
      EndOfStatement();
    }
    names_ = outer;
    u->classes.push_back(std::move(c));
  }

  // Statements up to (not including) End, Else or ElseIf at the start of a statement.
  Block ParseBlock(int depth) {
    if (depth > kMaxBlockDepth) Error(kErrSyntax, L"Blocks nested too deeply");
    Block b;
    for (;;) {
      SkipNewlines();
      if (Peek().kind == Token::kEnd) return b;
      if (IsKw(L"END") || IsKw(L"ELSE") || IsKw(L"ELSEIF") || IsKw(L"NEXT") || IsKw(L"LOOP") || IsKw(L"WEND") ||
          IsKw(L"CASE"))
        return b;
      if (IsKw(L"SUB") || IsKw(L"FUNCTION")) Error(kErrSyntax, L"Syntax error: procedures cannot be nested");
      b.push_back(ParseStatement(true, depth));
      EndOfStatement();
    }
  }

  StmtPtr NewStmt(Stmt::Kind k, const Token& at) {
    auto s = std::make_unique<Stmt>();
    s->kind = k;
    s->line = at.line;
    s->col = at.col;
    return s;
  }

  // Names, each with optional array bounds: a, b(3), c(2, 4), d().
  StmtPtr ParseDimNames(const Token& at, Stmt::Kind kind = Stmt::kDim) {
    StmtPtr s = NewStmt(kind, at);
    for (;;) {
      Stmt::DimDecl d;
      if (kind == Stmt::kDim) Declared(Peek());
      d.name = ExpectIdent();
      d.slot = Place(Upper(d.name));
      if (IsOp(L"(")) {
        Next();
        d.isArray = true;
        if (!IsOp(L")")) {
          for (;;) {
            if (d.bounds.size() >= limits::kMaxArrayDims) Error(kErrSyntax, L"Too many array dimensions");
            d.bounds.push_back(ParseExpr());
            if (!IsOp(L",")) break;
            Next();
          }
        }
        ExpectOp(L")", kErrExpectedCloseParen, L"Expected ')'");
      }
      if (kind == Stmt::kReDim && d.bounds.empty()) Error(kErrExpectedOpenParen, L"Expected '('");
      s->decls.push_back(std::move(d));
      if (!IsOp(L",")) break;
      Next();
    }
    return s;
  }

  // A name declared in the current scope (the text's outer level or one
  // procedure): declaring it twice there is refused.
  void Declared(const Token& t) {
    if (!names_ || t.kind != Token::kIdent) return;
    std::wstring key = t.key[0] == L'[' ? Upper(t.text) : t.key;
    if (!names_->insert(key).second) Error(kErrNameRedefined, L"Name redefined: '" + t.text + L"'");
  }

  // The statements after a block's opening line, up to its closing word.
  Block ParseBody(int depth) {
    EndOfStatement();
    return ParseBlock(depth + 1);
  }

  StmtPtr ParseFor(const Token& at, int depth) {
    if (IsKw(L"EACH")) {
      Next();
      StmtPtr s = NewStmt(Stmt::kForEach, at);
      s->target = NameExpr(ExpectIdentToken());
      ExpectKw(L"IN", kErrExpectedIn, L"Expected 'In'");
      s->value = ParseExpr();
      ++loops_.forDepth;
      s->body = ParseBody(depth);
      --loops_.forDepth;
      EndNext(s->target->key);
      return s;
    }
    StmtPtr s = NewStmt(Stmt::kFor, at);
    s->target = NameExpr(ExpectIdentToken());
    ExpectOp(L"=", kErrExpectedEquals, L"Expected '='");
    s->from = ParseExpr();
    ExpectKw(L"TO", kErrExpectedTo, L"Expected 'To'");
    s->to = ParseExpr();
    if (IsKw(L"STEP")) {
      Next();
      s->step = ParseExpr();
    }
    ++loops_.forDepth;
    s->body = ParseBody(depth);
    --loops_.forDepth;
    EndNext(s->target->key);
    return s;
  }

  void EndNext(const std::wstring& counter) {
    ExpectKw(L"NEXT", kErrExpectedNext, L"Expected 'Next'");
    if (Peek().kind == Token::kIdent && !AtEndOfStatement()) {
      const Token& t = Peek();
      if (Reserved().count(t.key)) return;  // "Next Else" in a one-line If: leave it to the If
      if (t.key != counter) Error(kErrSyntax, L"Invalid 'Next' variable: '" + t.text + L"'");
      Next();
    }
  }

  StmtPtr ParseDo(const Token& at, int depth) {
    StmtPtr s = NewStmt(Stmt::kDo, at);
    if (IsKw(L"WHILE") || IsKw(L"UNTIL")) {
      s->until = IsKw(L"UNTIL");
      Next();
      s->condAtTop = true;
      s->cond = ParseExpr();
    }
    ++loops_.doDepth;
    s->body = ParseBody(depth);
    --loops_.doDepth;
    ExpectKw(L"LOOP", kErrExpectedLoop, L"Expected 'Loop'");
    if (IsKw(L"WHILE") || IsKw(L"UNTIL")) {
      if (s->cond) Error(kErrExpectedEndOfStatement, L"Expected end of statement");
      s->until = IsKw(L"UNTIL");
      Next();
      s->cond = ParseExpr();
    }
    return s;
  }

  StmtPtr ParseWhile(const Token& at, int depth) {
    StmtPtr s = NewStmt(Stmt::kDo, at);
    s->condAtTop = true;
    s->isWhile = true;
    s->cond = ParseExpr();
    s->body = ParseBody(depth);  // Exit Do does not leave a While loop
    ExpectKw(L"WEND", kErrExpectedWend, L"Expected 'Wend'");
    return s;
  }

  StmtPtr ParseSelect(const Token& at, int depth) {
    ExpectKw(L"CASE", kErrExpectedCase, L"Expected 'Case'");
    StmtPtr s = NewStmt(Stmt::kSelect, at);
    s->value = ParseExpr();
    EndOfStatement();
    SkipNewlines();
    while (IsKw(L"CASE")) {
      const Token& c = Next();
      if (s->hasElse) Error(kErrExpectedEnd, L"Expected 'End'");
      if (IsKw(L"ELSE")) {
        Next();
        s->hasElse = true;
        s->elseBlock = ParseBody(depth);
        continue;
      }
      Stmt::CaseClause clause;
      clause.line = c.line;
      for (;;) {
        Stmt::CaseItem item;
        if (IsKw(L"IS")) {
          Next();
          if (IsOp(L"=")) item.op = Op::kEq;
          else if (IsOp(L"<>")) item.op = Op::kNe;
          else if (IsOp(L"<")) item.op = Op::kLt;
          else if (IsOp(L">")) item.op = Op::kGt;
          else if (IsOp(L"<=")) item.op = Op::kLe;
          else if (IsOp(L">=")) item.op = Op::kGe;
          else Error(kErrSyntax, L"Expected comparison operator");
          Next();
          item.lo = ParseConcat();
        } else {
          item.lo = ParseExpr();
          if (IsKw(L"TO")) {
            Next();
            item.hi = ParseExpr();
          }
        }
        clause.items.push_back(std::move(item));
        if (!IsOp(L",")) break;
        Next();
      }
      clause.body = ParseBody(depth);
      s->cases.push_back(std::move(clause));
    }
    ExpectKw(L"END", kErrExpectedEnd, L"Expected 'End'");
    ExpectKw(L"SELECT", kErrExpectedSelect, L"Expected 'Select'");
    return s;
  }

  StmtPtr ParseWith(const Token& at, int depth) {
    StmtPtr s = NewStmt(Stmt::kWith, at);
    s->value = ParseExpr();
    ++withDepth_;
    s->body = ParseBody(depth);
    --withDepth_;
    ExpectKw(L"END", kErrExpectedEnd, L"Expected 'End'");
    ExpectKw(L"WITH", kErrExpectedWith, L"Expected 'With'");
    return s;
  }

  const Token& ExpectIdentToken() {
    const Token& t = Peek();
    if (t.kind != Token::kIdent || Reserved().count(t.key)) Error(kErrExpectedIdentifier, L"Expected identifier");
    return Next();
  }

  ExprPtr NameExpr(const Token& t) {
    ExprPtr e = NewExpr(Expr::kName, t);
    e->name = t.text;
    e->key = t.key[0] == L'[' ? Upper(t.text) : t.key;
    e->slot = Place(e->key);
    return e;
  }

  // The place of a name among the procedure's names (given one at its first
  // sight), or -1 outside procedures.
  int Place(const std::wstring& key) {
    if (!proc_) return -1;
    auto [it, added] = proc_->nameIndex.emplace(key, int(proc_->names.size()));
    if (added) proc_->names.push_back(key);
    return it->second;
  }

  StmtPtr ParseStatement(bool inBlock, int depth = 0) {
    const Token& at = Peek();
    if (depth > kMaxBlockDepth) Error(kErrSyntax, L"Blocks nested too deeply");
    const bool withMember = at.kind == Token::kOp && at.text == L"." && withDepth_ > 0;
    if (at.kind != Token::kIdent && !withMember) Error(kErrExpectedStatement, L"Expected statement");
    const std::wstring& k = at.key;
    if (k == L"FOR") {
      Next();
      return ParseFor(at, depth);
    }
    if (k == L"DO") {
      Next();
      return ParseDo(at, depth);
    }
    if (k == L"WHILE") {
      Next();
      return ParseWhile(at, depth);
    }
    if (k == L"SELECT") {
      Next();
      return ParseSelect(at, depth);
    }
    if (k == L"WITH") {
      Next();
      return ParseWith(at, depth);
    }
    if (k == L"REDIM") {
      Next();
      bool preserve = false;
      if (IsKw(L"PRESERVE")) {
        Next();
        preserve = true;
      }
      StmtPtr s = ParseDimNames(at, Stmt::kReDim);
      s->preserve = preserve;
      return s;
    }
    if (k == L"ERASE") {
      Next();
      StmtPtr s = NewStmt(Stmt::kErase, at);
      for (;;) {
        s->names.push_back(ExpectIdent());
        if (!IsOp(L",")) break;
        Next();
      }
      return s;
    }
    if (k == L"RANDOMIZE") {
      Next();
      StmtPtr s = NewStmt(Stmt::kRandomize, at);
      if (!AtEndOfStatement()) s->value = ParseExpr();
      return s;
    }
    if (k == L"DIM") {
      Next();
      return ParseDimNames(at);
    }
    if (k == L"CONST") {
      Next();
      StmtPtr s = NewStmt(Stmt::kConst, at);
      for (;;) {
        Declared(Peek());
        s->names.push_back(ExpectIdent());
        ExpectOp(L"=", kErrExpectedEquals, L"Expected '='");
        s->values.push_back(ParseExpr());
        if (!IsOp(L",")) break;
        Next();
      }
      return s;
    }
    if ((k == L"PUBLIC" || k == L"PRIVATE") && inBlock) Error(kErrSyntax, L"Syntax error");
    if (k == L"SET") {
      Next();
      StmtPtr s = NewStmt(Stmt::kSet, at);
      s->target = ParseTarget();
      ExpectOp(L"=", kErrExpectedEquals, L"Expected '='");
      s->value = ParseExpr();
      return s;
    }
    if (k == L"LET") {
      Next();
      StmtPtr s = NewStmt(Stmt::kAssign, at);
      s->target = ParseTarget();
      ExpectOp(L"=", kErrExpectedEquals, L"Expected '='");
      s->value = ParseExpr();
      return s;
    }
    if (k == L"CALL") {
      Next();
      StmtPtr s = NewStmt(Stmt::kCall, at);
      s->target = ParseTarget();
      return s;
    }
    if (k == L"IF") return ParseIf(depth);
    if (k == L"EXIT") {
      Next();
      if (IsKw(L"SUB") && inProc_ && procKind_ == Proc::kSub) {
        Next();
        return NewStmt(Stmt::kExitSub, at);
      }
      if (IsKw(L"FUNCTION") && inProc_ && procKind_ == Proc::kFunction) {
        Next();
        return NewStmt(Stmt::kExitFunction, at);
      }
      if (IsKw(L"PROPERTY") && inProc_ &&
          (procKind_ == Proc::kPropertyGet || procKind_ == Proc::kPropertyLet || procKind_ == Proc::kPropertySet)) {
        Next();
        return NewStmt(Stmt::kExitProperty, at);
      }
      if (IsKw(L"FOR") && loops_.forDepth > 0) {
        Next();
        return NewStmt(Stmt::kExitFor, at);
      }
      if (IsKw(L"DO") && loops_.doDepth > 0) {
        Next();
        return NewStmt(Stmt::kExitDo, at);
      }
      Error(kErrInvalidExit, L"Invalid 'Exit' statement");
    }
    if (k == L"ON") {
      Next();
      ExpectKw(L"ERROR", kErrSyntax, L"Expected 'Error'");
      if (IsKw(L"RESUME")) {
        Next();
        ExpectKw(L"NEXT", kErrSyntax, L"Expected 'Next'");
        return NewStmt(Stmt::kOnErrorResumeNext, at);
      }
      ExpectKw(L"GOTO", kErrSyntax, L"Expected 'GoTo'");
      if (Peek().kind != Token::kNumber || Peek().number != 0) Error(kErrSyntax, L"Expected '0'");
      Next();
      return NewStmt(Stmt::kOnErrorGoto0, at);
    }
    if (k == L"EXECUTE" || k == L"EXECUTEGLOBAL") {
      Next();
      StmtPtr s = NewStmt(k == L"EXECUTE" ? Stmt::kExecute : Stmt::kExecuteGlobal, at);
      s->value = ParseExpr();
      return s;
    }
    if (Unsupported(k)) Error(kErrSyntax, L"Statement not supported by this engine: '" + at.text + L"'");
    if (Reserved().count(k) && k != L"ME") Error(kErrExpectedStatement, L"Expected statement");

    ExprPtr target = ParseTarget();
    if (IsOp(L"=")) {
      Next();
      StmtPtr s = NewStmt(Stmt::kAssign, at);
      s->target = std::move(target);
      s->value = ParseExpr();
      return s;
    }
    StmtPtr s = NewStmt(Stmt::kCall, at);
    if (!AtEndOfStatement()) {
      // "Foo (1), 2" or "Foo (a) & b": the parentheses began the first argument,
      // not a call. Read the arguments again from there.
      if (target->kind == Expr::kCall && target->args.size() == 1 && target->args[0] &&
          target->args[0]->kind != Expr::kMissing && lastOpen_ < t_.size()) {
        ExprPtr callee = std::move(target->object);
        target = std::move(callee);
        pos_ = lastOpen_;
      }
      if (target->kind == Expr::kCall) Error(kErrExpectedEndOfStatement, L"Expected end of statement");
      ParseArgList(&s->args, false);
    } else if (target->kind == Expr::kCall && target->args.size() >= 2) {
      // "Foo(1, 2)" as a statement: parentheses around a call's arguments
      // belong to Call or to a value's use, never to a statement of its own.
      Throw(kErrParensOnSub, L"Cannot use parentheses when calling a Sub", at.line, at.col);
    } else if (target->kind == Expr::kCall && target->args.size() == 1 &&
               (target->object->kind == Expr::kName || target->object->kind == Expr::kMember)) {
      // "Foo (x)" without Call: the parentheses are the argument's, which goes by value.
      target->args[0]->paren = true;
    }
    s->target = std::move(target);
    return s;
  }

  StmtPtr ParseIf(int depth) {
    const Token& at = Next();  // If
    StmtPtr s = NewStmt(Stmt::kIf, at);
    ExprPtr cond = ParseExpr();
    ExpectKw(L"THEN", kErrSyntax, L"Expected 'Then'");
    if (Peek().kind != Token::kNewline && Peek().kind != Token::kEnd) {
      // One line: If c Then a: b Else c: d
      ++singleLineIf_;
      Block then;
      for (;;) {
        then.push_back(ParseStatement(true, depth + 1));
        if (Peek().kind == Token::kNewline && Peek().text == L":" && !IsKw(L"ELSE", 1)) {
          Next();
          continue;
        }
        if (Peek().kind == Token::kNewline && Peek().text == L":" && IsKw(L"ELSE", 1)) Next();
        break;
      }
      s->branches.emplace_back(std::move(cond), std::move(then));
      if (IsKw(L"ELSE")) {
        Next();
        for (;;) {
          s->elseBlock.push_back(ParseStatement(true, depth + 1));
          if (Peek().kind == Token::kNewline && Peek().text == L":") {
            Next();
            continue;
          }
          break;
        }
      }
      --singleLineIf_;
      if (IsKw(L"END") && IsKw(L"IF", 1)) {  // tolerated: "If c Then x End If" on one line
        Next();
        Next();
      }
      return s;
    }
    s->branches.emplace_back(std::move(cond), ParseBlock(depth + 1));
    for (;;) {
      if (IsKw(L"ELSEIF")) {
        Next();
        ExprPtr c = ParseExpr();
        ExpectKw(L"THEN", kErrSyntax, L"Expected 'Then'");
        EndOfStatement();
        s->branches.emplace_back(std::move(c), ParseBlock(depth + 1));
        continue;
      }
      if (IsKw(L"ELSE")) {
        Next();
        if (IsKw(L"IF")) Error(kErrSyntax, L"Syntax error: use 'ElseIf'");
        EndOfStatement();
        s->elseBlock = ParseBlock(depth + 1);
        if (IsKw(L"ELSE") || IsKw(L"ELSEIF")) Error(kErrExpectedEnd, L"Expected 'End'");
        continue;
      }
      break;
    }
    ExpectKw(L"END", kErrExpectedEnd, L"Expected 'End'");
    ExpectKw(L"IF", kErrExpectedIf, L"Expected 'If'");
    return s;
  }

  // An assignment target or the callee of a call statement: a name with members and calls.
  ExprPtr ParseTarget() {
    const Token& t = Peek();
    if (t.kind == Token::kOp && t.text == L"." && withDepth_ > 0) return ParsePostfix(0);
    if (t.kind == Token::kIdent && t.key == L"ME") return ParsePostfix(0);
    if (t.kind != Token::kIdent || Reserved().count(t.key)) Error(kErrExpectedStatement, L"Expected statement");
    return ParsePostfix(0);
  }

  void ParseArgList(std::vector<ExprPtr>* args, bool inParens) {
    for (;;) {
      if ((inParens && IsOp(L")")) || (!inParens && AtEndOfStatement())) {
        args->push_back(Missing());
        return;
      }
      if (IsOp(L",")) {
        args->push_back(Missing());
        Next();
        continue;
      }
      args->push_back(ParseExpr());
      if (IsOp(L",")) {
        Next();
        continue;
      }
      return;
    }
  }

  ExprPtr Missing() {
    auto e = std::make_unique<Expr>();
    e->kind = Expr::kMissing;
    e->line = Peek().line;
    e->col = Peek().col;
    return e;
  }

  ExprPtr NewExpr(Expr::Kind k, const Token& at) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->line = at.line;
    e->col = at.col;
    return e;
  }

  ExprPtr Binary(Op op, ExprPtr l, ExprPtr r, const Token& at) {
    ExprPtr e = NewExpr(Expr::kBinary, at);
    e->op = op;
    e->left = std::move(l);
    e->right = std::move(r);
    return e;
  }

  // One level of nesting: a parenthesis, a unary operator, a call or a
  // member. An expression nests at most kMaxExprDepth levels.
  void Enter() {
    if (++depth_ > kMaxExprDepth) Error(kErrSyntax, L"Expression too complex");
  }

  ExprPtr ParseExpr() {
    ExprPtr l = ParseEqv();
    while (IsKw(L"IMP")) {
      const Token& at = Next();
      l = Binary(Op::kImp, std::move(l), ParseEqv(), at);
    }
    return l;
  }
  ExprPtr ParseEqv() {
    ExprPtr l = ParseXor();
    while (IsKw(L"EQV")) {
      const Token& at = Next();
      l = Binary(Op::kEqv, std::move(l), ParseXor(), at);
    }
    return l;
  }
  ExprPtr ParseXor() {
    ExprPtr l = ParseOr();
    while (IsKw(L"XOR")) {
      const Token& at = Next();
      l = Binary(Op::kXor, std::move(l), ParseOr(), at);
    }
    return l;
  }
  ExprPtr ParseOr() {
    ExprPtr l = ParseAnd();
    while (IsKw(L"OR")) {
      const Token& at = Next();
      l = Binary(Op::kOr, std::move(l), ParseAnd(), at);
    }
    return l;
  }
  ExprPtr ParseAnd() {
    ExprPtr l = ParseNot();
    while (IsKw(L"AND")) {
      const Token& at = Next();
      l = Binary(Op::kAnd, std::move(l), ParseNot(), at);
    }
    return l;
  }
  ExprPtr ParseNot() {
    if (IsKw(L"NOT")) {
      const Token& at = Next();
      Enter();
      ExprPtr e = NewExpr(Expr::kUnary, at);
      e->op = Op::kNot;
      e->left = ParseNot();
      --depth_;
      return e;
    }
    return ParseCompare();
  }
  ExprPtr ParseCompare() {
    ExprPtr l = ParseConcat();
    for (;;) {
      Op op;
      if (IsOp(L"=")) op = Op::kEq;
      else if (IsOp(L"<>")) op = Op::kNe;
      else if (IsOp(L"<")) op = Op::kLt;
      else if (IsOp(L">")) op = Op::kGt;
      else if (IsOp(L"<=")) op = Op::kLe;
      else if (IsOp(L">=")) op = Op::kGe;
      else if (IsKw(L"IS")) op = Op::kIs;
      else return l;
      const Token& at = Next();
      l = Binary(op, std::move(l), ParseConcat(), at);
    }
  }
  ExprPtr ParseConcat() {
    ExprPtr l = ParseAdd();
    while (IsOp(L"&")) {
      const Token& at = Next();
      l = Binary(Op::kConcat, std::move(l), ParseAdd(), at);
    }
    return l;
  }
  ExprPtr ParseAdd() {
    ExprPtr l = ParseMod();
    while (IsOp(L"+") || IsOp(L"-")) {
      Op op = IsOp(L"+") ? Op::kAdd : Op::kSub;
      const Token& at = Next();
      l = Binary(op, std::move(l), ParseMod(), at);
    }
    return l;
  }
  ExprPtr ParseMod() {
    ExprPtr l = ParseIntDiv();
    while (IsKw(L"MOD")) {
      const Token& at = Next();
      l = Binary(Op::kMod, std::move(l), ParseIntDiv(), at);
    }
    return l;
  }
  ExprPtr ParseIntDiv() {
    ExprPtr l = ParseMul();
    while (IsOp(L"\\")) {
      const Token& at = Next();
      l = Binary(Op::kIntDiv, std::move(l), ParseMul(), at);
    }
    return l;
  }
  ExprPtr ParseMul() {
    ExprPtr l = ParseUnary();
    while (IsOp(L"*") || IsOp(L"/")) {
      Op op = IsOp(L"*") ? Op::kMul : Op::kDiv;
      const Token& at = Next();
      l = Binary(op, std::move(l), ParseUnary(), at);
    }
    return l;
  }
  ExprPtr ParseUnary() {
    if (IsOp(L"-") || IsOp(L"+")) {
      Op op = IsOp(L"-") ? Op::kNeg : Op::kPlus;
      const Token& at = Next();
      Enter();
      ExprPtr e = NewExpr(Expr::kUnary, at);
      e->op = op;
      e->left = ParseUnary();
      --depth_;
      return e;
    }
    return ParsePow();
  }
  ExprPtr ParsePow() {
    ExprPtr l = ParsePrimary();
    while (IsOp(L"^")) {
      const Token& at = Next();
      ExprPtr r;
      if (IsOp(L"-") || IsOp(L"+")) {
        r = ParseUnary();
      } else {
        r = ParsePrimary();
      }
      l = Binary(Op::kPow, std::move(l), std::move(r), at);
    }
    return l;
  }

  ExprPtr ParsePrimary() {
    const Token& t = Peek();
    switch (t.kind) {
      case Token::kNumber: {
        Next();
        ExprPtr e = NewExpr(Expr::kLiteral, t);
        if (t.integer && !t.isLong && t.number >= -32768 && t.number <= 32767) {
          e->value.vt = VT_I2;
          e->value.iVal = SHORT(t.number);
        } else if (t.integer) {
          e->value.vt = VT_I4;
          e->value.lVal = LONG(t.number);
        } else {
          e->value.vt = VT_R8;
          e->value.dblVal = t.number;
        }
        return e;
      }
      case Token::kString: {
        Next();
        ExprPtr e = NewExpr(Expr::kLiteral, t);
        e->value = com::Variant(t.text);
        return e;
      }
      case Token::kDate: {
        Next();
        ExprPtr e = NewExpr(Expr::kLiteral, t);
        e->value.vt = VT_DATE;
        e->value.date = t.number;
        return e;
      }
      case Token::kOp:
        if (t.text == L"(") {
          Next();
          Enter();
          ExprPtr e = ParseExpr();
          --depth_;
          ExpectOp(L")", kErrExpectedCloseParen, L"Expected ')'");
          e->paren = true;
          return e;
        }
        if (t.text == L"." && withDepth_ > 0) return ParsePostfix(0);
        Error(kErrSyntax, L"Syntax error");
      case Token::kIdent: {
        if (t.key == L"TRUE" || t.key == L"FALSE") {
          Next();
          ExprPtr e = NewExpr(Expr::kLiteral, t);
          e->value = com::Variant(t.key == L"TRUE");
          return e;
        }
        if (t.key == L"EMPTY") {
          Next();
          return NewExpr(Expr::kLiteral, t);
        }
        if (t.key == L"NOTHING") {
          Next();
          ExprPtr e = NewExpr(Expr::kLiteral, t);
          e->value.vt = VT_DISPATCH;
          e->value.pdispVal = nullptr;
          return e;
        }
        if (t.key == L"NULL") {
          Next();
          ExprPtr e = NewExpr(Expr::kLiteral, t);
          e->value.vt = VT_NULL;
          return e;
        }
        if (t.key == L"NEW") {
          Next();
          const Token& name = ExpectIdentToken();
          ExprPtr e = NewExpr(Expr::kNew, t);
          e->name = name.text;
          e->key = name.key[0] == L'[' ? Upper(name.text) : name.key;
          return e;
        }
        if (t.key == L"ME") return ParsePostfix(0);
        if (Reserved().count(t.key)) Error(kErrExpectedIdentifier, L"Expected expression");
        return ParsePostfix(0);
      }
      default:
        Error(kErrSyntax, L"Expected expression");
    }
  }

  // A name (or, in a With block, ".name") with members and calls.
  ExprPtr ParsePostfix(int) {
    ExprPtr e;
    if (IsOp(L".")) {
      e = NewExpr(Expr::kWith, Peek());
    } else if (IsKw(L"ME")) {
      e = NewExpr(Expr::kMe, Next());
    } else {
      e = NameExpr(Next());
    }
    // Each member and call nests the expression one level deeper: the
    // levels are given back when the chain ends.
    const int outer = depth_;
    for (;;) {
      // "Foo .Bar" in a With block: .Bar is Foo's argument.
      if (IsOp(L".") && e->kind != Expr::kWith && Peek().space && withDepth_ > 0) break;
      if (IsOp(L".")) {
        Enter();
        const Token& dot = Next();
        const Token& m = Peek();
        if (m.kind != Token::kIdent) Error(kErrExpectedIdentifier, L"Expected identifier");
        Next();
        ExprPtr mem = NewExpr(Expr::kMember, dot);
        mem->name = m.text;
        mem->key = m.key[0] == L'[' ? Upper(m.text) : m.key;
        mem->object = std::move(e);
        e = std::move(mem);
        continue;
      }
      if (IsOp(L"(")) {
        const size_t openAt = pos_;
        const Token& open = Next();
        Enter();
        ExprPtr call = NewExpr(Expr::kCall, open);
        call->object = std::move(e);
        if (!IsOp(L")")) {
          ParseArgList(&call->args, true);
          if (call->args.size() == 1 && call->args[0]->kind == Expr::kMissing) call->args.clear();
        }
        ExpectOp(L")", kErrExpectedCloseParen, L"Expected ')'");
        lastOpen_ = openAt;  // after the arguments' own calls
        e = std::move(call);
        continue;
      }
      break;
    }
    depth_ = outer;
    return e;
  }

  std::vector<Token> t_;
  size_t pos_ = 0;
  size_t lastOpen_ = 0;  // the token of the last call's "(" read
  int depth_ = 0;
  int singleLineIf_ = 0;
  int withDepth_ = 0;
  struct Loops {
    int forDepth = 0, doDepth = 0;
  } loops_;
  bool inProc_ = false;
  Proc::Kind procKind_ = Proc::kSub;
  Proc* proc_ = nullptr;  // the procedure being read
  Unit* unit_ = nullptr;
  // Names declared in the scope being read (nullptr: an expression alone).
  std::unordered_set<std::wstring> globalNames_;
  std::unordered_set<std::wstring>* names_ = nullptr;
};

}  // namespace

bool Parse(const std::wstring& text, bool asExpression, Unit* out, ScriptError* err,
           const std::atomic<bool>* stop) {
  struct Watch {
    const std::atomic<bool>* before = tStop;
    ~Watch() { tStop = before; }
  } watch;
  tStop = stop;
  // Keep the text and where its lines start, for error reports.
  out->source.clear();
  out->lineStarts.clear();
  if (text.size() <= kMaxText) {
    try {
      out->source = text;
      out->lineStarts.push_back(0);
      for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == L'\n' || (text[i] == L'\r' && (i + 1 == text.size() || text[i + 1] != L'\n')))
          out->lineStarts.push_back(uint32_t(i + 1));
    } catch (const std::bad_alloc&) {
      err->code = E_OUTOFMEMORY;
      err->description = L"Out of memory";
      err->compile = true;
      return false;
    }
  }
  try {
    if (text.size() > kMaxText) Throw(kErrSyntax, L"Script text too long", 0, 0);
    Parser p(Lex(text));
    if (asExpression)
      out->expression = p.ParseOnlyExpression();
    else
      p.ParseUnit(out);
    return true;
  } catch (Fail& f) {
    *err = std::move(f.e);
    out->global.clear();
    out->procs.clear();
    out->classes.clear();
    out->expression.reset();
    return false;
  } catch (const std::bad_alloc&) {
    err->code = E_OUTOFMEMORY;
    err->description = L"Out of memory";
    err->compile = true;
    return false;
  }
}

}  // namespace vbs
