// The script language this engine runs: a small subset of VBScript, enough for
// table scripts that call their host's objects and answer its events.
//
// Text
//   - Statements end at a line break or ':'; " _" at the end of a line continues it.
//   - Comments: ' to the end of the line, and Rem at the start of a statement.
//   - Names are letters, digits and '_' (or [any text]), compared without case.
//   - Literals: integers (Integer up to 32767, then Long, then Double), reals
//     (1.5, .5, 1E3), &Hxx and &Oxx, "strings" with "" for a quote, True,
//     False, Empty, Null, Nothing.
// Declarations
//   - Option Explicit: every variable of that text must be declared.
//   - Dim a, b   Public/Private x   Const X = expr, Y = expr (no arrays).
//   - Sub Name(a, ByVal b, ByRef c) ... End Sub, Function Name(...) ... End Function;
//     a Function returns what is assigned to its name. Exit Sub, Exit Function.
//     Arguments are passed by reference by default: a variable given to a ByRef
//     parameter is shared with it.
// Statements
//   - x = expr, obj.Prop = expr, obj.Prop(i) = expr, Set x = obj, Set obj.Prop = obj.
//   - Calls: Name args, Name(arg), Call Name(args), obj.Method args,
//     obj.Method(args), with empty places for omitted arguments (f 1, , 3).
//   - If c Then ... ElseIf c Then ... Else ... End If, and the one-line
//     If c Then s1: s2 Else s3.
//   - On Error Resume Next, On Error GoTo 0.
//   - Statements outside procedures run when the script starts (or at once
//     when it is already running).
// Expressions (lowest precedence first)
//   Xor; Or; And; Not; = <> < > <= >= Is; &; + -; Mod; \; * /; unary - +; ^;
//   member access (a.b), calls and parentheses. And, Or, Xor and Not are logical
//   on Booleans and bitwise on numbers; + adds numbers and joins two strings;
//   & joins the text of any values; / gives a Double; integer results stay
//   Integer or Long while they fit, else Double.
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
// Built-in functions
//   CStr CInt CLng CDbl CBool Len Abs Int LCase UCase Left Right Mid IsEmpty IsObject
// Not supported (a clear compile error names the statement): loops (For, Do,
// While), Select Case, With, arrays and ReDim, classes, Execute, GoTo.
// Limits: procedure calls nest at most 64 deep, blocks 64 and expressions 100
// deep; a longer text than 16M characters is refused.
#include "interp.h"
#include "win/activscp.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <functional>
#include <new>

namespace vbs {
namespace {

constexpr int kMaxCallDepth = 64;

std::wstring Upper(const std::wstring& s) {
  std::wstring u = s;
  for (wchar_t& c : u) c = wchar_t(std::towupper(wint_t(c)));
  return u;
}

struct Var {
  com::Variant own;
  VARIANT* ref = nullptr;  // bound to the caller's storage (ByRef)
  bool isConst = false;
  VARIANT& slot() { return ref ? *ref : static_cast<VARIANT&>(own); }
};
using Scope = std::unordered_map<std::wstring, Var>;

struct Frame {
  const Proc* proc = nullptr;       // nullptr: statements outside procedures
  const Unit* unit = nullptr;
  std::shared_ptr<const Unit> unitRef;
  Scope locals;
  bool resumeNext = false;
  const Stmt* stmt = nullptr;       // the statement running, for error positions
};

enum class Flow { kNormal, kExit };

struct Number {
  bool isInt = true;
  int64_t i = 0;
  double d = 0;
  int rank = 0;  // 0: Integer, 1: Long, 2: Double
};

}  // namespace

struct Interpreter::Impl {
  Host* host;
  Scope globals;
  std::unordered_map<std::wstring, std::shared_ptr<Proc>> procs;
  std::vector<std::shared_ptr<Unit>> units;  // keep procedures' trees alive
  Frame* frame = nullptr;
  int depth = 0;

  explicit Impl(Host* h) : host(h) {}

  // ---- errors ----

  [[noreturn]] void Fail(int number, const std::wstring& what, const Expr* at = nullptr) {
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
    if (ex.pfnDeferredFillIn) ex.pfnDeferredFillIn(&ex);
    std::wstring desc = com::ToString(ex.bstrDescription);
    SCODE code = ex.scode ? ex.scode : (ex.wCode ? ErrorHResult(ex.wCode) : hr);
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
    Place(&e, at);
    throw e;
  }

  // ---- values ----

  static com::Variant Value(const VARIANT& v) {
    com::Variant out;
    VariantCopyInd(&out, &v);
    return out;
  }

  static bool IsObject(const VARIANT& v) { return v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN; }

  // The default value of an object (its DISPID_VALUE member).
  com::Variant DefaultValue(const VARIANT& v, const Expr* at) {
    IDispatch* d = ObjectOf(v, at);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    com::Variant r;
    EXCEPINFO ex{};
    d->AddRef();
    HRESULT hr = d->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                           &none, &r, &ex, nullptr);
    d->Release();
    if (FAILED(hr)) FailCall(hr == DISP_E_MEMBERNOTFOUND ? DISP_E_MEMBERNOTFOUND : hr, ex, L"(default)", at);
    return Value(r);
  }

  // A plain value: objects read through their default member.
  com::Variant Plain(const VARIANT& v, const Expr* at) {
    if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) return DefaultValue(v, at);
    if (v.vt & VT_BYREF) return Plain(Value(v), at);
    return Value(v);
  }

  IDispatch* ObjectOf(const VARIANT& v, const Expr* at) {
    VARIANT x;
    if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) return ObjectOf(*v.pvarVal, at);
    x = v;
    if (x.vt == VT_DISPATCH) {
      if (!x.pdispVal) Fail(kErrObjectNotSet, L"Object variable not set", at);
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
    com::Variant p = Plain(v, at);
    if (p.vt == VT_EMPTY) return std::wstring();
    if (p.vt == VT_NULL) Fail(kErrTypeMismatch, L"Invalid use of Null", at);
    com::Variant s;
    if (FAILED(VariantChangeType(&s, &p, VARIANT_ALPHABOOL, VT_BSTR))) Fail(kErrTypeMismatch, L"Type mismatch", at);
    return com::ToString(s.bstrVal);
  }

  bool Truth(const VARIANT& v, const Expr* at) {
    com::Variant p = Plain(v, at);
    if (p.vt == VT_NULL) Fail(kErrTypeMismatch, L"Invalid use of Null", at);
    com::Variant b;
    if (FAILED(VariantChangeType(&b, &p, 0, VT_BOOL))) Fail(kErrTypeMismatch, L"Type mismatch", at);
    return b.boolVal != 0;
  }

  Number Num(const VARIANT& v, const Expr* at) {
    com::Variant p = Plain(v, at);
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
      case VT_NULL: Fail(kErrTypeMismatch, L"Invalid use of Null", at);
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

  // Rounds half to even into a Long, for \, Mod and the bitwise operators.
  int64_t Whole(const Number& n, const Expr* at) {
    if (n.isInt) return n.i;
    double r = std::nearbyint(n.d);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) Fail(kErrOverflow, L"Overflow", at);
    return int64_t(r);
  }

  static bool IsText(const VARIANT& v) { return v.vt == VT_BSTR; }

  int Compare(const com::Variant& a0, const com::Variant& b0, const Expr* at) {
    com::Variant a = Plain(a0, at), b = Plain(b0, at);
    if (a.vt == VT_NULL || b.vt == VT_NULL) Fail(kErrTypeMismatch, L"Invalid use of Null", at);
    if (IsText(a) || IsText(b)) {
      if (IsText(a) && IsText(b)) {
        std::wstring x = com::ToString(a.bstrVal), y = com::ToString(b.bstrVal);
        return x < y ? -1 : (x > y ? 1 : 0);
      }
      const com::Variant& s = IsText(a) ? a : b;
      const com::Variant& o = IsText(a) ? b : a;
      int sign = IsText(a) ? 1 : -1;  // the result when the text is greater
      if (o.vt == VT_EMPTY) {
        std::wstring x = com::ToString(s.bstrVal);
        return x.empty() ? 0 : sign;
      }
      com::Variant d;
      if (SUCCEEDED(VariantChangeType(&d, &s, 0, VT_R8))) {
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

  static IUnknown* Identity(const VARIANT& v) {
    IUnknown* u = v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
    if (!u) return nullptr;
    IUnknown* id = nullptr;
    if (FAILED(u->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id))) || !id) return u;
    id->Release();
    return id;
  }

  com::Variant Binary(Op op, const com::Variant& a, const com::Variant& b, const Expr* at) {
    switch (op) {
      case Op::kConcat: return com::Variant(Text(a, at) + Text(b, at));
      case Op::kIs: {
        if (!IsObject(a) || !IsObject(b)) Fail(kErrObjectRequired, L"Object required", at);
        return com::Variant(Identity(a) == Identity(b));
      }
      case Op::kEq: return com::Variant(Compare(a, b, at) == 0);
      case Op::kNe: return com::Variant(Compare(a, b, at) != 0);
      case Op::kLt: return com::Variant(Compare(a, b, at) < 0);
      case Op::kGt: return com::Variant(Compare(a, b, at) > 0);
      case Op::kLe: return com::Variant(Compare(a, b, at) <= 0);
      case Op::kGe: return com::Variant(Compare(a, b, at) >= 0);
      case Op::kAnd: case Op::kOr: case Op::kXor: {
        com::Variant pa = Plain(a, at), pb = Plain(b, at);
        if (pa.vt == VT_BOOL && pb.vt == VT_BOOL) {
          bool x = pa.boolVal != 0, y = pb.boolVal != 0;
          return com::Variant(op == Op::kAnd ? (x && y) : op == Op::kOr ? (x || y) : (x != y));
        }
        Number x = Num(pa, at), y = Num(pb, at);
        int64_t p = Whole(x, at), q = Whole(y, at);
        int64_t r = op == Op::kAnd ? (p & q) : op == Op::kOr ? (p | q) : (p ^ q);
        return MakeInt(r, std::max(std::min(x.rank, 1), std::min(y.rank, 1)));
      }
      default: break;
    }
    com::Variant pa = Plain(a, at), pb = Plain(b, at);
    if (op == Op::kAdd && IsText(pa) && IsText(pb))
      return com::Variant(com::ToString(pa.bstrVal) + com::ToString(pb.bstrVal));
    Number x = Num(pa, at), y = Num(pb, at);
    int rank = std::max(x.rank, y.rank);
    switch (op) {
      case Op::kAdd:
        if (x.isInt && y.isInt) return MakeInt(x.i + y.i, rank);
        return MakeReal(AsDouble(x) + AsDouble(y), at);
      case Op::kSub:
        if (x.isInt && y.isInt) return MakeInt(x.i - y.i, rank);
        return MakeReal(AsDouble(x) - AsDouble(y), at);
      case Op::kMul:
        if (x.isInt && y.isInt) return MakeInt(x.i * y.i, rank);
        return MakeReal(AsDouble(x) * AsDouble(y), at);
      case Op::kDiv:
        if (AsDouble(y) == 0) Fail(kErrDivByZero, L"Division by zero", at);
        return MakeReal(AsDouble(x) / AsDouble(y), at);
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

  Var* FindVar(const std::wstring& key) {
    if (frame && frame->proc) {
      auto it = frame->locals.find(key);
      if (it != frame->locals.end()) return &it->second;
    }
    auto g = globals.find(key);
    return g == globals.end() ? nullptr : &g->second;
  }

  bool Explicit() const { return frame && frame->unit && frame->unit->optionExplicit; }

  Var& Declare(const std::wstring& key) {
    Scope& s = frame && frame->proc ? frame->locals : globals;
    return s[key];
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
  com::Variant DispCall(IDispatch* d, DISPID id, WORD flags, const std::vector<ExprPtr>* args, const VARIANT* put,
                        bool wantResult, const std::wstring& member, const Expr* at) {
    struct Hold {
      IDispatch* d;
      ~Hold() { d->Release(); }
    } hold{d};
    d->AddRef();  // the arguments or the call may drop the script's own reference
    size_t n = args ? args->size() : 0;
    std::vector<com::Variant> owned(n);
    std::vector<VARIANT> rg(n + (put ? 1 : 0));
    for (size_t i = 0; i < n; ++i) {
      const Expr& a = *(*args)[i];
      VARIANT& slot = rg[rg.size() - 1 - i];
      VariantInit(&slot);
      if (a.kind == Expr::kMissing) {
        slot.vt = VT_ERROR;
        slot.scode = DISP_E_PARAMNOTFOUND;
        continue;
      }
      if (a.kind == Expr::kName) {
        Var* v = FindVar(a.key);
        if (v && !v->isConst) {
          slot.vt = VT_BYREF | VT_VARIANT;
          slot.pvarVal = &v->slot();
          continue;
        }
      }
      owned[i] = Eval(a);
      slot = owned[i];  // borrowed from `owned`
    }
    com::Variant putValue;
    DISPID named = DISPID_PROPERTYPUT;
    if (put) {
      putValue = Value(*put);
      rg[0] = putValue;
    }
    DISPPARAMS dp{rg.empty() ? nullptr : rg.data(), put ? &named : nullptr, UINT(rg.size()), put ? 1u : 0u};
    com::Variant result;
    EXCEPINFO ex{};
    UINT argErr = 0;
    HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, wantResult ? &result : nullptr, &ex, &argErr);
    if (FAILED(hr)) FailCall(hr, ex, member, at);
    return Value(result);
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
      impl->frame = f;
    }
    ~FrameGuard() {
      impl->frame = saved;
      --impl->depth;
    }
  };

  com::Variant RunProc(const Proc& p, Frame& f) {
    f.proc = &p;
    f.unitRef = p.unit.lock();
    f.unit = f.unitRef.get();
    if (p.isFunction) f.locals[p.key];
    {
      FrameGuard guard(this, &f);
      ExecBlock(p.body);
    }
    com::Variant r;
    if (p.isFunction) r = Value(f.locals[p.key].slot());
    return r;
  }

  com::Variant CallScript(const Proc& p, const std::vector<ExprPtr>* args, const Expr* at) {
    size_t n = args ? args->size() : 0;
    if (n != p.params.size())
      Fail(kErrWrongArgCount, L"Wrong number of arguments or invalid property assignment: '" + p.name + L"'", at);
    Frame f;
    for (size_t i = 0; i < n; ++i) {
      const Expr& a = *(*args)[i];
      const ParamDecl& d = p.params[i];
      if (a.kind == Expr::kMissing) Fail(kErrArgNotOptional, L"Argument not optional: '" + p.name + L"'", at);
      Var& v = f.locals[d.key];
      if (!d.byVal && a.kind == Expr::kName) {
        Var* src = FindVar(a.key);
        if (src && !src->isConst) {
          v.ref = &src->slot();
          continue;
        }
      }
      v.own = Eval(a);
    }
    return RunProc(p, f);
  }

  // ---- evaluation ----

  com::Variant Eval(const Expr& e) {
    switch (e.kind) {
      case Expr::kLiteral: return e.value;
      case Expr::kMissing: Fail(kErrArgNotOptional, L"Argument not optional", &e);
      case Expr::kName: case Expr::kMember: return Call(e, nullptr, false, false);
      case Expr::kCall: return Call(*e.object, &e.args, false, true);
      case Expr::kUnary: {
        com::Variant v = Eval(*e.left);
        if (e.op == Op::kNot) {
          com::Variant p = Plain(v, &e);
          if (p.vt == VT_BOOL) return com::Variant(p.boolVal == 0);
          Number n = Num(p, &e);
          return MakeInt(~Whole(n, &e), std::min(n.rank, 1));
        }
        Number n = Num(v, &e);
        if (e.op == Op::kPlus) return n.isInt ? MakeInt(n.i, n.rank) : MakeReal(n.d, &e);
        return n.isInt ? MakeInt(-n.i, n.rank) : MakeReal(-n.d, &e);
      }
      case Expr::kBinary: {
        com::Variant a = Eval(*e.left);
        com::Variant b = Eval(*e.right);
        return Binary(e.op, a, b, &e);
      }
    }
    return com::Variant();
  }

  // The value (or call) of `callee` with `args`. `statement`: the value is not used.
  com::Variant Call(const Expr& callee, const std::vector<ExprPtr>* args, bool statement, bool parens) {
    const WORD flags = statement ? DISPATCH_METHOD : (DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    const bool withArgs = args && !args->empty();
    if (callee.kind == Expr::kMember) {
      com::Variant objv = Eval(*callee.object);
      IDispatch* d = ObjectOf(objv, callee.object.get());
      DISPID id = IdOf(d, callee.name, &callee);
      return DispCall(d, id, flags, args, nullptr, !statement, callee.name, &callee);
    }
    if (callee.kind != Expr::kName) {
      com::Variant objv = Eval(callee);
      IDispatch* d = ObjectOf(objv, &callee);
      return DispCall(d, DISPID_VALUE, flags, args, nullptr, !statement, L"(default)", &callee);
    }
    const std::wstring& key = callee.key;
    if (Var* v = FindVar(key)) {
      if (withArgs || statement) {
        if (!IsObject(v->slot()) && !(v->slot().vt == (VT_BYREF | VT_VARIANT) && IsObject(*v->slot().pvarVal)))
          Fail(kErrTypeMismatch, L"Type mismatch: '" + callee.name + L"'", &callee);
        IDispatch* d = ObjectOf(v->slot(), &callee);
        return DispCall(d, DISPID_VALUE, flags, args, nullptr, !statement, callee.name, &callee);
      }
      return Value(v->slot());
    }
    auto p = procs.find(key);
    if (p != procs.end()) {
      std::shared_ptr<Proc> keep = p->second;  // a parse during the call may replace it
      return CallScript(*keep, args, &callee);
    }
    if (IsBuiltin(key)) return Builtin(key, callee, args);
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
    com::Variant value = Eval(valueExpr);
    if (isSet) {
      if (!IsObject(value)) Fail(kErrObjectRequired, L"Object required", &valueExpr);
    } else if (IsObject(value)) {
      value = DefaultValue(value, &valueExpr);
    }
    if (target.kind == Expr::kName) {
      if (Var* v = FindVar(target.key)) {
        if (v->isConst) Fail(kErrIllegalAssignment, L"Illegal assignment: '" + target.name + L"'", &target);
        VariantCopy(&v->slot(), &value);
        return;
      }
      IDispatch* gd = nullptr;
      DISPID gid = DISPID_UNKNOWN;
      bool isItem = false;
      host->NamedItem(target.key, &isItem);
      if (isItem || procs.count(target.key) || IsBuiltin(target.key))
        Fail(kErrIllegalAssignment, L"Illegal assignment: '" + target.name + L"'", &target);
      if (host->GlobalMember(target.name, &gd, &gid) && gd) {
        DispPut(gd, gid, isSet, nullptr, value, target.name, &target);
        return;
      }
      if (Explicit()) Fail(kErrUndefinedVariable, L"Variable is undefined: '" + target.name + L"'", &target);
      VariantCopy(&Declare(target.key).slot(), &value);
      return;
    }
    if (target.kind == Expr::kMember) {
      com::Variant objv = Eval(*target.object);
      IDispatch* d = ObjectOf(objv, target.object.get());
      DispPut(d, IdOf(d, target.name, &target), isSet, nullptr, value, target.name, &target);
      return;
    }
    if (target.kind == Expr::kCall) {
      const Expr& callee = *target.object;
      if (callee.kind == Expr::kMember) {
        com::Variant objv = Eval(*callee.object);
        IDispatch* d = ObjectOf(objv, callee.object.get());
        DispPut(d, IdOf(d, callee.name, &callee), isSet, &target.args, value, callee.name, &callee);
        return;
      }
      if (callee.kind == Expr::kName) {
        if (Var* v = FindVar(callee.key)) {
          IDispatch* d = ObjectOf(v->slot(), &callee);
          DispPut(d, DISPID_VALUE, isSet, &target.args, value, callee.name, &callee);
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
        f = Exec(*s);
      } catch (const ScriptError&) {
        if (frame && frame->resumeNext) continue;
        throw;
      }
      if (f == Flow::kExit) return f;
    }
    return Flow::kNormal;
  }

  Flow Exec(const Stmt& s) {
    frame->stmt = &s;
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
          com::Variant c = Eval(*br.first);
          if (Truth(c, br.first.get())) {
            Flow f = ExecBlock(br.second);
            frame->stmt = &s;
            return f;
          }
        }
        Flow f = ExecBlock(s.elseBlock);
        frame->stmt = &s;
        return f;
      }
      case Stmt::kDim:
        for (const std::wstring& n : s.names) {
          std::wstring key = Upper(n);
          Scope& scope = frame->proc ? frame->locals : globals;
          auto it = scope.find(key);
          if (it != scope.end() && it->second.isConst)
            Fail(kErrNameRedefined, L"Name redefined: '" + n + L"'");
          scope[key];
        }
        return Flow::kNormal;
      case Stmt::kConst:
        for (size_t i = 0; i < s.names.size(); ++i) {
          std::wstring key = Upper(s.names[i]);
          com::Variant v = Plain(Eval(*s.values[i]), s.values[i].get());
          Scope& scope = frame->proc ? frame->locals : globals;
          auto it = scope.find(key);
          if (it != scope.end() && it->second.isConst) {
            // Running the same text again redefines the constant with its value.
            VariantCopy(&it->second.own, &v);
            continue;
          }
          Var& var = scope[key];
          var.ref = nullptr;
          var.own = v;
          var.isConst = true;
        }
        return Flow::kNormal;
      case Stmt::kExitSub:
      case Stmt::kExitFunction:
        return Flow::kExit;
      case Stmt::kOnErrorResumeNext: frame->resumeNext = true; return Flow::kNormal;
      case Stmt::kOnErrorGoto0: frame->resumeNext = false; return Flow::kNormal;
    }
    return Flow::kNormal;
  }

  // ---- built-in functions ----

  static bool IsBuiltin(const std::wstring& key) {
    static const wchar_t* const kNames[] = {L"CSTR", L"CINT", L"CLNG", L"CDBL", L"CBOOL", L"LEN", L"ABS", L"INT",
                                            L"LCASE", L"UCASE", L"LEFT", L"RIGHT", L"MID", L"ISEMPTY", L"ISOBJECT"};
    for (const wchar_t* n : kNames)
      if (key == n) return true;
    return false;
  }

  com::Variant Convert(const com::Variant& v, VARTYPE vt, const Expr* at) {
    com::Variant p = Plain(v, at);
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

  com::Variant Builtin(const std::wstring& key, const Expr& callee, const std::vector<ExprPtr>* args) {
    std::vector<com::Variant> a;
    if (args)
      for (const ExprPtr& e : *args) a.push_back(Eval(*e));
    auto need = [&](size_t lo, size_t hi) {
      if (a.size() < lo || a.size() > hi)
        Fail(kErrWrongArgCount, L"Wrong number of arguments or invalid property assignment: '" + callee.name + L"'",
             &callee);
    };
    const Expr* at = &callee;
    if (key == L"ISEMPTY") {
      need(1, 1);
      return com::Variant(a[0].vt == VT_EMPTY);
    }
    if (key == L"ISOBJECT") {
      need(1, 1);
      return com::Variant(IsObject(a[0]));
    }
    need(1, key == L"MID" ? 3 : (key == L"LEFT" || key == L"RIGHT" ? 2 : 1));
    if (key == L"CSTR") return com::Variant(Text(a[0], at));
    if (key == L"CINT") return Convert(a[0], VT_I2, at);
    if (key == L"CLNG") return Convert(a[0], VT_I4, at);
    if (key == L"CDBL") return Convert(a[0], VT_R8, at);
    if (key == L"CBOOL") return Convert(a[0], VT_BOOL, at);
    if (key == L"LEN") return MakeInt(int64_t(Text(a[0], at).size()), 1);
    if (key == L"LCASE" || key == L"UCASE") {
      std::wstring s = Text(a[0], at);
      for (wchar_t& c : s) c = wchar_t(key == L"LCASE" ? std::towlower(wint_t(c)) : std::towupper(wint_t(c)));
      return com::Variant(s);
    }
    if (key == L"ABS" || key == L"INT") {
      Number n = Num(a[0], at);
      if (key == L"ABS") return n.isInt ? MakeInt(n.i < 0 ? -n.i : n.i, n.rank) : MakeReal(std::fabs(n.d), at);
      return n.isInt ? MakeInt(n.i, n.rank) : MakeReal(std::floor(n.d), at);
    }
    std::wstring s = Text(a[0], at);
    if (key == L"LEFT") {
      if (a.size() != 2) need(2, 2);
      int64_t n = Count(a[1], at);
      return com::Variant(s.substr(0, size_t(std::min<int64_t>(n, int64_t(s.size())))));
    }
    if (key == L"RIGHT") {
      if (a.size() != 2) need(2, 2);
      int64_t n = std::min<int64_t>(Count(a[1], at), int64_t(s.size()));
      return com::Variant(s.substr(s.size() - size_t(n)));
    }
    // MID(s, start[, length]), start counted from 1.
    if (a.size() < 2) need(2, 3);
    int64_t start = Count(a[1], at);
    if (start < 1) Fail(kErrInvalidCall, L"Invalid procedure call or argument", at);
    if (size_t(start - 1) >= s.size()) return com::Variant(std::wstring());
    size_t len = a.size() == 3 ? size_t(std::min<int64_t>(Count(a[2], at), int64_t(s.size()))) : s.size();
    return com::Variant(s.substr(size_t(start - 1), len));
  }

  // ---- entry points ----

  template <typename F>
  bool Guard(const std::shared_ptr<const Unit>& unit, ScriptError* err, F&& body) {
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
    for (UINT i = 0; i < cArgs; ++i) {
      VARIANT& a = rgvarg[cArgs - 1 - i];
      const ParamDecl& d = proc->params[i];
      Var& v = f.locals[d.key];
      if (!d.byVal && a.vt == (VT_BYREF | VT_VARIANT) && a.pvarVal && !(a.pvarVal->vt & VT_BYREF)) {
        v.ref = a.pvarVal;
        continue;
      }
      VariantCopyInd(&v.own, &a);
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

void Interpreter::Clear() {
  // Move out first: releasing an object may call back into the script.
  Scope g;
  g.swap(impl_->globals);
  auto p = std::move(impl_->procs);
  impl_->procs.clear();
  auto u = std::move(impl_->units);
  impl_->units.clear();
}

}  // namespace vbs
