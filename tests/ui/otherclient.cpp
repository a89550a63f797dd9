// Another X client, doing to the program what unusual or careless clients
// do, for the UI checks.
//
//   blueform-otherclient selection gone|noatom|nowindow
//       asks the CLIPBOARD's owner for its text: from a window destroyed right
//       after the request (a requestor that went away, an ordinary race); or
//       in a SelectionRequest sent as an event, naming a property that is no
//       atom, or a requestor that is no window
//   blueform-otherclient convert TARGET FILE
//       asks the CLIPBOARD's owner for its text as TARGET, writes the bytes
//       it answers into FILE and their type's name to standard output; exits
//       1 when the owner refuses
//   blueform-otherclient selection-clear
//       tells the CLIPBOARD's owner it has lost the selection, in an event
//       sent by a client, not by the server
//   blueform-otherclient destroy-painting WINDOW
//       queues exposures for WINDOW and destroys it behind them, with the
//       server grabbed so that none of its owner's paints comes between
//   blueform-otherclient focus-pointer-root
//       gives the keyboard to whichever window the pointer is in, as a
//       manager of the old school does while the pointer is on the desktop
//   blueform-otherclient fill-colormap
//       takes every free cell of the default colormap, prints "full", and
//       holds them until its standard input closes or it is ended
//   blueform-otherclient wm-running
//       exits 0 when some client redirects the root window's substructure (a
//       window manager runs), 1 when none does
//
// Exit status: 0 done, 1 as said above, 2 on a setup failure.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int Fail(const char* Why) {
    std::fprintf(stderr, "blueform-otherclient: %s\n", Why);
    return 2;
}

int LastError = 0;
int NoteError(Display*, XErrorEvent* E) {
    LastError = E->error_code;
    return 0;
}

int Selection(Display* D, const std::string& Kind) {
    const Atom clipboard = XInternAtom(D, "CLIPBOARD", False), utf8 = XInternAtom(D, "UTF8_STRING", False);
    const Atom property = XInternAtom(D, "BLUEFORM_OTHER", False);
    const Window owner = XGetSelectionOwner(D, clipboard);
    if (owner == None) return Fail("nobody owns CLIPBOARD");
    const Window mine = XCreateSimpleWindow(D, DefaultRootWindow(D), 0, 0, 1, 1, 0, 0, 0);
    if (Kind == "gone") {
        XConvertSelection(D, clipboard, utf8, property, mine, CurrentTime);
        XDestroyWindow(D, mine);
    } else {
        XEvent e{};
        XSelectionRequestEvent& r = e.xselectionrequest;
        r.type = SelectionRequest;
        r.owner = owner;
        r.selection = clipboard;
        r.target = utf8;
        r.time = CurrentTime;
        if (Kind == "noatom") {
            r.requestor = mine;
            r.property = 0x1FFFFFF0; // far beyond any atom the server has made
        } else if (Kind == "nowindow") {
            r.requestor = mine + 0x100; // in our range of ids, never created
            r.property = property;
        } else {
            return Fail("selection: gone, noatom or nowindow");
        }
        XSendEvent(D, owner, False, NoEventMask, &e);
    }
    XSync(D, False);
    std::printf("sent\n");
    return 0;
}

int Convert(Display* D, const char* Target, const char* File) {
    const Atom clipboard = XInternAtom(D, "CLIPBOARD", False), property = XInternAtom(D, "BLUEFORM_OTHER", False);
    const Window mine = XCreateSimpleWindow(D, DefaultRootWindow(D), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(D, clipboard, XInternAtom(D, Target, False), property, mine, CurrentTime);
    XEvent e;
    for (int waited = 0; !XCheckTypedWindowEvent(D, mine, SelectionNotify, &e); waited += 10) {
        if (waited > 5000) return Fail("no answer within 5 s");
        usleep(10000);
    }
    if (e.xselection.property == None) {
        std::printf("refused\n");
        return 1;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(D, mine, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &left, &data);
    FILE* out = std::fopen(File, "wb");
    if (!out) return Fail("cannot write the file");
    std::fwrite(data, 1, count * (format / 8), out);
    std::fclose(out);
    if (data) XFree(data);
    char* name = type ? XGetAtomName(D, type) : nullptr;
    std::printf("%s\n", name ? name : "None");
    if (name) XFree(name);
    return 0;
}

int ClearSelection(Display* D) {
    const Atom clipboard = XInternAtom(D, "CLIPBOARD", False);
    const Window owner = XGetSelectionOwner(D, clipboard);
    if (owner == None) return Fail("nobody owns CLIPBOARD");
    XEvent e{};
    e.xselectionclear.type = SelectionClear;
    e.xselectionclear.window = owner;
    e.xselectionclear.selection = clipboard;
    e.xselectionclear.time = CurrentTime;
    XSendEvent(D, owner, False, NoEventMask, &e);
    XSync(D, False);
    std::printf("sent\n");
    return 0;
}

int DestroyPainting(Display* D, Window W) {
    XGrabServer(D);
    for (int i = 0; i < 8; ++i) XClearArea(D, W, 0, 0, 0, 0, True);
    XDestroyWindow(D, W);
    XUngrabServer(D);
    XSync(D, False);
    if (LastError) return Fail("the window could not be exposed or destroyed");
    std::printf("destroyed\n");
    return 0;
}

int FillColormap(Display* D) {
    const Colormap map = DefaultColormap(D, DefaultScreen(D));
    std::vector<unsigned long> taken;
    unsigned long pixel = 0;
    while (XAllocColorCells(D, map, False, nullptr, 0, &pixel, 1)) taken.push_back(pixel);
    XSync(D, False);
    std::printf("full: took %zu cells\n", taken.size());
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return 0;
}

int FocusPointerRoot(Display* D) {
    XSetInputFocus(D, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(D, False);
    return LastError ? 1 : 0;
}

int WmRunning(Display* D) {
    XSelectInput(D, DefaultRootWindow(D), SubstructureRedirectMask);
    XSync(D, False);
    return LastError == BadAccess ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Fail("usage: blueform-otherclient COMMAND [ARG]");
    Display* d = XOpenDisplay(nullptr);
    if (!d) return Fail("cannot open the display");
    XSetErrorHandler(NoteError);
    const std::string command = argv[1];
    int status;
    if (command == "selection" && argc == 3) status = Selection(d, argv[2]);
    else if (command == "selection-clear") status = ClearSelection(d);
    else if (command == "convert" && argc == 4) status = Convert(d, argv[2], argv[3]);
    else if (command == "destroy-painting" && argc == 3) status = DestroyPainting(d, std::strtoul(argv[2], nullptr, 0));
    else if (command == "fill-colormap") status = FillColormap(d);
    else if (command == "wm-running") status = WmRunning(d);
    else if (command == "focus-pointer-root") status = FocusPointerRoot(d);
    else status = Fail("unknown command");
    XCloseDisplay(d);
    return status;
}
