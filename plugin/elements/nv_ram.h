// JIX's access to the host's NVRAM script object ("FuturePinballnvRam"): the
// table's scores, high-score names and the table script's own non-volatile
// values, read and written by DISPID, plain or indexed.
#pragma once
#include <array>
#include <string>

#include "win/activscp.h"
#include "win/oleauto.h"

class ScoreStore;

class InvRAM {
 public:
  virtual ~InvRAM() = default;
  virtual void Bind() = 0;
  virtual void Reset() = 0;
  virtual DISPID FindIndex(const char* name) = 0;
  virtual HRESULT GetStrAt(std::string* out, DISPID id, int index) = 0;
  virtual HRESULT GetIntAt(int* out, DISPID id, int index) = 0;
  virtual HRESULT GetStr(std::string* out, DISPID id) = 0;
  virtual HRESULT GetInt(int* out, DISPID id) = 0;
  virtual HRESULT SetStrAt(std::string value, DISPID id, int index) = 0;
  virtual HRESULT SetIntAt(int value, DISPID id, int index) = 0;
  virtual HRESULT SetStr(std::string value, DISPID id) = 0;
  virtual HRESULT SetInt(int value, DISPID id) = 0;
};

// The value operations answer S_OK only when the host took or gave the value:
// E_UNEXPECTED while unbound or for DISPID -1, the host's own failure, or
// DISP_E_TYPEMISMATCH for a value of another type (the output is then left as
// it was).
class CnvRAM final : public InvRAM {
 public:
  // `scores` is told of every Reset (its next load reads the host again).
  explicit CnvRAM(ScoreStore* scores) : scores_(scores) {}
  ~CnvRAM() override;
  CnvRAM(const CnvRAM&) = delete;
  CnvRAM& operator=(const CnvRAM&) = delete;

  // Takes the NVRAM item from the host's script site (NvRamHostSite).
  void Bind() override;
  void Reset() override;
  DISPID FindIndex(const char* name) override;
  HRESULT GetStrAt(std::string* out, DISPID id, int index) override;
  HRESULT GetIntAt(int* out, DISPID id, int index) override;
  HRESULT GetStr(std::string* out, DISPID id) override;
  HRESULT GetInt(int* out, DISPID id) override;
  HRESULT SetStrAt(std::string value, DISPID id, int index) override;
  HRESULT SetIntAt(int value, DISPID id, int index) override;
  HRESULT SetStr(std::string value, DISPID id) override;
  HRESULT SetInt(int value, DISPID id) override;

  // Binds to the NVRAM item of `site` (null: stays unbound).
  void BindFromSite(IActiveScriptSite* site);
  bool bound() const { return nvram_ != nullptr; }

  // The longest text kept when reading the variable `id` back.
  std::size_t MaxLength(DISPID id);

 private:
  struct LengthEntry {
    const char* name;
    std::size_t max;
    DISPID id;
    bool resolved;
  };
  HRESULT Get(VARIANT* result, DISPID id, const int* index);
  HRESULT Put(VARIANT* value, DISPID id, const int* index);
  // Get, failing (and clearing the result) unless the value has `type`.
  HRESULT GetOfType(VARIANT* result, DISPID id, const int* index, VARTYPE type);
  // Put, then the value is cleared; the put's failure wins.
  HRESULT PutAndClear(VARIANT* value, DISPID id, const int* index);
  HRESULT ReadStr(std::string* out, DISPID id, const int* index);
  HRESULT ReadInt(int* out, DISPID id, const int* index);
  HRESULT WriteStr(const std::string& value, DISPID id, const int* index);
  HRESULT WriteInt(int value, DISPID id, const int* index);
  void ForgetLengthIds();

  ScoreStore* scores_;
  IDispatch* nvram_ = nullptr;  // one reference while bound
  std::wstring itemName_;
  std::array<LengthEntry, 8> lengths_ = {{
      {"nvHighScore1Name", 3, -1, false},
      {"nvHighScore2Name", 3, -1, false},
      {"nvHighScore3Name", 3, -1, false},
      {"nvHighScore4Name", 3, -1, false},
      {"nvHighScoreName", 3, -1, false},
      {"nvSpecialHighScoreName", 3, -1, false},
      {"nvSpecialHighScoreTitle", 16, -1, false},
      {"nvSpecialHighScoreText", 8, -1, false},
  }};
};

inline constexpr std::size_t kNvDefaultMaxLength = 32;
inline constexpr const wchar_t* kNvRamItemName = L"FuturePinballnvRam";

// The host's script site as the script bridge holds it (null when none); set
// by the bridge when it is linked in.
extern IActiveScriptSite* (*NvRamHostSite)();

// The one NVRAM binding of the process and the interface its users take.
extern CnvRAM g_CnvRAM;
extern InvRAM* g_nvRAM;
