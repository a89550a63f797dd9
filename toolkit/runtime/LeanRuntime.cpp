// Replacements for parts of the C++ runtime that the program links statically,
// chosen for what they leave out. Linked into the program's executables only;
// tests and build tools keep the runtime's own.
//
// The runtime's throw helpers (std::__throw_length_error and the rest) live in
// one object together with all the others, and that object brings in the
// logic_error family built on the old copy-on-write string, that string and
// more (some 88 KB on 32-bit Windows). Defining every helper the program
// calls keeps the object out. They must not throw logic_error or its kin:
// constructing one would bring the same object back, its definitions clashing
// with these. What the toolkit catches is std::exception, which they all are.

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace {

// A failure the runtime reports with a message: what a length_error or an
// out_of_range would have said, in a type of our own.
class TRuntimeFailure final : public std::exception {
public:
    TRuntimeFailure() noexcept = default;
    explicit TRuntimeFailure(const char* Message) noexcept { Append(Message, std::strlen(Message)); }
    const char* what() const noexcept override { return FMessage; }

    // Keeps what fits: a message is for reading, and a cut one still says where.
    void Append(const char* Text, std::size_t Count) noexcept {
        Count = std::min(Count, sizeof FMessage - 1 - FLength);
        std::memcpy(FMessage + FLength, Text, Count);
        FLength += Count;
        FMessage[FLength] = '\0';
    }

private:
    char FMessage[192] = {};
    std::size_t FLength = 0;
};

} // namespace

namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_length_error(const char* Message) { throw TRuntimeFailure(Message); }
void __throw_logic_error(const char* Message) { throw TRuntimeFailure(Message); }

// The runtime's formats here use %s, %zu and %%, nothing else (the runtime's
// own helper knows no more either); a printf would add a formatter to the
// executable for these few messages.
void __throw_out_of_range_fmt(const char* Format, ...) {
    TRuntimeFailure failure;
    va_list arguments;
    va_start(arguments, Format);
    for (const char* p = Format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            const char* text = va_arg(arguments, const char*);
            failure.Append(text, std::strlen(text));
            ++p;
        } else if (p[0] == '%' && p[1] == 'z' && p[2] == 'u') {
            char digits[24];
            char* end = digits + sizeof digits;
            char* at = end;
            for (std::size_t n = va_arg(arguments, std::size_t); at == end || n != 0; n /= 10) *--at = char('0' + n % 10);
            failure.Append(at, std::size_t(end - at));
            p += 2;
        } else {
            failure.Append(p, 1);
            if (p[0] == '%' && p[1] == '%') ++p;
        }
    }
    va_end(arguments);
    throw failure;
}

} // namespace std

// The default terminate handler names the exception's type, which brings in
// the demangler and a printf (some 60-80 KB). The application object installs
// the toolkit's own handler as it is made, before the program body runs, so
// the default serves only a terminate in a static initialiser that runs
// before it. It ends the process as the toolkit's handler does before the
// window system is up: a line on standard error and status 1, not abort,
// whose status 3 means nothing to the program's callers and which on Windows
// may put up a box of the C runtime's own.
void __gnu_cxx::__verbose_terminate_handler() {
    std::fputs("The program ends: the C++ runtime terminated it before the toolkit was set up.\n", stderr);
    std::_Exit(EXIT_FAILURE);
}
