// The list of live objects of a class, kept by the objects themselves: the
// script classes keep theirs so, and so do the animated textures below them.
#pragma once
#include <cstddef>

// An entry of a class's list of live objects. The list holds one reference to
// each object it links.
class cfListEntry {
 public:
  cfListEntry(const cfListEntry&) = delete;
  cfListEntry& operator=(const cfListEntry&) = delete;
  bool Listed() const { return listed_; }

 protected:
  cfListEntry() = default;
  virtual ~cfListEntry() = default;
  cfListEntry* prev_ = nullptr;  // newer neighbour
  cfListEntry* next_ = nullptr;  // older neighbour
  bool listed_ = false;
};

// The list of live objects of class T (newest at the head, oldest at the
// tail). T derives from cfList<T> and has Release(), which drops the list's
// reference.
template <class T>
class cfList : public cfListEntry {
 public:
  static T* Head() { return head_ ? Object(head_) : nullptr; }
  static T* Tail() { return tail_ ? Object(tail_) : nullptr; }
  // The next older object, or null.
  T* Older() const { return next_ ? Object(next_) : nullptr; }
  // The next newer object, or null.
  T* Newer() const { return prev_ ? Object(prev_) : nullptr; }
  static size_t Count() {
    size_t n = 0;
    for (cfListEntry* e = head_; e; e = static_cast<cfList*>(e)->next_) ++n;
    return n;
  }
  // Takes every object out of the list, oldest first, and drops the list's
  // reference to it: an object nobody else holds is deleted, one that the
  // script engine still holds lives until the engine lets it go.
  static void ReleaseAll() {
    while (tail_) {
      cfList* e = static_cast<cfList*>(tail_);
      e->Unlink();
      Object(e)->Release();
    }
  }

 protected:
  // Links the new object in at the head; the object's count includes the
  // list's reference (see ListedObject).
  cfList() {
    next_ = head_;
    if (head_) static_cast<cfList*>(head_)->prev_ = this;
    head_ = this;
    if (!tail_) tail_ = this;
    listed_ = true;
  }
  ~cfList() override { Unlink(); }

 private:
  static T* Object(cfListEntry* e) { return static_cast<T*>(static_cast<cfList*>(e)); }
  void Unlink() {
    if (!listed_) return;
    if (prev_)
      static_cast<cfList*>(prev_)->next_ = next_;
    else
      head_ = next_;
    if (next_)
      static_cast<cfList*>(next_)->prev_ = prev_;
    else
      tail_ = prev_;
    prev_ = next_ = nullptr;
    listed_ = false;
  }
  static inline cfListEntry* head_ = nullptr;
  static inline cfListEntry* tail_ = nullptr;
};
