// The X11 back end's own checks against a real X server (x11-backend-check.sh
// starts a private Xvfb and runs them on it): what the server refuses and what
// it is sent.

// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "Accessibility.h"
#include "ClipboardX11.h"
#include "DisplayX11.h"
#include "SysUtils.h"
#include "TextX11.h"
#include "WindowX11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <climits>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

class TNoEvents final : public TWindowEvents, public TApplicationEvents {
public:
    void PaintRequested(TPaintSurface&) override {}
    void Resized(std::int32_t, std::int32_t) override {}
    void CloseRequested() override { ++Closes; }
    int Closes = 0;
    void QuitRequested() noexcept override {}
    void CallbackFailed(std::exception_ptr Failure) override { std::rethrow_exception(Failure); }
};

// Raises the refusal the display has recorded, if any: a round trip makes the
// server answer, and the next event wait raises what it refused.
std::string Refusal(TDisplayX11& Connection) {
    Display* d = Connection.XDisplay();
    XSync(d, False);
    // Something to wake the wait if nothing was refused.
    XEvent wake{};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = DefaultRootWindow(d);
    wake.xclient.format = 32;
    XPutBackEvent(d, &wake);
    try {
        Connection.ProcessNextEvent();
    } catch (const EOSError& e) {
        return e.what();
    }
    return "";
}

// The one top-level window on a server without a window manager: the test's.
Window TheOnlyWindow(Display* D) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(D, DefaultRootWindow(D), &root, &parent, &children, &count);
    Window found = count == 1 ? children[0] : 0;
    if (children) XFree(children);
    return found;
}

// A bad request sets off others that use what it should have made; the
// refusal raised is the first, which names the cause.
TEST(DisplayX11, RaisesTheFirstOfSeveralRefusals) {
    TDisplayX11 display("blueform-backend-checks");
    Display* d = display.XDisplay();
    // No client owns a window numbered 1: BadWindow, then BadDrawable for a
    // fill on it, answered in one round trip.
    XMapWindow(d, 1);
    XFillRectangle(d, 1, DefaultGC(d, DefaultScreen(d)), 0, 0, 10, 10);
    const std::string text = Refusal(display);
    EXPECT_NE(text.find("X_MapWindow"), std::string::npos) << text;
    EXPECT_NE(text.find("BadWindow"), std::string::npos) << text;
    EXPECT_EQ(text.find("BadDrawable"), std::string::npos) << text;
    // Those after the first are not kept to come up later.
    EXPECT_EQ(Refusal(display), "");
}

// A request sent while its refusal is expected (as the error box's focus
// request is) is dropped, though the server answers after the scope ends;
// a refusal of a request sent after it is raised as always.
TEST(DisplayX11, DropsTheRefusalsItIsToldToExpectAndNoOthers) {
    TDisplayX11 display("blueform-backend-checks");
    Display* d = display.XDisplay();
    Window unmapped = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    {
        TDisplayX11::TIgnoreRefusals expected(display);
        XSetInputFocus(d, unmapped, RevertToParent, CurrentTime); // BadMatch: not viewable
        TDisplayX11::TIgnoreRefusals nested(display);
        XSetInputFocus(d, unmapped, RevertToParent, CurrentTime);
    }
    EXPECT_EQ(Refusal(display), "");
    XSetInputFocus(d, unmapped, RevertToParent, CurrentTime);
    const std::string text = Refusal(display);
    EXPECT_NE(text.find("X_SetInputFocus"), std::string::npos) << text;
    EXPECT_NE(text.find("BadMatch"), std::string::npos) << text;
    XDestroyWindow(d, unmapped);
    EXPECT_EQ(Refusal(display), "");
}

// Another client destroys the window: the window asks to be closed, as on a
// close request, and on going later sends no request for what is gone.
TEST(WindowX11, DestroyedByAnotherClientAsksToCloseAndIsNotDestroyedAgain) {
    TDisplayX11 display("blueform-backend-checks");
    TNoEvents events;
    {
        TAccessibility accessibility("blueform-backend-checks", [](int, bool, std::function<void()>) {});
        TWindowX11 window(display, accessibility, events, events, {"Form1", {5, 5, 305, 205}});
        XSync(display.XDisplay(), False);
        Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        XDestroyWindow(other, TheOnlyWindow(other));
        XCloseDisplay(other);
        XSync(display.XDisplay(), False);
        while (XPending(display.XDisplay()) > 0) display.ProcessNextEvent();
        EXPECT_EQ(events.Closes, 1);
    }
    EXPECT_EQ(Refusal(display), "");
}

// A live window moved and resized past what the protocol carries (positions
// are 16-bit, sizes 1..32767) lands at the nearest place and size the server
// takes, and the server refuses nothing.
TEST(WindowX11, BoundsPastTheProtocolsRangeAreFittedWhenSetLater) {
    TDisplayX11 display("blueform-backend-checks");
    TNoEvents events;
    TAccessibility accessibility("blueform-backend-checks", [](int, bool, std::function<void()>) {});
    TWindowX11 window(display, accessibility, events, events, {"Form1", {5, 5, 305, 205}});
    struct {
        TRect Client;
        int X, Y;
        unsigned Width, Height;
    } cases[] = {
        {{10, 20, 110, 70}, 10, 20, 100, 50},
        {{5, 5, 70005, 205}, 5, 5, 32767, 200}, // 70000 wide wraps to 4464 unfitted
        {{5, 5, 5, 205}, 5, 5, 1, 200},         // 0 wide is BadValue
        {{5, 5, 305, 5}, 5, 5, 300, 1},
        {{70000, -70000, 70100, -69900}, SHRT_MAX, SHRT_MIN, 100, 100},
    };
    Display* d = display.XDisplay();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Client.Left) + "," + std::to_string(c.Client.Top) + " " +
                     std::to_string(c.Client.Width()) + "x" + std::to_string(c.Client.Height()));
        window.SetClientBounds(c.Client);
        ASSERT_EQ(Refusal(display), "");
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        ASSERT_TRUE(XGetGeometry(d, TheOnlyWindow(d), &root, &x, &y, &width, &height, &border, &depth));
        EXPECT_EQ(x, c.X);
        EXPECT_EQ(y, c.Y);
        EXPECT_EQ(width, c.Width);
        EXPECT_EQ(height, c.Height);
        EXPECT_EQ(Refusal(display), "");
    }
}

// STRING's text: Latin-1, what it lacks as '?'.
TEST(DisplayX11, Latin1OfKeepsLatin1AndMarksTheRest) {
    struct {
        std::string Utf8, Latin1;
        bool Exact;
    } cases[] = {
        {"Form1", "Form1", true},
        {"bl\u00FCe \u00FF", "bl\xFC" "e \xFF", true},
        {"\u0436x\U0001F600", "?x?", false},
        {"a\xFF\xC3", "a??", false}, // malformed bytes
        // STRING allows no control character but tab and newline.
        {"a\tb\nc\x01\x1B\x7F\u0085", "a\tb\nc????", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        bool exact = !c.Exact;
        EXPECT_EQ(Latin1Of(c.Utf8, &exact), c.Latin1) << c.Utf8;
        EXPECT_EQ(exact, c.Exact) << c.Utf8;
    }
}

// A property of the window as the server holds it: its type's name and bytes.
std::pair<std::string, std::string> Property(Display* D, Window W, Atom Name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(D, W, Name, 0, 1024, False, AnyPropertyType, &type, &format, &count, &left, &data);
    std::string bytes(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    char* typeName = type ? XGetAtomName(D, type) : nullptr;
    std::string typeText = typeName ? typeName : "None";
    if (typeName) XFree(typeName);
    return {typeText, bytes};
}

// WM_NAME in the ICCCM's encodings, _NET_WM_NAME always valid UTF-8.
TEST(DisplayX11, TitlesGoOutInTheIcccmsEncodings) {
    TDisplayX11 display("blueform-backend-checks");
    TNoEvents events;
    TAccessibility accessibility("blueform-backend-checks", [](int, bool, std::function<void()>) {});
    TWindowX11 window(display, accessibility, events, events, {"Form1", {5, 5, 305, 205}});
    Display* d = display.XDisplay();
    const Window w = TheOnlyWindow(d);
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    struct {
        std::string Title, NameType, Name, NetName;
    } cases[] = {
        {"Form1", "STRING", "Form1", "Form1"},
        {"bl\u00FCe", "STRING", "bl\xFC" "e", "bl\u00FCe"},
        // Cyrillic is ISO 8859-5's right half in compound text.
        {"\u0436", "COMPOUND_TEXT", "\x1B-L\xD6", "\u0436"},
        // What has no character set of its own goes in a UTF-8 segment.
        {"a\xFF", "COMPOUND_TEXT", "a\x1B%G\uFFFD\x1B%@", "a\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        window.SetCaption(c.Title);
        EXPECT_EQ(Property(d, w, XA_WM_NAME), std::make_pair(c.NameType, c.Name));
        EXPECT_EQ(Property(d, w, netName), std::make_pair(std::string("UTF8_STRING"), c.NetName));
    }
    EXPECT_EQ(Refusal(display), "");
}

// A window's paint, failing on request.
class TPaints final : public TWindowEvents {
public:
    explicit TPaints(bool Fails) : FFails(Fails) {}
    void PaintRequested(TPaintSurface& Surface) override {
        Painted = true;
        if (FFails) throw EOSError("the paint failed");
        Surface.FillRect({0, 0, 300, 200}, clBlue);
    }
    void Resized(std::int32_t, std::int32_t) override {}
    void CloseRequested() override { ++Closes; }
    bool Painted = false;
    int Closes = 0;

private:
    bool FFails;
};

// What names the program to pagers and task lists (_NET_WM_PID with
// WM_CLIENT_MACHINE, the UTF-8 title) goes out after the first frame, not
// before it; a window whose first paint failed is on screen all the same and
// carries it too.
TEST(WindowX11, NamesItsProgramOnceItsFirstPaintIsOver) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the paint fails" : "the paint succeeds");
        TDisplayX11 display("blueform-backend-checks");
        TNoEvents application;
        TPaints paints(fails);
        TAccessibility accessibility("blueform-backend-checks", [](int, bool, std::function<void()>) {});
        TWindowX11 window(display, accessibility, application, paints, {"Form1", {5, 5, 305, 205}});
        Display* d = display.XDisplay();
        const Window w = TheOnlyWindow(d);
        const Atom pid = XInternAtom(d, "_NET_WM_PID", False), netName = XInternAtom(d, "_NET_WM_NAME", False);
        XSync(d, False);
        EXPECT_EQ(Property(d, w, pid).first, "None");
        EXPECT_EQ(Property(d, w, XA_WM_NAME), std::make_pair(std::string("STRING"), std::string("Form1")));
        window.Show();
        std::string failure;
        while (!paints.Painted) try {
                display.ProcessNextEvent();
            } catch (const EOSError& e) {
                failure = e.what();
            }
        EXPECT_EQ(failure, fails ? "the paint failed" : "");
        XSync(d, False);
        long* value = nullptr;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, left = 0;
        XGetWindowProperty(d, w, pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left,
                           reinterpret_cast<unsigned char**>(&value));
        EXPECT_EQ(count == 1 ? *value : -1, long(getpid()));
        if (value) XFree(value);
        EXPECT_EQ(Property(d, w, XA_WM_CLIENT_MACHINE).first, "STRING");
        EXPECT_EQ(Property(d, w, netName), std::make_pair(std::string("UTF8_STRING"), std::string("Form1")));
        EXPECT_EQ(Refusal(display), "");
    }
}

// Another client shows the window and, before the program has painted the
// exposures that follow, destroys it: the paints meet a window that is gone,
// which is no failure, and the window asks to be closed.
TEST(WindowX11, PaintsForAWindowAnotherClientDestroyedAreNoFailure) {
    TDisplayX11 display("blueform-backend-checks");
    TNoEvents events;
    TPaints paints(false);
    TAccessibility accessibility("blueform-backend-checks", [](int, bool, std::function<void()>) {});
    TWindowX11 window(display, accessibility, events, paints, {"Form1", {5, 5, 305, 205}});
    Display* d = display.XDisplay();
    window.Show();
    while (!paints.Painted) display.ProcessNextEvent();
    XSync(d, False);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window w = TheOnlyWindow(other);
    XGrabServer(other);
    for (int i = 0; i < 4; ++i) XClearArea(other, w, 0, 0, 0, 0, True);
    XDestroyWindow(other, w);
    XUngrabServer(other);
    XCloseDisplay(other);
    std::string failure;
    while (paints.Closes == 0) try {
            display.ProcessNextEvent();
        } catch (const EOSError& e) {
            failure = e.what();
        }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(Refusal(display), "");
}

// A requestor of the clipboard's text on a connection of its own.
class TRequestor {
public:
    TRequestor() : FDisplay(XOpenDisplay(nullptr)) {
        FWindow = XCreateSimpleWindow(FDisplay, DefaultRootWindow(FDisplay), 0, 0, 1, 1, 0, 0, 0);
        FProperty = XInternAtom(FDisplay, "BLUEFORM_CHECK", False);
    }
    ~TRequestor() { XCloseDisplay(FDisplay); }
    Display* XDisplay() const { return FDisplay; }
    Window XWindow() const { return FWindow; }
    Atom PropertyAtom() const { return FProperty; }

    // The clipboard as Target: the answer's type name and bytes, ("refused", "") when
    // the owner refuses; the owner's events are served meanwhile.
    std::pair<std::string, std::string> Convert(TDisplayX11& Owner, const char* Target) {
        XConvertSelection(FDisplay, XInternAtom(FDisplay, "CLIPBOARD", False), XInternAtom(FDisplay, Target, False),
                          FProperty, FWindow, CurrentTime);
        XEvent e;
        for (int i = 0; i < 100; ++i) {
            XSync(FDisplay, False);
            XSync(Owner.XDisplay(), False);
            while (XPending(Owner.XDisplay()) > 0) Owner.ProcessNextEvent();
            XSync(FDisplay, False);
            if (XCheckTypedWindowEvent(FDisplay, FWindow, SelectionNotify, &e)) {
                if (e.xselection.property == None) return {"refused", ""};
                return Property(FDisplay, FWindow, FProperty);
            }
        }
        return {"no answer", ""};
    }

private:
    Display* FDisplay;
    Window FWindow;
    Atom FProperty;
};

// What COMPOUND_TEXT bytes say, decoded by Xlib.
std::string FromCompoundText(Display* D, const std::string& Bytes) {
    XTextProperty text{reinterpret_cast<unsigned char*>(const_cast<char*>(Bytes.data())),
                       XInternAtom(D, "COMPOUND_TEXT", False), 8, Bytes.size()};
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(D, &text, &list, &count) < Success || count != 1) return "undecodable";
    std::string out = list[0];
    XFreeStringList(list);
    return out;
}

// The text in each target's encoding: UTF8_STRING valid UTF-8 whatever the
// bytes (a name in Latin-1), STRING Latin-1 without control characters, TEXT
// as STRING where Latin-1 holds the text and else as COMPOUND_TEXT.
TEST(ClipboardX11, AnswersEachTargetInItsEncoding) {
    TDisplayX11 display("blueform-backend-checks");
    TClipboardX11 clipboard(display);
    TRequestor requestor;
    Display* r = requestor.XDisplay();
    struct {
        std::string Text;
        const char* Target;
        std::string Type, Bytes;
    } cases[] = {
        {"bl\xFC" "e-\x01\u0436", "UTF8_STRING", "UTF8_STRING", "bl\uFFFD" "e-\x01\u0436"},
        {"bl\xFC" "e-\x01\u0436", "STRING", "STRING", "bl?e-??"},
        {"bl\xFC" "e-\x01\u0436", "TEXT", "COMPOUND_TEXT", "bl\uFFFD" "e-?\u0436"},
        {"bl\xFC" "e-\x01\u0436", "COMPOUND_TEXT", "COMPOUND_TEXT", "bl\uFFFD" "e-?\u0436"},
        {"bl\u00FC" "e\tOK\n", "TEXT", "STRING", "bl\xFC" "e\tOK\n"},
        {"bl\u00FC" "e", "COMPOUND_TEXT", "COMPOUND_TEXT", "bl\u00FC" "e"},
        {"x", "PIXMAP", "refused", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text + " as " + c.Target);
        ASSERT_TRUE(clipboard.SetText(c.Text, CurrentTime));
        auto [type, bytes] = requestor.Convert(display, c.Target);
        EXPECT_EQ(type, c.Type);
        EXPECT_EQ(type == "COMPOUND_TEXT" ? FromCompoundText(r, bytes) : bytes, c.Bytes);
    }
    EXPECT_EQ(Refusal(display), "");
}

// Requests that the server refuses to answer, as careless or racing clients
// make them, are no failure of the program; nor does a client's
// SelectionClear take the text away, which only the server can.
TEST(ClipboardX11, OtherClientsCarelessRequestsAreNoFailure) {
    TDisplayX11 display("blueform-backend-checks");
    TRequestor requestor;
    Display* r = requestor.XDisplay();
    TClipboardX11 text(display);
    ASSERT_TRUE(text.SetText("the text", CurrentTime));
    const Atom clipboard = XInternAtom(r, "CLIPBOARD", False), utf8 = XInternAtom(r, "UTF8_STRING", False);
    const Window owner = XGetSelectionOwner(r, clipboard);
    // A requestor that is gone when the answer comes.
    const Window gone = XCreateSimpleWindow(r, DefaultRootWindow(r), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(r, clipboard, utf8, requestor.PropertyAtom(), gone, CurrentTime);
    XDestroyWindow(r, gone);
    // Sent as events: a property that is no atom, a requestor that is no window.
    for (auto [requestorWindow, property] : {std::pair<Window, Atom>{requestor.XWindow(), 0x1FFFFFF0},
                                             std::pair<Window, Atom>{requestor.XWindow() + 0x100, requestor.PropertyAtom()}}) {
        XEvent e{};
        e.xselectionrequest = {SelectionRequest, 0, True, r, owner, requestorWindow, clipboard, utf8, property,
                               CurrentTime};
        XSendEvent(r, owner, False, NoEventMask, &e);
    }
    XEvent clear{};
    clear.xselectionclear = {SelectionClear, 0, True, r, owner, clipboard, CurrentTime};
    XSendEvent(r, owner, False, NoEventMask, &clear);
    XSync(r, False);
    for (int i = 0; i < 5; ++i) {
        XSync(display.XDisplay(), False);
        while (XPending(display.XDisplay()) > 0) display.ProcessNextEvent();
    }
    EXPECT_EQ(Refusal(display), "");
    EXPECT_EQ(requestor.Convert(display, "UTF8_STRING"), std::make_pair(std::string("UTF8_STRING"), std::string("the text")));
}

// On a screen whose colours go through a colormap (the check script runs
// these on an 8-bit one too), a colour is allocated once and exactly: later
// paints in it ask the server nothing.
TEST(ColormapDisplayX11, AColourIsAllocatedOnceAndExactly) {
    TDisplayX11 display("blueform-backend-checks");
    Display* d = display.XDisplay();
    if (display.IsTrueColor()) GTEST_SKIP() << "the default visual is TrueColor";
    const unsigned long before = XNextRequest(d);
    const unsigned long blue = display.PixelOf(clBlue);
    EXPECT_GT(XNextRequest(d), before);
    const unsigned long after = XNextRequest(d);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(display.PixelOf(clBlue), blue);
    EXPECT_EQ(XNextRequest(d), after);
    XColor shown{};
    shown.pixel = blue;
    XQueryColor(d, DefaultColormap(d, DefaultScreen(d)), &shown);
    EXPECT_EQ(shown.red, 0);
    EXPECT_EQ(shown.green, 0);
    EXPECT_EQ(shown.blue, 0xFFFF);
}

} // namespace
