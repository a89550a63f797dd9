/* The floor: the same window as blueform's with nothing but Xlib. Client
 * area 300x200 at (5,5), title "Form1", solid blue on every expose, status 0
 * when the window manager asks it to close. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <string.h>

/* Called once the first frame has been sent; profiles stop the clock at it. */
__attribute__((noinline)) void floor_first_frame(Display *d)
{
    XFlush(d);
}

int main(void)
{
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fputs("floor-x11: cannot open the display\n", stderr);
        return 1;
    }
    int screen = DefaultScreen(d);
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    Window w = XCreateWindow(d, RootWindow(d, screen), 5, 5, 300, 200, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixmap | CWBitGravity | CWEventMask, &attributes);

    XStoreName(d, w, "Form1");
    /* StaticGravity: the position is the client area's, the frame grows outward. */
    XSizeHints size;
    memset(&size, 0, sizeof size);
    size.flags = USPosition | USSize | PWinGravity;
    size.x = 5;
    size.y = 5;
    size.width = 300;
    size.height = 200;
    size.win_gravity = StaticGravity;
    XSetWMNormalHints(d, w, &size);
    Atom wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &wm_delete, 1);

    XColor blue = {.red = 0, .green = 0, .blue = 0xffff};
    XAllocColor(d, DefaultColormap(d, screen), &blue);
    GC gc = XCreateGC(d, w, 0, NULL);
    XSetForeground(d, gc, blue.pixel);
    XMapWindow(d, w);

    int painted = 0;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == Expose && e.xexpose.count == 0) {
            XFillRectangle(d, w, gc, 0, 0, 300, 200);
            if (!painted) {
                painted = 1;
                floor_first_frame(d);
            }
        } else if (e.type == ClientMessage && e.xclient.message_type == wm_protocols &&
                   (Atom)e.xclient.data.l[0] == wm_delete) {
            break;
        }
    }
    XFreeGC(d, gc);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return 0;
}
