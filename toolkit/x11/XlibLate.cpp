// The Xlib functions the program does not call before its first frame (those
// of the error box and its fonts, the clipboard, pings, colormapped screens,
// failures and the end), found when they are called instead of when the
// program starts.
//
// The program is linked with full RELRO, so the loader looks up every
// function it imports before main, some 600 instructions each. These are
// defined here, hidden, in the program itself: the program's calls bind to
// them at link time, the loader has nothing to look up for them, and each
// looks up libX11's own function (already loaded, as the program needs it)
// when it runs. A lookup costs about what the loader's would; the box makes
// a few dozen calls per paint, which is nothing beside drawing it. Many of
// them are made where nothing may throw (destructors, Xlib's error handler,
// the answer to a ping outside any barrier), and a call that did nothing
// would give a wrong answer: a libX11 without one of them ends the program
// as a lost connection does, with one line on standard error and status 1.

#include "LibcLate.h"

#include <dlfcn.h>

#include <cstdlib>
#include <type_traits>

#pragma GCC visibility push(hidden)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Function, looked up in the libraries the program loaded; this file's own
// definitions are hidden, so the lookup finds libX11's.
template <auto& Function> auto Late(const char* Name) noexcept {
    void* p = dlsym(RTLD_DEFAULT, Name);
    if (!p) {
        WriteToStderr({ProgramInvocationShortName(), ": libX11 has no function ", Name, "\n"});
        std::_Exit(EXIT_FAILURE);
    }
    return reinterpret_cast<std::remove_reference_t<decltype(Function)>*>(p);
}

} // namespace

extern "C" {

// From Xlib's error handler (RequestRefused) and noexcept functions.

XExtData* XFindOnExtensionList(XExtData** List, int Number) {
    return Late<XFindOnExtensionList>("XFindOnExtensionList")(List, Number);
}

int XGetErrorText(Display* D, int Code, char* Buffer, int Length) {
    return Late<XGetErrorText>("XGetErrorText")(D, Code, Buffer, Length);
}

int XGetErrorDatabaseText(Display* D, const char* Name, const char* Message, const char* Default, char* Buffer,
                          int Length) {
    return Late<XGetErrorDatabaseText>("XGetErrorDatabaseText")(D, Name, Message, Default, Buffer, Length);
}

Atom XInternAtom(Display* D, const char* Name, Bool OnlyIfExists) {
    return Late<XInternAtom>("XInternAtom")(D, Name, OnlyIfExists);
}

int XFreeGC(Display* D, GC Gc) {
    return Late<XFreeGC>("XFreeGC")(D, Gc);
}

int XDestroyWindow(Display* D, Window W) {
    return Late<XDestroyWindow>("XDestroyWindow")(D, W);
}

int XCloseDisplay(Display* D) {
    return Late<XCloseDisplay>("XCloseDisplay")(D);
}

// Failures, later changes and colormapped screens.

char* XDisplayName(const char* Name) { return Late<XDisplayName>("XDisplayName")(Name); }

long XMaxRequestSize(Display* D) { return Late<XMaxRequestSize>("XMaxRequestSize")(D); }

Status XAllocColor(Display* D, Colormap Map, XColor* Color) { return Late<XAllocColor>("XAllocColor")(D, Map, Color); }

int XMoveResizeWindow(Display* D, Window W, int X, int Y, unsigned Width, unsigned Height) {
    return Late<XMoveResizeWindow>("XMoveResizeWindow")(D, W, X, Y, Width, Height);
}

// The error box, the clipboard and pings.

Status XGetWindowProperty(Display* D, Window W, Atom Property, long Offset, long Length, Bool Delete, Atom Type,
                          Atom* ActualType, int* ActualFormat, unsigned long* Count, unsigned long* Left,
                          unsigned char** Value) {
    return Late<XGetWindowProperty>("XGetWindowProperty")(D, W, Property, Offset, Length, Delete, Type, ActualType,
                                                          ActualFormat, Count, Left, Value);
}

Window XGetSelectionOwner(Display* D, Atom Selection) {
    return Late<XGetSelectionOwner>("XGetSelectionOwner")(D, Selection);
}

int XQueryColors(Display* D, Colormap Map, XColor* Colors, int Count) {
    return Late<XQueryColors>("XQueryColors")(D, Map, Colors, Count);
}

Status XSendEvent(Display* D, Window W, Bool Propagate, long Mask, XEvent* Event) {
    return Late<XSendEvent>("XSendEvent")(D, W, Propagate, Mask, Event);
}

int XSetSelectionOwner(Display* D, Atom Selection, Window Owner, Time When) {
    return Late<XSetSelectionOwner>("XSetSelectionOwner")(D, Selection, Owner, When);
}

int Xutf8TextListToTextProperty(Display* D, char** List, int Count, XICCEncodingStyle Style, XTextProperty* Text) {
    return Late<Xutf8TextListToTextProperty>("Xutf8TextListToTextProperty")(D, List, Count, Style, Text);
}

void XSetWMNormalHints(Display* D, Window W, XSizeHints* Hints) {
    Late<XSetWMNormalHints>("XSetWMNormalHints")(D, W, Hints);
}

int XSetWMHints(Display* D, Window W, XWMHints* Hints) { return Late<XSetWMHints>("XSetWMHints")(D, W, Hints); }

XSizeHints* XAllocSizeHints() { return Late<XAllocSizeHints>("XAllocSizeHints")(); }

int XCopyArea(Display* D, Drawable Source, Drawable Target, GC Gc, int SourceX, int SourceY, unsigned Width,
              unsigned Height, int TargetX, int TargetY) {
    return Late<XCopyArea>("XCopyArea")(D, Source, Target, Gc, SourceX, SourceY, Width, Height, TargetX, TargetY);
}

XImage* XCreateImage(Display* D, Visual* V, unsigned Depth, int Format, int Offset, char* Data, unsigned Width,
                     unsigned Height, int Pad, int BytesPerLine) {
    return Late<XCreateImage>("XCreateImage")(D, V, Depth, Format, Offset, Data, Width, Height, Pad, BytesPerLine);
}

Pixmap XCreatePixmap(Display* D, Drawable W, unsigned Width, unsigned Height, unsigned Depth) {
    return Late<XCreatePixmap>("XCreatePixmap")(D, W, Width, Height, Depth);
}

int XDrawLine(Display* D, Drawable W, GC Gc, int X1, int Y1, int X2, int Y2) {
    return Late<XDrawLine>("XDrawLine")(D, W, Gc, X1, Y1, X2, Y2);
}

int XDrawRectangle(Display* D, Drawable W, GC Gc, int X, int Y, unsigned Width, unsigned Height) {
    return Late<XDrawRectangle>("XDrawRectangle")(D, W, Gc, X, Y, Width, Height);
}

int XDrawString16(Display* D, Drawable W, GC Gc, int X, int Y, const XChar2b* Text, int Length) {
    return Late<XDrawString16>("XDrawString16")(D, W, Gc, X, Y, Text, Length);
}

int XFree(void* Data) { return Late<XFree>("XFree")(Data); }

int XFreeFont(Display* D, XFontStruct* Font) { return Late<XFreeFont>("XFreeFont")(D, Font); }

int XFreePixmap(Display* D, Pixmap P) { return Late<XFreePixmap>("XFreePixmap")(D, P); }

char* XGetDefault(Display* D, const char* Program, const char* Option) {
    return Late<XGetDefault>("XGetDefault")(D, Program, Option);
}

Status XGetGeometry(Display* D, Drawable W, Window* Root, int* X, int* Y, unsigned* Width, unsigned* Height,
                    unsigned* Border, unsigned* Depth) {
    return Late<XGetGeometry>("XGetGeometry")(D, W, Root, X, Y, Width, Height, Border, Depth);
}

XWMHints* XGetWMHints(Display* D, Window W) { return Late<XGetWMHints>("XGetWMHints")(D, W); }

Status XGetWMNormalHints(Display* D, Window W, XSizeHints* Hints, long* Supplied) {
    return Late<XGetWMNormalHints>("XGetWMNormalHints")(D, W, Hints, Supplied);
}

XFontStruct* XLoadQueryFont(Display* D, const char* Name) { return Late<XLoadQueryFont>("XLoadQueryFont")(D, Name); }

KeySym XLookupKeysym(XKeyEvent* Key, int Index) { return Late<XLookupKeysym>("XLookupKeysym")(Key, Index); }

Bool XkbSetDetectableAutoRepeat(Display* D, Bool Detectable, Bool* Supported) {
    return Late<XkbSetDetectableAutoRepeat>("XkbSetDetectableAutoRepeat")(D, Detectable, Supported);
}

int XQueryKeymap(Display* D, char Keys[32]) { return Late<XQueryKeymap>("XQueryKeymap")(D, Keys); }

KeySym XkbKeycodeToKeysym(Display* D, KeyCode Code, int Group, int Level) {
    return Late<XkbKeycodeToKeysym>("XkbKeycodeToKeysym")(D, Code, Group, Level);
}

int XLookupString(XKeyEvent* Key, char* Buffer, int Length, KeySym* Sym, XComposeStatus* Compose) {
    return Late<XLookupString>("XLookupString")(Key, Buffer, Length, Sym, Compose);
}

char* XKeysymToString(KeySym Sym) { return Late<XKeysymToString>("XKeysymToString")(Sym); }

int XSelectInput(Display* D, Window W, long Mask) { return Late<XSelectInput>("XSelectInput")(D, W, Mask); }

int XGetInputFocus(Display* D, Window* Focus, int* Revert) {
    return Late<XGetInputFocus>("XGetInputFocus")(D, Focus, Revert);
}

int XMapRaised(Display* D, Window W) { return Late<XMapRaised>("XMapRaised")(D, W); }

int XPutImage(Display* D, Drawable W, GC Gc, XImage* Image, int SourceX, int SourceY, int TargetX, int TargetY,
              unsigned Width, unsigned Height) {
    return Late<XPutImage>("XPutImage")(D, W, Gc, Image, SourceX, SourceY, TargetX, TargetY, Width, Height);
}

Bool XQueryPointer(Display* D, Window W, Window* Root, Window* Child, int* RootX, int* RootY, int* X, int* Y,
                   unsigned* Mask) {
    return Late<XQueryPointer>("XQueryPointer")(D, W, Root, Child, RootX, RootY, X, Y, Mask);
}

int XSetDashes(Display* D, GC Gc, int Offset, const char* Dashes, int Count) {
    return Late<XSetDashes>("XSetDashes")(D, Gc, Offset, Dashes, Count);
}

int XSetFont(Display* D, GC Gc, Font F) { return Late<XSetFont>("XSetFont")(D, Gc, F); }

Bool XCheckIfEvent(Display* D, XEvent* Event, Bool (*Predicate)(Display*, XEvent*, XPointer), XPointer Arg) {
    return Late<XCheckIfEvent>("XCheckIfEvent")(D, Event, Predicate, Arg);
}

int XSync(Display* D, Bool Discard) { return Late<XSync>("XSync")(D, Discard); }

Status XGetWindowAttributes(Display* D, Window W, XWindowAttributes* Attributes) {
    return Late<XGetWindowAttributes>("XGetWindowAttributes")(D, W, Attributes);
}

int XSetInputFocus(Display* D, Window W, int RevertTo, Time When) {
    return Late<XSetInputFocus>("XSetInputFocus")(D, W, RevertTo, When);
}

int XSetLineAttributes(Display* D, GC Gc, unsigned Width, int Line, int Cap, int Join) {
    return Late<XSetLineAttributes>("XSetLineAttributes")(D, Gc, Width, Line, Cap, Join);
}

int XSetTransientForHint(Display* D, Window W, Window Owner) {
    return Late<XSetTransientForHint>("XSetTransientForHint")(D, W, Owner);
}

int XTextWidth16(XFontStruct* Font, const XChar2b* Text, int Length) {
    return Late<XTextWidth16>("XTextWidth16")(Font, Text, Length);
}

Bool XTranslateCoordinates(Display* D, Window Source, Window Target, int X, int Y, int* TargetX, int* TargetY,
                           Window* Child) {
    return Late<XTranslateCoordinates>("XTranslateCoordinates")(D, Source, Target, X, Y, TargetX, TargetY, Child);
}

} // extern "C"

#pragma GCC visibility pop
