// Connection points: event sinks advised on an object and the calls fired at them.
#include <new>
#include <vector>

#include "win/com.h"

namespace com {
namespace {

IUnknown* UnknownOf(const CONNECTDATA& c) { return c.pUnk; }
IUnknown* UnknownOf(IConnectionPoint* p) { return p; }

// An enumerator over a snapshot: it holds a reference on every item, and Next
// hands out one more with each item it fills in.
template <class IEnum, const IID& iid, class Item>
class RefEnum final : public RefCounted<IEnum, iid> {
 public:
  explicit RefEnum(std::vector<Item> items, size_t pos = 0) : items_(std::move(items)), pos_(pos) {
    for (const Item& c : items_) UnknownOf(c)->AddRef();
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && pos_ < items_.size()) {
      out[n] = items_[pos_++];
      UnknownOf(out[n])->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    size_t left = items_.size() - pos_;
    pos_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnum** pp) override {
    if (!pp) return E_POINTER;
    *pp = new (std::nothrow) RefEnum(items_, pos_);
    return *pp ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~RefEnum() override {
    for (const Item& c : items_) UnknownOf(c)->Release();
  }
  std::vector<Item> items_;
  size_t pos_;
};

using ConnectionEnum = RefEnum<IEnumConnections, IID_IEnumConnections, CONNECTDATA>;
using PointEnum = RefEnum<IEnumConnectionPoints, IID_IEnumConnectionPoints, IConnectionPoint*>;

}  // namespace

ConnectionPoint::ConnectionPoint(const IID& iid, IConnectionPointContainer* container)
    : iid_(iid), container_(container) {}

ConnectionPoint::~ConnectionPoint() { UnadviseAll(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* p) {
  if (!p) return E_POINTER;
  *p = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** pp) {
  if (!pp) return E_POINTER;
  *pp = container_;
  if (!container_) return E_UNEXPECTED;
  container_->AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  void* p = nullptr;
  // The sink is asked for the event interface itself: whatever answers is what gets called.
  if (FAILED(sink->QueryInterface(iid_, &p)) || !p) return CONNECT_E_CANNOTCONNECT;
  sink->AddRef();
  DWORD c = nextCookie_++;
  sinks_.push_back(Sink{c, sink, static_cast<IDispatch*>(p)});
  *cookie = c;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  for (size_t i = 0; i < sinks_.size(); ++i) {
    if (sinks_[i].cookie != cookie) continue;
    Sink s = sinks_[i];
    sinks_.erase(sinks_.begin() + long(i));
    s.disp->Release();
    s.unk->Release();
    return S_OK;
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** pp) {
  if (!pp) return E_POINTER;
  std::vector<CONNECTDATA> items;
  for (const Sink& s : sinks_) items.push_back(CONNECTDATA{s.unk, s.cookie});
  *pp = new (std::nothrow) ConnectionEnum(std::move(items));
  return *pp ? S_OK : E_OUTOFMEMORY;
}

int ConnectionPoint::Fire(DISPID dispid, DISPPARAMS* params) {
  // A sink may unadvise (or advise another) while it runs: call a snapshot.
  std::vector<IDispatch*> targets;
  for (const Sink& s : sinks_) {
    s.disp->AddRef();
    targets.push_back(s.disp);
  }
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  for (IDispatch* d : targets) {
    d->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params ? params : &none, nullptr, nullptr,
              nullptr);
    d->Release();
  }
  return int(targets.size());
}

int ConnectionPoint::Fire(DISPID dispid, const std::vector<Variant>& args) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());  // borrowed, not owned
  DISPPARAMS dp{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
  return Fire(dispid, &dp);
}

size_t ConnectionPoint::SinkCount() const { return sinks_.size(); }

void ConnectionPoint::UnadviseAll() {
  std::vector<Sink> old;
  old.swap(sinks_);
  for (Sink& s : old) {
    s.disp->Release();
    s.unk->Release();
  }
}

void ConnectionPoint::DetachContainer() { container_ = nullptr; }

ConnectionPoints::~ConnectionPoints() {
  for (ConnectionPoint* p : points_) {
    p->DetachContainer();
    p->UnadviseAll();
    p->Release();
  }
}

ConnectionPoint* ConnectionPoints::Add(const IID& iid) {
  if (ConnectionPoint* p = Find(iid)) return p;
  auto* p = new (std::nothrow) ConnectionPoint(iid, owner_);
  if (p) points_.push_back(p);
  return p;
}

ConnectionPoint* ConnectionPoints::Find(const IID& iid) const {
  for (ConnectionPoint* p : points_) {
    IID i;
    p->GetConnectionInterface(&i);
    if (i == iid) return p;
  }
  return nullptr;
}

HRESULT ConnectionPoints::FindConnectionPoint(REFIID riid, IConnectionPoint** pp) {
  if (!pp) return E_POINTER;
  ConnectionPoint* p = Find(riid);
  *pp = p;
  if (!p) return CONNECT_E_NOCONNECTION;
  p->AddRef();
  return S_OK;
}

HRESULT ConnectionPoints::EnumConnectionPoints(IEnumConnectionPoints** pp) {
  if (!pp) return E_POINTER;
  std::vector<IConnectionPoint*> items(points_.begin(), points_.end());
  *pp = new (std::nothrow) PointEnum(std::move(items));
  return *pp ? S_OK : E_OUTOFMEMORY;
}

}  // namespace com
