#pragma once

// libwayland-client, opened when the Wayland back end is chosen rather than
// linked: the X11 program must not load it. The protocol headers that
// wayland-scanner makes call a handful of the library's functions from inline
// code; the macros below send those calls, and ours, through a table filled
// from the library. The interface descriptions the headers name are our own
// copies (made by the scanner beside the headers): the library tells
// interfaces apart by name, so nothing of it is needed when the program links.
// Include this header, never wayland-client.h or a scanner header directly.

#include <wayland-client-core.h>

#include <sys/mman.h>
#include <unistd.h>

#define BLUEFORM_WAYLAND_FUNCTIONS(F)                                                                              \
    F(wl_proxy_marshal_flags)                                                                                      \
    F(wl_proxy_add_listener)                                                                                       \
    F(wl_proxy_destroy)                                                                                            \
    F(wl_proxy_get_version)                                                                                        \
    F(wl_proxy_set_user_data)                                                                                      \
    F(wl_proxy_get_user_data)                                                                                      \
    F(wl_display_connect)                                                                                          \
    F(wl_display_disconnect)                                                                                       \
    F(wl_display_get_fd)                                                                                           \
    F(wl_display_dispatch_pending)                                                                                 \
    F(wl_display_prepare_read)                                                                                     \
    F(wl_display_read_events)                                                                                      \
    F(wl_display_cancel_read)                                                                                      \
    F(wl_display_flush)                                                                                            \
    F(wl_display_roundtrip)                                                                                        \
    F(wl_display_get_error)                                                                                        \
    F(wl_display_get_protocol_error)                                                                               \
    F(wl_log_set_handler_client)

struct TWaylandClientApi {
#define BLUEFORM_WAYLAND_MEMBER(Name) decltype(&::Name) Name;
    BLUEFORM_WAYLAND_FUNCTIONS(BLUEFORM_WAYLAND_MEMBER)
#undef BLUEFORM_WAYLAND_MEMBER
};

// The few C library functions only this back end calls (shared memory for
// buffers and keymaps). Imported, the loader would look each of them up at
// every start of the program, X11 ones too; here they are looked up with
// libwayland-client.
struct TWaylandSystemApi {
    decltype(&::memfd_create) MemfdCreate;
    decltype(&::ftruncate) Ftruncate;
    decltype(&::mmap) Mmap;
    decltype(&::munmap) Munmap;
    decltype(&::close) Close;
    decltype(&::write) Write;
};

// The functions, once LoadWaylandClient has found them. Like the linker's own
// tables, filled once and never changed.
extern const TWaylandClientApi* WaylandClient;
extern const TWaylandSystemApi* WaylandSystem;

// Opens libwayland-client and fills both tables, and the protocols' interface
// descriptions, once; raises EOSError naming the library or function it could
// not find.
void LoadWaylandClient();

#define wl_proxy_marshal_flags(...) WaylandClient->wl_proxy_marshal_flags(__VA_ARGS__)
#define wl_proxy_add_listener(...) WaylandClient->wl_proxy_add_listener(__VA_ARGS__)
#define wl_proxy_destroy(...) WaylandClient->wl_proxy_destroy(__VA_ARGS__)
#define wl_proxy_get_version(...) WaylandClient->wl_proxy_get_version(__VA_ARGS__)
#define wl_proxy_set_user_data(...) WaylandClient->wl_proxy_set_user_data(__VA_ARGS__)
#define wl_proxy_get_user_data(...) WaylandClient->wl_proxy_get_user_data(__VA_ARGS__)
#define wl_display_connect(...) WaylandClient->wl_display_connect(__VA_ARGS__)
#define wl_display_disconnect(...) WaylandClient->wl_display_disconnect(__VA_ARGS__)
#define wl_display_get_fd(...) WaylandClient->wl_display_get_fd(__VA_ARGS__)
#define wl_display_dispatch_pending(...) WaylandClient->wl_display_dispatch_pending(__VA_ARGS__)
#define wl_display_prepare_read(...) WaylandClient->wl_display_prepare_read(__VA_ARGS__)
#define wl_display_read_events(...) WaylandClient->wl_display_read_events(__VA_ARGS__)
#define wl_display_cancel_read(...) WaylandClient->wl_display_cancel_read(__VA_ARGS__)
#define wl_display_flush(...) WaylandClient->wl_display_flush(__VA_ARGS__)
#define wl_display_roundtrip(...) WaylandClient->wl_display_roundtrip(__VA_ARGS__)
#define wl_display_get_error(...) WaylandClient->wl_display_get_error(__VA_ARGS__)
#define wl_display_get_protocol_error(...) WaylandClient->wl_display_get_protocol_error(__VA_ARGS__)
#define wl_log_set_handler_client(...) WaylandClient->wl_log_set_handler_client(__VA_ARGS__)

// Made by wayland-scanner in the build tree. The core protocol first: its
// header guard keeps out the system's copy, which wayland-client.h brings in.
#include <wayland-client-protocol.h>
#include <fractional-scale-v1-client-protocol.h>
#include <viewporter-client-protocol.h>
#include <xdg-decoration-unstable-v1-client-protocol.h>
#include <xdg-shell-client-protocol.h>
