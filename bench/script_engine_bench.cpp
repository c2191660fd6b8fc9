// The script engine's own speed, driven as the host drives it: a loop of
// arithmetic, calls of a Sub and a Function, dictionary updates and string
// building, each per iteration against an empty loop, the two run in pairs
// of alternating order and the thread's CPU taken (a busy machine's other
// work does not count, and a slow moment falls on both of a pair); string
// building at 2,000 and 20,000 appends, whose cost per append should not
// grow with the length, paired the same way; 5,000 and 100,000 appends of a
// built-in's value, and of a script Function's to a Sub's own string, and
// prepends of one, whose cost should not grow either; one statement joining 20,000 and 200,000 strings, whose
// cost per piece should not grow either; and InStr of a long run of one
// letter ending in another in a run of that letter, in texts of 10,000 and
// 100,000 characters, whose cost per character should not grow. Each ratio is
// the median of the pairs' ratios with its spread. Exits 1 only when a script
// does not give the result it must (nothing measured is then worth reading).
#include <algorithm>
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
  // Runs a text; the thread's CPU time it took in microseconds, or -1 when
  // it failed.
  double Run(const std::wstring& text) {
    const double t0 = bench::ThreadCpuUs();
    HRESULT hr = parse->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    const double us = bench::ThreadCpuUs() - t0;
    return hr == S_OK && site.errors == 0 ? us : -1;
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

// The ratio per iteration of `measured` (n of them) to `base` (m of them):
// `pairs` pairs in alternating order, the median of their ratios and its
// spread. A failed run leaves `failed` set.
// j = "a" & "a" & ... of `terms` terms: one statement.
std::wstring JoinChain(long terms) {
  std::wstring s = L"j = \"a\"";
  s.reserve(size_t(terms) * 6 + 8);
  for (long i = 1; i < terms; ++i) s += L" & \"a\"";
  return s;
}

bench::Figure PairedRatio(Engine& e, const std::wstring& base, long m, const std::wstring& measured, long n,
                          int pairs, bool* failed) {
  std::vector<double> b, r;
  const auto run = [&](const std::wstring& text, long count) {
    const double us = e.Run(text);
    if (us < 0) *failed = true;
    return us * 1e3 / double(count);
  };
  bench::Alternate(pairs, [&] { return run(base, m); }, [&] { return run(measured, n); }, &b, &r);
  return bench::PairRatios(b, r);
}

}  // namespace

int main() {
  const long n = bench::Count(400000, 200);
  const long shortText = bench::Count(2000, 20), longText = bench::Count(20000, 200);
  const long shortChain = bench::Count(20000, 20), longChain = bench::Count(200000, 200);
  const long shortHay = bench::Count(10000, 20), longHay = bench::Count(100000, 200);
  const long shortBuilt = bench::Count(5000, 20), longBuilt = bench::Count(100000, 400);
  const int pairs = bench::Count(9, 1);
  Engine e;
  if (!e.Open()) {
    std::fprintf(stderr, "no script engine\n");
    return 1;
  }
  const std::wstring N = std::to_wstring(n);
  // Texts to search: a run of a letter and b, and half as long a run and b.
  auto hay = [](const wchar_t* name, long n) {
    return name + (L" = String(" + std::to_wstring(n) + L", \"a\") & \"b\"\n");
  };
  if (e.Run(L"Sub Add1(v)\n  v = v + 1\nEnd Sub\nFunction Sq(v)\n  Sq = v * v\nEnd Function\n"
            L"Set d = CreateObject(\"Scripting.Dictionary\")\n"
            L"built = Empty\nFunction Digit(i)\n  Digit = i Mod 10\nEnd Function\n"
            L"Sub Build(n)\n  Dim s: s = \"\"\n  For i = 1 To n: s = s & Digit(i): Next\n  built = Len(s) & Right(s, 3)\nEnd Sub\n" +
            hay(L"hs", shortHay) + hay(L"ns", shortHay / 2) + hay(L"hl", longHay) + hay(L"nl", longHay / 2)) < 0)
    return 1;

  struct Row {
    const char* name;
    std::wstring text;
    std::wstring check;     // an expression read after the run
    std::wstring expected;  // its value
    long count;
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
      // The short string built as many times over as make the long one's
      // appends, so that both runs are of a length.
      {"string append (short)",
       L"For j = 1 To " + std::to_wstring(longText / shortText) + L": s = \"\": For i = 1 To " +
           std::to_wstring(shortText) + L": s = s & \"x\": Next: Next",
       L"Len(s)", std::to_wstring(shortText), longText / shortText * shortText},
      {"string append (long)", L"s = \"\": For i = 1 To " + std::to_wstring(longText) + L": s = s & \"x\": Next",
       L"Len(s)", std::to_wstring(longText), longText},
      {"join chain (short)", JoinChain(shortChain), L"Len(j)", std::to_wstring(shortChain), shortChain},
      {"join chain (long)", JoinChain(longChain), L"Len(j)", std::to_wstring(longChain), longChain},
      {"built-in append (short)",
       L"For j = 1 To " + std::to_wstring(longBuilt / shortBuilt) + L": s = \"\": For i = 1 To " +
           std::to_wstring(shortBuilt) + L": s = s & CStr(i Mod 10): Next: Next",
       L"Len(s) & Right(s, 3)", std::to_wstring(shortBuilt) + L"890", longBuilt / shortBuilt * shortBuilt},
      {"built-in append (long)",
       L"s = \"\": For i = 1 To " + std::to_wstring(longBuilt) + L": s = s & CStr(i Mod 10): Next",
       L"Len(s) & Right(s, 3)", std::to_wstring(longBuilt) + L"890", longBuilt},
      {"function append (short)",
       L"For j = 1 To " + std::to_wstring(longBuilt / shortBuilt) + L": Build " + std::to_wstring(shortBuilt) + L": Next",
       L"built", std::to_wstring(shortBuilt) + L"890", longBuilt / shortBuilt * shortBuilt},
      {"function append (long)", L"Build " + std::to_wstring(longBuilt), L"built", std::to_wstring(longBuilt) + L"890",
       longBuilt},
      {"prepend (short)",
       L"For j = 1 To " + std::to_wstring(longBuilt / shortBuilt) + L": s = \"\": For i = 1 To " +
           std::to_wstring(shortBuilt) + L": s = CStr(i Mod 10) & s: Next: Next",
       L"Len(s) & Left(s, 3)", std::to_wstring(shortBuilt) + L"098", longBuilt / shortBuilt * shortBuilt},
      {"prepend (long)", L"s = \"\": For i = 1 To " + std::to_wstring(longBuilt) + L": s = CStr(i Mod 10) & s: Next",
       L"Len(s) & Left(s, 3)", std::to_wstring(longBuilt) + L"098", longBuilt},
      {"search (short)",
       L"For j = 1 To " + std::to_wstring(longHay / shortHay) + L": n = InStr(hs, ns): Next", L"n",
       std::to_wstring(shortHay - shortHay / 2 + 1), longHay / shortHay * shortHay},
      {"search (long)", L"n = InStr(hl, nl)", L"n", std::to_wstring(longHay - longHay / 2 + 1), longHay},
  };
  // Each script once, its result checked: a wrong one makes every figure moot.
  for (Row& r : rows) {
    const double us = e.Run(r.text);
    const std::wstring got = e.Eval(r.check);
    if (us < 0 || got != r.expected) {
      std::fprintf(stderr, "%s: wrong result\n", r.name);
      return 1;
    }
  }
  bool failed = false;
  // The loops against the empty loop; the long appends and chain against the short.
  bench::Figure ratio[17];
  for (std::size_t i = 1; i < 5; ++i)
    ratio[i] = PairedRatio(e, rows[0].text, rows[0].count, rows[i].text, rows[i].count, pairs, &failed);
  for (std::size_t i = 6; i < 17; i += 2)
    ratio[i] = PairedRatio(e, rows[i - 1].text, rows[i - 1].count, rows[i].text, rows[i].count, pairs, &failed);
  if (failed) {
    std::fprintf(stderr, "a script failed while measured\n");
    return 1;
  }
  std::printf("per iteration, thread CPU: median ratio of %d pairs in alternating order +- spread\n", pairs);
  for (std::size_t i = 1; i < 5; ++i)
    std::printf("  %-22s %7.2fx +- %.2f the empty loop\n", rows[i].name, ratio[i].value, ratio[i].spread);
  std::printf("string append: %ld appends cost %.2fx +- %.2f per append what %ld do\n", longText, ratio[6].value,
              ratio[6].spread, shortText);
  std::printf("join chain: %ld terms cost %.2fx +- %.2f per term what %ld do\n", longChain, ratio[8].value,
              ratio[8].spread, shortChain);
  std::printf("built-in append: %ld appends cost %.2fx +- %.2f per append what %ld do\n", longBuilt,
              ratio[10].value, ratio[10].spread, shortBuilt);
  std::printf("function append: %ld appends in a Sub cost %.2fx +- %.2f per append what %ld do\n", longBuilt,
              ratio[12].value, ratio[12].spread, shortBuilt);
  std::printf("prepend: %ld prepends cost %.2fx +- %.2f per prepend what %ld do\n", longBuilt, ratio[14].value,
              ratio[14].spread, shortBuilt);
  std::printf("search: %ld characters cost %.2fx +- %.2f per character what %ld do\n", longHay, ratio[16].value,
              ratio[16].spread, shortHay);

  bench::AimBelow("x = x + i Mod 7 at most 4x the empty loop", ratio[1], 4);
  bench::AimBelow("a Sub call at most 8x the empty loop", ratio[2], 8);
  // Growing with the square of the length, ten times the appends cost ten times each.
  bench::AimBelow("string append: 20,000 appends at most 3x per append what 2,000 cost", ratio[6], 3.0);
  bench::AimBelow("join chain: 200,000 terms at most 3x per term what 20,000 cost", ratio[8], 3.0);
  bench::AimBelow("built-in append: 100,000 appends at most 3x per append what 5,000 cost", ratio[10], 3.0);
  bench::AimBelow("function append: 100,000 appends at most 3x per append what 5,000 cost", ratio[12], 3.0);
  bench::AimBelow("prepend: 100,000 prepends at most 3x per prepend what 5,000 cost", ratio[14], 3.0);
  bench::AimBelow("search: 100,000 characters at most 3x per character what 10,000 cost", ratio[16], 3.0);
  return 0;
}
