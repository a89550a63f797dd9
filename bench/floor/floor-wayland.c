/* The floor on Wayland: one xdg_toplevel titled "Form1", 300 x 200, painted
 * blue into one wl_shm buffer on every configure, status 0 on close. Nothing
 * but libwayland-client and the scanner's xdg-shell code. */
#define _GNU_SOURCE
#include "xdg-shell-client-protocol.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

/* Binds the compositor, shm and xdg_wm_base globals, then fills one 300x200 XRGB8888 shm buffer
   with blue before any window exists. The toplevel is committed once without a buffer, and every
   configure after that acks, reattaches that buffer, commits and flushes. The listeners use
   file-scope globals that main sets before it creates the surface. The loop ends with status 0 on
   the close event and 1 if dispatch fails. */
enum { WIDTH = 300, HEIGHT = 200 };

static struct wl_compositor *compositor;
static struct wl_shm *shm;
static struct xdg_wm_base *wm_base;
static struct wl_surface *surface;
static struct wl_buffer *buffer;
static int closed;

/* Pushes the commit just made out to the compositor, and noinline keeps it a separate symbol that
   a profiler can stop at. */
__attribute__((noinline)) void floor_first_frame(struct wl_display *d)
{
    wl_display_flush(d);
}

static void global(void *data, struct wl_registry *r, uint32_t name, const char *interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = wl_registry_bind(r, name, &wl_compositor_interface, 4);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        shm = wl_registry_bind(r, name, &wl_shm_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        wm_base = wl_registry_bind(r, name, &xdg_wm_base_interface, 1);
}
static void global_remove(void *data, struct wl_registry *r, uint32_t name)
{
    (void)data;
    (void)r;
    (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

static void ping(void *data, struct xdg_wm_base *b, uint32_t serial)
{
    (void)data;
    /* Answering each ping keeps the compositor from judging the client unresponsive. */
    xdg_wm_base_pong(b, serial);
}
static const struct xdg_wm_base_listener wm_base_listener = {ping};

static void configure(void *data, struct xdg_surface *s, uint32_t serial)
{
    struct wl_display *d = data;
    /* The ack must come before the commit that answers it, and since the same pre-filled buffer is
       reattached each time, a repaint does no drawing. */
    xdg_surface_ack_configure(s, serial);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, WIDTH, HEIGHT);
    wl_surface_commit(surface);
    floor_first_frame(d);
}
static const struct xdg_surface_listener surface_listener = {configure};

static void toplevel_configure(void *data, struct xdg_toplevel *t, int32_t w, int32_t h, struct wl_array *states)
{
    (void)data;
    (void)t;
    (void)w;
    (void)h;
    (void)states;
}
static void toplevel_close(void *data, struct xdg_toplevel *t)
{
    (void)data;
    (void)t;
    closed = 1;
}
/* The last two events are newer than the version 1 that was bound, so they are never sent and need
   no handler. */
static const struct xdg_toplevel_listener toplevel_listener = {toplevel_configure, toplevel_close, NULL, NULL};

int main(void)
{
    struct wl_display *d = wl_display_connect(NULL);
    if (!d) {
        fprintf(stderr, "floor-wayland: cannot connect to the compositor\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(d);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    /* One roundtrip delivers every global, so the binds in global have run before this check. */
    wl_display_roundtrip(d);
    if (!compositor || !shm || !wm_base) {
        fprintf(stderr, "floor-wayland: the compositor lacks wl_compositor 4, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(wm_base, &wm_base_listener, NULL);

    int fd = memfd_create("floor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, WIDTH * HEIGHT * 4) != 0)
        return 1;
    uint32_t *pixels = mmap(NULL, WIDTH * HEIGHT * 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        return 1;
    /* In XRGB8888 the low byte is blue and the top byte is unused, so every pixel is pure blue. */
    for (int i = 0; i < WIDTH * HEIGHT; i++)
        pixels[i] = 0xFF0000FF;
    struct wl_shm_pool *pool = wl_shm_create_pool(shm, fd, WIDTH * HEIGHT * 4);
    buffer = wl_shm_pool_create_buffer(pool, 0, WIDTH, HEIGHT, WIDTH * 4, WL_SHM_FORMAT_XRGB8888);
    /* The buffer outlives its pool, and the mapping keeps the memory, so neither the pool nor the
       fd is needed after this. */
    wl_shm_pool_destroy(pool);
    close(fd);

    surface = wl_compositor_create_surface(compositor);
    struct xdg_surface *xs = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(xs, &surface_listener, d);
    struct xdg_toplevel *top = xdg_surface_get_toplevel(xs);
    xdg_toplevel_add_listener(top, &toplevel_listener, NULL);
    xdg_toplevel_set_title(top, "Form1");
    xdg_toplevel_set_app_id(top, "blueform");
    /* xdg-shell wants this first commit without a buffer, and the configure it triggers is what
       paints. */
    wl_surface_commit(surface);

    while (!closed && wl_display_dispatch(d) != -1) {
    }
    int status = closed ? 0 : 1;
    xdg_toplevel_destroy(top);
    xdg_surface_destroy(xs);
    wl_surface_destroy(surface);
    wl_buffer_destroy(buffer);
    wl_display_disconnect(d);
    return status;
}
