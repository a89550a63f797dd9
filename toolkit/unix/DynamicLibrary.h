#pragma once

#include "SysUtils.h"

#include <dlfcn.h>

#include <string>

// A shared library opened when first needed rather than at start-up.
class TDynamicLibrary {
public:
    enum class TLifetime {
        Object,  // closed when the object goes
        Process, // stays mapped: for libraries that hook themselves into others
    };

    explicit TDynamicLibrary(const char* Name, TLifetime Lifetime = TLifetime::Object)
        : FHandle(dlopen(Name, RTLD_LAZY | RTLD_LOCAL | (Lifetime == TLifetime::Process ? RTLD_NODELETE : 0))) {
        if (!FHandle) throw EOSError(std::string("cannot load ") + Name + ": " + dlerror());
    }
    ~TDynamicLibrary() { dlclose(FHandle); }
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

    // The function Name, of function type F.
    template <class F> F* Symbol(const char* Name) const { return reinterpret_cast<F*>(Address(Name)); }

private:
    // Out of line: a library of many functions would repeat the failure path in every lookup.
    [[gnu::noinline]] void* Address(const char* Name) const {
        void* p = dlsym(FHandle, Name);
        if (!p) throw EOSError(std::string("missing function ") + Name + ": " + dlerror());
        return p;
    }

    void* FHandle;
};

// A library function typed from its header's declaration. decltype does not
// refer to the function itself, so the program never links against the library.
#define LIBRARY_FUNCTION(Library, Name) (Library).Symbol<decltype(Name)>(#Name)
