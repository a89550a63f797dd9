#include "WaylandClient.h"

#include "DynamicLibrary.h"

#include <cstdarg>
#include <type_traits>

const TWaylandClientApi* WaylandClient = nullptr;

namespace {

// The library says what went wrong on stderr by itself; the back end says it
// once, in its own words, so the library's messages go nowhere.
void QuietLog(const char*, va_list) {}

} // namespace

void LoadWaylandClient() {
    if (WaylandClient) return;
    static TDynamicLibrary library("libwayland-client.so.0", TDynamicLibrary::TLifetime::Process);
    // wl_log_func_t carries a format attribute, which a template argument drops.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
    static TWaylandClientApi api{
#define BLUEFORM_WAYLAND_LOOKUP(Name) library.Symbol<std::remove_pointer_t<decltype(TWaylandClientApi::Name)>>(#Name),
        BLUEFORM_WAYLAND_FUNCTIONS(BLUEFORM_WAYLAND_LOOKUP)
#undef BLUEFORM_WAYLAND_LOOKUP
    };
#pragma GCC diagnostic pop
    WaylandClient = &api;
    wl_log_set_handler_client(QuietLog);
}
