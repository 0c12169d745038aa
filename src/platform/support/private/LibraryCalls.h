// Libraries loaded when first needed rather than linked: a linked library,
// and all it pulls in, is loaded at every start, also by the many starts
// that never use it.
#pragma once

#include <cstring>
#include <dlfcn.h>
#include <initializer_list>

namespace be_private {

// One call of such a library: where its address goes, and its symbol.
struct library_call {
    template <typename Function>
    library_call(Function** call, const char* symbol) : slot(call), name(symbol)
    {
        static_assert(sizeof(Function*) == sizeof(void*));
    }
    void* slot;
    const char* name;
};

// Loads `library` (by its soname) and fills in each call; false where the
// library or one of its calls is missing.
inline bool load_library_calls(const char* library, std::initializer_list<library_call> calls)
{
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    for (const library_call& call : calls) {
        void* address = dlsym(handle, call.name);
        if (address == nullptr)
            return false;
        memcpy(call.slot, &address, sizeof address);
    }
    return true;
}

} // namespace be_private
