// The syntax tree of a parsed script text (see interp.cpp for the language).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "win/oleauto.h"

namespace vbs {

// Error numbers as the language reports them (HRESULT 0x800A0000 | number).
enum ErrorNumber : int {
  kErrInvalidCall = 5,
  kErrOverflow = 6,
  kErrOutOfMemory = 7,
  kErrSubscript = 9,
  kErrFixedArray = 10,
  kErrDivByZero = 11,
  kErrTypeMismatch = 13,
  kErrOutOfStack = 28,
  kErrObjectNotSet = 91,
  kErrNullUse = 94,
  kErrObjectRequired = 424,
  kErrNoSuchMember = 438,
  kErrArgNotOptional = 449,
  kErrWrongArgCount = 450,
  kErrNotCollection = 451,
  kErrKeyExists = 457,
  kErrCannotCreate = 429,
  kErrUndefinedVariable = 500,
  kErrIllegalAssignment = 501,
  kErrClassNotDefined = 506,
  kErrSyntax = 1002,
  kErrExpectedOpenParen = 1005,
  kErrExpectedCloseParen = 1006,
  kErrExpectedIdentifier = 1010,
  kErrExpectedEquals = 1011,
  kErrExpectedIf = 1012,
  kErrExpectedTo = 1013,
  kErrExpectedEnd = 1014,
  kErrExpectedWend = 1018,
  kErrExpectedLoop = 1019,
  kErrExpectedNext = 1020,
  kErrExpectedCase = 1021,
  kErrExpectedSelect = 1022,
  kErrExpectedWith = 1029,
  kErrInvalidExit = 1039,
  kErrExpectedIn = 1046,
  kErrExpectedStatement = 1024,
  kErrExpectedEndOfStatement = 1025,
  kErrUnterminatedString = 1033,
  kErrNameRedefined = 1041,
  kErrParensOnSub = 1044,
  kErrElementNotFound = 32811,
};

inline HRESULT ErrorHResult(int number) { return HRESULT(0x800A0000u | uint32_t(number & 0xFFFF)); }

struct Unit;

// A compile or runtime error, with where it happened.
struct ScriptError {
  HRESULT code = E_FAIL;
  std::wstring description;
  std::wstring source;  // empty: the engine's own
  int line = 0;  // 0-based within the unit's text
  int col = 0;
  bool compile = false;
  bool reported = false;  // already given to the site by an inner call
  bool stopped = false;   // the host stopped the script: On Error Resume Next does not take it
  std::shared_ptr<const Unit> unit;
};

enum class Op {
  kAdd, kSub, kMul, kDiv, kIntDiv, kMod, kPow, kConcat,
  kEq, kNe, kLt, kGt, kLe, kGe, kIs,
  kAnd, kOr, kXor, kEqv, kImp, kNot, kNeg, kPlus,
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  // kWith: the object of the innermost With block (".Member" reads kMember of it).
  // kMe: the object whose method runs; kNew: a new object of the class `key`.
  enum Kind { kLiteral, kName, kMember, kCall, kUnary, kBinary, kMissing, kWith, kMe, kNew };
  Kind kind = kLiteral;
  int line = 0, col = 0;
  bool paren = false;        // written in parentheses of its own: an argument passed by value
  com::Variant value;        // kLiteral
  std::wstring name;         // kName, kMember: as written
  std::wstring key;          // upper-case name, for lookups
  ExprPtr object;            // kMember: the object; kCall: the callee (kName or kMember)
  std::vector<ExprPtr> args; // kCall
  Op op = Op::kAdd;          // kUnary, kBinary
  ExprPtr left, right;       // kBinary (kUnary uses left)
  // kName in a procedure: the place of `key` among the procedure's names (see
  // Proc::names), -1 elsewhere.
  int slot = -1;
  // kName: the script-level variable the name was last found as, while the
  // interpreter's variables of generation `gen` stand.
  mutable void* found = nullptr;
  mutable uint64_t gen = 0;

  Expr() = default;
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;
  // A chain of operators nests down its left side as long as it is written:
  // freed one link at a time, not by recursion.
  ~Expr() {
    ExprPtr l = std::move(left);
    while (l && l->left) l = std::move(l->left);
  }
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct Stmt {
  enum Kind {
    kAssign,        // target = value
    kSet,           // Set target = value
    kCall,          // callee args...
    kIf,
    kDim,
    kConst,
    kExitSub,
    kExitFunction,
    kOnErrorResumeNext,
    kOnErrorGoto0,
    kFor,           // For target = from To to [Step step] ... Next
    kForEach,       // For Each target In value ... Next
    kDo,            // Do/Loop with an optional condition at the top or bottom; While/Wend
    kSelect,        // Select Case value
    kWith,          // With value ... End With
    kReDim,
    kErase,
    kExitFor,
    kExitDo,
    kRandomize,     // value: the seed, or none
    kExitProperty,
    kExecute,       // Execute value: statements read at run time, run where it stands
    kExecuteGlobal, // ExecuteGlobal value: the same, run at the text's outer level
  };
  Kind kind = kCall;
  int line = 0, col = 0;
  ExprPtr target;   // kAssign/kSet target; kCall callee (kName, kMember or kCall)
  ExprPtr value;    // kAssign/kSet
  std::vector<ExprPtr> args;                       // kCall: arguments written without parentheses
  std::vector<std::pair<ExprPtr, Block>> branches; // kIf: condition and block, in order
  Block elseBlock;                                 // kIf
  std::vector<std::wstring> names;                 // kConst, kErase: as written
  std::vector<ExprPtr> values;                     // kConst

  struct DimDecl {
    std::wstring name;
    int slot = -1;                 // in a procedure: the name's place (Proc::names)
    bool isArray = false;          // written with parentheses
    std::vector<ExprPtr> bounds;   // upper bounds; none: a dynamic array
  };
  std::vector<DimDecl> decls;      // kDim, kReDim
  bool preserve = false;           // kReDim

  ExprPtr from, to, step;          // kFor
  Block body;                      // loops and With
  ExprPtr cond;                    // kDo: none loops until an Exit
  bool condAtTop = false, until = false;
  bool isWhile = false;            // kDo written While ... Wend: Exit Do is not for it

  struct CaseItem {
    Op op = Op::kEq;    // kEq: equal to lo, or between lo and hi; else "Is op lo"
    ExprPtr lo, hi;
  };
  struct CaseClause {
    std::vector<CaseItem> items;
    Block body;
    int line = 0;
  };
  std::vector<CaseClause> cases;   // kSelect; elseBlock is Case Else
  bool hasElse = false;
};

struct ParamDecl {
  std::wstring name;
  std::wstring key;
  bool byVal = false;
};

struct Proc {
  enum Kind { kSub, kFunction, kPropertyGet, kPropertyLet, kPropertySet };
  Kind kind = kSub;
  std::wstring name;
  std::wstring key;
  bool isFunction = false;  // gives a value: a Function or a Property Get
  bool isPublic = true;
  std::vector<ParamDecl> params;  // Property Let and Set: the value last
  Block body;
  // Every name the body uses as a plain name, given a place when parsed: the
  // parameters first, in order, then the others as met. A call's variables
  // are kept by place; a name is the call's own once declared (a parameter,
  // Dim, Const, an assignment that makes it), else it is looked up outside.
  std::vector<std::wstring> names;
  std::unordered_map<std::wstring, int> nameIndex;
  int Slot(const std::wstring& key) const {
    auto it = nameIndex.find(key);
    return it == nameIndex.end() ? -1 : it->second;
  }
  int line = 0;
  std::weak_ptr<const Unit> unit;  // set when the unit is installed (which owns the procedure)
};

// A member of a class: a variable, or its procedures of one name.
struct ClassMember {
  std::wstring name;
  int field = -1;  // index into ClassDecl::fields, or -1
  bool isPublic = true;  // of the variable
  const Proc* method = nullptr;  // Sub or Function
  const Proc* get = nullptr;
  const Proc* let = nullptr;
  const Proc* set = nullptr;
};

struct ClassDecl {
  std::wstring name, key;
  int line = 0;
  std::vector<Stmt::DimDecl> fields;
  std::vector<std::shared_ptr<Proc>> procs;
  std::vector<ClassMember> members;
  std::unordered_map<std::wstring, int> index;  // upper-case name -> member
  int defaultMember = -1;
  const Proc* initialize = nullptr;
  const Proc* terminate = nullptr;
  int Find(const std::wstring& key) const {
    auto it = index.find(key);
    return it == index.end() ? -1 : it->second;
  }
};

// One parsed script text.
struct Unit {
  std::wstring source;               // the text, for error reports
  std::vector<uint32_t> lineStarts;  // where each line of `source` begins
  ULONG startLine = 0;
  DWORD cookie = 0;
  bool optionExplicit = false;
  Block global;
  std::vector<std::shared_ptr<Proc>> procs;
  std::vector<std::shared_ptr<ClassDecl>> classes;
  ExprPtr expression;  // when parsed as an expression

  size_t LineCount() const { return lineStarts.size(); }
  // Line `i` (0-based) without its line break.
  std::wstring Line(size_t i) const {
    if (i >= lineStarts.size()) return std::wstring();
    size_t b = lineStarts[i];
    size_t e = i + 1 < lineStarts.size() ? lineStarts[i + 1] - 1 : source.size();
    if (e > b && source[e - 1] == L'\r') --e;
    return source.substr(b, e - b);
  }
};

// Parses `text`; on failure returns false with `err` set (compile = true).
// Every size is bounded: nesting, expression depth and text length. `stop`,
// when given and set (from any thread), ends a long parse early as a failure.
bool Parse(const std::wstring& text, bool asExpression, Unit* out, ScriptError* err,
           const std::atomic<bool>* stop = nullptr);

}  // namespace vbs
