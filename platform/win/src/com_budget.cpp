// Memory budgets of BSTRs and safe arrays (see MemBudgetNew).
#include "com_budget.h"

#include <atomic>

#include "win/com.h"

namespace combudget {
namespace {

// Budgets are never reused: a block freed after its user is gone gives back
// to a budget no one asks any more.
constexpr uint32_t kBudgets = 1u << 16;
struct Budget {
  std::atomic<int64_t> held{0};
  int64_t bound = 0;
};
Budget g_budgets[kBudgets];
std::atomic<uint32_t> g_next{1};
thread_local uint32_t t_budget = 0;
thread_local bool t_failed = false;

}  // namespace

bool Take(size_t bytes, uint32_t* charged) {
  *charged = 0;
  const uint32_t id = t_budget;
  if (id == 0) return true;
  Budget& b = g_budgets[id];
  const int64_t n = int64_t(bytes);
  if (b.held.fetch_add(n, std::memory_order_relaxed) + n > b.bound) {
    b.held.fetch_sub(n, std::memory_order_relaxed);
    t_failed = true;
    return false;
  }
  *charged = id;
  return true;
}

bool Fits(size_t bytes) {
  const uint32_t id = t_budget;
  if (id == 0) return true;
  const Budget& b = g_budgets[id];
  if (b.held.load(std::memory_order_relaxed) + int64_t(bytes) <= b.bound) return true;
  t_failed = true;
  return false;
}

void Give(uint32_t budget, size_t bytes) {
  if (budget == 0 || budget >= kBudgets) return;
  g_budgets[budget].held.fetch_sub(int64_t(bytes), std::memory_order_relaxed);
}

void NoteFailure() { t_failed = true; }

}  // namespace combudget

extern "C" {

WIN_EXPORT uint32_t MemBudgetNew(size_t bound) {
  uint32_t id = combudget::g_next.load();
  do {
    if (id >= combudget::kBudgets) return 0;
  } while (!combudget::g_next.compare_exchange_weak(id, id + 1));
  combudget::g_budgets[id].bound = int64_t(bound);
  return id;
}

WIN_EXPORT uint32_t MemBudgetUse(uint32_t budget) {
  const uint32_t before = combudget::t_budget;
  combudget::t_budget = budget < combudget::kBudgets ? budget : 0;
  return before;
}

WIN_EXPORT size_t MemBudgetHeld(uint32_t budget) {
  if (budget == 0 || budget >= combudget::kBudgets) return 0;
  const int64_t held = combudget::g_budgets[budget].held.load(std::memory_order_relaxed);
  return held > 0 ? size_t(held) : 0;
}

WIN_EXPORT bool MemBudgetFailed() {
  const bool failed = combudget::t_failed;
  combudget::t_failed = false;
  return failed;
}

}  // extern "C"
