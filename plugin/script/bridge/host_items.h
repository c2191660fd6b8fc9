// The table's items as the script engine announces them: wrapped by the
// registry, and a wrapped bulb or flipper handed to the renderer's light
// list and shadows.
#pragma once
#include "win/oleauto.h"

void RegisterHostItem(const wchar_t* name, ITypeInfo** typeInfo);
