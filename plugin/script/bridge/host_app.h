// JIX between the table script and the host application object
// "FuturePinball": a chain of static wrappers (its IUnknown, IDispatch,
// connection point container, the connection point of its events and the
// engine's event sink) that watch three methods by name, take over the
// one-argument EnterHighScore and filter the key events 2001 and 2002.
#pragma once
#include "win/com.h"

// The host's event interface of the application object.
extern const IID IID_HostAppEvents;
inline constexpr DISPID kHostKeyPressedEvent = 2001;
inline constexpr DISPID kHostKeyReleasedEvent = 2002;

// Keeps `unk` (the application object's IUnknown the host site handed out)
// and returns the wrapper that stands for it. The reference `unk` carries is
// the caller's: the wrapper's IUnknown calls reach `unk`.
IUnknown* WrapHostAppUnknown(IUnknown* unk);

// An argument as an integer whatever its variant type (by reference, real,
// string); false when it holds no number.
bool ArgumentAsInt(const VARIANT& arg, int* out);
