#include "WaylandClient.h"

#include "DynamicLibrary.h"

#include <protocol-tables.h>

#include <cstdarg>
#include <memory>
#include <type_traits>

const TWaylandClientApi* WaylandClient = nullptr;
const TWaylandSystemApi* WaylandSystem = nullptr;

namespace {

// The library says what went wrong on stderr by itself; the back end says it
// once, in its own words, so the library's messages go nowhere.
void QuietLog(const char*, va_list) {}

template <class F> F Lookup(const TDynamicLibrary& Library, const char* Name) {
    return Library.Symbol<std::remove_pointer_t<F>>(Name);
}

} // namespace

// Both stay mapped to the end: the library hooks nothing, but proxies may
// still be destroyed as the program exits.
void LoadWaylandClient() {
    if (WaylandClient) return;
    auto client = std::make_unique<TDynamicLibrary>("libwayland-client.so.0", TDynamicLibrary::TLifetime::Process);
    auto libc = std::make_unique<TDynamicLibrary>("libc.so.6", TDynamicLibrary::TLifetime::Process);
    // wl_log_func_t carries a format attribute, which a template argument drops.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
    auto api = std::make_unique<TWaylandClientApi>(TWaylandClientApi{
#define BLUEFORM_WAYLAND_LOOKUP(Name) Lookup<decltype(TWaylandClientApi::Name)>(*client, #Name),
        BLUEFORM_WAYLAND_FUNCTIONS(BLUEFORM_WAYLAND_LOOKUP)
#undef BLUEFORM_WAYLAND_LOOKUP
    });
#pragma GCC diagnostic pop
    auto system = std::make_unique<TWaylandSystemApi>(TWaylandSystemApi{
        Lookup<decltype(TWaylandSystemApi::MemfdCreate)>(*libc, "memfd_create"),
        Lookup<decltype(TWaylandSystemApi::Ftruncate)>(*libc, "ftruncate"),
        Lookup<decltype(TWaylandSystemApi::Mmap)>(*libc, "mmap"),
        Lookup<decltype(TWaylandSystemApi::Munmap)>(*libc, "munmap"),
        Lookup<decltype(TWaylandSystemApi::Close)>(*libc, "close"),
        Lookup<decltype(TWaylandSystemApi::Write)>(*libc, "write"),
    });
    // Kept for the life of the process, as a linked library would be.
    client.release();
    libc.release();
    WaylandSystem = system.release();
    WaylandClient = api.release();
    blueform_fill_protocol_tables();
    wl_log_set_handler_client(QuietLog);
}
