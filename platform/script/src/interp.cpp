// The script language this engine runs: a small subset of VBScript, enough for
// table scripts that call their host's objects and answer its events.
//
// Text
//   - Statements end at a line break or ':'; " _" at the end of a line continues it.
//   - Comments: ' to the end of the line, and Rem at the start of a statement.
//   - Names are letters, digits and '_' (or [any text]), compared without case.
//   - Literals: integers (Integer up to 32767, then Long, then Double), reals
//     (1.5, .5, 1E3), &Hxx and &Oxx (up to four hex digits an Integer, &HFFFF
//     is -1; more, or the suffix &, a Long: &HFFFFFFFF is -1, &HFFFF& 65535),
//     "strings" with "" for a quote, dates
//     (#1/2/2020#, #2020-01-02 10:30 PM#), True, False, Empty, Null, Nothing.
// Declarations
//   - Option Explicit: every variable of that text must be declared.
//   - Dim a, b   Public/Private x   Const X = expr, Y = expr. A name declared
//     twice in one scope (the text's outer level, one procedure) is compile
//     error 1041; running the same Dim again (in a loop) is not.
//   - Arrays: Dim a(10) (indices 0 to 10), Dim m(2, 3), Dim d() (dynamic);
//     ReDim d(n), ReDim Preserve d(n) (only the last dimension changes; a
//     fixed array refuses ReDim), Erase (a fixed array's elements emptied, a
//     dynamic array left without bounds). An array is a SAFEARRAY of VARIANTs,
//     copied on assignment; a bad index is runtime error 9. A dynamic array
//     without bounds (before its ReDim, after Erase) is still an array
//     (IsArray, "Variant()"); UBound, LBound and any index are error 9.
//   - Sub Name(a, ByVal b, ByRef c) ... End Sub, Function Name(...) ... End Function;
//     a Function returns what is assigned to its name. Exit Sub, Exit Function.
//     Arguments are passed by reference by default: a variable given to a ByRef
//     parameter is shared with it; a variable in parentheses of its own goes by
//     value (Foo (x), Call Foo((x)), f((x))). An array element goes by
//     reference too: the callee's value is written back to it when the call
//     ends (where the element still is, should the callee resize the array).
//     A name given by reference that names nothing yet becomes a variable there
//     (as assigning it would, so not under Option Explicit) and keeps what the
//     callee puts in it.
//   - Class Name ... End Class: variables (Public, Private, Dim = Public, arrays
//     too), Sub, Function and Property Get/Let/Set, each Public (the default) or
//     Private; one Public Default Function, Sub or Property Get is the object's
//     value. Inside, plain names reach the object's members before the script's
//     (Private ones too), and Me the object. New Name makes an object (error 506
//     for no such class) and runs Class_Initialize; Class_Terminate runs when the
//     last reference goes (Set x = Nothing); its error ends it only. Exit Property.
//     Objects that hold one another are freed one after another, never one
//     inside another's freeing: a chain of any length goes, head first.
// Statements
//   - x = expr, obj.Prop = expr, obj.Prop(i) = expr, Set x = obj, Set obj.Prop = obj.
//   - Calls: Name args, Name(arg), Call Name(args), obj.Method args,
//     obj.Method(arg), with empty places for omitted arguments (f 1, , 3). A
//     call statement with two or more arguments in parentheses, Name(a, b)
//     without Call, is compile error 1044.
//   - If c Then ... ElseIf c Then ... Else ... End If, and the one-line
//     If c Then s1: s2 Else s3.
//   - For i = a To b [Step s] ... Next [i]; For Each x In array-or-collection
//     ... Next (collections through DISPID_NEWENUM and IEnumVARIANT); Do [While|
//     Until c] ... Loop [While|Until c]; While c ... Wend; Exit For, Exit Do.
//   - Select Case v / Case 1, 2 / Case 3 To 5 / Case Is > 9 / Case Else / End Select.
//   - With obj ... End With, nested; .Member inside reads the innermost object.
//   - On Error Resume Next (an error skips to the next statement and fills Err;
//     in the head of a block, an If or ElseIf condition, Select Case's value or
//     a Case, a While or Do condition at the top, a For's bounds or For Each's
//     collection, the next statement is the block's first: the block runs, a
//     For's or For Each's body once; a Loop While or Until at the foot goes on
//     after the loop), On Error GoTo 0. Err: Number (default), Description, Source, Clear, Raise;
//     cleared by both On Error statements and by Exit Sub/Function/Property.
//   - Randomize [seed].
//   - Execute text runs statements read at run time where it stands (a
//     procedure's variables are theirs; a procedure it declares there is callable
//     from that procedure alone); ExecuteGlobal text runs at the outer level.
//   - Statements outside procedures run when the script starts (or at once
//     when it is already running).
// Expressions (lowest precedence first)
//   Imp; Eqv; Xor; Or; And; Not; = <> < > <= >= Is; &; + -; Mod; \; * /;
//   unary - +; ^; member access (a.b), calls and parentheses. And, Or, Xor,
//   Eqv, Imp and Not are logical on Booleans and bitwise on numbers; + adds
//   numbers and joins two strings; & joins the text of any values; / gives a
//   Double (x / 0 is error 11, 0 / 0 error 6); integer results stay Integer or
//   Long while they fit, else Double.
//   A Single with a Single, an Integer, a Byte or a Boolean gives a Single
//   (+ - * /, a Double past a Single's range), with a Long or a Double a
//   Double. A Date plus or minus a number is a Date, one Date minus another
//   the Double of days between them.
//   Comparing text with a number: the number is less, unless one side is a
//   literal, when text that reads as a number is compared as one ("10" = 10 is
//   True, a = b with a = "10", b = 10 is False). Null: comparisons, arithmetic
//   and Not give Null (False And Null is False, True Or Null True), & joins it
//   as nothing; If, While and Until take Null as not true.
// Objects
//   - Named items the host added (visible ones) are reached by name, and the
//     members of global-members items as plain names; members are called through
//     IDispatch (GetIDsOfNames, then Invoke). A call whose value is used is made
//     with DISPATCH_METHOD | DISPATCH_PROPERTYGET, a call statement with
//     DISPATCH_METHOD, a property assignment with DISPATCH_PROPERTYPUT (Set:
//     DISPATCH_PROPERTYPUTREF, then PROPERTYPUT) and the named DISPID_PROPERTYPUT.
//   - Arguments: a variable is passed as VT_BYREF | VT_VARIANT (the member may
//     write it); anything else by value, integer literals as VT_I2 or VT_I4,
//     reals as VT_R8, strings as VT_BSTR; an omitted one as VT_ERROR
//     DISP_E_PARAMNOTFOUND.
//   - Host events call the Sub named <item>_<event> with the event's arguments.
//   - Objects the script makes (class objects, dictionaries, GetRef's) answer
//     IDispatch: called by the host outside a script call, their code runs
//     bracketed as the engine's own and its error goes to the site.
// Built-in functions
//   Conversion: CStr CInt CLng CDbl CSng CByte CBool CCur CDate; tests: IsArray
//   IsEmpty IsNull IsNumeric IsObject IsDate TypeName VarType (of an object
//   with a default member, the type of that member's value); text: Len Left
//   Right Mid Trim LTrim RTrim LCase UCase InStr InStrRev Replace StrComp
//   StrReverse Split Join Filter Chr ChrW Asc AscW String Space Hex Oct
//   FormatNumber (digits, leading zero, parentheses, grouping); numbers: Abs Int
//   Fix Sgn Sqr Exp Log Sin Cos Tan Atn Round Rnd Timer RGB; arrays: Array UBound
//   LBound; dates: Now Date Time DateAdd DateDiff DateSerial TimeSerial Year
//   Month Day Hour Minute Second Weekday MonthName WeekdayName FormatDateTime
//   (Dates shown as M/D/YYYY h:mm:ss AM, text read as the U.S. locale writes
//   it); the engine: ScriptEngine ScriptEngineMajorVersion
//   ScriptEngineMinorVersion ScriptEngineBuildVersion; the user: MsgBox and
//   InputBox (no one is asked: the text goes to the host's log, the answer is
//   the default button's or the default text); objects: CreateObject (Scripting.Dictionary
//   only: Add Item Exists Keys Items Remove RemoveAll Count CompareMode Key, For
//   Each over its keys; any other ProgID is error 429), GetRef (a procedure as an
//   object whose default member calls it), Eval (an expression, evaluated where
//   it is called). An omitted optional argument takes its default (f(1, , 3)).
// Constants: vbCrLf vbCr vbLf vbTab vbNewLine vbNullString vbNullChar vbFormFeed
//   vbVerticalTab, vbBinaryCompare vbTextCompare, vbTrue vbFalse vbUseDefault,
//   vbObjectError, FormatDateTime's formats (vbGeneralDate ... vbShortTime),
//   the VarType values (vbEmpty ... vbArray), colours (vbBlack ... vbWhite),
//   MsgBox's buttons and answers (vbOKOnly ... vbSystemModal, vbOK ... vbNo) and the days of the week
//   (vbUseSystemDayOfWeek, vbSunday ... vbSaturday, vbFirstJan1 ...).
// Not supported (a clear compile error names the statement): GoTo, Stop. Not
// there at all: Currency in arithmetic (it gives Doubles), Byte arithmetic
// (it gives Integers), a Date negated or through Abs, Int or Fix (a Double);
// the byte-string functions (AscB ChrB InStrB LeftB LenB MidB RightB);
// DatePart, DateValue, TimeValue; DateDiff's first week of the year (taken,
// not used); FormatCurrency, FormatPercent; Escape, Unescape; GetLocale,
// SetLocale (the U.S. locale always); GetObject, LoadPicture; regular
// expressions (RegExp); WithEvents; named arguments; ProgIDs other than
// Scripting.Dictionary.
// Limits (engine_limits.h): procedure calls nest at most 1000 deep and stop
// short of the thread's stack end (error 28), blocks 64 deep; an expression
// nests at most 100 parentheses, unary operators, calls and members in all; a
// text longer than 16M characters or 1M words and symbols is refused, and so
// are strings past 16M characters and arrays past 4M elements (error 7). All
// the strings and arrays a script holds at once (its variables, objects,
// dictionaries and the values a statement works on) count against 256 MB
// (kMaxHeld); a value that would pass it, or that memory cannot hold, is not
// made: error 7 at that statement, never an empty value. A built-in function
// reads a variable's text (or, for UBound, LBound, IsArray, VarType and
// TypeName, its array) where it lies when no argument runs script code,
// without a copy.
// Strings: s = s & ... (and s = s + ... while the pieces are text) adds to the
// string where it lies (in time linear in what is added) when nothing among the
// pieces can change s: when they run no script code (variables, literals,
// built-in functions), or when s is the procedure's own and not named among
// them; s = ... & s puts the text into room kept before the string, in time
// linear in what is added (over many prepends, as appends). Searches (InStr,
// InStrRev, Replace, Split, Filter) take time linear in the text's length.
// A stop the host asks for (InterruptScriptThread, from any thread) ends the
// running code at its next statement or loop turn (Do, While, For; not For
// Each, which walks a bounded array), or inside a built-in function working
// through a long text or array (String, Space, InStr, InStrRev, Replace,
// Split, Join, Filter, a run of joins, the reading of a text Eval or Execute
// is given, a long chain of operators), with an error On Error Resume Next
// does not take.
#include "interp.h"
#include "dates.h"
#include "dispatch_parts.h"
#include "engine_limits.h"
#include "win/activscp.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <atomic>
#include <functional>
#include <new>
#include <limits>
#include <optional>
#include <string_view>

namespace vbs {
namespace {

using limits::kMaxArrayCells;
using limits::kMaxCallDepth;
using limits::kMaxString;

std::wstring Upper(const std::wstring& s) {
  std::wstring u = s;
  for (wchar_t& c : u) c = wchar_t(std::towupper(wint_t(c)));
  return u;
}

struct Var {
  com::Variant own;
  bool live = true;  // a call's variable by place: declared (see Frame::slots)
  VARIANT* ref = nullptr;  // bound to the caller's storage (ByRef)
  bool isConst = false;
  bool fixedArray = false;  // declared with its bounds: ReDim refuses it
  VARIANT& slot() { return ref ? *ref : static_cast<VARIANT&>(own); }
};

bool IsArray(const VARIANT& v) { return v.vt == (VT_ARRAY | VT_VARIANT); }
using Scope = std::unordered_map<std::wstring, Var>;

class ClassObject;

struct Frame {
  const Proc* proc = nullptr;       // nullptr: statements outside procedures
  const Unit* unit = nullptr;
  std::shared_ptr<const Unit> unitRef;
  std::vector<Var> slots;           // the procedure's variables by place (Proc::names)
  Scope locals;                     // its variables of names it was not parsed with (Execute, Eval)

  // A call of `p`: its places made, none declared yet; its parameters are the first.
  void Prepare(const Proc& p) {
    proc = &p;
    slots.resize(p.names.size());
    for (Var& v : slots) v.live = false;
  }
  Var& Param(size_t i) {
    slots[i].live = true;
    return slots[i];
  }
  bool resumeNext = false;
  const Stmt* stmt = nullptr;       // the statement running, for error positions
  std::vector<com::Variant> with;   // the objects of the open With blocks, innermost last
  ClassObject* self = nullptr;      // the object whose procedure runs (Me), held by the caller
  // Procedures an Execute in this procedure made: callable from it alone.
  std::unique_ptr<std::unordered_map<std::wstring, std::shared_ptr<Proc>>> executed;
};

// A frame runs another text's statements (Execute, Eval) for a while: its
// unit and statement are put back when the scope ends, thrown or not.
struct UnitScope {
  Frame* f;
  std::shared_ptr<const Unit> unitRef;
  const Unit* unit;
  const Stmt* stmt;
  UnitScope(Frame* frame, const std::shared_ptr<const Unit>& u)
      : f(frame), unitRef(frame->unitRef), unit(frame->unit), stmt(frame->stmt) {
    f->unitRef = u;
    f->unit = u.get();
  }
  UnitScope(const UnitScope&) = delete;
  UnitScope& operator=(const UnitScope&) = delete;
  ~UnitScope() {
    f->unitRef = std::move(unitRef);
    f->unit = unit;
    f->stmt = stmt;
  }
};

// kExit leaves the procedure; kExitFor and kExitDo the innermost loop of their kind.
enum class Flow { kNormal, kExit, kExitFor, kExitDo };

// The standard texts of the runtime errors a script may raise by number.
const wchar_t* ErrorText(int number) {
  switch (number) {
    case 5: return L"Invalid procedure call or argument";
    case 6: return L"Overflow";
    case 7: return L"Out of memory";
    case 9: return L"Subscript out of range";
    case 10: return L"This array is fixed or temporarily locked";
    case 11: return L"Division by zero";
    case 13: return L"Type mismatch";
    case 28: return L"Out of stack space";
    case 35: return L"Sub or Function not defined";
    case 91: return L"Object variable not set";
    case 92: return L"For loop not initialized";
    case 94: return L"Invalid use of Null";
    case 424: return L"Object required";
    case 438: return L"Object doesn't support this property or method";
    case 449: return L"Argument not optional";
    case 450: return L"Wrong number of arguments or invalid property assignment";
    case 451: return L"Object not a collection";
    case 429: return L"ActiveX component can't create object";
    case 457: return L"This key is already associated with an element of this collection";
    case 500: return L"Variable is undefined";
    case 501: return L"Illegal assignment";
    case 506: return L"Class not defined";
    case 32811: return L"Element not found";
    default: return L"Unknown runtime error";
  }
}

const wchar_t kRuntimeSource[] = L"VBScript runtime error";

// Err.Number as the script sees an error code: the language's own errors by
// their number, any other HRESULT as it stands.
LONG NumberOf(HRESULT code) {
  return (uint32_t(code) & 0xFFFF0000u) == 0x800A0000u ? LONG(code & 0xFFFF) : LONG(code);
}

// The error code of a number a script raises.
HRESULT CodeOf(LONG number) { return number > 0 && number <= 0xFFFF ? ErrorHResult(number) : HRESULT(number); }

// The Err object: the last error under On Error Resume Next, cleared and
// raised by the script. Number is its default member.

// A built-in object's member by name (any case): its DISPID is its place in
// `members`; one name at a time, no named arguments.
template <std::size_t N>
HRESULT IdOfMember(const wchar_t* const (&members)[N], LPOLESTR* names, UINT n, DISPID* ids) {
  for (UINT i = 0; i < n; ++i) ids[i] = DISPID_UNKNOWN;
  const std::wstring key = names[0] ? Upper(names[0]) : std::wstring();
  for (DISPID i = 0; i < DISPID(N); ++i)
    if (key == members[i]) ids[0] = i;
  if (ids[0] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
  return n == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

class ErrObject final : public Untyped<com::RefCounted<IDispatch, IID_IDispatch>> {
 public:
  LONG number = 0;
  std::wstring description, source;

  void Clear() {
    number = 0;
    description.clear();
    source.clear();
  }
  void Set(const ScriptError& e) {
    number = NumberOf(e.code);
    description = e.description;
    source = e.source.empty() ? std::wstring(e.compile ? L"VBScript compilation error" : kRuntimeSource) : e.source;
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override {
    if (!names || !ids || n == 0) return E_INVALIDARG;
    static const wchar_t* const kMembers[] = {L"NUMBER", L"DESCRIPTION", L"SOURCE", L"CLEAR",
                                              L"RAISE", L"HELPFILE", L"HELPCONTEXT"};
    return IdOfMember(kMembers, names, n, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result,
                                   EXCEPINFO* ex, UINT*) override {
    const InvokeCall call(dp, flags, result);
    if (HRESULT hr = call.Readable(); FAILED(hr)) return hr;
    dp = call.dp;
    const bool put = call.put;
    auto arg = [&](UINT i) -> VARIANT& { return call.Arg(i); };
    auto missing = [&](UINT i) { return call.Missing(i); };
    auto text = [&](const VARIANT& v, std::wstring* out) {
      com::Variant t;
      if (FAILED(VariantChangeType(&t, &v, VARIANT_ALPHABOOL, VT_BSTR))) return false;
      *out = com::ToString(t.bstrVal);
      return true;
    };
    switch (id) {
      case 0: case 1: case 2: case 5: case 6: {
        if (put) {
          if (dp->cArgs != 1) return DISP_E_BADPARAMCOUNT;
          if (id == 0) {
            com::Variant n;
            if (FAILED(VariantChangeType(&n, &dp->rgvarg[0], 0, VT_I4))) return DISP_E_TYPEMISMATCH;
            number = n.lVal;
          } else if (id == 1 || id == 2) {
            if (!text(dp->rgvarg[0], id == 1 ? &description : &source)) return DISP_E_TYPEMISMATCH;
          }
          return S_OK;
        }
        if (dp->cArgs) return DISP_E_BADPARAMCOUNT;
        if (!result) return S_OK;
        com::Variant v;
        if (id == 0) v = com::Variant(int32_t(number));
        else if (id == 1) v = com::Variant(description);
        else if (id == 2) v = com::Variant(source);
        else if (id == 5) v = com::Variant(L"");
        else v = com::Variant(int32_t(0));
        v.Detach(result);
        return S_OK;
      }
      case 3:
        if (put) return DISP_E_MEMBERNOTFOUND;
        Clear();
        return S_OK;
      case 4: {
        // Raise number [, source [, description]]
        if (put) return DISP_E_MEMBERNOTFOUND;
        if (dp->cArgs < 1 || dp->cArgs > 5) return DISP_E_BADPARAMCOUNT;
        com::Variant n;
        if (missing(0)) return DISP_E_PARAMNOTOPTIONAL;
        if (FAILED(VariantChangeType(&n, &arg(0), 0, VT_I4))) return DISP_E_TYPEMISMATCH;
        std::wstring src = kRuntimeSource, desc;
        if (!missing(1) && !text(arg(1), &src)) return DISP_E_TYPEMISMATCH;
        if (!missing(2) && !text(arg(2), &desc)) return DISP_E_TYPEMISMATCH;
        if (missing(2)) desc = ErrorText(int(NumberOf(CodeOf(n.lVal))));
        number = NumberOf(CodeOf(n.lVal));
        description = desc;
        source = src;
        if (ex) {
          *ex = EXCEPINFO{};
          ex->scode = CodeOf(n.lVal);
          ex->bstrSource = SysAllocStringLen(src.data(), UINT(src.size()));
          ex->bstrDescription = SysAllocStringLen(desc.data(), UINT(desc.size()));
        }
        return DISP_E_EXCEPTION;
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  ~ErrObject() override = default;
};

// This thread's stack and the lowest address script work may reach on it: a
// deep recursion fails with "Out of stack space" well before the guard page.
struct Stack {
  char* low = nullptr;
  char* high = nullptr;
  char* floor = nullptr;  // nullptr: unknown, only the call depth bounds recursion
};

Stack ThisStack() {
  Stack st;
  pthread_attr_t attr;
  void* base = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return st;
  pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  if (!base || size < (size_t(1) << 20)) return st;
  st.low = static_cast<char*>(base);
  st.high = st.low + size;
  st.floor = st.low + std::max(size / 4, size_t(256) << 10);
  return st;
}

struct Number {
  bool isInt = true;
  int64_t i = 0;
  double d = 0;
  int rank = 0;  // 0: Integer, 1: Long, 2: Double
  bool single = false;  // read from a Single
  bool date = false;    // read from a Date
};

// ---- searching text ----

// A text searched for: a search that starts over at each place where a match
// fails takes the product of the lengths ("aaa...b" in "aaaa..."), so a
// needle past a few characters goes by its table of fallbacks
// (Knuth-Morris-Pratt), linear in the text's length whatever it holds; a short
// one by the library's search, whose cost per place is bounded by its length.
struct Needle {
  static constexpr size_t kShort = 16;
  std::wstring_view text;
  std::vector<uint32_t> border;  // a long needle's: of each prefix, its longest proper border

  explicit Needle(std::wstring_view t) : text(t) {
    if (t.size() <= kShort) return;
    border.resize(t.size());
    uint32_t k = 0;
    for (size_t i = 1; i < t.size(); ++i) {
      while (k > 0 && t[i] != t[k]) k = border[k - 1];
      if (t[i] == t[k]) ++k;
      border[i] = k;
    }
  }
};

// ---- objects the script makes ----

// Objects of this engine answer this interface with their type name (TypeName).
const IID kScriptObjectIid = {0x6C1D8E52, 0x0B7A, 0x4C29, {0x9E, 0x41, 0x5A, 0xD2, 0x17, 0x83, 0xC0, 0x6F}};

struct ScriptObject {
  virtual std::wstring TypeName() const = 0;

 protected:
  ~ScriptObject() = default;
};

// The link from objects the script made back to the interpreter that runs their
// code; cut when the interpreter goes, while the host may still hold them.
struct Life {
  Interpreter::Impl* impl = nullptr;
};

// A runtime error given back through IDispatch::Invoke.
HRESULT Raise(EXCEPINFO* ex, int number, const std::wstring& what = std::wstring()) {
  if (ex) {
    *ex = EXCEPINFO{};
    ex->scode = ErrorHResult(number);
    std::wstring d = what.empty() ? std::wstring(ErrorText(number)) : what;
    ex->bstrSource = SysAllocString(kRuntimeSource);
    ex->bstrDescription = SysAllocStringLen(d.data(), UINT(d.size()));
  }
  return DISP_E_EXCEPTION;
}

// Values handed out one by one: For Each over a dictionary's keys.
class ValueEnum final : public com::RefCounted<IEnumVARIANT, IID_IEnumVARIANT> {
 public:
  explicit ValueEnum(std::vector<com::Variant> items, size_t pos = 0) : items_(std::move(items)), pos_(pos) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG n, VARIANT* out, ULONG* got) override {
    if (n && !out) return E_POINTER;
    ULONG k = 0;
    for (; k < n && pos_ < items_.size(); ++k, ++pos_) {
      VariantInit(&out[k]);
      VariantCopy(&out[k], &items_[pos_]);
    }
    if (got) *got = k;
    return k == n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG n) override {
    size_t left = items_.size() - pos_;
    pos_ += std::min<size_t>(n, left);
    return n <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** pp) override {
    if (!pp) return E_POINTER;
    *pp = new ValueEnum(items_, pos_);
    return S_OK;
  }

 private:
  ~ValueEnum() override = default;
  std::vector<com::Variant> items_;
  size_t pos_;
};

// Objects the script makes hold one another: a list of class objects each
// holding the next, dictionaries of dictionaries, arrays of objects in either.
// Freeing one releases what it holds; were the next freed from inside the
// first's destruction, a long chain would nest as deep as it is long and run
// the thread out of stack. So an object whose last reference goes while
// another is being destroyed on this thread waits in a list, and the
// outermost release frees the waiting ones one at a time, in the order the
// nested releases would have taken (depth first: an object's own links before
// those of objects freed before it). Class_Terminate runs outside any
// destruction, so the objects its code drops go at once, as they would.
class Freed {
 public:
  // The object's last reference went: it is finished and destroyed, now or,
  // inside another's destruction, when that ends.
  static void Free(Freed* o) {
    List& list = tList;
    if (list.destroying) {
      list.waiting.push_back(o);
      return;
    }
    const size_t base = list.waiting.size();
    list.waiting.push_back(o);
    while (list.waiting.size() > base) {
      Freed* x = list.waiting.back();
      list.waiting.pop_back();
      if (!x->Finish()) continue;  // held again
      const size_t mark = list.waiting.size();
      list.destroying = true;
      x->Destroy();
      list.destroying = false;
      std::reverse(list.waiting.begin() + std::ptrdiff_t(mark), list.waiting.end());
    }
  }

 protected:
  ~Freed() = default;
  // What runs before the object goes (Class_Terminate); false when that left
  // it referenced.
  virtual bool Finish() { return true; }
  virtual void Destroy() = 0;

 private:
  struct List {
    bool destroying = false;
    std::vector<Freed*> waiting;
  };
  static thread_local List tList;
};

thread_local Freed::List Freed::tList;

// The dictionary the language's scripts keep their state in: items by key, in
// the order added. Keys are compared by value (numbers by their value, text
// exactly or without case, objects by identity).
class Dictionary final : public Untyped<com::RefCounted<IDispatch, IID_IDispatch>>, public ScriptObject, Freed {
 public:
  // Counted here, so that the last release is Freed's.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) Free(this);
    return n;
  }

  enum : DISPID { kItem = DISPID_VALUE, kAdd, kExists, kKeys, kItems, kRemove, kRemoveAll, kCount, kCompareMode, kKey };

  std::wstring TypeName() const override { return L"Dictionary"; }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override {
    if (!names || !ids || n == 0) return E_INVALIDARG;
    static const wchar_t* const kMembers[] = {L"ITEM",   L"ADD",       L"EXISTS", L"KEYS",       L"ITEMS",
                                              L"REMOVE", L"REMOVEALL", L"COUNT",  L"COMPAREMODE", L"KEY"};
    return IdOfMember(kMembers, names, n, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result,
                                   EXCEPINFO* ex, UINT*) override {
    const InvokeCall call(dp, flags, result);
    if (HRESULT hr = call.Readable(); FAILED(hr)) return hr;
    if (HRESULT hr = call.NamedArgs(); FAILED(hr)) return hr;
    dp = call.dp;
    const bool put = call.put;
    const UINT n = call.Count();
    auto arg = [&](UINT i) -> const VARIANT& { return call.Arg(i); };
    for (UINT i = 0; i < n; ++i)
      if (arg(i).vt == VT_ERROR && arg(i).scode == DISP_E_PARAMNOTFOUND) return DISP_E_PARAMNOTOPTIONAL;
    if (put && id != kItem && id != kCompareMode && id != kKey) return DISP_E_MEMBERNOTFOUND;
    auto out = [&](com::Variant v) {
      if (result) v.Detach(result);
      return S_OK;
    };
    std::wstring key;
    switch (id) {
      case kItem: {
        if (n != 1) return DISP_E_BADPARAMCOUNT;
        if (!KeyOf(arg(0), &key)) return DISP_E_TYPEMISMATCH;
        auto it = index_.find(key);
        if (it == index_.end()) {
          // A key not there is added, with the value put or with Empty.
          if (entries_.size() >= kMaxArrayCells) return Raise(ex, kErrOutOfMemory);
          Append(arg(0), std::move(key));
          it = index_.find(entries_.back().hash);
        }
        com::Variant& item = entries_[it->second].item;
        if (put) return FAILED(VariantCopyInd(&item, &dp->rgvarg[0])) ? Raise(ex, kErrOutOfMemory) : S_OK;
        return out(item);
      }
      case kAdd: {
        if (n != 2) return DISP_E_BADPARAMCOUNT;
        if (!KeyOf(arg(0), &key)) return DISP_E_TYPEMISMATCH;
        if (index_.count(key)) return Raise(ex, kErrKeyExists);
        if (entries_.size() >= kMaxArrayCells) return Raise(ex, kErrOutOfMemory);
        Append(arg(0), std::move(key));
        return FAILED(VariantCopyInd(&entries_.back().item, &arg(1))) ? Raise(ex, kErrOutOfMemory) : S_OK;
      }
      case kExists:
        if (n != 1) return DISP_E_BADPARAMCOUNT;
        if (!KeyOf(arg(0), &key)) return DISP_E_TYPEMISMATCH;
        return out(com::Variant(index_.count(key) != 0));
      case kKeys: case kItems: {
        if (n != 0) return DISP_E_BADPARAMCOUNT;
        SAFEARRAYBOUND b{ULONG(entries_.size()), 0};
        SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 1, &b);
        if (!psa) return Raise(ex, kErrOutOfMemory);
        com::Variant a;
        a.vt = VT_ARRAY | VT_VARIANT;
        a.parray = psa;
        for (size_t i = 0; i < entries_.size(); ++i)
          if (FAILED(VariantCopy(&static_cast<VARIANT*>(psa->pvData)[i],
                                 id == kKeys ? &entries_[i].key : &entries_[i].item)))
            return Raise(ex, kErrOutOfMemory);
        return out(std::move(a));
      }
      case kRemove: {
        if (n != 1) return DISP_E_BADPARAMCOUNT;
        if (!KeyOf(arg(0), &key)) return DISP_E_TYPEMISMATCH;
        auto it = index_.find(key);
        if (it == index_.end()) return Raise(ex, kErrElementNotFound);
        size_t at = it->second;
        index_.erase(it);
        Entry gone = std::move(entries_[at]);  // released last: its objects may run script code
        entries_.erase(entries_.begin() + std::ptrdiff_t(at));
        for (size_t i = at; i < entries_.size(); ++i) index_[entries_[i].hash] = i;
        return S_OK;
      }
      case kRemoveAll: {
        if (n != 0) return DISP_E_BADPARAMCOUNT;
        std::vector<Entry> gone;
        gone.swap(entries_);
        index_.clear();
        return S_OK;
      }
      case kKey: {
        // d.Key(old) = new: the item keeps its place under its new key.
        if (!put) return DISP_E_MEMBERNOTFOUND;
        if (n != 1) return DISP_E_BADPARAMCOUNT;
        std::wstring renamed;
        if (!KeyOf(arg(0), &key) || !KeyOf(dp->rgvarg[0], &renamed)) return DISP_E_TYPEMISMATCH;
        auto it = index_.find(key);
        if (it == index_.end()) return Raise(ex, kErrElementNotFound);
        if (renamed == key) return S_OK;
        if (index_.count(renamed)) return Raise(ex, kErrKeyExists);
        size_t at = it->second;
        index_.erase(it);
        Entry& e = entries_[at];
        VariantCopyInd(&e.key, &dp->rgvarg[0]);
        e.hash = renamed;
        index_[e.hash] = at;
        return S_OK;
      }
      case kCount:
        if (n != 0) return DISP_E_BADPARAMCOUNT;
        return out(com::Variant(int32_t(entries_.size())));
      case kCompareMode: {
        if (n != 0) return DISP_E_BADPARAMCOUNT;
        if (!put) return out(com::Variant(int32_t(mode_)));
        com::Variant m;
        if (FAILED(VariantChangeType(&m, &dp->rgvarg[0], 0, VT_I4))) return DISP_E_TYPEMISMATCH;
        // The mode is chosen while the dictionary is empty.
        if (m.lVal < 0 || !entries_.empty()) return Raise(ex, kErrInvalidCall);
        mode_ = m.lVal;
        return S_OK;
      }
      case DISPID_NEWENUM: {
        std::vector<com::Variant> keys;
        keys.reserve(entries_.size());
        for (const Entry& e : entries_) keys.push_back(e.key);
        com::Variant v;
        v.vt = VT_UNKNOWN;
        v.punkVal = new ValueEnum(std::move(keys));
        return out(std::move(v));
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 protected:
  void* QueryExtra(REFIID riid) override { return riid == kScriptObjectIid ? static_cast<ScriptObject*>(this) : nullptr; }

 private:
  struct Entry {
    com::Variant key, item;
    std::wstring hash;
  };
  ~Dictionary() override = default;
  void Destroy() override { delete this; }

  void Append(const VARIANT& key, std::wstring hash) {
    Entry e;
    VariantCopyInd(&e.key, &key);
    e.hash = std::move(hash);
    index_[e.hash] = entries_.size();
    entries_.push_back(std::move(e));
  }

  // The text a key is found by: its kind and value.
  bool KeyOf(const VARIANT& in, std::wstring* out) const {
    com::Variant v;
    if (FAILED(VariantCopyInd(&v, &in))) return false;
    wchar_t buf[48];
    switch (v.vt) {
      case VT_EMPTY: *out = L"e"; return true;
      case VT_NULL: *out = L"n"; return true;
      case VT_BOOL: *out = v.boolVal ? L"b1" : L"b0"; return true;
      case VT_BSTR: {
        std::wstring s = com::ToString(v.bstrVal);
        if (mode_ != 0)
          for (wchar_t& c : s) c = wchar_t(std::towupper(wint_t(c)));
        *out = L"s" + s;
        return true;
      }
      case VT_DISPATCH: case VT_UNKNOWN: {
        IUnknown* u = v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
        IUnknown* id = nullptr;
        if (u && SUCCEEDED(u->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id))) && id) {
          id->Release();
          u = id;
        }
        swprintf(buf, 48, L"o%p", static_cast<void*>(u));
        *out = buf;
        return true;
      }
      case VT_DATE:
        swprintf(buf, 48, L"d%.17g", v.date);
        *out = buf;
        return true;
      default: {
        if (v.vt & VT_ARRAY) return false;
        double x;
        if (v.vt == VT_I2) {
          x = v.iVal;
        } else if (v.vt == VT_I4) {
          x = v.lVal;
        } else {
          com::Variant d;
          if (FAILED(VariantChangeType(&d, &v, 0, VT_R8))) return false;
          x = d.dblVal;
        }
        // Whole numbers as %.17g writes them, without its cost.
        if (x == std::trunc(x) && std::fabs(x) < 1e15) {
          *out = L"#" + std::to_wstring(int64_t(x));
          return true;
        }
        swprintf(buf, 48, L"#%.17g", x);
        *out = buf;
        return true;
      }
    }
  }

  std::vector<Entry> entries_;
  std::unordered_map<std::wstring, size_t> index_;
  LONG mode_ = 0;  // 0: keys compared exactly; else text keys without case
  std::atomic<ULONG> refs_{1};
};

// An object of a class the script declared: its variables, and its procedures
// run by the interpreter. Class_Terminate runs when the last reference goes.
class ClassObject final : public Untyped<IDispatch>, public ScriptObject, Freed {
 public:
  ClassObject(std::shared_ptr<Life> l, std::shared_ptr<const ClassDecl> c, std::shared_ptr<const Unit> u)
      : life(std::move(l)), cls(std::move(c)), unit(std::move(u)), fields(cls->fields.size()) {}

  std::shared_ptr<Life> life;
  std::shared_ptr<const ClassDecl> cls;
  std::shared_ptr<const Unit> unit;  // owns the class's procedures' trees
  std::vector<Var> fields;
  bool terminated = false;

  std::wstring TypeName() const override { return cls->name; }

  // What a caller outside the class may reach: a Public variable or procedure.
  static bool Visible(const ClassMember& m) {
    if (m.field >= 0) return m.isPublic;
    for (const Proc* p : {m.method, m.get, m.let, m.set})
      if (p && p->isPublic) return true;
    return false;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
    } else if (riid == kScriptObjectIid) {
      *ppv = static_cast<ScriptObject*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;
  // DISPIDs: member index + 1; DISPID_VALUE is the default member.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override {
    if (!names || !ids || n == 0) return E_INVALIDARG;
    for (UINT i = 0; i < n; ++i) ids[i] = DISPID_UNKNOWN;
    int m = names[0] ? cls->Find(Upper(names[0])) : -1;
    if (m < 0 || !Visible(cls->members[size_t(m)])) return DISP_E_UNKNOWNNAME;
    ids[0] = DISPID(m + 1);
    return n == 1 ? S_OK : DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result,
                                   EXCEPINFO* ex, UINT*) override;

 private:
  ~ClassObject() = default;
  bool Finish() override;
  void Destroy() override { delete this; }
  std::atomic<ULONG> refs_{1};
};

// What GetRef gives: an object whose default member calls the procedure.
class ProcRef final : public Untyped<com::RefCounted<IDispatch, IID_IDispatch>> {
 public:
  ProcRef(std::shared_ptr<Life> l, std::shared_ptr<const Proc> p) : life_(std::move(l)), proc_(std::move(p)) {}
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT n, LCID, DISPID* ids) override {
    for (UINT i = 0; ids && i < n; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result,
                                   EXCEPINFO* ex, UINT*) override;

 private:
  ~ProcRef() override = default;
  std::shared_ptr<Life> life_;
  std::shared_ptr<const Proc> proc_;
};

}  // namespace

struct Interpreter::Impl {
  Host* host;
  Scope globals;
  std::unordered_map<std::wstring, std::shared_ptr<Proc>> procs;
  std::vector<std::shared_ptr<Unit>> units;  // keep procedures' trees alive
  Frame* frame = nullptr;
  int depth = 0;
  ErrObject* err = new ErrObject;
  // The stack of the thread that last entered the script.
  pthread_t stackThread{};
  bool stackKnown = false;
  Stack stack;
  uint32_t rndSeed = 0x50000;  // the language's 24-bit generator
  bool clearing = false;  // the script's variables are being released (Clear)
  // A stop asked for (from any thread), and whether it has stopped code yet.
  std::atomic<bool> stopRequested{false};
  bool stopDelivered = false;
  struct ClassEntry {
    std::shared_ptr<const ClassDecl> decl;
    std::shared_ptr<const Unit> unit;
  };
  std::unordered_map<std::wstring, ClassEntry> classes;
  std::shared_ptr<Life> life = std::make_shared<Life>();
  // Names remember the script variable they were found as (Expr::found) while
  // this stands: unique to this interpreter, and changed when its variables go.
  uint64_t gen = NextGeneration();
  static uint64_t NextGeneration() {
    static std::atomic<uint64_t> next{1};
    return next++;
  }
  // An error of script code run by an object's Invoke, for the script call that
  // made it: it keeps its own place (see Serve and FailCall).
  std::optional<ScriptError> pending;

  // What the script holds, bounded (limits::kMaxHeld): the strings and arrays
  // made while it runs are charged to it.
  const uint32_t budget = MemBudgetNew(limits::kMaxHeld);

  explicit Impl(Host* h) : host(h) { life->impl = this; }
  ~Impl() {
    life->impl = nullptr;
    err->Release();
  }

  // Learns the stack of a thread entering the script (a thread id may be
  // reused by a later thread with another stack: the address tells).
  void EnterThread() {
    pthread_t self = pthread_self();
    char* here = static_cast<char*>(__builtin_frame_address(0));
    if (stackKnown && pthread_equal(self, stackThread) && (!stack.floor || (here >= stack.low && here < stack.high)))
      return;
    stackThread = self;
    stackKnown = true;
    stack = ThisStack();
  }

  void CheckStack(const Expr* at = nullptr) {
    char* here = static_cast<char*>(__builtin_frame_address(0));
    if (stack.floor && here < stack.floor) Fail(kErrOutOfStack, L"Out of stack space", at);
  }

  // A statement or a loop turn: where a stop the host asked for takes effect.
  void CheckStop() {
    if (!stopRequested.load(std::memory_order_relaxed)) return;
    stopDelivered = true;
    ScriptError e;
    e.code = E_ABORT;
    e.description = L"The script was stopped";
    e.stopped = true;
    Place(&e, nullptr);
    throw e;
  }

  // Where `needle` first occurs in `hay` at or after `from`, or npos. The
  // search looks at the stop request as it goes: a long text is searched
  // in stretches.
  static constexpr size_t kStretch = size_t(1) << 16;
  size_t Find(const Needle& needle, std::wstring_view hay, size_t from) {
    const std::wstring_view p = needle.text;
    const size_t m = p.size(), n = hay.size();
    if (from > n || n - from < m) return std::wstring_view::npos;
    if (m == 0) return from;
    if (needle.border.empty()) {
      for (size_t at = from;; at += kStretch) {
        CheckStop();
        // The places at..at + kStretch - 1, each with the text after it.
        const size_t end = std::min(n, at + kStretch + m - 1);
        const size_t hit = hay.substr(at, end - at).find(p);
        if (hit != std::wstring_view::npos) return at + hit;
        if (end == n) return std::wstring_view::npos;
      }
    }
    size_t k = 0;
    for (size_t i = from; i < n; ++i) {
      if ((i - from) % kStretch == 0) CheckStop();
      while (k > 0 && hay[i] != p[k]) k = needle.border[k - 1];
      if (hay[i] == p[k]) ++k;
      if (k == m) return i + 1 - m;
    }
    return std::wstring_view::npos;
  }

  // ---- errors ----

  [[noreturn]] void Fail(int number, const std::wstring& what, const Expr* at = nullptr) {
    if (number == kErrOutOfMemory) MemBudgetFailed();  // this error tells of it
    ScriptError e;
    e.code = ErrorHResult(number);
    e.description = what;
    Place(&e, at);
    throw e;
  }

  void Place(ScriptError* e, const Expr* at) {
    if (!frame) return;
    if (frame->unitRef) e->unit = frame->unitRef;
    if (at) {
      e->line = at->line;
      e->col = at->col;
    } else if (frame->stmt) {
      e->line = frame->stmt->line;
      e->col = frame->stmt->col;
    }
  }

  // A failed call into an object, as a script error.
  [[noreturn]] void FailCall(HRESULT hr, EXCEPINFO& ex, const std::wstring& member, const Expr* at) {
    if (hr == DISP_E_EXCEPTION && pending && pending->code == ex.scode) {
      // Script code of our own failed inside the call: its error, where it happened.
      ScriptError e = std::move(*pending);
      pending.reset();
      SysFreeString(ex.bstrDescription);
      SysFreeString(ex.bstrSource);
      SysFreeString(ex.bstrHelpFile);
      throw e;
    }
    pending.reset();
    if (ex.pfnDeferredFillIn) ex.pfnDeferredFillIn(&ex);
    std::wstring desc = com::ToString(ex.bstrDescription);
    SCODE code = ex.scode ? ex.scode : (ex.wCode ? ErrorHResult(ex.wCode) : hr);
    std::wstring source = com::ToString(ex.bstrSource);
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrHelpFile);
    if (hr == SCRIPT_E_REPORTED) {
      ScriptError e;
      e.code = hr;
      e.reported = true;
      Place(&e, at);
      throw e;
    }
    if (hr != DISP_E_EXCEPTION) {
      switch (hr) {
        case DISP_E_MEMBERNOTFOUND: Fail(kErrNoSuchMember, L"Object doesn't support this property or method: '" + member + L"'", at);
        case DISP_E_BADPARAMCOUNT: Fail(kErrWrongArgCount, L"Wrong number of arguments or invalid property assignment: '" + member + L"'", at);
        case DISP_E_PARAMNOTOPTIONAL: Fail(kErrArgNotOptional, L"Argument not optional: '" + member + L"'", at);
        case DISP_E_TYPEMISMATCH: Fail(kErrTypeMismatch, L"Type mismatch: '" + member + L"'", at);
        case DISP_E_OVERFLOW: Fail(kErrOverflow, L"Overflow: '" + member + L"'", at);
        case E_OUTOFMEMORY: Fail(kErrOutOfMemory, L"Out of memory: '" + member + L"'", at);
        default: break;
      }
      code = hr;
    }
    if (desc.empty()) {
      wchar_t buf[64];
      swprintf(buf, 64, L"Call failed (0x%08X): ", unsigned(code));
      desc = buf + member;
    }
    ScriptError e;
    e.code = code;
    e.description = desc;
    e.source = source;
    Place(&e, at);
    throw e;
  }

  // ---- values ----

  com::Variant Value(const VARIANT& v, const Expr* at = nullptr) {
    if (com::PlainBits(v.vt)) return com::Variant(v);
    com::Variant out;
    Copy(out, v, at);
    return out;
  }

  // Copies `from` (read through a reference) into `to`; a copy that cannot
  // be made is "Out of memory", with `to` left as it was.
  void Copy(VARIANT& to, const VARIANT& from, const Expr* at) {
    if (com::PlainBits(to.vt) && com::PlainBits(from.vt)) {
      to = from;
      return;
    }
    com::Variant made;
    const HRESULT hr = VariantCopyInd(&made, &from);
    if (hr == E_OUTOFMEMORY) Fail(kErrOutOfMemory, L"Out of memory", at);
    if (FAILED(hr)) Fail(kErrTypeMismatch, L"Type mismatch", at);
    VariantClear(&to);
    made.Detach(&to);
  }

  // A statement's allocations that failed where no one looked (a copy made
  // inside a call, a value built by an object) end it as "Out of memory".
  void CheckMemory(const Expr* at) {
    if (MemBudgetFailed()) Fail(kErrOutOfMemory, L"Out of memory", at);
  }

  static bool IsObject(const VARIANT& v) { return v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN; }

  // Reads an object's default member (DISPID_VALUE) without arguments.
  HRESULT InvokeDefault(const VARIANT& v, com::Variant& r, EXCEPINFO& ex, const Expr* at) {
    IDispatch* d = ObjectOf(v, at);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    d->AddRef();
    pending.reset();
    const HRESULT hr = d->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                                 &none, &r, &ex, nullptr);
    d->Release();
    return hr;
  }

  // The default value of an object (its DISPID_VALUE member).
  com::Variant DefaultValue(const VARIANT& v, const Expr* at) {
    com::Variant r;
    EXCEPINFO ex{};
    const HRESULT hr = InvokeDefault(v, r, ex, at);
    if (FAILED(hr)) FailCall(hr, ex, L"(default)", at);
    return Value(r);
  }

  // The value of an object's default member into *out; false when it has
  // none (or refuses to be read without arguments). An error of the member's
  // own is the script's.
  bool DefaultIfAny(const VARIANT& v, com::Variant* out, const Expr* at) {
    com::Variant r;
    EXCEPINFO ex{};
    const HRESULT hr = InvokeDefault(v, r, ex, at);
    if (hr == DISP_E_EXCEPTION) FailCall(hr, ex, L"(default)", at);
    if (FAILED(hr)) {
      SysFreeString(ex.bstrDescription);
      SysFreeString(ex.bstrSource);
      SysFreeString(ex.bstrHelpFile);
      return false;
    }
    *out = Value(r);
    return true;
  }

  // A plain value: objects read through their default member.
  com::Variant Plain(const VARIANT& v, const Expr* at) {
    if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) return DefaultValue(v, at);
    if (v.vt & VT_BYREF) return Plain(Value(v), at);
    return Value(v);
  }
  // The same without a copy when `v` is plain already: `v` itself, else the
  // plain value kept in `hold`.
  const VARIANT& PlainRef(const VARIANT& v, com::Variant& hold, const Expr* at) {
    if (v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN && !(v.vt & VT_BYREF)) return v;
    hold = Plain(v, at);
    return hold;
  }

  IDispatch* ObjectOf(const VARIANT& v, const Expr* at) {
    VARIANT x;
    if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) return ObjectOf(*v.pvarVal, at);
    x = v;
    if (x.vt == VT_DISPATCH) {
      if (!x.pdispVal) Fail(kErrObjectRequired, L"Object required", at);
      return x.pdispVal;
    }
    if (x.vt == VT_UNKNOWN && x.punkVal) {
      // Keep the queried interface alive in a side list for this call's duration.
      IDispatch* d = nullptr;
      if (SUCCEEDED(x.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))) && d) {
        d->Release();  // the unknown holds the object
        return d;
      }
    }
    Fail(kErrObjectRequired, L"Object required", at);
  }

  std::wstring Text(const VARIANT& v, const Expr* at) {
    com::Variant hold;
    const VARIANT& p = PlainRef(v, hold, at);
    if (p.vt == VT_BSTR) return com::ToString(p.bstrVal);
    if (p.vt == VT_EMPTY) return std::wstring();
    if (p.vt == VT_NULL) Fail(kErrNullUse, L"Invalid use of Null", at);
    if (p.vt == VT_DATE) return dates::Text(p.date);
    com::Variant s;
    if (FAILED(VariantChangeType(&s, &p, VARIANT_ALPHABOOL, VT_BSTR))) Fail(kErrTypeMismatch, L"Type mismatch", at);
    return com::ToString(s.bstrVal);
  }

  // Null is not true: If takes its Else branch, a loop's condition ends it.
  bool Truth(const VARIANT& v, const Expr* at) {
    com::Variant hold;
    const VARIANT& p = PlainRef(v, hold, at);
    if (p.vt == VT_BOOL) return p.boolVal != 0;
    if (p.vt == VT_NULL) return false;
    com::Variant b;
    if (FAILED(VariantChangeType(&b, &p, 0, VT_BOOL))) Fail(kErrTypeMismatch, L"Type mismatch", at);
    return b.boolVal != 0;
  }

  Number Num(const VARIANT& v, const Expr* at) {
    com::Variant hold;
    const VARIANT& p = PlainRef(v, hold, at);
    Number n;
    switch (p.vt) {
      case VT_EMPTY: return n;
      case VT_BOOL: n.i = p.boolVal ? -1 : 0; return n;
      case VT_UI1: n.i = p.bVal; return n;
      case VT_I2: n.i = p.iVal; return n;
      case VT_I1: n.i = p.cVal; return n;
      case VT_UI2: n.i = p.uiVal; n.rank = 1; return n;
      case VT_I4: n.i = p.lVal; n.rank = 1; return n;
      case VT_INT: n.i = p.intVal; n.rank = 1; return n;
      case VT_UI4: n.i = p.ulVal; n.rank = 1; return n;
      case VT_UINT: n.i = p.uintVal; n.rank = 1; return n;
      case VT_I8: n.i = p.llVal; n.rank = 1; return n;
      case VT_ERROR: n.i = p.scode; n.rank = 1; return n;
      case VT_NULL: Fail(kErrNullUse, L"Invalid use of Null", at);
      case VT_R4: n.isInt = false; n.d = p.fltVal; n.rank = 2; n.single = true; return n;
      case VT_DATE: n.isInt = false; n.d = p.date; n.rank = 2; n.date = true; return n;
      default: {
        com::Variant d;
        if (FAILED(VariantChangeType(&d, &p, 0, VT_R8))) Fail(kErrTypeMismatch, L"Type mismatch", at);
        n.isInt = false;
        n.d = d.dblVal;
        n.rank = 2;
        return n;
      }
    }
  }

  static double AsDouble(const Number& n) { return n.isInt ? double(n.i) : n.d; }

  com::Variant MakeInt(int64_t v, int rank) {
    com::Variant r;
    if (rank == 0 && v >= -32768 && v <= 32767) {
      r.vt = VT_I2;
      r.iVal = SHORT(v);
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
      r.vt = VT_I4;
      r.lVal = LONG(v);
    } else {
      r.vt = VT_R8;
      r.dblVal = double(v);
    }
    return r;
  }

  com::Variant MakeReal(double d, const Expr* at) {
    if (!std::isfinite(d)) Fail(kErrOverflow, L"Overflow", at);
    com::Variant r;
    r.vt = VT_R8;
    r.dblVal = d;
    return r;
  }

  // A Single's arithmetic stays Single with an Integer, a Byte, a Boolean,
  // Empty or another Single; with anything wider it is Double.
  static bool SingleResult(const Number& x, const Number& y) {
    auto narrow = [](const Number& n) { return n.single || (n.isInt && n.rank == 0); };
    return (x.single || y.single) && narrow(x) && narrow(y);
  }

  // A Single result, or a Double when it is past a Single's range.
  com::Variant MakeSingle(double d, const Expr* at) {
    if (!(std::fabs(d) <= double(std::numeric_limits<float>::max()))) return MakeReal(d, at);
    com::Variant r;
    r.vt = VT_R4;
    r.fltVal = float(d);
    return r;
  }

  // Rounds half to even into a Long, for \, Mod and the bitwise operators.
  int64_t Whole(const Number& n, const Expr* at) {
    if (n.isInt) return n.i;
    double r = std::nearbyint(n.d);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) Fail(kErrOverflow, L"Overflow", at);
    return int64_t(r);
  }

  static bool IsText(const VARIANT& v) { return v.vt == VT_BSTR; }

  // A string value, refused past the bound a script's strings keep.
  com::Variant Str(std::wstring s, const Expr* at) {
    if (s.size() > kMaxString) Fail(kErrOutOfMemory, L"Out of memory", at);
    com::Variant v(s);
    if (!v.bstrVal) Fail(kErrOutOfMemory, L"Out of memory", at);
    return v;
  }

  // ---- arrays ----

  static VARIANT& Deref(VARIANT& v) { return v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal ? *v.pvarVal : v; }

  // A new array of Empty values with the given upper bounds (lower bounds 0).
  com::Variant MakeArray(const std::vector<int64_t>& upper, const Expr* at) {
    std::vector<SAFEARRAYBOUND> b(upper.size());
    size_t cells = 1;
    for (size_t i = 0; i < upper.size(); ++i) {
      if (upper[i] < -1 || upper[i] >= int64_t(kMaxArrayCells)) Fail(kErrSubscript, L"Subscript out of range", at);
      b[i].lLbound = 0;
      b[i].cElements = ULONG(upper[i] + 1);
      cells *= b[i].cElements;
      if (cells > kMaxArrayCells) Fail(kErrOutOfMemory, L"Out of memory", at);
    }
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, UINT(b.size()), b.data());
    if (!psa) Fail(kErrOutOfMemory, L"Out of memory", at);
    com::Variant v;
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = psa;
    return v;
  }

  // A dynamic array before its first ReDim, or after Erase: an array to
  // IsArray and TypeName, with no bounds (UBound and any index are error 9).
  static com::Variant Unsized() {
    com::Variant v;
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = nullptr;
    return v;
  }

  std::vector<int64_t> Bounds(const std::vector<ExprPtr>& exprs) {
    std::vector<int64_t> out;
    for (const ExprPtr& e : exprs) out.push_back(Whole(Num(Eval(*e), e.get()), e.get()));
    return out;
  }

  // The element of `arr` at the indices `args` (evaluated first: they may change the array).
  VARIANT* Element(VARIANT& arr, const std::vector<ExprPtr>& args, const Expr* at) {
    std::vector<LONG> idx;
    for (const ExprPtr& e : args) {
      if (e->kind == Expr::kMissing) Fail(kErrSubscript, L"Subscript out of range", at);
      int64_t i = Whole(Num(Eval(*e), e.get()), e.get());
      if (i < INT32_MIN || i > INT32_MAX) Fail(kErrSubscript, L"Subscript out of range", at);
      idx.push_back(LONG(i));
    }
    return ElementAt(arr, idx, at);
  }

  // The same, with the indices as Invoke takes them (last first).
  VARIANT* Element(VARIANT& arr, const VARIANT* rgvarg, UINT cArgs, const Expr* at) {
    std::vector<LONG> idx;
    for (UINT k = cArgs; k-- > 0;) {
      if (rgvarg[k].vt == VT_ERROR && rgvarg[k].scode == DISP_E_PARAMNOTFOUND) Fail(kErrSubscript, L"Subscript out of range", at);
      int64_t i = Whole(Num(rgvarg[k], at), at);
      if (i < INT32_MIN || i > INT32_MAX) Fail(kErrSubscript, L"Subscript out of range", at);
      idx.push_back(LONG(i));
    }
    return ElementAt(arr, idx, at);
  }

  VARIANT* ElementAt(VARIANT& arr, std::vector<LONG>& idx, const Expr* at) {
    VARIANT& a = Deref(arr);
    if (!IsArray(a) || !a.parray || idx.size() != a.parray->cDims)
      Fail(kErrSubscript, L"Subscript out of range", at);
    void* p = nullptr;
    if (FAILED(SafeArrayPtrOfIndex(a.parray, idx.data(), &p)) || !p) Fail(kErrSubscript, L"Subscript out of range", at);
    return static_cast<VARIANT*>(p);
  }

  // The storage of a variable named by `e`, when it is one (no copy is made).
  VARIANT* VarSlot(const Expr& e) {
    if (e.kind != Expr::kName) return nullptr;
    Var* v = FindVar(e);
    return v ? &Deref(v->slot()) : nullptr;
  }

  // Compares two values. A number is less than any text, unless one side is
  // written as a literal: then text that reads as a number is compared as one.
  int Compare(const VARIANT& a0, const VARIANT& b0, const Expr* at, bool literal = true) {
    com::Variant ha, hb;
    const VARIANT& a = PlainRef(a0, ha, at);
    const VARIANT& b = PlainRef(b0, hb, at);
    if (a.vt == VT_NULL || b.vt == VT_NULL) Fail(kErrNullUse, L"Invalid use of Null", at);
    return ComparePlain(a, b, at, literal);
  }

  int ComparePlain(const VARIANT& a, const VARIANT& b, const Expr* at, bool literal) {
    if (IsText(a) || IsText(b)) {
      if (IsText(a) && IsText(b)) {
        std::wstring x = com::ToString(a.bstrVal), y = com::ToString(b.bstrVal);
        return x < y ? -1 : (x > y ? 1 : 0);
      }
      const VARIANT& s = IsText(a) ? a : b;
      const VARIANT& o = IsText(a) ? b : a;
      int sign = IsText(a) ? 1 : -1;  // the result when the text is greater
      if (o.vt == VT_EMPTY) {
        std::wstring x = com::ToString(s.bstrVal);
        return x.empty() ? 0 : sign;
      }
      com::Variant d;
      if (literal && SUCCEEDED(VariantChangeType(&d, &s, 0, VT_R8))) {
        double x = d.dblVal, y = AsDouble(Num(o, at));
        int c = x < y ? -1 : (x > y ? 1 : 0);
        return IsText(a) ? c : -c;
      }
      return sign;  // a number is less than any text
    }
    Number x = Num(a, at), y = Num(b, at);
    if (x.isInt && y.isInt) return x.i < y.i ? -1 : (x.i > y.i ? 1 : 0);
    double p = AsDouble(x), q = AsDouble(y);
    return p < q ? -1 : (p > q ? 1 : 0);
  }

  // Written as a literal (a signed one too): what a comparison converts text for.
  static bool Literal(const Expr& x) {
    return x.kind == Expr::kLiteral ||
           (x.kind == Expr::kUnary && x.op != Op::kNot && x.left && x.left->kind == Expr::kLiteral);
  }

  static IUnknown* Identity(const VARIANT& v) {
    IUnknown* u = v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
    if (!u) return nullptr;
    IUnknown* id = nullptr;
    if (FAILED(u->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id))) || !id) return u;
    id->Release();
    return id;
  }

  // Null in And, Or and Imp: False And Null is False, True Or Null is True,
  // False Imp Null and Null Imp True are True; any other operation with Null
  // gives Null.
  com::Variant WithNull(Op op, const VARIANT& pa, const VARIANT& pb, const Expr* at) {
    const VARIANT& o = pa.vt == VT_NULL ? pb : pa;
    if (o.vt == VT_NULL) return Null();
    // The value that decides alone, whatever the Null stands for.
    int64_t decides;
    if (op == Op::kAnd) decides = 0;
    else if (op == Op::kOr) decides = -1;
    else if (op == Op::kImp) decides = &o == &pa ? 0 : -1;
    else return Null();
    if (o.vt == VT_BOOL) {
      if ((o.boolVal ? -1 : 0) == decides) return com::Variant(op != Op::kAnd);
      return Null();
    }
    Number n = Num(o, at);
    if (Whole(n, at) != decides) return Null();
    return MakeInt(op == Op::kAnd ? 0 : -1, std::min(n.rank, 1));
  }

  com::Variant Binary(Op op, const com::Variant& a, const com::Variant& b, const Expr* at, bool literal = true) {
    switch (op) {
      case Op::kConcat: {
        // Null joins as nothing; two Nulls stay Null.
        com::Variant ha, hb;
    const VARIANT& pa = PlainRef(a, ha, at);
    const VARIANT& pb = PlainRef(b, hb, at);
        if (pa.vt == VT_NULL && pb.vt == VT_NULL) return pa;
        return Str((pa.vt == VT_NULL ? std::wstring() : Text(pa, at)) + (pb.vt == VT_NULL ? std::wstring() : Text(pb, at)),
                   at);
      }
      case Op::kIs: {
        if (!IsObject(a) || !IsObject(b)) Fail(kErrObjectRequired, L"Object required", at);
        return com::Variant(Identity(a) == Identity(b));
      }
      case Op::kEq: case Op::kNe: case Op::kLt: case Op::kGt: case Op::kLe: case Op::kGe: {
        com::Variant ha, hb;
    const VARIANT& pa = PlainRef(a, ha, at);
    const VARIANT& pb = PlainRef(b, hb, at);
        if (pa.vt == VT_NULL || pb.vt == VT_NULL) return Null();
        int c = ComparePlain(pa, pb, at, literal);
        bool r = op == Op::kEq ? c == 0 : op == Op::kNe ? c != 0 : op == Op::kLt ? c < 0 : op == Op::kGt ? c > 0
                                                                                : op == Op::kLe ? c <= 0 : c >= 0;
        return com::Variant(r);
      }
      case Op::kAnd: case Op::kOr: case Op::kXor: case Op::kEqv: case Op::kImp: {
        com::Variant ha, hb;
    const VARIANT& pa = PlainRef(a, ha, at);
    const VARIANT& pb = PlainRef(b, hb, at);
        if (pa.vt == VT_NULL || pb.vt == VT_NULL) return WithNull(op, pa, pb, at);
        // Booleans are all bits set or none: the bitwise result is the logical one.
        const bool logical = pa.vt == VT_BOOL && pb.vt == VT_BOOL;
        Number x = Num(pa, at), y = Num(pb, at);
        int64_t p = Whole(x, at), q = Whole(y, at);
        int64_t r;
        switch (op) {
          case Op::kAnd: r = p & q; break;
          case Op::kOr: r = p | q; break;
          case Op::kXor: r = p ^ q; break;
          case Op::kEqv: r = ~(p ^ q); break;
          default: r = ~p | q; break;
        }
        if (logical) return com::Variant(r != 0);
        return MakeInt(r, std::max(std::min(x.rank, 1), std::min(y.rank, 1)));
      }
      default: break;
    }
    com::Variant ha, hb;
    const VARIANT& pa = PlainRef(a, ha, at);
    const VARIANT& pb = PlainRef(b, hb, at);
    if (pa.vt == VT_NULL || pb.vt == VT_NULL) return Null();
    if (op == Op::kAdd && IsText(pa) && IsText(pb))
      return Str(com::ToString(pa.bstrVal) + com::ToString(pb.bstrVal), at);
    Number x = Num(pa, at), y = Num(pb, at);
    int rank = std::max(x.rank, y.rank);
    // A date moved by a number is a date; two dates apart are days (a Double).
    const bool moved = (op == Op::kAdd || op == Op::kSub) && (x.date || y.date) && !(op == Op::kSub && x.date && y.date);
    const bool single = SingleResult(x, y);
    auto real = [&](double d) { return moved ? DateValue(d, at) : single ? MakeSingle(d, at) : MakeReal(d, at); };
    switch (op) {
      case Op::kAdd:
        if (x.isInt && y.isInt) return MakeInt(x.i + y.i, rank);
        return real(AsDouble(x) + AsDouble(y));
      case Op::kSub:
        if (x.isInt && y.isInt) return MakeInt(x.i - y.i, rank);
        return real(AsDouble(x) - AsDouble(y));
      case Op::kMul:
        if (x.isInt && y.isInt) return MakeInt(x.i * y.i, rank);
        return real(AsDouble(x) * AsDouble(y));
      case Op::kDiv:
        // 0 / 0 has no value at all: the language calls it an overflow.
        if (AsDouble(y) == 0) {
          if (AsDouble(x) == 0) Fail(kErrOverflow, L"Overflow", at);
          Fail(kErrDivByZero, L"Division by zero", at);
        }
        return real(AsDouble(x) / AsDouble(y));
      case Op::kIntDiv: case Op::kMod: {
        int64_t p = Whole(x, at), q = Whole(y, at);
        if (q == 0) Fail(kErrDivByZero, L"Division by zero", at);
        return MakeInt(op == Op::kIntDiv ? p / q : p % q, std::min(rank, 1));
      }
      case Op::kPow:
        return MakeReal(std::pow(AsDouble(x), AsDouble(y)), at);
      default:
        Fail(kErrSyntax, L"Syntax error", at);
    }
  }

  // ---- names ----

  // A variable by name: the procedure's own, then (in a procedure of a class)
  // the object's, then the script's. A procedure of the object's class hides
  // the script's variables too: nullptr (see SelfMember).
  Var* FindVar(const std::wstring& key) {
    if (frame && frame->proc) {
      if (Var* v = LocalVar(key)) return v;
      if (frame->self) return SelfField(key);
    }
    auto g = globals.find(key);
    return g == globals.end() ? nullptr : &g->second;
  }

  // The same for a name as written: its place in the procedure was found when
  // it was parsed, and the script's variable it names is remembered.
  Var* FindVar(const Expr& e) {
    if (frame && frame->proc) {
      if (e.slot >= 0) {
        Var& v = frame->slots[size_t(e.slot)];
        if (v.live) return &v;
      } else if (Var* v = LocalVar(e.key)) {
        return v;
      }
      if (frame->self) return SelfField(e.key);
    }
    if (e.gen == gen) return static_cast<Var*>(e.found);
    auto g = globals.find(e.key);
    if (g == globals.end()) return nullptr;
    // Script variables are never removed while `gen` stands (Clear changes it).
    e.found = &g->second;
    e.gen = gen;
    return &g->second;
  }

  // The running call's own variable `key`, or nullptr.
  Var* LocalVar(const std::wstring& key) {
    int s = frame->proc->Slot(key);
    if (s >= 0) {
      Var& v = frame->slots[size_t(s)];
      return v.live ? &v : nullptr;
    }
    auto it = frame->locals.find(key);
    return it == frame->locals.end() ? nullptr : &it->second;
  }

  // In a procedure of a class: the object's variable `key`, nullptr when the
  // name is none of the class's or one of its procedures (see SelfMember).
  Var* SelfField(const std::wstring& key) {
    ClassObject* self = frame->self;
    int m = self->cls->Find(key);
    if (m >= 0) {
      int f = self->cls->members[size_t(m)].field;
      return f >= 0 ? &self->fields[size_t(f)] : nullptr;
    }
    auto g = globals.find(key);
    return g == globals.end() ? nullptr : &g->second;
  }

  // The variable `key` of the scope that runs (the call's, or the script's), if declared there.
  Var* Here(const std::wstring& key) {
    if (frame && frame->proc) return LocalVar(key);
    auto it = globals.find(key);
    return it == globals.end() ? nullptr : &it->second;
  }

  // The procedure member `key` of the class whose procedure runs, or -1.
  int SelfMember(const std::wstring& key) {
    if (!frame || !frame->self) return -1;
    int m = frame->self->cls->Find(key);
    return m >= 0 && frame->self->cls->members[size_t(m)].field < 0 ? m : -1;
  }

  bool Explicit() const { return frame && frame->unit && frame->unit->optionExplicit; }

  Var& Declare(const std::wstring& key) {
    if (!frame || !frame->proc) return globals[key];
    int s = frame->proc->Slot(key);
    if (s < 0) return frame->locals[key];
    Var& v = frame->slots[size_t(s)];
    v.live = true;
    return v;
  }

  DISPID IdOf(IDispatch* d, const std::wstring& name, const Expr* at) {
    DISPID id = DISPID_UNKNOWN;
    std::wstring n = name;
    LPOLESTR names[1] = {n.data()};
    HRESULT hr = d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) Fail(kErrNoSuchMember, L"Object doesn't support this property or method: '" + name + L"'", at);
    return id;
  }

  // ---- calls into objects ----

  // Calls member `id` of `d`. `args` are the script's argument expressions (or
  // none); `put` is the value of a property assignment.
  // The arguments of a call as Invoke takes them (last first, the value put
  // first of all): a variable, unless in parentheses of its own, as VT_BYREF |
  // VT_VARIANT (the member may write it); anything else by value; an omitted one
  // as DISP_E_PARAMNOTFOUND.
  // An array element given to a by-reference parameter: the callee works on
  // a copy, written back to the element (found again by name and indices, as
  // the call may have resized or replaced the array) when the call ends.
  struct Back {
    std::wstring key;
    std::vector<LONG> idx;
    const VARIANT* from;
  };
  struct Backs {
    Impl* impl;
    std::vector<Back> list;
    ~Backs() { impl->WriteBack(list); }
  };

  // `a` names an element of an array variable, a(i, j) outside parentheses of
  // its own: its value into *value, and what writes it back into `backs`.
  bool ElementArg(const Expr& a, VARIANT* value, Backs* backs) {
    if (a.kind != Expr::kCall || a.paren || a.object->kind != Expr::kName || a.args.empty()) return false;
    const std::wstring& key = a.object->key;
    if (frame && frame->proc && frame->proc->isFunction && frame->proc->key == key) return false;  // a recursive call
    Var* v = FindVar(key);
    if (!v || v->isConst || !IsArray(Deref(v->slot()))) return false;
    std::vector<LONG> idx;
    for (const ExprPtr& e : a.args) {
      if (e->kind == Expr::kMissing) Fail(kErrSubscript, L"Subscript out of range", &a);
      int64_t i = Whole(Num(Eval(*e), e.get()), e.get());
      if (i < INT32_MIN || i > INT32_MAX) Fail(kErrSubscript, L"Subscript out of range", &a);
      idx.push_back(LONG(i));
    }
    v = FindVar(key);  // the indices may have run code
    if (!v) return false;
    std::vector<LONG> at = idx;
    Copy(*value, *ElementAt(v->slot(), at, &a), &a);
    backs->list.push_back(Back{key, std::move(idx), value});
    return true;
  }

  void WriteBack(const std::vector<Back>& list) noexcept {
    for (const Back& b : list) {
      Var* v = FindVar(b.key);
      if (!v) continue;
      VARIANT& arr = Deref(v->slot());
      if (!IsArray(arr) || !arr.parray || arr.parray->cDims != b.idx.size()) continue;
      std::vector<LONG> idx = b.idx;
      void* cell = nullptr;
      if (FAILED(SafeArrayPtrOfIndex(arr.parray, idx.data(), &cell)) || !cell) continue;
      VariantCopyInd(static_cast<VARIANT*>(cell), b.from);
    }
  }

  struct Args {
    std::vector<com::Variant> owned;
    std::vector<VARIANT> rg;  // borrows from `owned` and `put`
    com::Variant put;
  };
  // A name given as an argument that names nothing yet (no variable,
  // procedure, item or built-in; not under Option Explicit) becomes a
  // variable there, as assigning it would make one: a by-reference parameter
  // is bound to it, and what the callee puts in it stays.
  Var* ArgVar(const Expr& a) {
    if (Var* v = FindVar(a)) return v;
    const std::wstring& key = a.key;
    if (Explicit() || procs.count(key) || IsBuiltin(key) || key == L"ERR" ||
        (frame && frame->self && SelfMember(key) >= 0) || (frame && frame->executed && frame->executed->count(key)))
      return nullptr;
    bool isItem = false;
    if (host->NamedItem(key, &isItem) || isItem) return nullptr;
    IDispatch* gd = nullptr;
    DISPID gid = DISPID_UNKNOWN;
    if (host->GlobalMember(a.name, &gd, &gid) && gd) return nullptr;
    return &Declare(key);
  }

  void BuildArgs(const std::vector<ExprPtr>* args, const VARIANT* put, Args* out, Backs* backs) {
    size_t n = args ? args->size() : 0;
    out->owned.resize(n);
    out->rg.resize(n + (put ? 1 : 0));
    std::vector<VARIANT>& rg = out->rg;
    for (size_t i = 0; i < n; ++i) {
      const Expr& a = *(*args)[i];
      VARIANT& slot = rg[rg.size() - 1 - i];
      VariantInit(&slot);
      if (a.kind == Expr::kMissing) {
        slot.vt = VT_ERROR;
        slot.scode = DISP_E_PARAMNOTFOUND;
        continue;
      }
      if (a.kind == Expr::kName && !a.paren) {
        Var* v = ArgVar(a);
        if (v && !v->isConst) {
          slot.vt = VT_BYREF | VT_VARIANT;
          slot.pvarVal = &v->slot();
          continue;
        }
      }
      if (ElementArg(a, &out->owned[i], backs)) {
        slot.vt = VT_BYREF | VT_VARIANT;
        slot.pvarVal = &out->owned[i];
        continue;
      }
      out->owned[i] = Eval(a);
      slot = out->owned[i];
    }
    if (put) {
      out->put = Value(*put);
      rg[0] = out->put;
    }
  }

  com::Variant DispCall(IDispatch* d, DISPID id, WORD flags, const std::vector<ExprPtr>* args, const VARIANT* put,
                        bool wantResult, const std::wstring& member, const Expr* at) {
    struct Hold {
      IDispatch* d;
      ~Hold() { d->Release(); }
    } hold{d};
    d->AddRef();  // the arguments or the call may drop the script's own reference
    Args a;
    Backs backs{this, {}};
    BuildArgs(args, put, &a, &backs);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS dp{a.rg.empty() ? nullptr : a.rg.data(), put ? &named : nullptr, UINT(a.rg.size()), put ? 1u : 0u};
    com::Variant result;
    EXCEPINFO ex{};
    UINT argErr = 0;
    pending.reset();
    HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, wantResult ? &result : nullptr, &ex, &argErr);
    if (FAILED(hr)) FailCall(hr, ex, member, at);
    return Value(result);
  }

  // A call with arguments already made (last first), for a value.
  com::Variant DispCallArgs(IDispatch* d, DISPID id, WORD flags, VARIANT* rgvarg, UINT cArgs,
                            const std::wstring& member, const Expr* at) {
    struct Hold {
      IDispatch* d;
      ~Hold() { d->Release(); }
    } hold{d};
    d->AddRef();
    DISPPARAMS dp{cArgs ? rgvarg : nullptr, nullptr, cArgs, 0};
    com::Variant result;
    EXCEPINFO ex{};
    pending.reset();
    HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, &result, &ex, nullptr);
    if (FAILED(hr)) FailCall(hr, ex, member, at);
    return Value(result);
  }

  // ---- objects of the script's classes ----

  // A member of the running object's class, called from its own procedures
  // (by plain name or through Me), which reach its Private members too.
  com::Variant SelfCall(int member, WORD flags, const std::vector<ExprPtr>* args, const VARIANT* put, const Expr* at) {
    ClassObject* self = frame->self;
    Args a;
    Backs backs{this, {}};
    BuildArgs(args, put, &a, &backs);
    const UINT skip = put ? 1u : 0u;
    return ClassInvoke(self, member, flags, a.rg.data() + skip, UINT(a.rg.size()) - skip, put ? &a.put : nullptr,
                       true, at);
  }

  // Member `m` of `o`, as `flags` ask: a variable is read or assigned (an array
  // one at the indices given), a procedure called. `rgvarg`: the arguments,
  // last first; `put`: what a Let or Set assigns. `inside`: asked by the
  // class's own procedures.
  com::Variant ClassInvoke(ClassObject* o, int m, WORD flags, VARIANT* rgvarg, UINT cArgs, const VARIANT* put,
                           bool inside, const Expr* at) {
    const ClassMember& mem = o->cls->members[size_t(m)];
    const bool isPut = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    auto refuse = [&]() {
      Fail(kErrNoSuchMember, L"Object doesn't support this property or method: '" + mem.name + L"'", at);
    };
    if (mem.field >= 0) {
      if (!inside && !mem.isPublic) refuse();
      struct Hold {
        ClassObject* o;
        ~Hold() { o->Release(); }
      } hold{o};
      o->AddRef();  // its variable is written below
      Var& v = o->fields[size_t(mem.field)];
      if (isPut) {
        if (!put) refuse();
        Copy(cArgs ? *Element(v.slot(), rgvarg, cArgs, at) : v.slot(), *put, at);
        return com::Variant();
      }
      if (cArgs == 0) return Value(v.slot());
      if (IsArray(Deref(v.slot()))) return Value(*Element(v.slot(), rgvarg, cArgs, at));
      // An object in the variable: its default member takes the arguments.
      return DispCallArgs(ObjectOf(v.slot(), at), DISPID_VALUE, flags, rgvarg, cArgs, mem.name, at);
    }
    const Proc* p = !isPut ? (mem.get ? mem.get : mem.method)
                    : (flags & DISPATCH_PROPERTYPUTREF) ? (mem.set ? mem.set : mem.let)
                                                        : mem.let;
    if (!p || (!inside && !p->isPublic) || (isPut && !put)) refuse();
    return RunWith(o, *p, rgvarg, cArgs, isPut ? put : nullptr, at);
  }

  // Runs a procedure with arguments as Invoke takes them (last first): a
  // by-reference VARIANT is bound to a ByRef parameter. `put`: the value of a
  // Property Let or Set, its last parameter. `self`: the object it runs for.
  com::Variant RunWith(ClassObject* self, const Proc& p, VARIANT* rgvarg, UINT cArgs, const VARIANT* put,
                       const Expr* at) {
    if (size_t(cArgs) + (put ? 1 : 0) != p.params.size())
      Fail(kErrWrongArgCount, L"Wrong number of arguments or invalid property assignment: '" + p.name + L"'", at);
    Frame f;
    f.self = self;
    f.Prepare(p);
    for (UINT i = 0; i < cArgs; ++i) {
      VARIANT& a = rgvarg[cArgs - 1 - i];
      const ParamDecl& d = p.params[i];
      if (a.vt == VT_ERROR && a.scode == DISP_E_PARAMNOTFOUND)
        Fail(kErrArgNotOptional, L"Argument not optional: '" + p.name + L"'", at);
      Var& v = f.Param(i);
      if (!d.byVal && a.vt == (VT_BYREF | VT_VARIANT) && a.pvarVal && !(a.pvarVal->vt & VT_BYREF)) {
        v.ref = a.pvarVal;
        continue;
      }
      Copy(v.own, a, at);
    }
    if (put) Copy(f.Param(p.params.size() - 1).own, *put, at);
    struct Hold {
      ClassObject* o;
      ~Hold() {
        if (o) o->Release();
      }
    } hold{self};
    if (self) self->AddRef();  // the procedure may drop the caller's reference
    return RunProc(p, f);
  }

  // A new object of a class: its array variables made, then Class_Initialize.
  com::Variant NewObject(const Expr& e) {
    auto it = classes.find(e.key);
    if (it == classes.end()) Fail(kErrClassNotDefined, L"Class not defined: '" + e.name + L"'", &e);
    const ClassEntry c = it->second;  // a parse during Class_Initialize may replace it
    auto* o = new ClassObject(life, c.decl, c.unit);
    com::Variant v;
    v.vt = VT_DISPATCH;
    v.pdispVal = o;
    try {
      for (size_t i = 0; i < c.decl->fields.size(); ++i) {
        const Stmt::DimDecl& d = c.decl->fields[i];
        if (!d.isArray) continue;
        o->fields[i].own = d.bounds.empty() ? Unsized() : MakeArray(Bounds(d.bounds), &e);
        o->fields[i].fixedArray = !d.bounds.empty();
      }
      if (c.decl->initialize) RunWith(o, *c.decl->initialize, nullptr, 0, nullptr, &e);
    } catch (...) {
      o->terminated = true;  // never made: no Class_Terminate
      throw;
    }
    return v;
  }

  // Runs Class_Terminate of an object whose last reference went. Its error
  // ends it; from outside a script call the site hears of it.
  void Terminate(ClassObject* o) {
    auto work = [&] { RunWith(o, *o->cls->terminate, nullptr, 0, nullptr, nullptr); };
    if (depth == 0 && !clearing) {
      host->Outside([&](ScriptError* e) { return Guard(o->unit, e, work); }, nullptr);
      return;
    }
    ScriptError e;
    Guard(o->unit, &e, work);
  }

  // Runs script code an object's Invoke asked for. Inside a script call an
  // error goes back to that call (pending), keeping its own place; asked from
  // outside (the host), the engine brackets the run and reports the error.
  HRESULT Serve(const std::shared_ptr<const Unit>& unit, EXCEPINFO* ex, const std::function<void()>& work) {
    if (depth == 0) return host->Outside([&](ScriptError* e) { return Guard(unit, e, work); }, ex);
    try {
      work();
      return S_OK;
    } catch (ScriptError& e) {
      if (ex) {
        *ex = EXCEPINFO{};
        ex->scode = e.code;
        std::wstring source = e.source.empty() ? std::wstring(kRuntimeSource) : e.source;
        ex->bstrSource = SysAllocStringLen(source.data(), UINT(source.size()));
        ex->bstrDescription = SysAllocStringLen(e.description.data(), UINT(e.description.size()));
      }
      pending = std::move(e);
      return DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
      return Raise(ex, kErrOutOfMemory);
    }
  }

  void DispPut(IDispatch* d, DISPID id, bool isSet, const std::vector<ExprPtr>* index, const VARIANT& value,
               const std::wstring& member, const Expr* at) {
    if (isSet) {
      try {
        DispCall(d, id, DISPATCH_PROPERTYPUTREF, index, &value, false, member, at);
        return;
      } catch (const ScriptError& e) {
        if (e.code != ErrorHResult(kErrNoSuchMember)) throw;
      }
    }
    DispCall(d, id, DISPATCH_PROPERTYPUT, index, &value, false, member, at);
  }

  // ---- calls of script procedures ----

  struct FrameGuard {
    Impl* impl;
    Frame* saved;
    FrameGuard(Impl* i, Frame* f) : impl(i), saved(i->frame) {
      if (++impl->depth > kMaxCallDepth) {
        --impl->depth;
        impl->Fail(kErrOutOfStack, L"Out of stack space");
      }
      try {
        impl->CheckStack();
      } catch (...) {
        --impl->depth;
        throw;
      }
      impl->frame = f;
    }
    ~FrameGuard() {
      impl->frame = saved;
      --impl->depth;
    }
  };

  com::Variant RunProc(const Proc& p, Frame& f) {
    if (f.proc != &p) f.Prepare(p);
    f.unitRef = p.unit.lock();
    f.unit = f.unitRef.get();
    // A Function's value: its name, declared unless a parameter has it.
    const int result = p.isFunction ? p.Slot(p.key) : -1;
    if (result >= 0) f.slots[size_t(result)].live = true;
    {
      FrameGuard guard(this, &f);
      ExecBlock(p.body);
    }
    com::Variant r;
    if (result >= 0) r = Value(f.slots[size_t(result)].slot());
    return r;
  }

  com::Variant CallScript(const Proc& p, const std::vector<ExprPtr>* args, const Expr* at) {
    size_t n = args ? args->size() : 0;
    if (n != p.params.size())
      Fail(kErrWrongArgCount, L"Wrong number of arguments or invalid property assignment: '" + p.name + L"'", at);
    Frame f;
    f.Prepare(p);
    Backs backs{this, {}};  // declared after the frame: written back while its variables live
    for (size_t i = 0; i < n; ++i) {
      const Expr& a = *(*args)[i];
      const ParamDecl& d = p.params[i];
      if (a.kind == Expr::kMissing) Fail(kErrArgNotOptional, L"Argument not optional: '" + p.name + L"'", at);
      Var& v = f.Param(i);
      if (!d.byVal && a.kind == Expr::kName && !a.paren) {
        Var* src = ArgVar(a);
        if (src && !src->isConst) {
          v.ref = &src->slot();
          continue;
        }
      }
      if (!d.byVal && ElementArg(a, &v.own, &backs)) continue;
      v.own = Eval(a);
    }
    return RunProc(p, f);
  }

  // ---- evaluation ----

  com::Variant Eval(const Expr& e) {
    CheckStack(&e);
    switch (e.kind) {
      case Expr::kLiteral: return Value(e.value);
      case Expr::kWith:
        if (!frame || frame->with.empty()) Fail(kErrObjectRequired, L"Object required", &e);
        return frame->with.back();
      case Expr::kMissing: Fail(kErrArgNotOptional, L"Argument not optional", &e);
      case Expr::kName: case Expr::kMember: return Call(e, nullptr, false, false);
      case Expr::kCall: return Call(*e.object, &e.args, false, true);
      case Expr::kUnary: {
        com::Variant p = Plain(Eval(*e.left), &e);
        if (p.vt == VT_NULL) return p;
        if (e.op == Op::kNot) {
          if (p.vt == VT_BOOL) return com::Variant(p.boolVal == 0);
          Number n = Num(p, &e);
          return MakeInt(~Whole(n, &e), std::min(n.rank, 1));
        }
        Number n = Num(p, &e);
        const double d = e.op == Op::kPlus ? n.d : -n.d;
        if (n.isInt) return MakeInt(e.op == Op::kPlus ? n.i : -n.i, n.rank);
        return n.single ? MakeSingle(d, &e) : MakeReal(d, &e);
      }
      case Expr::kBinary: {
        if (e.left->kind != Expr::kBinary) {
          com::Variant a = Eval(*e.left);
          com::Variant b = Eval(*e.right);
          return Binary(e.op, a, b, &e, Literal(*e.left) || Literal(*e.right));
        }
        // A chain (a + b + c ...) nests down its left side as long as it is
        // written: walked in a loop, not by recursion.
        std::vector<const Expr*> chain;
        const Expr* x = &e;
        for (; x->kind == Expr::kBinary; x = x->left.get()) chain.push_back(x);
        com::Variant acc = Eval(*x);
        for (size_t k = chain.size(); k > 0;) {
          if (k % 4096 == 0) CheckStop();  // a chain read at run time may be long
          const Expr& n = *chain[--k];
          com::Variant b = Eval(*n.right);
          if (n.op == Op::kConcat && k > 0 && chain[k - 1]->op == Op::kConcat) {
            acc = JoinRun(chain, &k, acc, b);
            continue;
          }
          acc = Binary(n.op, acc, b, &n, Literal(*n.left) || Literal(*n.right));
        }
        return acc;
      }
      case Expr::kMe:
        if (!frame || !frame->self) Fail(kErrObjectRequired, L"Object required: 'Me'", &e);
        return com::Variant(static_cast<IDispatch*>(frame->self));
      case Expr::kNew: return NewObject(e);
    }
    return com::Variant();
  }

  // A run of joins in a chain (a & b & c ...), its first two values given:
  // the text grows in one buffer, so the run costs in proportion to the
  // text's length, not to its length times the number of pieces. Null joins
  // as nothing; only Nulls alone stay Null. `k` moves past the run.
  com::Variant JoinRun(const std::vector<const Expr*>& chain, size_t* k, const com::Variant& a,
                       const com::Variant& b) {
    const Expr* at = chain[*k];
    bool null = true;
    std::wstring text;
    auto add = [&](const VARIANT& v, const Expr* where) {
      com::Variant hold;
      const VARIANT& p = PlainRef(v, hold, where);
      if (p.vt == VT_NULL) return;
      null = false;
      text += Text(p, where);
      if (text.size() > kMaxString) Fail(kErrOutOfMemory, L"Out of memory", where);
    };
    {
      // Both read after the second is evaluated, as a single join reads them.
      com::Variant ha, hb;
      const VARIANT& pa = PlainRef(a, ha, at);
      const VARIANT& pb = PlainRef(b, hb, at);
      add(pa, at);
      add(pb, at);
    }
    while (*k > 0 && chain[*k - 1]->op == Op::kConcat) {
      CheckStop();
      at = chain[--*k];
      add(Eval(*at->right), at);
    }
    return null ? Null() : Str(std::move(text), at);
  }

  // The value (or call) of `callee` with `args`. `statement`: the value is not used.
  com::Variant Call(const Expr& callee, const std::vector<ExprPtr>* args, bool statement, bool parens) {
    const WORD flags = statement ? DISPATCH_METHOD : (DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    const bool withArgs = args && !args->empty();
    if (callee.kind == Expr::kMember) {
      if (callee.object->kind == Expr::kMe && frame && frame->self) {
        int m = frame->self->cls->Find(callee.key);
        if (m < 0) Fail(kErrNoSuchMember, L"Object doesn't support this property or method: '" + callee.name + L"'", &callee);
        return SelfCall(m, flags, args, nullptr, &callee);
      }
      com::Variant objv = Eval(*callee.object);
      IDispatch* d = ObjectOf(objv, callee.object.get());
      DISPID id = IdOf(d, callee.name, &callee);
      return DispCall(d, id, flags, args, nullptr, !statement, callee.name, &callee);
    }
    if (callee.kind != Expr::kName) {
      com::Variant objv = Eval(callee);
      if (IsArray(objv) && withArgs) return Value(*Element(objv, *args, &callee));
      if (callee.kind == Expr::kWith && !withArgs && !statement) return objv;
      IDispatch* d = ObjectOf(objv, &callee);
      return DispCall(d, DISPID_VALUE, flags, args, nullptr, !statement, L"(default)", &callee);
    }
    const std::wstring& key = callee.key;
    // Inside a Function its name with arguments calls it again.
    const bool recursive = withArgs && frame && frame->proc && frame->proc->isFunction && frame->proc->key == key;
    if (Var* v = recursive ? nullptr : FindVar(callee)) {
      if (IsArray(Deref(v->slot()))) {
        if (withArgs) return Value(*Element(v->slot(), *args, &callee));
        if (statement) Fail(kErrTypeMismatch, L"Type mismatch: '" + callee.name + L"'", &callee);
        return Value(v->slot());
      }
      if (withArgs || statement) {
        if (!IsObject(v->slot()) && !(v->slot().vt == (VT_BYREF | VT_VARIANT) && IsObject(*v->slot().pvarVal)))
          Fail(kErrTypeMismatch, L"Type mismatch: '" + callee.name + L"'", &callee);
        IDispatch* d = ObjectOf(v->slot(), &callee);
        return DispCall(d, DISPID_VALUE, flags, args, nullptr, !statement, callee.name, &callee);
      }
      return Value(v->slot());
    }
    if (frame && frame->self) {
      int m = SelfMember(key);
      if (m >= 0) return SelfCall(m, flags, args, nullptr, &callee);
    }
    if (frame && frame->executed) {
      auto q = frame->executed->find(key);
      if (q != frame->executed->end()) {
        std::shared_ptr<Proc> keep = q->second;
        return CallScript(*keep, args, &callee);
      }
    }
    auto p = procs.find(key);
    if (p != procs.end()) {
      std::shared_ptr<Proc> keep = p->second;  // a parse during the call may replace it
      return CallScript(*keep, args, &callee);
    }
    if (IsBuiltin(key)) return Builtin(key, callee, args);
    if (key == L"ERR") {
      if (withArgs || statement) return DispCall(err, DISPID_VALUE, flags, args, nullptr, !statement, callee.name, &callee);
      return com::Variant(static_cast<IDispatch*>(err));
    }
    bool isItem = false;
    if (IDispatch* d = host->NamedItem(key, &isItem)) {
      if (withArgs || statement) return DispCall(d, DISPID_VALUE, flags, args, nullptr, !statement, callee.name, &callee);
      return com::Variant(d);
    }
    if (isItem) Fail(kErrObjectRequired, L"Object required: '" + callee.name + L"'", &callee);
    IDispatch* gd = nullptr;
    DISPID gid = DISPID_UNKNOWN;
    if (host->GlobalMember(callee.name, &gd, &gid) && gd)
      return DispCall(gd, gid, flags, args, nullptr, !statement, callee.name, &callee);
    if (withArgs || statement || parens) Fail(kErrTypeMismatch, L"Type mismatch: '" + callee.name + L"'", &callee);
    if (Explicit()) Fail(kErrUndefinedVariable, L"Variable is undefined: '" + callee.name + L"'", &callee);
    return com::Variant();
  }

  // ---- assignment ----

  void Assign(const Expr& target, const Expr& valueExpr, bool isSet) {
    CheckStack(&target);
    if (!isSet && target.kind == Expr::kName && valueExpr.kind == Expr::kBinary &&
        (valueExpr.op == Op::kConcat || valueExpr.op == Op::kAdd) &&
        (Append(target, valueExpr) || (valueExpr.op == Op::kConcat && Prepend(target, valueExpr))))
      return;
    com::Variant value = Eval(valueExpr);
    if (isSet) {
      if (!IsObject(value)) Fail(kErrObjectRequired, L"Object required", &valueExpr);
    } else if (IsObject(value)) {
      value = DefaultValue(value, &valueExpr);
    }
    Store(target, std::move(value), isSet);
  }

  // s = s & a & b ...: the text added to the string where it lies, which keeps
  // room to grow (doubling), so that building a string a piece at a time
  // costs in proportion to its length. False when the statement is not of
  // that form or `s` holds no string (the general path then runs it).
  //
  // The room is the string's own: a BSTR is allocated with 16 bytes before
  // its characters, the byte length in the last 4; the 4 before it (zero in
  // any string made elsewhere) keep the capacity in characters of one grown
  // here, counted from its start; the first 4, the characters of room before
  // the header (which its allocator frees the block by).
  static uint32_t Room(BSTR b) {
    uint32_t c;
    std::memcpy(&c, reinterpret_cast<const char*>(b) - 8, 4);
    return c;
  }
  static uint32_t FrontRoom(BSTR b) {
    uint32_t c;
    std::memcpy(&c, reinterpret_cast<const char*>(b) - 16, 4);
    return c;
  }
  //
  // s = s + a + b ... is the same while every piece is text (+ joins two
  // strings); when one is not, the sums are made as the general path makes
  // them, from the string as it was.
  bool Append(const Expr& target, const Expr& value) {
    const Op op = value.op;
    std::vector<const Expr*> pieces, joins;  // joins[i]: the operator node that adds pieces[i]
    const Expr* x = &value;
    for (; x->kind == Expr::kBinary && x->op == op; x = x->left.get()) {
      pieces.push_back(x->right.get());
      joins.push_back(x);
    }
    if (x->kind != Expr::kName || x->key != target.key) return false;
    // The string is read before the pieces: they must not be able to change it.
    bool pure = true;
    for (const Expr* piece : pieces) pure = pure && Pure(*piece);
    if (!pure && !OutOfReach(target, pieces)) return false;
    Var* v = FindVar(target);
    if (!v || v->isConst) return false;
    VARIANT* slot = &Deref(v->slot());
    if (slot->vt != VT_BSTR || !slot->bstrVal) return false;
    // Nothing the pieces run changes the string; an object among them shows
    // its default value, which may: the string's text is then taken first.
    std::vector<com::Variant> values;
    bool objects = false;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
      values.push_back(Eval(**it));
      objects = objects || IsObject(Deref(values.back()));
    }
    if (op == Op::kAdd) {
      bool texts = true;
      for (const com::Variant& v : values) texts = texts && Deref(const_cast<com::Variant&>(v)).vt == VT_BSTR;
      if (!texts) {
        com::Variant sum = Value(*slot, &value);
        for (size_t i = 0; i < values.size(); ++i) {
          const Expr& j = *joins[joins.size() - 1 - i];
          sum = Binary(Op::kAdd, sum, values[i], &j, Literal(*j.left) || Literal(*j.right));
        }
        Store(target, std::move(sum), false);
        return true;
      }
    }
    const BSTR before = slot->bstrVal;
    const UINT beforeLen = SysStringLen(before);
    if (objects) {
      std::wstring joined = com::ToString(before);
      for (size_t i = 0; i < values.size(); ++i) {
        com::Variant hold;
        const VARIANT& q = PlainRef(values[i], hold, pieces[pieces.size() - 1 - i]);
        if (q.vt != VT_NULL) joined += Text(q, pieces[pieces.size() - 1 - i]);
        if (joined.size() > kMaxString) Fail(kErrOutOfMemory, L"Out of memory", &value);
      }
      Store(target, Str(std::move(joined), &value), false);
      return true;
    }
    std::wstring add;
    for (size_t i = 0; i < values.size(); ++i) {
      if (Deref(values[i]).vt != VT_NULL) add += Text(values[i], pieces[pieces.size() - 1 - i]);
      if (size_t(beforeLen) + add.size() > kMaxString) Fail(kErrOutOfMemory, L"Out of memory", &value);
    }
    const size_t len = size_t(beforeLen) + add.size();
    BSTR b = before;
    if (len > std::max<size_t>(Room(b), beforeLen)) {
      const size_t room = std::min(kMaxString, std::max<size_t>({len, size_t(beforeLen) * 2, 16}));
      b = SysAllocStringLen(nullptr, UINT(room));
      if (!b) Fail(kErrOutOfMemory, L"Out of memory", &value);
      std::memcpy(b, before, size_t(beforeLen) * sizeof(OLECHAR));
      const uint32_t r = uint32_t(room);
      std::memcpy(reinterpret_cast<char*>(b) - 8, &r, 4);
      SysFreeString(before);
      slot->bstrVal = b;
    }
    std::memcpy(b + beforeLen, add.data(), add.size() * sizeof(OLECHAR));
    b[len] = 0;
    const uint32_t bytes = uint32_t(len * sizeof(OLECHAR));
    std::memcpy(reinterpret_cast<char*>(b) - 4, &bytes, 4);
    return true;
  }

  // s = a & b & s: the text put before the string where it lies, in the room
  // kept before it: the string's header moves back over the room and the
  // string starts earlier, so a prepend costs what it adds. Out of room, the
  // string moves to a block twice its length, the spare split between before
  // and after it (so prepends and appends in turn both find room). The
  // pieces before s are evaluated before s is read, so whatever they run is
  // seen as a join sees it. False when the statement is not of that form or
  // `s` holds no string.
  bool Prepend(const Expr& target, const Expr& value) {
    if (value.right->kind != Expr::kName || value.right->key != target.key) return false;
    if (Var* v = FindVar(target); !v || v->isConst || Deref(v->slot()).vt != VT_BSTR || !Deref(v->slot()).bstrVal)
      return false;
    com::Variant front = Eval(*value.left);
    Var* v = FindVar(target);
    if (IsObject(Deref(front)) || !v || v->isConst || Deref(v->slot()).vt != VT_BSTR || !Deref(v->slot()).bstrVal) {
      // An object's default member runs after s is read; or the pieces made
      // s something else: joined as the general path joins.
      com::Variant old = Eval(*value.right);
      Store(target, Binary(Op::kConcat, front, old, &value), false);
      return true;
    }
    const std::wstring add = Deref(front).vt == VT_NULL ? std::wstring() : Text(front, value.left.get());
    VARIANT* slot = &Deref(v->slot());
    const BSTR before = slot->bstrVal;
    const size_t beforeLen = SysStringLen(before), len = beforeLen + add.size();
    if (len > kMaxString) Fail(kErrOutOfMemory, L"Out of memory", &value);
    const size_t n = add.size();
    BSTR b = before;
    uint32_t spare, room;
    if (n <= FrontRoom(before)) {
      spare = uint32_t(FrontRoom(before) - n);
      room = uint32_t(std::max<size_t>(Room(before), beforeLen) + n);
      b = before - n;
      std::memmove(reinterpret_cast<char*>(b) - 16, reinterpret_cast<char*>(before) - 16, 16);
    } else {
      const size_t size = std::min(kMaxString, std::max<size_t>({len, beforeLen * 2, 16}));
      const BSTR block = SysAllocStringLen(nullptr, UINT(size));
      if (!block) Fail(kErrOutOfMemory, L"Out of memory", &value);
      spare = uint32_t((size - len) - (size - len) / 2);
      room = uint32_t(size - spare);
      b = block + spare;
      std::memmove(reinterpret_cast<char*>(b) - 16, reinterpret_cast<char*>(block) - 16, 16);
      std::memcpy(b + n, before, beforeLen * sizeof(OLECHAR));
      SysFreeString(before);
    }
    std::memcpy(reinterpret_cast<char*>(b) - 16, &spare, 4);
    std::memcpy(reinterpret_cast<char*>(b) - 8, &room, 4);
    slot->bstrVal = b;
    std::memcpy(b, add.data(), n * sizeof(OLECHAR));
    b[len] = 0;
    const uint32_t bytes = uint32_t(len * sizeof(OLECHAR));
    std::memcpy(reinterpret_cast<char*>(b) - 4, &bytes, 4);
    return true;
  }

  // An expression whose evaluation runs no script code (so changes no
  // variable): literals, variables and elements of arrays (an object, an
  // array or an element only as a piece of its own: elsewhere an object's
  // default member would be called), built-in constants and functions (but
  // Eval) and operators over those.
  // `object`: an object may stand alone (the whole expression a variable).
  bool Pure(const Expr& e, bool object = true) {
    std::vector<std::pair<const Expr*, bool>> todo{{&e, object}};
    while (!todo.empty()) {
      auto [x, top] = todo.back();
      todo.pop_back();
      switch (x->kind) {
        case Expr::kLiteral: break;
        case Expr::kUnary: todo.emplace_back(x->left.get(), false); break;
        case Expr::kBinary:
          todo.emplace_back(x->left.get(), false);
          todo.emplace_back(x->right.get(), false);
          break;
        case Expr::kName: {
          if (Var* v = FindVar(*x)) {
            // Read inside a piece, an object (or an array that may hold
            // one) shows its default value before the string is read.
            if (!top && (IsObject(Deref(v->slot())) || IsArray(Deref(v->slot())))) return false;
          } else if (!BuiltinHere(x->key)) {
            return false;
          }
          break;
        }
        case Expr::kCall: {
          const Expr& callee = *x->object;
          if (callee.kind != Expr::kName) return false;
          if (Var* v = FindVar(callee)) {
            // An element as a piece of its own; inside one it may be an object.
            if (!top || !IsArray(Deref(v->slot()))) return false;
          } else if (!BuiltinHere(callee.key)) {
            return false;
          }
          for (const ExprPtr& a : x->args)
            if (a->kind != Expr::kMissing) todo.emplace_back(a.get(), false);
          break;
        }
        default: return false;
      }
    }
    return true;
  }

  // `target` is a variable of the running procedure's own that no code the
  // pieces run can reach: other procedures have frames of their own, and
  // reach it only when it is passed by name (here, or in text Eval reads).
  bool OutOfReach(const Expr& target, const std::vector<const Expr*>& pieces) {
    if (!frame || !frame->proc) return false;
    Var* v = LocalVar(target.key);
    if (!v || v->ref) return false;
    std::vector<const Expr*> todo(pieces.begin(), pieces.end());
    while (!todo.empty()) {
      const Expr* x = todo.back();
      todo.pop_back();
      if (x->kind == Expr::kName && (x->key == target.key || x->key == L"EVAL")) return false;
      for (const Expr* next : {x->object.get(), x->left.get(), x->right.get()})
        if (next) todo.push_back(next);
      for (const ExprPtr& a : x->args) todo.push_back(a.get());
    }
    return true;
  }

  // `key` calls a built-in function here (no procedure of that name hides it).
  bool BuiltinHere(const std::wstring& key) {
    if (key == L"EVAL" || !IsBuiltin(key) || procs.count(key) || SelfMember(key) >= 0) return false;
    return !(frame && frame->executed && frame->executed->count(key));
  }

  // Puts a value made for it into a variable's storage (no copy is made).
  static void Move(VARIANT& to, com::Variant& value) {
    VariantClear(&to);
    value.Detach(&to);
  }

  // Stores an evaluated value (an object only when `isSet`) into `target`.
  void Store(const Expr& target, com::Variant value, bool isSet) {
    const WORD putFlags = isSet ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    if (target.kind == Expr::kName) {
      if (Var* v = FindVar(target)) {
        if (v->isConst) Fail(kErrIllegalAssignment, L"Illegal assignment: '" + target.name + L"'", &target);
        Move(v->slot(), value);
        return;
      }
      if (int m = SelfMember(target.key); m >= 0) {
        SelfCall(m, putFlags, nullptr, &value, &target);
        return;
      }
      IDispatch* gd = nullptr;
      DISPID gid = DISPID_UNKNOWN;
      bool isItem = false;
      host->NamedItem(target.key, &isItem);
      if (isItem || procs.count(target.key) || IsBuiltin(target.key) || target.key == L"ERR")
        Fail(kErrIllegalAssignment, L"Illegal assignment: '" + target.name + L"'", &target);
      if (host->GlobalMember(target.name, &gd, &gid) && gd) {
        DispPut(gd, gid, isSet, nullptr, value, target.name, &target);
        return;
      }
      if (Explicit()) Fail(kErrUndefinedVariable, L"Variable is undefined: '" + target.name + L"'", &target);
      Move(Declare(target.key).slot(), value);
      return;
    }
    if (target.kind == Expr::kMember) {
      if (target.object->kind == Expr::kMe && frame && frame->self) {
        int m = frame->self->cls->Find(target.key);
        if (m < 0) Fail(kErrNoSuchMember, L"Object doesn't support this property or method: '" + target.name + L"'", &target);
        SelfCall(m, putFlags, nullptr, &value, &target);
        return;
      }
      com::Variant objv = Eval(*target.object);
      IDispatch* d = ObjectOf(objv, target.object.get());
      DispPut(d, IdOf(d, target.name, &target), isSet, nullptr, value, target.name, &target);
      return;
    }
    if (target.kind == Expr::kCall) {
      const Expr& callee = *target.object;
      if (callee.kind == Expr::kMember && callee.object->kind == Expr::kMe && frame && frame->self) {
        int m = frame->self->cls->Find(callee.key);
        if (m < 0) Fail(kErrNoSuchMember, L"Object doesn't support this property or method: '" + callee.name + L"'", &callee);
        SelfCall(m, putFlags, &target.args, &value, &callee);
        return;
      }
      if (callee.kind == Expr::kMember) {
        com::Variant objv = Eval(*callee.object);
        IDispatch* d = ObjectOf(objv, callee.object.get());
        DispPut(d, IdOf(d, callee.name, &callee), isSet, &target.args, value, callee.name, &callee);
        return;
      }
      if (callee.kind == Expr::kName) {
        if (Var* v = FindVar(callee)) {
          if (IsArray(Deref(v->slot()))) {
            if (v->isConst) Fail(kErrIllegalAssignment, L"Illegal assignment: '" + callee.name + L"'", &callee);
            Move(*Element(v->slot(), target.args, &callee), value);
            return;
          }
          IDispatch* d = ObjectOf(v->slot(), &callee);
          DispPut(d, DISPID_VALUE, isSet, &target.args, value, callee.name, &callee);
          return;
        }
        if (int m = SelfMember(callee.key); m >= 0) {
          SelfCall(m, putFlags, &target.args, &value, &callee);
          return;
        }
        IDispatch* gd = nullptr;
        DISPID gid = DISPID_UNKNOWN;
        if (host->GlobalMember(callee.name, &gd, &gid) && gd) {
          DispPut(gd, gid, isSet, &target.args, value, callee.name, &callee);
          return;
        }
        bool isItem = false;
        if (IDispatch* d = host->NamedItem(callee.key, &isItem)) {
          DispPut(d, DISPID_VALUE, isSet, &target.args, value, callee.name, &callee);
          return;
        }
      }
    }
    Fail(kErrIllegalAssignment, L"Illegal assignment", &target);
  }

  // ---- statements ----

  Flow ExecBlock(const Block& b) {
    for (const StmtPtr& s : b) {
      Flow f;
      try {
        try {
          f = Exec(*s);
          CheckMemory(nullptr);
        } catch (const std::bad_alloc&) {
          Fail(kErrOutOfMemory, L"Out of memory");
        }
      } catch (const ScriptError& e) {
        MemBudgetFailed();  // the statement failed: what else failed in it ends with it
        if (frame && frame->resumeNext && !e.stopped) {
          err->Set(e);
          continue;
        }
        throw;
      }
      if (f != Flow::kNormal) return f;
    }
    return Flow::kNormal;
  }

  // Runs the head of a block (a condition, a loop's bounds, the value Select
  // Case compares). Under On Error Resume Next its error is taken (Err set)
  // and false returned: the language goes on with the next statement, the
  // first of the block the head opens.
  template <typename F>
  bool Head(F&& work) {
    try {
      work();
      return true;
    } catch (const ScriptError& e) {
      if (!frame || !frame->resumeNext || e.stopped) throw;
      err->Set(e);
      return false;
    }
  }

  Flow Exec(const Stmt& s) {
    frame->stmt = &s;
    CheckStop();
    CheckStack();
    switch (s.kind) {
      case Stmt::kAssign: Assign(*s.target, *s.value, false); return Flow::kNormal;
      case Stmt::kSet: Assign(*s.target, *s.value, true); return Flow::kNormal;
      case Stmt::kCall: {
        const Expr& t = *s.target;
        if (t.kind == Expr::kCall)
          Call(*t.object, &t.args, true, true);
        else
          Call(t, &s.args, true, false);
        return Flow::kNormal;
      }
      case Stmt::kIf: {
        for (const auto& br : s.branches) {
          bool taken = false;
          // A condition that fails under Resume Next goes on into its block.
          if (!Head([&] { taken = Truth(Eval(*br.first), br.first.get()); })) taken = true;
          if (!taken) continue;
          Flow f = ExecBlock(br.second);
          frame->stmt = &s;
          return f;
        }
        Flow f = ExecBlock(s.elseBlock);
        frame->stmt = &s;
        return f;
      }
      case Stmt::kDim:
        for (const Stmt::DimDecl& d : s.decls) {
          std::wstring key = Upper(d.name);
          Var* here = Here(key);
          if (here && here->isConst) Fail(kErrNameRedefined, L"Name redefined: '" + d.name + L"'");
          if (!d.isArray) {
            if (!here) Declare(key);
            continue;
          }
          // A declaration is made once: running it again (in a loop) keeps the array.
          if (here && IsArray(Deref(here->slot()))) continue;
          com::Variant a = d.bounds.empty() ? Unsized() : MakeArray(Bounds(d.bounds), nullptr);
          Var& var = Declare(key);
          VariantClear(&var.slot());
          a.Detach(&var.slot());
          var.fixedArray = !d.bounds.empty();
        }
        return Flow::kNormal;
      case Stmt::kReDim: ReDim(s); return Flow::kNormal;
      case Stmt::kErase:
        for (const std::wstring& n : s.names) {
          Var* v = FindVar(Upper(n));
          if (!v || !IsArray(Deref(v->slot()))) Fail(kErrTypeMismatch, L"Type mismatch: '" + n + L"'");
          if (v->isConst) Fail(kErrIllegalAssignment, L"Illegal assignment: '" + n + L"'");
          SAFEARRAY* psa = Deref(v->slot()).parray;
          if (v->fixedArray && psa) {
            size_t cells = 1;
            for (UINT i = 0; i < psa->cDims; ++i) cells *= psa->rgsabound[i].cElements;
            for (size_t i = 0; i < cells; ++i) VariantClear(&static_cast<VARIANT*>(psa->pvData)[i]);
          } else {
            // A dynamic array keeps being one, with no elements.
            VARIANT& slot = Deref(v->slot());
            VariantClear(&slot);
            slot.vt = VT_ARRAY | VT_VARIANT;
            slot.parray = nullptr;
          }
        }
        return Flow::kNormal;
      case Stmt::kFor: return For(s);
      case Stmt::kForEach: return ForEach(s);
      case Stmt::kDo: return Do(s);
      case Stmt::kSelect: return Select(s);
      case Stmt::kWith: {
        com::Variant obj = Eval(*s.value);
        Frame* f = frame;
        f->with.push_back(std::move(obj));
        struct Pop {
          Frame* f;
          ~Pop() { f->with.pop_back(); }
        } pop{f};
        Flow r = ExecBlock(s.body);
        frame->stmt = &s;
        return r;
      }
      case Stmt::kExitFor: return Flow::kExitFor;
      case Stmt::kExitDo: return Flow::kExitDo;
      case Stmt::kRandomize: {
        double seed;
        if (s.value) {
          seed = AsDouble(Num(Eval(*s.value), s.value.get()));
        } else {
          seed = SecondsToday();
        }
        uint64_t bits;
        std::memcpy(&bits, &seed, sizeof bits);
        uint32_t hi = uint32_t(bits >> 32);
        rndSeed = (rndSeed & 0xFFu) | ((((hi >> 16) ^ hi) & 0xFFFFu) << 8);
        return Flow::kNormal;
      }
      case Stmt::kConst:
        for (size_t i = 0; i < s.names.size(); ++i) {
          std::wstring key = Upper(s.names[i]);
          com::Variant v = Plain(Eval(*s.values[i]), s.values[i].get());
          Var* here = Here(key);
          if (here && here->isConst) {
            // Running the same text again redefines the constant with its value.
            Copy(here->own, v, s.values[i].get());
            continue;
          }
          Var& var = Declare(key);
          var.ref = nullptr;
          var.own = v;
          var.isConst = true;
        }
        return Flow::kNormal;
      case Stmt::kExecute: Execute(s, false); return Flow::kNormal;
      case Stmt::kExecuteGlobal: Execute(s, true); return Flow::kNormal;
      case Stmt::kExitSub:
      case Stmt::kExitFunction:
      case Stmt::kExitProperty:
        err->Clear();
        return Flow::kExit;
      case Stmt::kOnErrorResumeNext:
        frame->resumeNext = true;
        err->Clear();
        return Flow::kNormal;
      case Stmt::kOnErrorGoto0:
        frame->resumeNext = false;
        err->Clear();
        return Flow::kNormal;
    }
    return Flow::kNormal;
  }

  // Execute and ExecuteGlobal: statements read at run time. Execute runs them
  // where it stands (a procedure's variables are theirs), ExecuteGlobal at the
  // text's outer level. Procedures they declare belong to the script, except
  // that those an Execute in a procedure makes are callable from it alone.
  // Errors are placed at the statement.
  void Execute(const Stmt& s, bool global) {
    std::wstring src = Text(Eval(*s.value), s.value.get());
    auto u = std::make_shared<Unit>();
    ScriptError ce;
    if (!Parse(src, false, u.get(), &ce, &stopRequested)) {
      CheckStop();  // a long text stops being read when a stop is asked for
      if ((uint32_t(ce.code) & 0xFFFF0000u) != 0x800A0000u) Fail(kErrOutOfMemory, L"Out of memory");
      Fail(int(ce.code & 0xFFFF), ce.description);
    }
    Frame* f = frame;
    const bool local = !global && f->proc;
    for (const auto& p : u->procs) {
      p->unit = u;
      if (!local) {
        procs[p->key] = p;
        continue;
      }
      if (!f->executed) f->executed = std::make_unique<std::unordered_map<std::wstring, std::shared_ptr<Proc>>>();
      (*f->executed)[p->key] = p;
    }
    for (const auto& c : u->classes) {
      for (const auto& p : c->procs) p->unit = u;
      classes[c->key] = ClassEntry{c, u};
    }
    if (!u->procs.empty() || !u->classes.empty()) units.push_back(u);
    if (u->global.empty()) return;
    std::shared_ptr<const Unit> callerUnit = f->unitRef;
    try {
      if (global) {
        Frame g;
        g.unit = u.get();
        g.unitRef = u;
        g.resumeNext = f->resumeNext;
        FrameGuard guard(this, &g);
        ExecBlock(u->global);
      } else {
        u->optionExplicit = u->optionExplicit || Explicit();
        UnitScope scope(f, u);
        ExecBlock(u->global);
      }
    } catch (ScriptError& e) {
      if (e.unit == u) {
        e.unit = callerUnit;
        e.line = s.line;
        e.col = s.col;
      }
      throw;
    }
  }

  // ---- loops and blocks ----

  // The loop's flow for its caller: its own Exit ends it, others pass through.
  static bool Ends(Flow f, Flow own, Flow* out) {
    if (f == Flow::kNormal) return false;
    *out = f == own ? Flow::kNormal : f;
    return true;
  }

  // For counter = from To to [Step step]: the bounds and the step are read once;
  // the counter is read back each round, so the body may move it.
  Flow For(const Stmt& s) {
    com::Variant from, to, step;
    bool down = false;
    const bool set = Head([&] {
      from = Plain(Eval(*s.from), s.from.get());
      to = Plain(Eval(*s.to), s.to.get());
      if (s.step) {
        step = Plain(Eval(*s.step), s.step.get());
      } else {
        step.vt = VT_I2;
        step.iVal = 1;
      }
      Num(from, s.from.get());
      Num(to, s.to.get());
      down = AsDouble(Num(step, s.step ? s.step.get() : nullptr)) < 0;
      Store(*s.target, from, false);
    });
    if (!set) {
      // Bounds that failed under Resume Next: the body runs on from the
      // error, once; the loop was never set up to turn.
      Flow out = Flow::kNormal;
      Ends(ExecBlock(s.body), Flow::kExitFor, &out);
      frame->stmt = &s;
      return out;
    }
    for (;;) {
      CheckStop();
      int c = Compare(Eval(*s.target), to, s.target.get());
      if (down ? c < 0 : c > 0) break;
      Flow out;
      if (Ends(ExecBlock(s.body), Flow::kExitFor, &out)) return out;
      frame->stmt = &s;
      Store(*s.target, Binary(Op::kAdd, Eval(*s.target), step, s.target.get()), false);
    }
    return Flow::kNormal;
  }

  // For Each over an array (a copy taken at the start, in storage order: the
  // first index fastest) or over a collection's enumerator (DISPID_NEWENUM).
  Flow ForEach(const Stmt& s) {
    com::Variant coll;
    if (VARIANT* slot = VarSlot(*s.value)) {
      if (IsArray(*slot)) coll = *slot;  // the copy
    }
    auto step = [&](const VARIANT& item, Flow* out) {
      com::Variant v = Value(item);
      Store(*s.target, v, IsObject(v));
      bool ended = Ends(ExecBlock(s.body), Flow::kExitFor, out);
      frame->stmt = &s;
      return ended;
    };
    if (coll.vt == VT_EMPTY &&
        !Head([&] {
          coll = Eval(*s.value);
          if (!IsArray(coll) && !IsObject(coll)) Fail(kErrNotCollection, L"Object not a collection", s.value.get());
        })) {
      // As a For whose bounds failed: the body once, from the error on.
      Flow out = Flow::kNormal;
      Ends(ExecBlock(s.body), Flow::kExitFor, &out);
      frame->stmt = &s;
      return out;
    }
    if (IsArray(coll)) {
      SAFEARRAY* psa = coll.parray;
      size_t cells = psa ? 1 : 0;
      for (UINT i = 0; psa && i < psa->cDims; ++i) cells *= psa->rgsabound[i].cElements;
      for (size_t i = 0; i < cells; ++i) {
        Flow out;
        if (step(static_cast<VARIANT*>(psa->pvData)[i], &out)) return out;
      }
      return Flow::kNormal;
    }
    if (!IsObject(coll)) Fail(kErrNotCollection, L"Object not a collection", s.value.get());
    IDispatch* d = ObjectOf(coll, s.value.get());
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    com::Variant e;
    EXCEPINFO ex{};
    d->AddRef();
    pending.reset();
    HRESULT hr = d->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none,
                           &e, &ex, nullptr);
    d->Release();
    if (FAILED(hr)) {
      if (hr == DISP_E_MEMBERNOTFOUND) Fail(kErrNotCollection, L"Object not a collection", s.value.get());
      FailCall(hr, ex, L"_NewEnum", s.value.get());
    }
    IUnknown* u = e.vt == VT_UNKNOWN ? e.punkVal : e.vt == VT_DISPATCH ? static_cast<IUnknown*>(e.pdispVal) : nullptr;
    IEnumVARIANT* en = nullptr;
    if (!u || FAILED(u->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&en))) || !en)
      Fail(kErrNotCollection, L"Object not a collection", s.value.get());
    struct Hold {
      IEnumVARIANT* p;
      ~Hold() { p->Release(); }
    } hold{en};
    for (;;) {
      com::Variant item;
      ULONG got = 0;
      if (en->Next(1, &item, &got) != S_OK || got != 1) break;
      Flow out;
      if (step(item, &out)) return out;
    }
    return Flow::kNormal;
  }

  Flow Do(const Stmt& s) {
    // A condition that fails under Resume Next goes on with the statement
    // after it: at the top, the body's first; at the bottom, the loop's next.
    auto stop = [&]() {
      bool ends = false;
      return !Head([&] { ends = Truth(Eval(*s.cond), s.cond.get()) == s.until; }) ? !s.condAtTop : ends;
    };
    for (;;) {
      CheckStop();
      if (s.condAtTop && s.cond && stop()) break;
      Flow f = ExecBlock(s.body);
      frame->stmt = &s;
      if (f != Flow::kNormal) {
        if (f == Flow::kExitDo && !s.isWhile) return Flow::kNormal;
        return f;
      }
      if (!s.condAtTop && s.cond && stop()) break;
    }
    return Flow::kNormal;
  }

  // Each case is compared as written: "Case 10" converts text to a number,
  // "Case n" does not; Null matches no case.
  // A value or a case that fails under Resume Next goes on with the next
  // statement: the first of the first case's block, or of that case's.
  Flow Select(const Stmt& s) {
    com::Variant v;
    if (!Head([&] { v = Plain(Eval(*s.value), s.value.get()); })) {
      Flow f = ExecBlock(s.cases.empty() ? s.elseBlock : s.cases.front().body);
      frame->stmt = &s;
      return f;
    }
    for (const Stmt::CaseClause& c : s.cases) {
      for (const Stmt::CaseItem& item : c.items) {
        bool hit = false;
        const bool compared = Head([&] {
          com::Variant lo = Eval(*item.lo);
          if (item.hi) {
            com::Variant hi = Eval(*item.hi);
            hit = v.vt != VT_NULL && Compare(v, lo, item.lo.get(), Literal(*item.lo)) >= 0 &&
                  Compare(v, hi, item.hi.get(), Literal(*item.hi)) <= 0;
          } else {
            hit = Truth(Binary(item.op, v, lo, item.lo.get(), Literal(*item.lo)), item.lo.get());
          }
        });
        if (hit || !compared) {
          Flow f = ExecBlock(c.body);
          frame->stmt = &s;
          return f;
        }
      }
    }
    Flow f = ExecBlock(s.elseBlock);
    frame->stmt = &s;
    return f;
  }

  // ReDim [Preserve]: a new array, or with Preserve the old one with its last
  // dimension resized (the others must stay as they are).
  void ReDim(const Stmt& s) {
    for (const Stmt::DimDecl& d : s.decls) {
      std::vector<int64_t> upper = Bounds(d.bounds);
      std::wstring key = Upper(d.name);
      Var* v = FindVar(key);
      if (!v) v = &Declare(key);
      if (v->isConst) Fail(kErrIllegalAssignment, L"Illegal assignment: '" + d.name + L"'");
      if (v->fixedArray) Fail(kErrFixedArray, L"This array is fixed or temporarily locked: '" + d.name + L"'");
      VARIANT& slot = Deref(v->slot());
      if (s.preserve && IsArray(slot) && slot.parray) {
        SAFEARRAY* psa = slot.parray;
        if (psa->cDims != upper.size()) Fail(kErrSubscript, L"Subscript out of range");
        size_t cells = 1;
        for (size_t i = 0; i < upper.size(); ++i) {
          const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - i];
          if (i + 1 < upper.size() && int64_t(b.lLbound) + int64_t(b.cElements) - 1 != upper[i])
            Fail(kErrSubscript, L"Subscript out of range");
          if (upper[i] < -1 || upper[i] >= int64_t(kMaxArrayCells)) Fail(kErrSubscript, L"Subscript out of range");
          cells *= size_t(upper[i] + 1);
          if (cells > kMaxArrayCells) Fail(kErrOutOfMemory, L"Out of memory");
        }
        SAFEARRAYBOUND last{ULONG(upper.back() + 1), 0};
        HRESULT hr = SafeArrayRedim(psa, &last);
        if (hr == DISP_E_ARRAYISLOCKED) Fail(kErrFixedArray, L"This array is fixed or temporarily locked");
        if (FAILED(hr)) Fail(kErrOutOfMemory, L"Out of memory");
        continue;
      }
      com::Variant a = MakeArray(upper, nullptr);
      VariantClear(&slot);
      a.Detach(&slot);
    }
  }

  static double SecondsToday() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    double frac = double(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000) / 1000.0;
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + frac;
  }

  // ---- built-in functions ----

  // Built-in functions with their least and most argument counts.
  struct BuiltinInfo {
    int id;
    size_t lo, hi;
  };
  enum BuiltinId {
    kCStr, kCInt, kCLng, kCDbl, kCSng, kCByte, kCBool, kLen, kAbs, kInt, kFix, kSgn, kSqr, kExp, kLog, kSin, kCos,
    kTan, kAtn, kRound, kLCase, kUCase, kTrim, kLTrim, kRTrim, kLeft, kRight, kMid, kInStr, kInStrRev, kReplace,
    kChr, kChrW, kAsc, kAscW, kSplit, kJoin, kUBound, kLBound, kArray, kIsArray, kIsEmpty, kIsNull, kIsNumeric,
    kIsObject, kRnd, kString, kSpace, kHex, kOct, kFormatNumber, kStrReverse, kStrComp, kTimer, kTypeName, kVarType,
    kNow, kDate, kTime, kCreateObject, kGetRef, kEvalText, kRGB, kMsgBox, kInputBox, kCDate, kIsDate, kDateAdd,
    kDateDiff, kYear, kMonth, kDay, kHour, kMinute, kSecond, kWeekday, kFilter, kCCur, kDateSerial, kTimeSerial,
    kMonthName, kWeekdayName, kFormatDateTime, kScriptEngine, kScriptEngineMajor, kScriptEngineMinor,
    kScriptEngineBuild,
    kFirstConstant,  // the language's named constants follow, in the order of Constants()
  };

  struct ConstantInfo {
    const wchar_t* name;  // upper case
    std::wstring_view text;  // a String constant, or none (no data): a Long
    int32_t number;
  };
  static const std::vector<ConstantInfo>& Constants() {
    static const std::vector<ConstantInfo> list = {
        {L"VBCRLF", L"\r\n", 0},   {L"VBCR", L"\r", 0},   {L"VBLF", L"\n", 0},
        {L"VBTAB", L"\t", 0},      {L"VBNEWLINE", L"\r\n", 0}, {L"VBNULLSTRING", L"", 0},
        {L"VBBINARYCOMPARE", {}, 0}, {L"VBTEXTCOMPARE", {}, 1},
        {L"VBTRUE", {}, -1},   {L"VBFALSE", {}, 0},
        {L"VBOBJECTERROR", {}, int32_t(0x80040000u)},
        {L"VBEMPTY", {}, 0},   {L"VBNULL", {}, 1},   {L"VBINTEGER", {}, 2},
        {L"VBLONG", {}, 3},    {L"VBSINGLE", {}, 4}, {L"VBDOUBLE", {}, 5},
        {L"VBCURRENCY", {}, 6}, {L"VBDATE", {}, 7}, {L"VBSTRING", {}, 8},
        {L"VBOBJECT", {}, 9},  {L"VBERROR", {}, 10}, {L"VBBOOLEAN", {}, 11},
        {L"VBVARIANT", {}, 12}, {L"VBDATAOBJECT", {}, 13}, {L"VBDECIMAL", {}, 14},
        {L"VBBYTE", {}, 17},   {L"VBARRAY", {}, 8192},
        {L"VBBLACK", {}, 0x000000}, {L"VBRED", {}, 0x0000FF}, {L"VBGREEN", {}, 0x00FF00},
        {L"VBYELLOW", {}, 0x00FFFF}, {L"VBBLUE", {}, 0xFF0000}, {L"VBMAGENTA", {}, 0xFF00FF},
        {L"VBCYAN", {}, 0xFFFF00}, {L"VBWHITE", {}, 0xFFFFFF},
        // MsgBox: the buttons, icons and default button asked for, and the answers.
        {L"VBOKONLY", {}, 0}, {L"VBOKCANCEL", {}, 1}, {L"VBABORTRETRYIGNORE", {}, 2},
        {L"VBYESNOCANCEL", {}, 3}, {L"VBYESNO", {}, 4}, {L"VBRETRYCANCEL", {}, 5},
        {L"VBCRITICAL", {}, 16}, {L"VBQUESTION", {}, 32}, {L"VBEXCLAMATION", {}, 48},
        {L"VBINFORMATION", {}, 64}, {L"VBDEFAULTBUTTON1", {}, 0}, {L"VBDEFAULTBUTTON2", {}, 256},
        {L"VBDEFAULTBUTTON3", {}, 512}, {L"VBDEFAULTBUTTON4", {}, 768},
        {L"VBAPPLICATIONMODAL", {}, 0}, {L"VBSYSTEMMODAL", {}, 4096},
        {L"VBOK", {}, 1}, {L"VBCANCEL", {}, 2}, {L"VBABORT", {}, 3}, {L"VBRETRY", {}, 4},
        {L"VBIGNORE", {}, 5}, {L"VBYES", {}, 6}, {L"VBNO", {}, 7},
        // Days of the week and the first week of the year, for the date functions.
        {L"VBUSESYSTEMDAYOFWEEK", {}, 0}, {L"VBSUNDAY", {}, 1}, {L"VBMONDAY", {}, 2},
        {L"VBTUESDAY", {}, 3}, {L"VBWEDNESDAY", {}, 4}, {L"VBTHURSDAY", {}, 5},
        {L"VBFRIDAY", {}, 6}, {L"VBSATURDAY", {}, 7}, {L"VBUSESYSTEM", {}, 0},
        {L"VBFIRSTJAN1", {}, 1}, {L"VBFIRSTFOURDAYS", {}, 2}, {L"VBFIRSTFULLWEEK", {}, 3},
        // The three-state arguments of FormatNumber.
        {L"VBUSEDEFAULT", {}, -2},
        {L"VBFORMFEED", L"\f", 0}, {L"VBVERTICALTAB", L"\v", 0}, {L"VBNULLCHAR", std::wstring_view(L"\0", 1), 0},
        // The formats of FormatDateTime.
        {L"VBGENERALDATE", {}, 0}, {L"VBLONGDATE", {}, 1}, {L"VBSHORTDATE", {}, 2}, {L"VBLONGTIME", {}, 3},
        {L"VBSHORTTIME", {}, 4},
    };
    return list;
  }

  static const BuiltinInfo* FindBuiltin(const std::wstring& key) {
    static const std::unordered_map<std::wstring, BuiltinInfo> table = {
        {L"CSTR", {kCStr, 1, 1}},       {L"CINT", {kCInt, 1, 1}},         {L"CLNG", {kCLng, 1, 1}},
        {L"CDBL", {kCDbl, 1, 1}},       {L"CSNG", {kCSng, 1, 1}},         {L"CBYTE", {kCByte, 1, 1}},
        {L"CBOOL", {kCBool, 1, 1}},     {L"LEN", {kLen, 1, 1}},           {L"ABS", {kAbs, 1, 1}},
        {L"INT", {kInt, 1, 1}},         {L"FIX", {kFix, 1, 1}},           {L"SGN", {kSgn, 1, 1}},
        {L"SQR", {kSqr, 1, 1}},         {L"EXP", {kExp, 1, 1}},           {L"LOG", {kLog, 1, 1}},
        {L"SIN", {kSin, 1, 1}},         {L"COS", {kCos, 1, 1}},           {L"TAN", {kTan, 1, 1}},
        {L"ATN", {kAtn, 1, 1}},         {L"ROUND", {kRound, 1, 2}},       {L"LCASE", {kLCase, 1, 1}},
        {L"UCASE", {kUCase, 1, 1}},     {L"TRIM", {kTrim, 1, 1}},         {L"LTRIM", {kLTrim, 1, 1}},
        {L"RTRIM", {kRTrim, 1, 1}},     {L"LEFT", {kLeft, 2, 2}},         {L"RIGHT", {kRight, 2, 2}},
        {L"MID", {kMid, 2, 3}},         {L"INSTR", {kInStr, 2, 4}},       {L"INSTRREV", {kInStrRev, 2, 4}},
        {L"REPLACE", {kReplace, 3, 6}}, {L"CHR", {kChr, 1, 1}},           {L"CHRW", {kChrW, 1, 1}},
        {L"ASC", {kAsc, 1, 1}},         {L"ASCW", {kAscW, 1, 1}},         {L"SPLIT", {kSplit, 1, 4}},
        {L"JOIN", {kJoin, 1, 2}},       {L"UBOUND", {kUBound, 1, 2}},     {L"LBOUND", {kLBound, 1, 2}},
        {L"ARRAY", {kArray, 0, 4096}},  {L"ISARRAY", {kIsArray, 1, 1}},   {L"ISEMPTY", {kIsEmpty, 1, 1}},
        {L"ISNULL", {kIsNull, 1, 1}},   {L"ISNUMERIC", {kIsNumeric, 1, 1}}, {L"ISOBJECT", {kIsObject, 1, 1}},
        {L"RND", {kRnd, 0, 1}},         {L"STRING", {kString, 2, 2}},     {L"SPACE", {kSpace, 1, 1}},
        {L"HEX", {kHex, 1, 1}},         {L"OCT", {kOct, 1, 1}},           {L"FORMATNUMBER", {kFormatNumber, 1, 5}},
        {L"STRREVERSE", {kStrReverse, 1, 1}}, {L"STRCOMP", {kStrComp, 2, 3}}, {L"TIMER", {kTimer, 0, 0}},
        {L"TYPENAME", {kTypeName, 1, 1}}, {L"VARTYPE", {kVarType, 1, 1}},
        {L"NOW", {kNow, 0, 0}},         {L"DATE", {kDate, 0, 0}},         {L"TIME", {kTime, 0, 0}},
        {L"CREATEOBJECT", {kCreateObject, 1, 2}}, {L"GETREF", {kGetRef, 1, 1}}, {L"EVAL", {kEvalText, 1, 1}},
        {L"RGB", {kRGB, 3, 3}},         {L"MSGBOX", {kMsgBox, 1, 5}},     {L"INPUTBOX", {kInputBox, 1, 7}},
        {L"CDATE", {kCDate, 1, 1}},     {L"ISDATE", {kIsDate, 1, 1}},     {L"DATEADD", {kDateAdd, 3, 3}},
        {L"DATEDIFF", {kDateDiff, 3, 5}}, {L"YEAR", {kYear, 1, 1}},       {L"MONTH", {kMonth, 1, 1}},
        {L"DAY", {kDay, 1, 1}},         {L"HOUR", {kHour, 1, 1}},         {L"MINUTE", {kMinute, 1, 1}},
        {L"SECOND", {kSecond, 1, 1}},   {L"WEEKDAY", {kWeekday, 1, 2}},   {L"FILTER", {kFilter, 2, 4}},
        {L"CCUR", {kCCur, 1, 1}},       {L"DATESERIAL", {kDateSerial, 3, 3}}, {L"TIMESERIAL", {kTimeSerial, 3, 3}},
        {L"MONTHNAME", {kMonthName, 1, 2}}, {L"WEEKDAYNAME", {kWeekdayName, 1, 3}},
        {L"FORMATDATETIME", {kFormatDateTime, 1, 2}}, {L"SCRIPTENGINE", {kScriptEngine, 0, 0}},
        {L"SCRIPTENGINEMAJORVERSION", {kScriptEngineMajor, 0, 0}},
        {L"SCRIPTENGINEMINORVERSION", {kScriptEngineMinor, 0, 0}},
        {L"SCRIPTENGINEBUILDVERSION", {kScriptEngineBuild, 0, 0}},
    };
    static const std::unordered_map<std::wstring, BuiltinInfo> constants = [] {
      std::unordered_map<std::wstring, BuiltinInfo> m;
      for (size_t i = 0; i < Constants().size(); ++i) m[Constants()[i].name] = {int(kFirstConstant + i), 0, 0};
      return m;
    }();
    auto it = table.find(key);
    if (it != table.end()) return &it->second;
    auto c = constants.find(key);
    return c == constants.end() ? nullptr : &c->second;
  }

  static bool IsBuiltin(const std::wstring& key) { return FindBuiltin(key) != nullptr; }

  // Eval: an expression read at run time, evaluated where it is called (the
  // caller's variables). Its errors are placed at the call.
  com::Variant EvalText(const std::wstring& src, const Expr* at) {
    auto u = std::make_shared<Unit>();
    ScriptError ce;
    if (!Parse(src, true, u.get(), &ce, &stopRequested)) {
      CheckStop();
      if ((uint32_t(ce.code) & 0xFFFF0000u) != 0x800A0000u) Fail(kErrOutOfMemory, L"Out of memory", at);
      Fail(int(ce.code & 0xFFFF), ce.description, at);
    }
    u->optionExplicit = Explicit();
    Frame* f = frame;
    UnitScope scope(f, u);
    try {
      return Eval(*u->expression);
    } catch (ScriptError& e) {
      if (e.unit == u) {
        e.unit = scope.unitRef;
        e.line = at->line;
        e.col = at->col;
      }
      throw;
    }
  }

  // The clock as the language's dates: days since 30 December 1899, the time
  // of day as the fraction (local time, whole seconds).
  static double Clock(bool day, bool time) {
    std::time_t t = std::time(nullptr);
    std::tm lt{};
    localtime_r(&t, &lt);
    double d = 0;
    if (day)
      d += double(dates::DaysFromCivil(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday) - dates::DaysFromCivil(1899, 12, 30));
    if (time) d += (lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec) / 86400.0;
    return d;
  }

  static int64_t ThisYear() {
    std::time_t t = std::time(nullptr);
    std::tm lt{};
    localtime_r(&t, &lt);
    return lt.tm_year + 1900;
  }

  // A Date value, refused outside the years 100 to 9999.
  com::Variant DateValue(double d, const Expr* at) {
    if (!(d >= dates::kMin && d < dates::kMax + 1)) Fail(kErrOverflow, L"Overflow", at);
    com::Variant r;
    r.vt = VT_DATE;
    r.date = d;
    return r;
  }

  // What a date function reads: a Date, text that reads as one, or a number of days.
  double DateOf(const com::Variant& v, const Expr* at) {
    com::Variant p = Plain(v, at);
    if (p.vt == VT_NULL) Fail(kErrNullUse, L"Invalid use of Null", at);
    if (p.vt == VT_DATE) return p.date;
    double d = 0;
    if (p.vt == VT_BSTR) {
      if (!dates::Parse(com::ToString(p.bstrVal), ThisYear(), &d)) Fail(kErrTypeMismatch, L"Type mismatch", at);
      return d;
    }
    d = AsDouble(Num(p, at));
    if (!(d >= dates::kMin && d < dates::kMax + 1)) Fail(kErrOverflow, L"Overflow", at);
    return d;
  }

  // The answer a user gives a message box by pressing Enter: its default button.
  static int DefaultAnswer(int64_t buttons) {
    static const std::vector<std::vector<int>> kSets = {{1}, {1, 2}, {3, 4, 5}, {6, 7, 2}, {6, 7}, {4, 2}};
    const std::vector<int>& set = kSets[size_t(buttons & 7)];
    size_t which = size_t((buttons >> 8) & 3);
    return set[which < set.size() ? which : 0];
  }

  static const wchar_t* AnswerName(int answer) {
    static const wchar_t* const kNames[] = {L"", L"OK", L"Cancel", L"Abort", L"Retry", L"Ignore", L"Yes", L"No"};
    return answer >= 1 && answer <= 7 ? kNames[answer] : L"";
  }

  com::Variant Convert(const com::Variant& v, VARTYPE vt, const Expr* at) {
    com::Variant p = Plain(v, at);
    if (p.vt == VT_NULL) Fail(kErrNullUse, L"Invalid use of Null", at);
    com::Variant r;
    HRESULT hr = VariantChangeType(&r, &p, VARIANT_ALPHABOOL, vt);
    if (hr == DISP_E_OVERFLOW) Fail(kErrOverflow, L"Overflow", at);
    if (FAILED(hr)) Fail(kErrTypeMismatch, L"Type mismatch", at);
    return r;
  }

  int64_t Count(const com::Variant& v, const Expr* at) {
    Number n = Num(v, at);
    int64_t c = Whole(n, at);
    if (c < 0) Fail(kErrInvalidCall, L"Invalid procedure call or argument", at);
    return c;
  }

  static std::wstring Fold(std::wstring s) {
    for (wchar_t& c : s) c = wchar_t(std::towupper(wint_t(c)));
    return s;
  }

  static com::Variant Null() {
    com::Variant v;
    v.vt = VT_NULL;
    return v;
  }

  static com::Variant Long(int64_t v) {
    com::Variant r;
    r.vt = VT_I4;
    r.lVal = LONG(v);
    return r;
  }

  static com::Variant Int16(int v) {
    com::Variant r;
    r.vt = VT_I2;
    r.iVal = SHORT(v);
    return r;
  }

  // The array a built-in reads: a variable's own storage when the argument
  // names one (no copy), else the value given. Its parray is null when the
  // array has no bounds yet (Unsized).
  const VARIANT& ArrayArg(const Expr& e, const com::Variant& evaluated, const Expr* at) {
    const VARIANT* v = VarSlot(e);
    if (!v) v = &evaluated;
    if (!IsArray(*v)) Fail(kErrTypeMismatch, L"Type mismatch", at);
    return *v;
  }

  com::Variant StringArray(const std::vector<std::wstring>& parts, const Expr* at) {
    com::Variant a = MakeArray({int64_t(parts.size()) - 1}, at);
    for (size_t i = 0; i < parts.size(); ++i) {
      VARIANT& cell = static_cast<VARIANT*>(a.parray->pvData)[i];
      cell.vt = VT_BSTR;
      cell.bstrVal = SysAllocStringLen(parts[i].data(), UINT(parts[i].size()));
    }
    return a;
  }

  float Rnd(double x) {
    if (x < 0) {
      float f = float(x);
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      rndSeed = (bits + (bits >> 24)) & 0xFFFFFFu;
    }
    if (x != 0) rndSeed = (rndSeed * 0x43FD43FDu + 0xC39EC3u) & 0xFFFFFFu;
    return float(rndSeed) / 16777216.0f;
  }

  // `a` (not negative) with `digits` decimals, "1234.50": the value as the
  // language shows a Double (15 significant digits) rounded as a decimal, a
  // half away from zero.
  static std::wstring Decimals(double a, int digits) {
    if (!std::isfinite(a)) return L"0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", a);  // d.dddddddddddddde+XX
    std::string sig = std::string(1, buf[0]) + std::string(buf + 2, 14);
    const int exp10 = std::atoi(std::strchr(buf, 'e') + 1);
    // The digits of a * 10^digits up to its units, then the one after them.
    const long keep = long(exp10) + 1 + digits;
    std::string whole;
    bool up = false;
    if (keep >= long(sig.size())) {
      whole = sig + std::string(size_t(keep) - sig.size(), '0');
    } else if (keep >= 0) {
      whole = sig.substr(0, size_t(keep));
      up = sig[size_t(keep)] >= '5';
    }
    if (up) {
      size_t i = whole.size();
      for (; i > 0 && whole[i - 1] == '9'; --i) whole[i - 1] = '0';
      if (i == 0) whole.insert(whole.begin(), '1');
      else ++whole[i - 1];
    }
    if (whole.size() < size_t(digits) + 1) whole.insert(0, size_t(digits) + 1 - whole.size(), '0');
    if (digits > 0) whole.insert(whole.size() - size_t(digits), 1, '.');
    return std::wstring(whole.begin(), whole.end());
  }

  // A number with `digits` decimals: "0.50" or ".50", "1,234" or "1234",
  // "-5" or "(5)".
  static std::wstring Formatted(double v, int digits, bool lead, bool parens, bool group) {
    std::wstring s = Decimals(std::fabs(v), digits);
    size_t dot = s.find(L'.');
    size_t intEnd = dot == std::wstring::npos ? s.size() : dot;
    std::wstring out;
    if (!lead && intEnd == 1 && s[0] == L'0' && dot != std::wstring::npos) {
      // no leading zero before the decimals
    } else {
      for (size_t i = 0; i < intEnd; ++i) {
        if (group && i > 0 && (intEnd - i) % 3 == 0) out += L',';
        out += s[i];
      }
    }
    out += s.substr(intEnd);
    bool zero = true;
    for (wchar_t c : out)
      if (c >= L'1' && c <= L'9') zero = false;
    if (v >= 0 || zero) return out;
    return parens ? L"(" + out + L")" : L"-" + out;
  }

  std::wstring TypeNameOf(const VARIANT& v) {
    if (IsArray(v)) return L"Variant()";
    switch (v.vt) {
      case VT_EMPTY: return L"Empty";
      case VT_NULL: return L"Null";
      case VT_I2: return L"Integer";
      case VT_I4: return L"Long";
      case VT_R4: return L"Single";
      case VT_R8: return L"Double";
      case VT_CY: return L"Currency";
      case VT_DATE: return L"Date";
      case VT_BSTR: return L"String";
      case VT_BOOL: return L"Boolean";
      case VT_UI1: return L"Byte";
      case VT_ERROR: return L"Error";
      case VT_DISPATCH: case VT_UNKNOWN: {
        IUnknown* u = v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
        if (!u) return L"Nothing";
        if (v.vt == VT_DISPATCH && static_cast<IUnknown*>(err) == u) return L"ErrObject";
        void* own = nullptr;
        if (SUCCEEDED(u->QueryInterface(kScriptObjectIid, &own)) && own) {
          std::wstring n = static_cast<ScriptObject*>(own)->TypeName();
          u->Release();
          return n;
        }
        std::wstring name = L"Object";
        ITypeInfo* ti = nullptr;
        if (v.vt == VT_DISPATCH && SUCCEEDED(v.pdispVal->GetTypeInfo(0, LOCALE_USER_DEFAULT, &ti)) && ti) {
          BSTR n = nullptr;
          if (SUCCEEDED(ti->GetDocumentation(MEMBERID_NIL, &n, nullptr, nullptr, nullptr)) && n && *n)
            name = com::ToString(n);
          SysFreeString(n);
          ti->Release();
        }
        return name;
      }
      default: return L"Unknown";
    }
  }

  // Where an argument of a built-in function lies when it is a variable, or
  // an element of an array variable, holding text (or, for `arrays`, an
  // array): read there, a long string or a large array is not copied to be
  // measured or searched. Only when no argument runs script code (Pure).
  const VARIANT* InPlace(const Expr& e, bool arrays) {
    const VARIANT* v = nullptr;
    if (e.kind == Expr::kName) {
      v = VarSlot(e);
    } else if (e.kind == Expr::kCall && !e.paren && e.object->kind == Expr::kName && !e.args.empty()) {
      const std::wstring& key = e.object->key;
      if (frame && frame->proc && frame->proc->isFunction && frame->proc->key == key) return nullptr;  // recursion
      VARIANT* arr = VarSlot(*e.object);
      if (arr && IsArray(*arr)) v = Element(*arr, e.args, &e);
    }
    if (v && (v->vt == VT_BSTR || (arrays && IsArray(*v)))) return v;
    return nullptr;
  }

  com::Variant Builtin(const std::wstring& key, const Expr& callee, const std::vector<ExprPtr>* args) {
    const BuiltinInfo* info = FindBuiltin(key);
    if (info->id >= kFirstConstant) {
      if (args && !args->empty()) Fail(kErrTypeMismatch, L"Type mismatch: '" + callee.name + L"'", &callee);
      const ConstantInfo& c = Constants()[size_t(info->id - kFirstConstant)];
      return c.text.data() ? Str(std::wstring(c.text), &callee) : com::Variant(c.number);
    }
    // An omitted argument (f(1, , 3)) is the missing-argument marker: an
    // optional one takes its default, a required one is error 449.
    std::vector<com::Variant> a;
    // Arguments read where they lie, not copied: each is emptied before `a`
    // goes, so the variable keeps its value.
    struct Lent {
      std::vector<com::Variant>* a;
      std::vector<size_t> at;
      ~Lent() {
        for (size_t i : at) VariantInit(&(*a)[i]);
      }
    } lent{&a, {}};
    const bool arrays = info->id == kUBound || info->id == kLBound || info->id == kIsArray || info->id == kVarType ||
                        info->id == kTypeName;
    bool lend = args && key != L"EVAL";
    if (lend)
      for (const ExprPtr& e : *args) lend = lend && (e->kind == Expr::kMissing || Pure(*e));
    if (args) a.reserve(args->size());
    if (args)
      for (const ExprPtr& e : *args) {
        if (const VARIANT* v = lend ? InPlace(*e, arrays) : nullptr) {
          com::Variant view;
          *static_cast<VARIANT*>(&view) = *v;
          a.push_back(std::move(view));  // reserved: cannot throw
          lent.at.push_back(a.size() - 1);
          continue;
        }
        if (e->kind != Expr::kMissing) {
          a.push_back(Eval(*e));
          continue;
        }
        com::Variant m;
        m.vt = VT_ERROR;
        m.scode = DISP_E_PARAMNOTFOUND;
        a.push_back(std::move(m));
      }
    // An object among the arguments (or an array, whose cells may hold one)
    // shows its default value through script code, which may change what is
    // lent: then the lent ones are copied after all.
    bool runsCode = false;
    for (size_t i = 0; i < a.size() && !lent.at.empty(); ++i)
      runsCode = runsCode || IsObject(a[i]) ||
                 (IsArray(a[i]) && std::find(lent.at.begin(), lent.at.end(), i) == lent.at.end());
    while (runsCode && !lent.at.empty()) {
      const size_t i = lent.at.back();
      com::Variant copy = Value(a[i], &callee);
      VariantInit(&a[i]);
      copy.Detach(&a[i]);
      lent.at.pop_back();
    }
    const Expr* at = &callee;
    if (a.size() < info->lo || a.size() > info->hi)
      Fail(kErrWrongArgCount, L"Wrong number of arguments or invalid property assignment: '" + callee.name + L"'", at);
    auto omitted = [&](size_t i) { return a[i].vt == VT_ERROR && a[i].scode == DISP_E_PARAMNOTFOUND; };
    for (size_t i = 0; i < a.size(); ++i)
      if (omitted(i) && ((i < info->lo && !(info->id == kInStr && i == 0 && a.size() >= 3)) || info->id == kArray))
        Fail(kErrArgNotOptional, L"Argument not optional: '" + callee.name + L"'", at);
    auto has = [&](size_t i) { return i < a.size() && !omitted(i); };
    auto invalid = [&]() { Fail(kErrInvalidCall, L"Invalid procedure call or argument: '" + callee.name + L"'", at); };
    auto plain = [&](size_t i) { return Plain(a[i], at); };
    auto isNull = [&](size_t i) {
      com::Variant hold;
      return has(i) && PlainRef(a[i], hold, at).vt == VT_NULL;
    };
    auto text = [&](size_t i) { return Text(a[i], at); };
    auto real = [&](size_t i) { return AsDouble(Num(a[i], at)); };
    auto whole = [&](size_t i) { return Whole(Num(a[i], at), at); };
    auto compareText = [&](size_t i) {
      if (!has(i)) return false;
      int64_t c = whole(i);
      if (c < 0 || c > 2) invalid();
      return c == 1;
    };
    switch (info->id) {
      case kIsEmpty: return com::Variant(plain(0).vt == VT_EMPTY);
      case kIsNull: return com::Variant(plain(0).vt == VT_NULL);
      case kIsObject: return com::Variant(IsObject(a[0]));
      case kIsArray: return com::Variant(IsArray(a[0]));
      case kIsNumeric: {
        com::Variant p = plain(0);
        if (p.vt == VT_NULL || IsArray(p) || IsObject(p)) return com::Variant(false);
        if (p.vt == VT_BSTR) {
          std::wstring t = Fold(com::ToString(p.bstrVal));
          if (t.find(L"TRUE") != std::wstring::npos || t.find(L"FALSE") != std::wstring::npos)
            return com::Variant(false);
          com::Variant d;
          return com::Variant(SUCCEEDED(VariantChangeType(&d, &p, 0, VT_R8)));
        }
        return com::Variant(true);
      }
      case kVarType: {
        // Read where it lies (a long string or a large array is not copied);
        // an object with a default member is the type of that member's value.
        const VARIANT& p = Deref(a[0]);
        if (p.vt == VT_DISPATCH && p.pdispVal) {
          com::Variant d;
          if (DefaultIfAny(p, &d, at) && !IsObject(d)) return Int16(IsArray(d) ? (VT_ARRAY | VT_VARIANT) : d.vt);
        }
        return Int16(IsArray(p) ? (VT_ARRAY | VT_VARIANT) : p.vt);
      }
      case kTypeName: return Str(TypeNameOf(a[0]), at);
      case kNow: case kDate: case kTime: {
        com::Variant r;
        r.vt = VT_DATE;
        r.date = Clock(info->id != kTime, info->id != kDate);
        return r;
      }
      case kCreateObject: {
        // Scripting.Dictionary is made here; nothing else is installed to make.
        std::wstring progId = text(0);
        if (Fold(progId) == L"SCRIPTING.DICTIONARY") {
          com::Variant r;
          r.vt = VT_DISPATCH;
          r.pdispVal = new Dictionary;
          return r;
        }
        Fail(kErrCannotCreate, L"ActiveX component can't create object: '" + progId + L"'", at);
      }
      case kGetRef: {
        auto p = procs.find(Fold(text(0)));
        if (p == procs.end()) invalid();
        com::Variant r;
        r.vt = VT_DISPATCH;
        r.pdispVal = new ProcRef(life, p->second);
        return r;
      }
      case kEvalText: return EvalText(text(0), at);
      case kRGB: {
        // Each part from 0 to 255 (more counts as 255): red in the low byte.
        int64_t rgb = 0;
        for (size_t i = 0; i < 3; ++i) {
          int64_t c = whole(i);
          if (c < 0) invalid();
          rgb |= std::min<int64_t>(c, 255) << (8 * i);
        }
        return Long(rgb);
      }
      case kMsgBox: {
        // No one to ask: the text goes to the log, the answer is the default button's.
        std::wstring prompt = text(0);
        int64_t buttons = has(1) ? whole(1) : 0;
        std::wstring title = has(2) ? text(2) : std::wstring();
        if (buttons < 0 || (buttons & 7) > 5) invalid();
        int answer = DefaultAnswer(buttons);
        host->Message(L"MsgBox " + (title.empty() ? std::wstring() : L"[" + title + L"] ") + prompt + L" -> " +
                      AnswerName(answer));
        return Int16(answer);
      }
      case kInputBox: {
        // Answered with the default text, as pressing Enter would.
        std::wstring prompt = text(0);
        std::wstring title = has(1) ? text(1) : std::wstring();
        std::wstring answer = has(2) ? text(2) : std::wstring();
        host->Message(L"InputBox " + (title.empty() ? std::wstring() : L"[" + title + L"] ") + prompt + L" -> \"" +
                      answer + L"\"");
        return Str(std::move(answer), at);
      }
      case kIsDate: {
        com::Variant p = plain(0);
        if (p.vt == VT_DATE) return com::Variant(true);
        double d;
        return com::Variant(p.vt == VT_BSTR && dates::Parse(com::ToString(p.bstrVal), ThisYear(), &d));
      }
      case kCDate: return DateValue(DateOf(a[0], at), at);
      case kYear: case kMonth: case kDay: case kHour: case kMinute: case kSecond: case kWeekday: {
        if (isNull(0)) return Null();
        dates::Parts d = dates::Split(DateOf(a[0], at));
        switch (info->id) {
          case kYear: return Int16(int(d.year));
          case kMonth: return Int16(int(d.month));
          case kDay: return Int16(int(d.day));
          case kHour: return Int16(d.hour);
          case kMinute: return Int16(d.minute);
          case kSecond: return Int16(d.second);
          default: {
            // Counted from the first day of the week asked for (Sunday unless said).
            int64_t first = has(1) ? whole(1) : 1;
            if (first < 0 || first > 7) invalid();
            if (first == 0) first = 1;
            return Int16(int((d.weekday - first + 7) % 7) + 1);
          }
        }
      }
      case kMonthName: {
        // MonthName(month[, abbreviated]).
        int64_t m = whole(0);
        if (m < 1 || m > 12) invalid();
        std::wstring name = dates::MonthName(int(m));
        if (has(1) && Convert(a[1], VT_BOOL, at).boolVal) name.resize(3);
        return Str(std::move(name), at);
      }
      case kWeekdayName: {
        // WeekdayName(weekday[, abbreviated[, first day of the week]]): day 1
        // is the first day of the week asked for (Sunday unless said).
        int64_t w = whole(0);
        bool shortName = has(1) && Convert(a[1], VT_BOOL, at).boolVal;
        int64_t first = has(2) ? whole(2) : 1;
        if (w < 1 || w > 7 || first < 0 || first > 7) invalid();
        if (first == 0) first = 1;
        std::wstring name = dates::DayName(int((w - 1 + first - 1) % 7) + 1);
        if (shortName) name.resize(3);
        return Str(std::move(name), at);
      }
      case kFormatDateTime: {
        // FormatDateTime(date[, format]): 0 as a Date shows, 1 the long date,
        // 2 the short date, 3 the long time, 4 the time on a 24-hour clock.
        if (isNull(0)) return Null();
        const double d = DateOf(a[0], at);
        const int64_t format = has(1) ? whole(1) : 0;
        if (format < 0 || format > 4) invalid();
        const dates::Parts p = dates::Split(d);
        wchar_t buf[96];
        switch (format) {
          case 0: return Str(dates::Text(d), at);
          case 1:
            swprintf(buf, 96, L"%ls, %ls %d, %d", dates::DayName(p.weekday), dates::MonthName(int(p.month)), int(p.day), int(p.year));
            break;
          case 2: swprintf(buf, 96, L"%d/%d/%d", int(p.month), int(p.day), int(p.year)); break;
          case 3:
            swprintf(buf, 96, L"%d:%02d:%02d %ls", p.hour % 12 == 0 ? 12 : p.hour % 12, p.minute, p.second,
                     p.hour < 12 ? L"AM" : L"PM");
            break;
          default: swprintf(buf, 96, L"%02d:%02d", p.hour, p.minute); break;
        }
        return Str(std::wstring(buf), at);
      }
      case kScriptEngine: return Str(L"VBScript", at);
      case kScriptEngineMajor: return Long(5);
      case kScriptEngineMinor: return Long(8);
      case kScriptEngineBuild: return Long(16384);
      case kDateSerial: {
        double d;
        if (!dates::FromParts(whole(0), whole(1), whole(2), &d)) invalid();
        return DateValue(d, at);
      }
      case kTimeSerial: {
        int64_t secs = whole(0) * 3600 + whole(1) * 60 + whole(2);
        int64_t day = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
        return DateValue(dates::Join(day, double(secs - day * 86400) / 86400.0), at);
      }
      case kDateAdd: {
        // DateAdd(interval, number, date): months past a month's end stop at its last day.
        std::wstring interval = Fold(text(0));
        int64_t n = whole(1);
        dates::Parts p = dates::Split(DateOf(a[2], at));
        const int64_t day = dates::DaysFromCivil(p.year, p.month, p.day) - dates::DaysFromCivil(1899, 12, 30);
        const int64_t secOfDay = p.hour * 3600 + p.minute * 60 + p.second;
        auto moment = [&](int64_t d, int64_t sec) { return DateValue(dates::Join(d, double(sec) / 86400.0), at); };
        auto months = [&](int64_t k) {
          int64_t total = p.year * 12 + (p.month - 1) + k;
          if (total < 0) invalid();
          int64_t y = total / 12, m = total % 12 + 1;
          static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
          bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
          int64_t last = m == 2 && leap ? 29 : kDays[m - 1];
          double d;
          if (!dates::FromParts(y, m, std::min(p.day, last), &d)) invalid();
          return moment(int64_t(d), secOfDay);
        };
        if (n < -100000000 || n > 100000000) invalid();
        if (interval == L"YYYY") return months(n * 12);
        if (interval == L"Q") return months(n * 3);
        if (interval == L"M") return months(n);
        if (interval == L"D" || interval == L"Y" || interval == L"W") return moment(day + n, secOfDay);
        if (interval == L"WW") return moment(day + 7 * n, secOfDay);
        int64_t secs = 0;
        if (interval == L"H") secs = n * 3600;
        else if (interval == L"N") secs = n * 60;
        else if (interval == L"S") secs = n;
        else invalid();
        int64_t total = day * 86400 + secOfDay + secs;
        int64_t nd = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
        return moment(nd, total - nd * 86400);
      }
      case kDateDiff: {
        // DateDiff(interval, d1, d2[, first day of week]): boundaries of the
        // interval crossed from d1 to d2.
        std::wstring interval = Fold(text(0));
        double d1 = DateOf(a[1], at), d2 = DateOf(a[2], at);
        int64_t first = has(3) ? whole(3) : 1;
        if (first < 0 || first > 7) invalid();
        if (first == 0) first = 1;
        dates::Parts p1 = dates::Split(d1), p2 = dates::Split(d2);
        auto days = [](const dates::Parts& p) {
          return dates::DaysFromCivil(p.year, p.month, p.day) - dates::DaysFromCivil(1899, 12, 30);
        };
        auto seconds = [&](const dates::Parts& p) { return days(p) * 86400 + p.hour * 3600 + p.minute * 60 + p.second; };
        auto floorDiv = [](int64_t x, int64_t y) { return x >= 0 ? x / y : -((-x + y - 1) / y); };
        int64_t r = 0;
        if (interval == L"YYYY") r = p2.year - p1.year;
        else if (interval == L"Q") r = (p2.year * 4 + (p2.month - 1) / 3) - (p1.year * 4 + (p1.month - 1) / 3);
        else if (interval == L"M") r = (p2.year * 12 + p2.month) - (p1.year * 12 + p1.month);
        else if (interval == L"D" || interval == L"Y") r = days(p2) - days(p1);
        else if (interval == L"W") r = (days(p2) - days(p1)) / 7;
        else if (interval == L"WW") {
          // Weeks begun on day `first`: day 0 (30 December 1899) was a Saturday
          // (7), so day first - 7 was such a day.
          auto week = [&](const dates::Parts& p) { return floorDiv(days(p) - (first - 7), 7); };
          r = week(p2) - week(p1);
        }
        else if (interval == L"H") r = floorDiv(seconds(p2), 3600) - floorDiv(seconds(p1), 3600);
        else if (interval == L"N") r = floorDiv(seconds(p2), 60) - floorDiv(seconds(p1), 60);
        else if (interval == L"S") r = seconds(p2) - seconds(p1);
        else invalid();
        return Long(r);
      }
      case kFilter: {
        // Filter(strings, value[, include[, compare]]): the texts that hold (or lack) value.
        const VARIANT& arr = ArrayArg(*(*args)[0], a[0], at);
        if (arr.parray && arr.parray->cDims != 1) Fail(kErrTypeMismatch, L"Type mismatch", at);
        if (isNull(1)) Fail(kErrNullUse, L"Invalid use of Null", at);
        std::wstring value = text(1);
        bool include = true;
        if (has(2)) {
          com::Variant b = Convert(a[2], VT_BOOL, at);
          include = b.boolVal != 0;
        }
        bool fold = compareText(3);
        if (fold) value = Fold(value);
        const Needle sought(value);
        std::vector<std::wstring> kept;
        SAFEARRAY* psa = arr.parray;
        for (ULONG i = 0; psa && i < psa->rgsabound[0].cElements; ++i) {
          const VARIANT& cell = static_cast<VARIANT*>(psa->pvData)[i];
          if (Deref(const_cast<VARIANT&>(cell)).vt == VT_NULL) Fail(kErrTypeMismatch, L"Type mismatch", at);
          CheckStop();
          std::wstring t = Text(cell, at);
          bool holds = Find(sought, fold ? Fold(t) : t, 0) != std::wstring::npos;
          if (holds == include) kept.push_back(std::move(t));
        }
        return StringArray(kept, at);
      }
      case kTimer: {
        com::Variant r;
        r.vt = VT_R4;
        r.fltVal = float(SecondsToday());
        return r;
      }
      case kRnd: {
        com::Variant r;
        r.vt = VT_R4;
        r.fltVal = Rnd(!has(0) ? 1.0 : real(0));
        return r;
      }
      case kArray: {
        com::Variant arr = MakeArray({int64_t(a.size()) - 1}, at);
        for (size_t i = 0; i < a.size(); ++i) Copy(static_cast<VARIANT*>(arr.parray->pvData)[i], a[i], at);
        return arr;
      }
      case kUBound: case kLBound: {
        const VARIANT& arr = ArrayArg(*(*args)[0], a[0], at);
        int64_t dim = has(1) ? whole(1) : 1;
        LONG b = 0;
        if (!arr.parray || dim < 1 || dim > arr.parray->cDims) Fail(kErrSubscript, L"Subscript out of range", at);
        if (info->id == kUBound)
          SafeArrayGetUBound(arr.parray, UINT(dim), &b);
        else
          SafeArrayGetLBound(arr.parray, UINT(dim), &b);
        return Long(b);
      }
      case kJoin: {
        const VARIANT& arr = ArrayArg(*(*args)[0], a[0], at);
        if (arr.parray && arr.parray->cDims != 1) Fail(kErrTypeMismatch, L"Type mismatch", at);
        std::wstring delim = has(1) ? text(1) : L" ";
        std::wstring out;
        SAFEARRAY* psa = arr.parray;
        for (ULONG i = 0; psa && i < psa->rgsabound[0].cElements; ++i) {
          CheckStop();
          if (i) out += delim;
          out += Text(static_cast<VARIANT*>(psa->pvData)[i], at);
          if (out.size() > kMaxString) Fail(kErrOutOfMemory, L"Out of memory", at);
        }
        return Str(std::move(out), at);
      }
      default: break;
    }
    // Number functions: Null in, Null out.
    switch (info->id) {
      case kCStr: return Str(text(0), at);
      case kCInt: return Convert(a[0], VT_I2, at);
      case kCLng: return Convert(a[0], VT_I4, at);
      case kCDbl: return Convert(a[0], VT_R8, at);
      case kCSng: return Convert(a[0], VT_R4, at);
      case kCByte: return Convert(a[0], VT_UI1, at);
      case kCBool: return Convert(a[0], VT_BOOL, at);
      case kCCur: return Convert(a[0], VT_CY, at);
      case kAbs: case kInt: case kFix: case kSgn: case kSqr: case kExp: case kLog: case kSin: case kCos: case kTan:
      case kAtn: case kRound: case kHex: case kOct: {
        if (isNull(0)) return Null();
        Number n = Num(a[0], at);
        double x = AsDouble(n);
        switch (info->id) {
          case kAbs: case kInt: case kFix: {
            // Of the argument's type: a Single stays Single.
            if (n.isInt) return MakeInt(info->id == kAbs && n.i < 0 ? -n.i : n.i, n.rank);
            const double r = info->id == kAbs ? std::fabs(n.d) : info->id == kInt ? std::floor(n.d) : std::trunc(n.d);
            return n.single ? MakeSingle(r, at) : MakeReal(r, at);
          }
          case kSgn: return Int16(x > 0 ? 1 : x < 0 ? -1 : 0);
          case kSqr: if (x < 0) invalid(); return MakeReal(std::sqrt(x), at);
          case kExp: return MakeReal(std::exp(x), at);
          case kLog: if (x <= 0) invalid(); return MakeReal(std::log(x), at);
          case kSin: return MakeReal(std::sin(x), at);
          case kCos: return MakeReal(std::cos(x), at);
          case kTan: return MakeReal(std::tan(x), at);
          case kAtn: return MakeReal(std::atan(x), at);
          case kRound: {
            int64_t digits = has(1) ? whole(1) : 0;
            if (digits < 0 || digits > 15) invalid();
            if (n.isInt) return MakeInt(n.i, n.rank);
            double scale = std::pow(10.0, double(digits));
            double r = std::nearbyint(x * scale) / scale;  // half to even, as the language rounds
            return MakeReal(std::isfinite(r) ? r : x, at);
          }
          default: {
            // Hex and Oct of the whole value: an Integer shows 16 bits, a Long 32.
            int64_t w = Whole(n, at);
            uint32_t u = n.rank == 0 && w >= -32768 && w < 0 ? uint32_t(uint16_t(w)) : uint32_t(int32_t(w));
            wchar_t buf[24];
            swprintf(buf, 24, info->id == kHex ? L"%X" : L"%o", unsigned(u));
            return Str(std::wstring(buf), at);
          }
        }
      }
      default: break;
    }
    // String functions: Null in, Null out where the language says so.
    switch (info->id) {
      case kLen: case kLCase: case kUCase: case kTrim: case kLTrim: case kRTrim: case kLeft: case kRight: case kMid:
        if (isNull(0)) return Null();
        break;
      case kInStr:
        if (isNull(a.size() >= 3 ? 1 : 0) || isNull(a.size() >= 3 ? 2 : 1)) return Null();
        break;
      case kInStrRev: case kStrComp:
        if (isNull(0) || isNull(1)) return Null();
        break;
      default: break;
    }
    switch (info->id) {
      case kLen: {
        // A string's length is read, not copied out.
        com::Variant hold;
        const VARIANT& p = PlainRef(a[0], hold, at);
        return Long(int64_t(p.vt == VT_BSTR ? SysStringLen(p.bstrVal) : Text(p, at).size()));
      }
      case kLCase: case kUCase: {
        std::wstring s = text(0);
        for (wchar_t& c : s) c = wchar_t(info->id == kLCase ? std::towlower(wint_t(c)) : std::towupper(wint_t(c)));
        return Str(std::move(s), at);
      }
      case kTrim: case kLTrim: case kRTrim: {
        std::wstring s = text(0);
        size_t b = 0, e = s.size();
        if (info->id != kRTrim)
          while (b < e && s[b] == L' ') ++b;
        if (info->id != kLTrim)
          while (e > b && s[e - 1] == L' ') --e;
        return Str(s.substr(b, e - b), at);
      }
      case kLeft: {
        std::wstring s = text(0);
        int64_t n = Count(a[1], at);
        return Str(s.substr(0, size_t(std::min<int64_t>(n, int64_t(s.size())))), at);
      }
      case kRight: {
        std::wstring s = text(0);
        int64_t n = std::min<int64_t>(Count(a[1], at), int64_t(s.size()));
        return Str(s.substr(s.size() - size_t(n)), at);
      }
      case kMid: {
        // Mid(s, start[, length]), start counted from 1.
        std::wstring s = text(0);
        int64_t start = Count(a[1], at);
        if (start < 1) invalid();
        if (size_t(start - 1) >= s.size()) return Str(std::wstring(), at);
        size_t len = has(2) ? size_t(std::min<int64_t>(Count(a[2], at), int64_t(s.size()))) : s.size();
        return Str(s.substr(size_t(start - 1), len), at);
      }
      case kInStr: {
        // InStr([start,] s1, s2[, compare]): 1-based, 0 when absent.
        size_t k = a.size() >= 3 ? 1 : 0;
        int64_t start = k && has(0) ? whole(0) : 1;
        if (start < 1) invalid();
        std::wstring s1 = text(k), s2 = text(k + 1);
        if (compareText(k + 2)) {
          s1 = Fold(s1);
          s2 = Fold(s2);
        }
        if (start > int64_t(s1.size())) return Long(0);
        if (s2.empty()) return Long(start);
        size_t p = Find(Needle(s2), s1, size_t(start - 1));
        return Long(p == std::wstring::npos ? 0 : int64_t(p) + 1);
      }
      case kInStrRev: {
        // InStrRev(s1, s2[, start[, compare]]): the last match ending at or before start.
        std::wstring s1 = text(0), s2 = text(1);
        int64_t start = has(2) ? whole(2) : -1;
        if (start == 0 || start < -1) invalid();
        if (start == -1) start = int64_t(s1.size());
        if (compareText(3)) {
          s1 = Fold(s1);
          s2 = Fold(s2);
        }
        if (start > int64_t(s1.size())) return Long(0);
        if (s2.empty()) return Long(start);
        if (int64_t(s2.size()) > start) return Long(0);
        // The last match at or before start - m is the first in the reversed
        // text at or after n - start.
        const size_t n = s1.size(), m = s2.size();
        std::reverse(s1.begin(), s1.end());
        std::reverse(s2.begin(), s2.end());
        size_t q = Find(Needle(s2), s1, n - size_t(start));
        return Long(q == std::wstring::npos ? 0 : int64_t(n - q - m) + 1);
      }
      case kReplace: {
        // Replace(s, find, with[, start[, count[, compare]]]): the result begins at start.
        if (isNull(0)) return Null();
        std::wstring s = text(0), find = text(1), with = text(2);
        int64_t start = has(3) ? whole(3) : 1;
        int64_t count = has(4) ? whole(4) : -1;
        if (start < 1 || count < -1) invalid();
        bool fold = compareText(5);
        if (size_t(start - 1) > s.size()) return Str(std::wstring(), at);
        if (start > 1) s.erase(0, size_t(start - 1));
        const std::wstring& src = s;
        if (find.empty() || count == 0) return Str(std::move(s), at);
        // Searched as it is unless folded: a copy of a long text costs as much as a search.
        std::wstring folded = fold ? Fold(src) : std::wstring();
        const std::wstring& hay = fold ? folded : src;
        const std::wstring needle = fold ? Fold(find) : find;
        const Needle sought(needle);
        std::wstring out;
        size_t pos = 0;
        for (int64_t done = 0; count < 0 || done < count; ++done) {
          size_t p = Find(sought, hay, pos);
          if (p == std::wstring::npos) break;
          out.append(src, pos, p - pos);
          out += with;
          pos = p + needle.size();
          if (out.size() > kMaxString) Fail(kErrOutOfMemory, L"Out of memory", at);
        }
        out.append(src, pos, std::wstring::npos);
        return Str(std::move(out), at);
      }
      case kStrComp: {
        std::wstring x = text(0), y = text(1);
        if (compareText(2)) {
          x = Fold(x);
          y = Fold(y);
        }
        return Int16(x < y ? -1 : x > y ? 1 : 0);
      }
      case kStrReverse: {
        std::wstring s = text(0);
        return Str(std::wstring(s.rbegin(), s.rend()), at);
      }
      case kChr: case kChrW: {
        int64_t c = whole(0);
        if (info->id == kChrW && c < 0 && c >= -32768) c += 65536;
        if (c < 0 || c > (info->id == kChr ? 255 : 65535)) invalid();
        return Str(std::wstring(1, wchar_t(c)), at);
      }
      case kAsc: case kAscW: {
        std::wstring s = text(0);
        if (s.empty()) invalid();
        uint32_t c = uint32_t(s[0]);
        if (info->id == kAsc) return Int16(c < 256 ? int(c) : '?');
        return c <= 0xFFFF ? Int16(int16_t(uint16_t(c))) : Long(c);
      }
      case kString: case kSpace: {
        int64_t n = Count(a[0], at);
        if (size_t(n) > kMaxString) Fail(kErrOutOfMemory, L"Out of memory", at);
        wchar_t c = L' ';
        if (info->id == kString) {
          if (isNull(1)) return Null();
          com::Variant p = plain(1);
          if (p.vt == VT_BSTR) {
            std::wstring s = com::ToString(p.bstrVal);
            if (s.empty()) invalid();
            c = s[0];
          } else {
            int64_t code = whole(1);
            if (code < 0) invalid();
            c = wchar_t(code % 256);
          }
        }
        std::wstring out;
        out.reserve(size_t(n));
        while (out.size() < size_t(n)) {
          CheckStop();
          out.append(std::min(size_t(n) - out.size(), kStretch), c);
        }
        return Str(std::move(out), at);
      }
      case kSplit: {
        // Split(s[, delimiter[, count[, compare]]]): an empty text gives an empty array.
        std::wstring s = text(0);
        std::wstring delim = has(1) ? text(1) : L" ";
        int64_t count = has(2) ? whole(2) : -1;
        if (count < -1) invalid();
        bool fold = compareText(3);
        std::vector<std::wstring> parts;
        if (s.empty() || count == 0) return StringArray(parts, at);
        if (delim.empty()) return StringArray({s}, at);
        std::wstring hay = fold ? Fold(s) : s, needle = fold ? Fold(delim) : delim;
        const Needle sought(needle);
        size_t pos = 0;
        for (;;) {
          if (count > 0 && int64_t(parts.size()) == count - 1) break;
          size_t p = Find(sought, hay, pos);
          if (p == std::wstring::npos) break;
          parts.push_back(s.substr(pos, p - pos));
          if (parts.size() >= kMaxArrayCells) Fail(kErrOutOfMemory, L"Out of memory", at);
          pos = p + needle.size();
        }
        parts.push_back(s.substr(pos));
        return StringArray(parts, at);
      }
      case kFormatNumber: {
        // FormatNumber(x[, digits[, leading zero[, parentheses[, grouping]]]]):
        // the last three True (-1), False (0) or the locale's (-2: a leading
        // zero, a minus sign, groups of three).
        if (isNull(0)) return Null();
        double x = real(0);
        int64_t digits = has(1) ? whole(1) : -1;
        if (digits == -1) digits = 2;
        if (digits < 0 || digits > 100) invalid();
        auto tristate = [&](size_t i, bool locale) {
          if (!has(i)) return locale;
          int64_t t = whole(i);
          if (t != -1 && t != 0 && t != -2) invalid();
          return t == -2 ? locale : t != 0;
        };
        const bool lead = tristate(2, true), parens = tristate(3, false), group = tristate(4, true);
        return Str(Formatted(x, int(digits), lead, parens, group), at);
      }
      default: break;
    }
    Fail(kErrTypeMismatch, L"Type mismatch: '" + callee.name + L"'", at);
  }

  // ---- entry points ----

  template <typename F>
  bool Guard(const std::shared_ptr<const Unit>& unit, ScriptError* err, F&& body) {
    EnterThread();
    struct Charged {
      uint32_t before;
      explicit Charged(uint32_t b) : before(MemBudgetUse(b)) {}
      ~Charged() { MemBudgetUse(before); }
      Charged(const Charged&) = delete;
      Charged& operator=(const Charged&) = delete;
    } charged(budget);
    if (charged.before != budget) MemBudgetFailed();  // what failed before the script ran is not its
    try {
      body();
      return true;
    } catch (ScriptError& e) {
      if (!e.unit) e.unit = unit;
      *err = std::move(e);
    } catch (const std::bad_alloc&) {
      err->code = ErrorHResult(7);
      err->description = L"Out of memory";
      err->unit = unit;
    } catch (const std::exception&) {
      err->code = E_UNEXPECTED;
      err->description = L"Internal error";
      err->unit = unit;
    }
    return false;
  }
};

namespace {

ULONG ClassObject::Release() {
  const ULONG n = --refs_;
  if (n == 0) Free(this);
  return n;
}

bool ClassObject::Finish() {
  if (terminated || !cls->terminate || !life->impl) return true;
  terminated = true;
  refs_ = 1;  // held while Class_Terminate runs
  life->impl->Terminate(this);
  return --refs_ == 0;  // else Class_Terminate kept a reference
}

HRESULT ClassObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ex,
                            UINT*) {
  const InvokeCall call(dp, flags, result);
  Interpreter::Impl* impl = life->impl;
  if (!impl) return E_UNEXPECTED;
  if (HRESULT hr = call.Readable(); FAILED(hr)) return hr;
  dp = call.dp;
  const int m = id == DISPID_VALUE ? cls->defaultMember : int(id) - 1;
  if (m < 0 || size_t(m) >= cls->members.size() || !Visible(cls->members[size_t(m)])) return DISP_E_MEMBERNOTFOUND;
  if (HRESULT hr = call.NamedArgs(); FAILED(hr)) return hr;
  const bool put = call.put;
  AddRef();
  HRESULT hr = impl->Serve(unit, ex, [&] {
    com::Variant r = impl->ClassInvoke(this, m, flags, dp->rgvarg + (put ? 1 : 0), dp->cArgs - (put ? 1 : 0),
                                       put ? &dp->rgvarg[0] : nullptr, false, nullptr);
    if (result) r.Detach(result);
  });
  Release();
  return hr;
}

HRESULT ProcRef::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ex, UINT*) {
  const InvokeCall call(dp, flags, result);
  Interpreter::Impl* impl = life_->impl;
  if (!impl) return E_UNEXPECTED;
  if (id != DISPID_VALUE || call.put) return DISP_E_MEMBERNOTFOUND;
  if (HRESULT hr = call.Readable(); FAILED(hr)) return hr;
  if (HRESULT hr = call.NamedArgs(); FAILED(hr)) return hr;
  dp = call.dp;
  if (dp->cArgs != proc_->params.size()) return DISP_E_BADPARAMCOUNT;
  std::shared_ptr<const Unit> unit = proc_->unit.lock();
  AddRef();
  HRESULT hr = impl->Serve(unit, ex, [&] {
    com::Variant r = impl->RunWith(nullptr, *proc_, dp->rgvarg, dp->cArgs, nullptr, nullptr);
    if (result) r.Detach(result);
  });
  Release();
  return hr;
}

}  // namespace

Interpreter::Interpreter(Host* host) : impl_(new Impl(host)) {}
Interpreter::~Interpreter() { delete impl_; }

std::shared_ptr<Unit> Interpreter::Compile(const std::wstring& text, bool asExpression, ULONG startLine,
                                           DWORD cookie, ScriptError* err) {
  auto u = std::make_shared<Unit>();
  u->startLine = startLine;
  u->cookie = cookie;
  if (!Parse(text, asExpression, u.get(), err)) {
    err->unit = u;
    return nullptr;
  }
  return u;
}

void Interpreter::Install(const std::shared_ptr<Unit>& unit) {
  for (const auto& p : unit->procs) {
    p->unit = unit;
    impl_->procs[p->key] = p;
  }
  for (const auto& c : unit->classes) {
    for (const auto& p : c->procs) p->unit = unit;
    impl_->classes[c->key] = Impl::ClassEntry{c, unit};
  }
  impl_->units.push_back(unit);
}

bool Interpreter::RunGlobal(const std::shared_ptr<Unit>& unit, ScriptError* err) {
  return impl_->Guard(unit, err, [&] {
    Frame f;
    f.unit = unit.get();
    f.unitRef = unit;
    Impl::FrameGuard guard(impl_, &f);
    impl_->ExecBlock(unit->global);
  });
}

bool Interpreter::Evaluate(const std::shared_ptr<Unit>& unit, VARIANT* result, ScriptError* err) {
  return impl_->Guard(unit, err, [&] {
    Frame f;
    f.unit = unit.get();
    f.unitRef = unit;
    Impl::FrameGuard guard(impl_, &f);
    com::Variant v = impl_->Eval(*unit->expression);
    impl_->CheckMemory(unit->expression.get());
    if (result) v.Detach(result);
  });
}

const Proc* Interpreter::FindProc(const std::wstring& key) const {
  auto it = impl_->procs.find(key);
  return it == impl_->procs.end() ? nullptr : it->second.get();
}

bool Interpreter::CallProc(const Proc* proc, VARIANTARG* rgvarg, UINT cArgs, VARIANT* result, ScriptError* err) {
  std::shared_ptr<const Unit> unit = proc->unit.lock();
  std::shared_ptr<Proc> keep = impl_->procs.count(proc->key) ? impl_->procs[proc->key] : nullptr;
  return impl_->Guard(unit, err, [&] {
    if (cArgs != proc->params.size()) {
      ScriptError e;
      e.code = ErrorHResult(kErrWrongArgCount);
      e.description = L"Wrong number of arguments or invalid property assignment: '" + proc->name + L"'";
      e.line = proc->line;
      throw e;
    }
    Frame f;
    f.Prepare(*proc);
    for (UINT i = 0; i < cArgs; ++i) {
      VARIANT& a = rgvarg[cArgs - 1 - i];
      const ParamDecl& d = proc->params[i];
      Var& v = f.Param(i);
      if (!d.byVal && a.vt == (VT_BYREF | VT_VARIANT) && a.pvarVal && !(a.pvarVal->vt & VT_BYREF)) {
        v.ref = a.pvarVal;
        continue;
      }
      impl_->Copy(v.own, a, nullptr);
    }
    com::Variant r = impl_->RunProc(*proc, f);
    if (result) r.Detach(result);
  });
}

bool Interpreter::HasGlobal(const std::wstring& key) const { return impl_->globals.count(key) != 0; }

bool Interpreter::GetGlobal(const std::wstring& key, VARIANT* out) const {
  auto it = impl_->globals.find(key);
  if (it == impl_->globals.end()) return false;
  VariantInit(out);
  VariantCopyInd(out, &it->second.slot());
  return true;
}

bool Interpreter::PutGlobal(const std::wstring& key, const VARIANT& value, ScriptError* err) {
  auto it = impl_->globals.find(key);
  if (it == impl_->globals.end()) return false;
  if (it->second.isConst) {
    err->code = ErrorHResult(kErrIllegalAssignment);
    err->description = L"Illegal assignment";
    return false;
  }
  VariantCopyInd(&it->second.slot(), &value);
  return true;
}

void Interpreter::RequestStop() { impl_->stopRequested = true; }

void Interpreter::CallsEnded() {
  if (!impl_->stopDelivered) return;
  impl_->stopDelivered = false;
  impl_->stopRequested = false;
}

void Interpreter::Clear() {
  struct Clearing {
    Impl* impl;
    ~Clearing() { impl->clearing = false; }
  } clearing{impl_};
  impl_->clearing = true;
  // Move out first: releasing an object may call back into the script (its
  // Class_Terminate), which still finds the procedures.
  impl_->gen = Impl::NextGeneration();
  {
    Scope g;
    g.swap(impl_->globals);
  }
  auto p = std::move(impl_->procs);
  impl_->procs.clear();
  auto u = std::move(impl_->units);
  impl_->units.clear();
  auto c = std::move(impl_->classes);
  impl_->classes.clear();
  Scope late;
  late.swap(impl_->globals);
  impl_->gen = Impl::NextGeneration();
}

}  // namespace vbs
