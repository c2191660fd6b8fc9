// 64-bit scores for table scripts. The host keeps its scores as 32-bit
// integers; the store keeps each value as a 64-bit integer scaled by 10000
// (the scale of the script's CURRENCY values), hands the host a clamped
// 32-bit copy, and keeps the ten high scores and special score 1 also packed
// into the host strings nvS14-nvS16, from which they come back.
#pragma once
#include <array>
#include <cstdint>

#include "elements/nv_ram.h"
#include "elements/score_pack.h"

class ScoreStore {
 public:
  static constexpr int64_t kMaxValue = 922337203685477;  // x 10000 still fits in 64 bits
  static constexpr int64_t kScale = 10000;
  static constexpr int32_t kHostMax = 2147483647;
  // Host values below every saturated high score copy.
  static constexpr int32_t kHostTrusted = 2147483637;

  explicit ScoreStore(InvRAM* nv) : nv_(nv) {}

  void Load();
  void Save();
  int64_t GetScore(int index);
  void SetScore(int index, int64_t value);
  int64_t GetSpecialScore(int index);
  void SetSpecialScore(int index, bool save, int64_t value);
  int64_t GetSpecialHighScore();
  void SetSpecialHighScore(int64_t value);
  int64_t GetHighScore(int index);
  void SetHighScore(int index, bool save, int64_t value);

  // The host parsed a new table script: the next Load reads the host again.
  void RequestReload() { reload_ = true; }
  bool reload_pending() const { return reload_; }
  // The stored value (scaled by 10000) of high score 1-10, without a load.
  int64_t StoredHighScore(int index) const { return index >= 1 && index <= 10 ? high_[index - 1] : 0; }

  // The value kept for `v`: at most kMaxValue, and at least -kMaxValue so that
  // scaling never overflows.
  static int64_t Clamp(int64_t v) { return v > kMaxValue ? kMaxValue : v < -kMaxValue ? -kMaxValue : v; }
  // The host's 32-bit copy of a score: saturated above, the low 32 bits below 0.
  static int32_t HostCopy(int64_t v);
  // The host's copy of high score `index`: saturated in order, so the ten
  // saturated copies still rank as the values do.
  static int32_t HostHighCopy(int index, int64_t v);

 private:
  // A stored score against the host's value: the host wins when it holds less
  // and is not a saturated copy (it resets its scores at a new game).
  int64_t Follow(int64_t* stored, DISPID id, const int* index);
  bool ReadHostHighScore(int index, int64_t* out);
  void WriteHostInt(const char* name, const int* index, int32_t value);

  InvRAM* nv_;
  std::array<int64_t, 10> high_{};
  std::array<int64_t, 4> scores_{};
  int64_t specialHigh_ = 0;
  std::array<int64_t, 4> special_{};
  std::string text_;
  bool reload_ = true;
};

extern ScoreStore g_ScoreStore;
