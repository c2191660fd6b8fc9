/*
 * Keeps scores as scaled 64-bit integers beside the host's 32-bit variables. Setters clamp, scale,
 * store and write a host copy; reads of the current and special scores go through Follow, which
 * lets a lower host value replace the stored one. Load fills the high scores from the packed
 * strings, the older text or the host's integers, tried in that order, and does nothing unless
 * reload_ is set. Save packs them again.
 */
#include "elements/score_store.h"

ScoreStore g_ScoreStore(&g_CnvRAM);

int32_t ScoreStore::HostCopy(int64_t v) {
  v = Clamp(v);
  if (v > kHostMax) return kHostMax;
  return int32_t(uint32_t(uint64_t(v)));
}

// Each rank has its own ceiling, from 2147483647 at index 1 down to 2147483638 at index 10, all
// above kHostTrusted. Scores of 5,000,000,000 at ranks 1 and 2 reach the host as 2147483647 and
// 2147483646.
int32_t ScoreStore::HostHighCopy(int index, int64_t v) {
  v = Clamp(v);
  const int64_t top = int64_t(kHostMax) - (index - 1);
  if (v > top) v = top;
  return int32_t(uint32_t(uint64_t(v)));
}

void ScoreStore::WriteHostInt(const char* name, const int* index, int32_t value) {
  const DISPID id = nv_->FindIndex(name);
  if (id == -1) return;  // a variable the host does not have
  if (index)
    nv_->SetIntAt(value, id, *index);
  else
    nv_->SetInt(value, id);
}

int64_t ScoreStore::Follow(int64_t* stored, DISPID id, const int* index) {
  const int64_t s = *stored / kScale;
  if (id == -1) return s;
  int h = 0;
  const HRESULT hr = index ? nv_->GetIntAt(&h, id, *index) : nv_->GetInt(&h, id);
  if (FAILED(hr)) return s;  // unreadable: no comparison
  // A stored 5,000,000,000 stays while the host holds the saturated 2147483647; once the host
  // holds 0, the stored score drops to 0 too. A higher host value is ignored.
  if (s > h && h < kHostTrusted) {
    *stored = int64_t(h) * kScale;
    return h;
  }
  return s;
}

// Needs no Load first, since Load does not touch scores_.
int64_t ScoreStore::GetScore(int index) {
  if (index < 1 || index > 4) return 0;
  return Follow(&scores_[index - 1], nv_->FindIndex("nvScore"), &index);
}

void ScoreStore::SetScore(int index, int64_t value) {
  if (index < 1 || index > 4) return;
  value = Clamp(value);
  scores_[index - 1] = value * kScale;
  WriteHostInt("nvScore", &index, HostCopy(value));
}

int64_t ScoreStore::GetSpecialScore(int index) {
  Load();
  if (index < 1 || index > 4) return 0;
  return Follow(&special_[index - 1], nv_->FindIndex("nvSpecialScore"), &index);
}

void ScoreStore::SetSpecialScore(int index, bool save, int64_t value) {
  Load();  // a later first load must not overwrite what is set now
  if (index < 1 || index > 4) return;
  value = Clamp(value);
  special_[index - 1] = value * kScale;
  WriteHostInt("nvSpecialScore", &index, HostCopy(value));
  if (save) Save();
}

int64_t ScoreStore::GetSpecialHighScore() {
  Load();
  return Follow(&specialHigh_, nv_->FindIndex("nvSpecialHighScore"), nullptr);
}

void ScoreStore::SetSpecialHighScore(int64_t value) {
  Load();  // a later first load must not overwrite what is set now
  value = Clamp(value);
  specialHigh_ = value * kScale;
  WriteHostInt("nvSpecialHighScore", nullptr, HostCopy(value));
  Save();
}

int64_t ScoreStore::GetHighScore(int index) {
  Load();
  if (index < 1 || index > 10) return 0;
  return high_[index - 1] / kScale;
}

void ScoreStore::SetHighScore(int index, bool save, int64_t value) {
  Load();  // a later first load must not overwrite what is set now
  if (index < 1 || index > 10) return;
  value = Clamp(value);
  high_[index - 1] = value * kScale;
  WriteHostInt("nvHighScore", &index, HostHighCopy(index, value));
  if (save) Save();
}

void ScoreStore::Save() {
  if (reload_) Load();
  std::array<int64_t, scorepack::kPackedValues> values{};
  for (int i = 0; i < 10; ++i) values[i] = high_[i] / kScale;
  // Read through Follow, so a score the host has lowered is packed at its lower value.
  values[10] = GetSpecialScore(1);
  bool large = false;
  for (int64_t& v : values) {
    if (v < 0) v = 0;
    // One value above the host's range is enough to have all eleven packed.
    if (v > kHostMax) large = true;
  }
  // Everything fits the host's own integers.
  if (!large) return;
  text_ = scorepack::Pack(values);
  if (text_.size() != scorepack::kTextLength) return;
  const char* parts[3] = {"nvS14", "nvS15", "nvS16"};
  for (int p = 0; p < 3; ++p) {
    const DISPID id = nv_->FindIndex(parts[p]);
    if (id != -1) nv_->SetStr(text_.substr(std::size_t(p) * scorepack::kPartLength, scorepack::kPartLength), id);
  }
}

bool ScoreStore::ReadHostHighScore(int index, int64_t* out) {
  const DISPID id = nv_->FindIndex("nvHighScore");
  if (id == -1) return false;
  int h = 0;
  if (FAILED(nv_->GetIntAt(&h, id, index))) return false;
  *out = h;
  return true;
}

void ScoreStore::Load() {
  if (!reload_) return;
  const DISPID parts[3] = {nv_->FindIndex("nvS14"), nv_->FindIndex("nvS15"), nv_->FindIndex("nvS16")};
  // Not bound yet: the host's values are read once it is.
  if (parts[0] == -1 && nv_->FindIndex("nvHighScore") == -1) return;
  // Cleared before the setters below run, as they call Load themselves and would otherwise recurse
  // without end.
  reload_ = false;

  std::string joined;
  bool whole = true;
  for (DISPID id : parts) {
    std::string s;
    if (id == -1 || FAILED(nv_->GetStr(&s, id)) || s.size() != scorepack::kPartLength) whole = false;
    joined += s;
  }

  std::array<uint64_t, scorepack::kPackedValues> packed{};
  if (whole && scorepack::Unpack(joined, &packed)) {
    text_ = joined;
    for (int i = 1; i <= 10; ++i) {
      int64_t v = int64_t(packed[i - 1]);
      int64_t h = 0;
      // The higher of the two wins. Pack turns negative scores into 0, so a 0 gives way to the
      // host's value even when that is negative.
      if (ReadHostHighScore(i, &h) && (v < h || v == 0)) v = h;
      SetHighScore(i, false, v);
    }
    // This also rewrites the host's copy; a lower one left there could make Follow discard the
    // restored score.
    SetSpecialScore(1, false, int64_t(packed[10]));
    return;
  }
  std::array<uint64_t, 10> old{};
  if (whole && scorepack::UnpackOld(joined, &old)) {
    for (int i = 1; i <= 10; ++i) {
      int64_t v = int64_t(old[i - 1]);
      int64_t h = 0;
      if (ReadHostHighScore(i, &h) && (v < h || v == 0)) v = h;
      // Nine digits hold 54 bits, up to 18014398509481983, which would overflow when scaled, hence
      // the clamp.
      high_[i - 1] = Clamp(v) * kScale;  // the host is not written
    }
    return;
  }
  for (int i = 1; i <= 10; ++i) {
    int64_t h = 0;
    // An entry the host cannot give keeps what high_ already held.
    if (ReadHostHighScore(i, &h)) high_[i - 1] = h * kScale;
  }
}
