#pragma once

#include "SysUtils.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

// A shared library opened when first needed rather than at start-up. The
// loader's own dlopen, dlerror and dlclose are found as this opens one, not
// imported: the loader would look them up at start (see XlibLate.cpp).
class TDynamicLibrary {
public:
    enum class TLifetime {
        Object,  // closed when the object goes
        Process, // stays mapped: for libraries that hook themselves into others
    };

    explicit TDynamicLibrary(const char* Name, TLifetime Lifetime = TLifetime::Object)
        : FError(Loader<dlerror>("dlerror")), FClose(Loader<dlclose>("dlclose")) {
        FHandle = Loader<dlopen>("dlopen")(Name, RTLD_LAZY | RTLD_LOCAL |
                                                      (Lifetime == TLifetime::Process ? RTLD_NODELETE : 0));
        if (!FHandle) throw EOSError(std::string("cannot load ") + Name + ": " + Error());
    }
    ~TDynamicLibrary() { FClose(FHandle); }
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

    // The function Name, of function type F.
    template <class F> F* Symbol(const char* Name) const { return reinterpret_cast<F*>(Address(Name)); }

private:
    template <auto& Function> static std::remove_reference_t<decltype(Function)>* Loader(const char* Name) {
        void* p = dlsym(RTLD_DEFAULT, Name);
        if (!p) throw EOSError(std::string("the dynamic loader has no function ") + Name);
        return reinterpret_cast<std::remove_reference_t<decltype(Function)>*>(p);
    }
    // Out of line: a library of many functions would repeat the failure path in every lookup.
    [[gnu::noinline]] void* Address(const char* Name) const {
        void* p = dlsym(FHandle, Name);
        if (!p) throw EOSError(std::string("missing function ") + Name + ": " + Error());
        return p;
    }
    std::string Error() const {
        const char* text = FError();
        return text ? text : "unknown error";
    }

    decltype(&dlerror) FError;
    decltype(&dlclose) FClose;
    void* FHandle = nullptr;
};

// A library function typed from its header's declaration. decltype does not
// refer to the function itself, so the program never links against the library.
#define LIBRARY_FUNCTION(Library, Name) (Library).Symbol<decltype(Name)>(#Name)
