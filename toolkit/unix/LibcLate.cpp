// C library functions the program calls only after its first frame or on a
// failure, found when they are called instead of when the program starts.
//
// As with XlibLate.cpp: under full RELRO the loader looks up every imported
// function before main. These definitions are hidden and bind the program's
// own calls (the toolkit's core included) at link time; each finds the C
// library's function when it runs. None throws: a lookup that fails gives a
// failed call's answer, and the functions that must not return end the
// process.

#include "LibcLate.h"

#include <sys/types.h>

#include <cstddef>

// Declared hidden before the C library's headers declare them.
extern "C" {
[[gnu::visibility("hidden")]] pid_t getpid() noexcept;
[[gnu::visibility("hidden")]] int gethostname(char* Name, std::size_t Length) noexcept;
[[gnu::visibility("hidden")]] char* strerror(int Code) noexcept;
[[gnu::visibility("hidden")]] int _dl_find_object(void* Address, struct dl_find_object* Result) noexcept;
[[gnu::visibility("hidden")]] int* __errno_location() noexcept;
[[gnu::visibility("hidden")]] int pthread_mutex_lock(pthread_mutex_t* Mutex) noexcept;
[[gnu::visibility("hidden")]] int pthread_mutex_unlock(pthread_mutex_t* Mutex) noexcept;
}
// The compiler declares these two itself, and keeps its declarations'
// visibility; the assembler is told directly. Exported, they would take
// libX11's calls, and the lookup below would find them instead of libc's.
asm(".hidden exit\n.hidden _Exit\n.hidden abort");

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

template <auto& Function> auto Found(const char* Name) noexcept {
    return reinterpret_cast<std::remove_reference_t<decltype(Function)>*>(dlsym(RTLD_DEFAULT, Name));
}

// program_invocation_name and its short form are variables: read directly,
// the program would import them with their two aliases (__progname...).
const char* InvocationName(const char* Variable) noexcept {
    auto* p = static_cast<char**>(dlsym(RTLD_DEFAULT, Variable));
    return p && *p ? *p : "";
}

} // namespace

const char* ProgramInvocationName() noexcept { return InvocationName("program_invocation_name"); }
const char* ProgramInvocationShortName() noexcept { return InvocationName("program_invocation_short_name"); }

void WriteToStderr(std::initializer_list<std::string_view> Parts) noexcept {
    auto write = Found<::write>("write");
    if (!write) return;
    // One write where the line fits, so that lines of other writers do not cut into it.
    char line[1024];
    std::size_t used = 0;
    auto flush = [&] {
        for (std::size_t done = 0; done < used;) {
            const ssize_t n = write(STDERR_FILENO, line + done, used - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        used = 0;
    };
    for (std::string_view part : Parts)
        while (!part.empty()) {
            if (used == sizeof line) flush();
            const std::size_t n = std::min(part.size(), sizeof line - used);
            std::memcpy(line + used, part.data(), n);
            used += n;
            part.remove_prefix(n);
        }
    flush();
}

extern "C" {

pid_t getpid() noexcept {
    auto f = Found<getpid>("getpid");
    return f ? f() : 0;
}

int gethostname(char* Name, std::size_t Length) noexcept {
    auto f = Found<gethostname>("gethostname");
    if (f) return f(Name, Length);
    errno = ENOSYS;
    return -1;
}

char* strerror(int Code) noexcept {
    auto f = Found<strerror>("strerror");
    return f ? f(Code) : const_cast<char*>("unknown error");
}

[[noreturn]] void exit(int Status) noexcept {
    if (auto f = Found<exit>("exit")) f(Status);
    __builtin_trap();
}

[[noreturn]] void _Exit(int Status) noexcept {
    if (auto f = Found<_Exit>("_Exit")) f(Status);
    __builtin_trap();
}

[[noreturn]] void abort() noexcept {
    if (auto f = Found<abort>("abort")) f();
    __builtin_trap();
}

// The program reads errno only after a call failed (the C library's own
// reads are its own business).
int* __errno_location() noexcept {
    auto f = Found<__errno_location>("__errno_location");
    if (!f) __builtin_trap();
    return f();
}

// The C++ runtime's, around its emergency store for exceptions thrown when
// memory has run out, and the unwinder's around frame tables registered at
// run time, which this program has none of.
int pthread_mutex_lock(pthread_mutex_t* Mutex) noexcept {
    auto f = Found<pthread_mutex_lock>("pthread_mutex_lock");
    return f ? f(Mutex) : ENOSYS;
}

int pthread_mutex_unlock(pthread_mutex_t* Mutex) noexcept {
    auto f = Found<pthread_mutex_unlock>("pthread_mutex_unlock");
    return f ? f(Mutex) : ENOSYS;
}

// The unwinder's: which loaded object holds an address, and its frame
// information. Only a thrown exception asks.
int _dl_find_object(void* Address, struct dl_find_object* Result) noexcept {
    auto f = Found<_dl_find_object>("_dl_find_object");
    return f ? f(Address, Result) : -1;
}

} // extern "C"
