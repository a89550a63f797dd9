// Preloaded into the program by the UI checks: the dynamic linker's dlsym,
// replaced by one that finds no function named $BLUEFORM_MISSING_FUNCTION, as
// with a libX11 that lacks it; every other name is looked up as always.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

extern "C" void* dlsym(void* Handle, const char* Name) noexcept {
    using TDlsym = void* (*)(void*, const char*);
    static const auto real = reinterpret_cast<TDlsym>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34"));
    const char* missing = std::getenv("BLUEFORM_MISSING_FUNCTION");
    if (missing && std::strcmp(Name, missing) == 0) return nullptr;
    return real ? real(Handle, Name) : nullptr;
}
