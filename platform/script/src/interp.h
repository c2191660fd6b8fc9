// The interpreter of the script subset (the language is described in interp.cpp).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "ast.h"

namespace vbs {

// What the interpreter asks of the engine that runs it.
class Host {
 public:
  virtual ~Host() = default;
  // The object of the visible named item `key` (upper-case), borrowed; nullptr
  // when the name is no item (*isItem false) or its object is unavailable.
  virtual IDispatch* NamedItem(const std::wstring& key, bool* isItem) = 0;
  // A member of a global-members item: its object (borrowed) and DISPID.
  virtual bool GlobalMember(const std::wstring& name, IDispatch** disp, DISPID* id) = 0;
  // Text a script shows its user (MsgBox, InputBox), who is not asked.
  virtual void Message(const std::wstring& text) = 0;
  // Runs script work asked for from outside a script call (the host calling
  // an object the script made): bracketed as the engine's own calls, an error
  // reported to the site. `work` returns false with the error set.
  virtual HRESULT Outside(const std::function<bool(ScriptError*)>& work, EXCEPINFO* ex) = 0;
};

class Interpreter {
 public:
  explicit Interpreter(Host* host);
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Parses a text; nullptr with `err` set when it does not compile.
  static std::shared_ptr<Unit> Compile(const std::wstring& text, bool asExpression, ULONG startLine,
                                       DWORD cookie, ScriptError* err);
  // Makes the unit's procedures callable (a later one of the same name wins).
  void Install(const std::shared_ptr<Unit>& unit);
  // Runs the unit's statements outside procedures.
  bool RunGlobal(const std::shared_ptr<Unit>& unit, ScriptError* err);
  // Evaluates a unit parsed as an expression.
  bool Evaluate(const std::shared_ptr<Unit>& unit, VARIANT* result, ScriptError* err);

  const Proc* FindProc(const std::wstring& key) const;
  // Calls a procedure with arguments as IDispatch::Invoke receives them (last
  // first); a by-reference VARIANT argument is bound to its parameter.
  bool CallProc(const Proc* proc, VARIANTARG* rgvarg, UINT cArgs, VARIANT* result, ScriptError* err);

  // Script-level variables, by upper-case name.
  bool HasGlobal(const std::wstring& key) const;
  bool GetGlobal(const std::wstring& key, VARIANT* out) const;
  bool PutGlobal(const std::wstring& key, const VARIANT& value, ScriptError* err);

  // Forgets procedures and variables (releasing the objects they hold).
  void Clear();

  // Asks the script code running now, or the next to run when none does, to
  // stop: it ends at its next statement or loop turn with an error that On
  // Error Resume Next does not take. Any thread may ask.
  void RequestStop();
  // The engine's outermost call has returned: a request that stopped code
  // is done with.
  void CallsEnded();

  struct Impl;

 private:
  Impl* impl_;
};

}  // namespace vbs
