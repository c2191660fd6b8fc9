// What the BSTR and safe-array allocators charge to the thread's memory
// budget (MemBudgetUse), and give back when a block goes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace combudget {

// Charges `bytes` to the calling thread's budget: the budget charged (0 when
// the thread has none), or false (the failure noted) when it would pass its bound.
bool Take(size_t bytes, uint32_t* charged);
// Whether `bytes` more fit the calling thread's budget (checked before a large
// block is asked for; Take still decides).
bool Fits(size_t bytes);
// Gives back `bytes` once charged to `budget` (0: nothing).
void Give(uint32_t budget, size_t bytes);
// Notes a failed allocation for the thread (MemBudgetFailed).
void NoteFailure();

}  // namespace combudget
