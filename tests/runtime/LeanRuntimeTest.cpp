// The throw helpers the program defines for the C++ runtime: what the
// library's containers throw through them, and the message they keep.
// Prints one line per case; the status is the number of failures.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

// Built at run time, so the optimiser cannot fold the failing calls away.
std::string Abc() { return std::getenv("LEAN_RUNTIME_NEVER_SET") ? "x" : "abc"; }

struct TCase {
    const char* Name;
    void (*Failing)();
    const char* Message; // what(), or nullptr for a std::bad_alloc
};

const TCase Cases[] = {
    {"out_of_range_fmt", [] { (void)Abc().at(5); },
     "basic_string::at: __n (which is 5) >= this->size() (which is 3)"},
    {"out_of_range_fmt_two_strings", [] { (void)Abc().substr(7); },
     "basic_string::substr: __pos (which is 7) > this->size() (which is 3)"},
    {"out_of_range_zero", [] { (void)std::vector<int>().at(0); },
     "vector::_M_range_check: __n (which is 0) >= this->size() (which is 0)"},
    {"length_error", [] { std::vector<int>().reserve(std::vector<int>().max_size() + 1); }, "vector::reserve"},
    {"logic_error", [] { std::string s(static_cast<const char*>(nullptr)); },
     "basic_string: construction from null is not valid"},
    {"bad_alloc", [] { std::vector<char>().reserve(std::vector<char>().max_size()); }, nullptr},
};

} // namespace

int main() {
    int failures = 0;
    for (const TCase& c : Cases) {
        std::string got = "nothing thrown";
        bool badAlloc = false;
        try {
            c.Failing();
        } catch (const std::bad_alloc&) {
            badAlloc = true;
            got = "std::bad_alloc";
        } catch (const std::exception& e) {
            got = e.what();
        }
        const bool ok = c.Message ? got == c.Message : badAlloc;
        std::printf("%s %s: %s\n", ok ? "ok  " : "FAIL", c.Name, got.c_str());
        failures += !ok;
    }
    return failures;
}
