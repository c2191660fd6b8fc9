// The script type library: JIX's own resource TYPELIB 1 (the API description),
// turned into type descriptions whose members dispatch to the C++ interfaces.
#pragma once
#include "jix_api.h"

namespace scriptapi {

// Builds the library from the resource of the module holding this code; null
// when the resource is missing or does not match the compiled interfaces.
ITypeLib* BuildTypeLibrary();

// Loads the library as the root object does (LoadTypeLib on "<own module>\1")
// and keeps the description of every interface in its global, replacing what
// an earlier load kept. False (globals untouched) when it cannot be loaded.
bool LoadScriptTypes();
// Drops the kept descriptions.
void ReleaseScriptTypes();

// The kept description of interface `index` (api::Traits<I>::index); borrowed,
// null before a load.
ITypeInfo* TypeInfoAt(int index);
template <class I>
ITypeInfo* TypeInfoOf() {
  return TypeInfoAt(api::Traits<I>::index);
}

}  // namespace scriptapi
