// The script engine's own speed, driven as the host drives it: a loop of
// arithmetic, calls of a Sub and a Function, dictionary updates and string
// building, each per iteration against an empty loop measured in the same
// run; string building at 2,000 and 20,000 appends, and one statement joining
// 20,000 and 200,000 strings, whose cost per piece should not grow with the
// length. Exits 1 only when a script does not give
// the result it must (nothing measured is then worth reading).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_aim.h"
#include "win/activscp.h"
#include "win/com.h"

namespace {

class Site final : public IActiveScriptSite {
 public:
  int errors = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IActiveScriptSite) {
      *ppv = static_cast<IActiveScriptSite*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetLCID(LCID* p) override {
    *p = 0x409;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR, DWORD, IUnknown** ppunk, ITypeInfo** ppti) override {
    if (ppunk) *ppunk = nullptr;
    if (ppti) *ppti = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR* p) override {
    *p = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* e) override {
    EXCEPINFO ex{};
    e->GetExceptionInfo(&ex);
    std::string d;
    for (wchar_t c : com::ToString(ex.bstrDescription)) d += char(c);
    std::fprintf(stderr, "script error: %s\n", d.c_str());
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrHelpFile);
    ++errors;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }
};

struct Engine {
  Site site;
  IActiveScriptParse32* parse = nullptr;
  IActiveScript* script = nullptr;

  bool Open() {
    if (CoCreateInstance(CLSID_VBScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScriptParse32,
                         reinterpret_cast<void**>(&parse)) != S_OK)
      return false;
    return parse->QueryInterface(IID_IActiveScript, reinterpret_cast<void**>(&script)) == S_OK &&
           script->SetScriptSite(&site) == S_OK && parse->InitNew() == S_OK &&
           script->SetScriptState(SCRIPTSTATE_STARTED) == S_OK;
  }
  ~Engine() {
    if (script) {
      script->Close();
      script->Release();
    }
    if (parse) parse->Release();
  }
  // Runs a text; its wall time in seconds, or -1 when it failed.
  double Run(const std::wstring& text) {
    auto t0 = std::chrono::steady_clock::now();
    HRESULT hr = parse->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return hr == S_OK && site.errors == 0 ? s : -1;
  }
  std::wstring Eval(const std::wstring& expr) {
    com::Variant r, t;
    if (parse->ParseScriptText(expr.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION, &r,
                               nullptr) != S_OK ||
        VariantChangeType(&t, &r, 0, VT_BSTR) != S_OK)
      return L"?";
    return com::ToString(t.bstrVal);
  }
};

// j = "a" & "a" & ... of `terms` terms: one statement.
std::wstring JoinChain(long terms) {
  std::wstring s = L"j = \"a\"";
  s.reserve(size_t(terms) * 6 + 8);
  for (long i = 1; i < terms; ++i) s += L" & \"a\"";
  return s;
}

// The least time of a few runs of `text`, per iteration (`n` of them), in ns.
double PerIteration(Engine& e, const std::wstring& text, long n, int rounds) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    double s = e.Run(text);
    if (s < 0) return -1;
    best = std::min(best, s);
  }
  return best * 1e9 / double(n);
}

}  // namespace

int main() {
  const long n = bench::Count(400000, 200);
  const long shortText = bench::Count(2000, 20), longText = bench::Count(20000, 200);
  const long shortChain = bench::Count(20000, 20), longChain = bench::Count(200000, 200);
  const int rounds = bench::Count(5, 1);
  Engine e;
  if (!e.Open()) {
    std::fprintf(stderr, "no script engine\n");
    return 1;
  }
  const std::wstring N = std::to_wstring(n);
  if (e.Run(L"Sub Add1(v)\n  v = v + 1\nEnd Sub\nFunction Sq(v)\n  Sq = v * v\nEnd Function\n"
            L"Set d = CreateObject(\"Scripting.Dictionary\")\n") < 0)
    return 1;

  struct Row {
    const char* name;
    std::wstring text;
    std::wstring check;     // an expression read after the run
    std::wstring expected;  // its value
    long count;
    double ns = 0;
  };
  // Expected values, computed here the way the script computes them.
  long mod7 = 0, squares = 0;
  for (long i = 1; i <= n; ++i) {
    mod7 += i % 7;
    squares += (i % 10) * (i % 10);
  }
  std::vector<Row> rows = {
      {"empty loop", L"For i = 1 To " + N + L": Next", L"i", std::to_wstring(n + 1), n},
      {"x = x + i Mod 7", L"x = 0: For i = 1 To " + N + L": x = x + i Mod 7: Next", L"x", std::to_wstring(mod7), n},
      {"Sub call (ByRef)", L"c = 0: For i = 1 To " + N + L": Add1 c: Next", L"c", std::to_wstring(n), n},
      {"Function call", L"t = 0: For i = 1 To " + N + L": t = t + Sq(i Mod 10): Next", L"t", std::to_wstring(squares),
       n},
      {"dictionary update", L"d.RemoveAll: For i = 1 To " + N + L": k = i Mod 100: d(k) = d(k) + 1: Next",
       L"d.Count", std::to_wstring(std::min(n, 100L)), n},
      {"string append (short)", L"s = \"\": For i = 1 To " + std::to_wstring(shortText) + L": s = s & \"x\": Next",
       L"Len(s)", std::to_wstring(shortText), shortText},
      {"string append (long)", L"s = \"\": For i = 1 To " + std::to_wstring(longText) + L": s = s & \"x\": Next",
       L"Len(s)", std::to_wstring(longText), longText},
      {"join chain (short)", JoinChain(shortChain), L"Len(j)", std::to_wstring(shortChain), shortChain},
      {"join chain (long)", JoinChain(longChain), L"Len(j)", std::to_wstring(longChain), longChain},
  };
  for (Row& r : rows) {
    r.ns = PerIteration(e, r.text, r.count, rounds);
    std::wstring got = e.Eval(r.check);
    if (r.ns < 0 || got != r.expected) {
      std::fprintf(stderr, "%s: wrong result\n", r.name);
      return 1;
    }
  }
  const double base = rows[0].ns;
  std::printf("%-24s %12s %10s\n", "per iteration", "ns", "x empty");
  for (const Row& r : rows) std::printf("%-24s %12.1f %10.2f\n", r.name, r.ns, r.ns / base);
  const double growth = rows[6].ns / rows[5].ns;
  std::printf("string append: %ld appends cost %.2fx per append what %ld do\n", longText, growth, shortText);
  const double chainGrowth = rows[8].ns / rows[7].ns;
  std::printf("join chain: %ld terms cost %.2fx per term what %ld do\n", longChain, chainGrowth, shortChain);

  bench::Aim("x = x + i Mod 7 at most 4x the empty loop", rows[1].ns <= 4 * base);
  bench::Aim("a Sub call at most 8x the empty loop", rows[2].ns <= 8 * base);
  // Growing with the square of the length, ten times the appends cost ten times each.
  bench::Aim("string append: 20,000 appends at most 3x per append what 2,000 cost", growth <= 3.0);
  bench::Aim("join chain: 200,000 terms at most 3x per term what 20,000 cost", chainGrowth <= 3.0);
  return 0;
}
