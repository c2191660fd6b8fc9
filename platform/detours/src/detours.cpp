/*
 * Keeps a process-wide table of hookable stubs and edits their detour chains in transactions.
 * Stubs register at load time; one thread then begins a transaction, queues attaches and detaches,
 * and commits or aborts. Queueing only checks and records, so no call is redirected before the
 * commit, which edits the chains and relinks each touched slot. All of it shares one mutex-guarded
 * Kit, while calls through a stub read just its atomic slot and never take that lock.
 */
#include "detours.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The pointer variable must stay valid while attached: each later commit that touches the same
// function writes through it again, even when another caller's detour is the one changing.
struct Attachment {
  void** pointer;  // the caller's saved-pointer variable
  void* detour;
};

struct Slot {
  std::atomic<void*>* slot;
  void* original;  // the slot's value before any attachment: the real body
  std::string name;
  std::vector<Attachment> chain;  // bottom (first attached) to top
};

// The stub is recorded when the operation is queued, because an attached pointer no longer holds
// the function's address.
struct Op {
  bool attach;
  void** pointer;
  void* detour;
  void* stub;
};

// The lock guards every field, and owner means something only while pending is true.
struct Kit {
  std::mutex lock;
  std::map<void*, Slot> slots;  // by stub address
  bool pending = false;
  std::thread::id owner;
  std::vector<Op> ops;
};

Kit& kit() {
  static Kit* k = new Kit;  // outlives every library's static teardown
  return *k;
}

// Saved pointers are plain variables in the caller, so the atomic builtin stands in for
// std::atomic.
void store(void** p, void* v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

// Rewrites every saved pointer of the chain and then publishes the top.
void relink(Slot& s) {
  // With A attached first and B second, A's pointer gets the original, B's gets A's detour and the
  // slot gets B's detour. The slot goes last so that a call entering a new detour already finds
  // its saved pointer filled.
  void* below = s.original;
  for (const Attachment& a : s.chain) {
    store(a.pointer, below);
    below = a.detour;
  }
  s.slot->store(below, std::memory_order_release);
}

// The slot whose chain holds (pointer, detour), or nullptr.
Slot* find_attachment(Kit& k, void** pointer, void* detour) {
  for (auto& [stub, s] : k.slots)
    for (const Attachment& a : s.chain)
      if (a.pointer == pointer && a.detour == detour) return &s;
  return nullptr;
}

// The caller must hold the lock. A transaction belongs to the thread that began it, so other
// threads' calls are refused.
bool in_transaction(Kit& k) { return k.pending && k.owner == std::this_thread::get_id(); }

// Whether the saved pointer is attached once this transaction's queued
// operations apply. Attaching it again would make its detour call itself.
bool attached_after_ops(Kit& k, void** pointer) {
  bool attached = false;
  for (auto& [stub, s] : k.slots)
    for (const Attachment& a : s.chain)
      if (a.pointer == pointer) attached = true;
  // Operations are scanned in queue order and the last one for the pointer decides.
  for (const Op& op : k.ops)
    if (op.pointer == pointer) attached = op.attach;
  return attached;
}

}  // namespace

namespace detour_slots {

void Register(void* stub, std::atomic<void*>* slot, const char* name) {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.lock);
  // The slot's value at this moment becomes the original, so registration has to come before any
  // attach. Registering a stub again replaces its entry and starts an empty chain.
  k.slots[stub] = Slot{slot, slot->load(), name, {}};
}

void Unregister(void* stub) {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.lock);
  k.slots.erase(stub);
}

void* FindStub(const char* name) {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.lock);
  for (auto& [stub, s] : k.slots)
    if (s.name == name) return stub;
  return nullptr;
}

void* Current(void* stub) {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.lock);
  auto it = k.slots.find(stub);
  return it == k.slots.end() ? nullptr : it->second.slot->load(std::memory_order_acquire);
}

int ChainLength(void* stub) {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.lock);
  auto it = k.slots.find(stub);
  return it == k.slots.end() ? 0 : static_cast<int>(it->second.chain.size());
}

}  // namespace detour_slots

extern "C" {

LONG WINAPI DetourTransactionBegin() {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.lock);
  // One transaction runs at a time in the whole process. A second begin fails, even on the owning
  // thread, and leaves the queued operations alone.
  if (k.pending) return ERROR_INVALID_OPERATION;
  k.pending = true;
  k.owner = std::this_thread::get_id();
  k.ops.clear();
  return NO_ERROR;
}

LONG WINAPI DetourTransactionAbort() {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.lock);
  if (!in_transaction(k)) return ERROR_INVALID_OPERATION;
  k.ops.clear();
  k.pending = false;
  return NO_ERROR;
}

LONG WINAPI DetourUpdateThread(HANDLE) {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.lock);
  // Threads need no suspending: slots are swapped atomically.
  return in_transaction(k) ? NO_ERROR : ERROR_INVALID_OPERATION;
}

LONG WINAPI DetourAttach(PVOID* ppPointer, PVOID pDetour) {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.lock);
  if (!in_transaction(k)) return ERROR_INVALID_OPERATION;
  if (!ppPointer || !*ppPointer || !pDetour) return ERROR_INVALID_HANDLE;
  // The pointer must still hold the stub's address here, since commit overwrites it. A refused
  // attach leaves the transaction open with its earlier operations queued.
  void* stub = *ppPointer;
  if (!k.slots.count(stub)) return ERROR_INVALID_BLOCK;
  if (attached_after_ops(k, ppPointer)) return ERROR_INVALID_BLOCK;
  k.ops.push_back(Op{true, ppPointer, pDetour, stub});
  return NO_ERROR;
}

LONG WINAPI DetourDetach(PVOID* ppPointer, PVOID pDetour) {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.lock);
  if (!in_transaction(k)) return ERROR_INVALID_OPERATION;
  if (!ppPointer || !pDetour) return ERROR_INVALID_HANDLE;
  void* stub = nullptr;
  if (Slot* s = find_attachment(k, ppPointer, pDetour)) {
    // The search gives the Slot but not its map key, so the stub is recovered by comparing
    // addresses.
    for (auto& [st, sl] : k.slots)
      if (&sl == s) stub = st;
  } else {
    // Attached earlier in this same transaction.
    for (const Op& op : k.ops)
      if (op.attach && op.pointer == ppPointer && op.detour == pDetour) stub = op.stub;
  }
  if (!stub) return ERROR_INVALID_BLOCK;
  k.ops.push_back(Op{false, ppPointer, pDetour, stub});
  return NO_ERROR;
}

LONG WINAPI DetourTransactionCommit() {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.lock);
  if (!in_transaction(k)) return ERROR_INVALID_OPERATION;
  std::vector<void*> touched;
  std::vector<Op> detached;
  for (const Op& op : k.ops) {
    auto it = k.slots.find(op.stub);
    if (it == k.slots.end()) continue;  // the library went away meanwhile
    auto& chain = it->second.chain;
    if (op.attach) {
      chain.push_back(Attachment{op.pointer, op.detour});
    } else {
      auto at = std::find_if(chain.begin(), chain.end(), [&](const Attachment& a) {
        return a.pointer == op.pointer && a.detour == op.detour;
      });
      // A detach queued twice finds nothing the second time and is skipped.
      if (at == chain.end()) continue;
      chain.erase(at);
      detached.push_back(op);
    }
    if (std::find(touched.begin(), touched.end(), op.stub) == touched.end())
      touched.push_back(op.stub);
  }
  // Relinking waits until all operations are applied, so callers never see a half-edited chain of
  // a function.
  for (void* stub : touched) relink(k.slots[stub]);
  // A detached pointer names the function again, as before its attach.
  for (const Op& op : detached)
    if (!find_attachment(k, op.pointer, op.detour)) store(op.pointer, op.stub);
  k.ops.clear();
  k.pending = false;
  return NO_ERROR;
}

BOOL WINAPI DetourRestoreAfterWith() { return TRUE; }

}  // extern "C"
