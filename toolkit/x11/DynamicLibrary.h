#pragma once

#include "SysUtils.h"

#include <dlfcn.h>

#include <string>

// A shared library opened when first needed rather than at start-up; closed
// when the object goes.
class TDynamicLibrary {
public:
    explicit TDynamicLibrary(const char* Name) : FHandle(dlopen(Name, RTLD_LAZY | RTLD_LOCAL)) {
        if (!FHandle) throw EOSError(std::string("cannot load ") + Name + ": " + dlerror());
    }
    ~TDynamicLibrary() { dlclose(FHandle); }
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

    // The function Name, typed like Prototype: Symbol(XftFontOpenName, "XftFontOpenName").
    template <class F> F* Symbol(F* /*Prototype*/, const char* Name) const {
        void* p = dlsym(FHandle, Name);
        if (!p) throw EOSError(std::string("missing function ") + Name + ": " + dlerror());
        return reinterpret_cast<F*>(p);
    }

private:
    void* FHandle;
};
