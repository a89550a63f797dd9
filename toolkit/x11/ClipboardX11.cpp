#include "ClipboardX11.h"

#include "TextX11.h"
#include "Utf8.h"

#include <X11/Xatom.h>

#include <array>

namespace {

// What XGetWindowProperty returns, freed with XFree.
struct TPropertyValue {
    unsigned char* Data = nullptr;
    ~TPropertyValue() {
        if (Data) XFree(Data);
    }
};

} // namespace

TClipboardX11::TClipboardX11(TDisplayX11& Display) : FDisplay(Display) {}

TClipboardX11::~TClipboardX11() {
    if (FWindow.Get()) FDisplay.Unregister(FWindow.Get());
}

bool TClipboardX11::SetText(std::string Utf8, Time When) {
    Display* d = FDisplay.XDisplay();
    if (!FWindow.Get()) {
        FWindow = TXWindow(d, XCreateWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0,
                                            nullptr));
        FDisplay.Register(FWindow.Get(), *this);
    }
    const Atom clipboard = FDisplay.Atoms(CLIPBOARD);
    XSetSelectionOwner(d, clipboard, FWindow.Get(), When);
    FOwned = XGetSelectionOwner(d, clipboard) == FWindow.Get();
    // UTF8_STRING is UTF-8 even where the text came from a name that was not.
    FText = FOwned ? ValidUtf8(Utf8) : std::string();
    FSince = When;
    return FOwned;
}

void TClipboardX11::HandleEvent(XEvent& Event) {
    switch (Event.type) {
    case SelectionRequest:
        Answer(Event.xselectionrequest);
        break;
    case SelectionClear:
        // Only the server takes a selection away; any client can send the event.
        if (!Event.xselectionclear.send_event && Event.xselectionclear.selection == FDisplay.Atoms(CLIPBOARD)) {
            FOwned = false;
            FText.clear();
        }
        break;
    default:
        break;
    }
}

void TClipboardX11::Answer(const XSelectionRequestEvent& Request) {
    // The answer is the requestor's to take: a requestor gone by now (an
    // ordinary race), a property that is no atom or a requestor that is no
    // window (the request is any client's to send) make the server refuse
    // it, which is no failure of ours.
    TDisplayX11::TIgnoreRefusals theirs(FDisplay);
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = Request.display;
    reply.requestor = Request.requestor;
    reply.selection = Request.selection;
    reply.target = Request.target;
    reply.time = Request.time;
    // A requestor of old names no property: the target's name is the one to use.
    const Atom property = Request.property != None ? Request.property : Request.target;
    const bool current = Request.time == CurrentTime || Request.time >= FSince;
    const bool ok = FOwned && current && Request.selection == FDisplay.Atoms(CLIPBOARD) &&
                    (Request.target == FDisplay.Atoms(MULTIPLE) ? Request.property != None &&
                                                                      ConvertMultiple(Request.requestor, property)
                                                                : Convert(Request.requestor, Request.target, property));
    reply.property = ok ? property : None;
    XSendEvent(FDisplay.XDisplay(), Request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

bool TClipboardX11::Convert(Window Requestor, Atom Target, Atom Property) {
    Display* d = FDisplay.XDisplay();
    if (Target == FDisplay.Atoms(TARGETS)) {
        std::array<Atom, 7> targets{FDisplay.Atoms(TARGETS),     FDisplay.Atoms(MULTIPLE), FDisplay.Atoms(TIMESTAMP),
                                    FDisplay.Atoms(UTF8_STRING), XA_STRING,                FDisplay.Atoms(TEXT),
                                    FDisplay.Atoms(COMPOUND_TEXT)};
        XChangeProperty(d, Requestor, Property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets.data()), int(targets.size()));
        return true;
    }
    if (Target == FDisplay.Atoms(TIMESTAMP)) {
        long since = long(FSince);
        XChangeProperty(d, Requestor, Property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&since), 1);
        return true;
    }
    // TEXT leaves the type to the owner: STRING when Latin-1 holds the
    // text, else COMPOUND_TEXT, which every requestor of TEXT reads.
    const Atom utf8 = FDisplay.Atoms(UTF8_STRING), text = FDisplay.Atoms(TEXT);
    const Atom compoundText = FDisplay.Atoms(COMPOUND_TEXT);
    if (Target != XA_STRING && Target != text && Target != compoundText && Target != utf8) return false;
    bool latin1Exact = false;
    TEncodedText answer{XA_STRING, 8, Latin1Of(FText, &latin1Exact)};
    if (Target == compoundText || (Target == text && !latin1Exact)) answer = CompoundTextOf(d, FText);
    if (Target == utf8 || (Target == text && answer.Type == None)) answer = {utf8, 8, FText};
    if (answer.Type == None) return false;
    // NOTE: more than one request holds would take the incremental transfer
    // (INCR), which an error text never needs; it is refused instead.
    const long maxRequest = XExtendedMaxRequestSize(d) > 0 ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d);
    if (long(answer.Bytes.size()) > (maxRequest - 8) * 4) return false;
    XChangeProperty(d, Requestor, Property, answer.Type, answer.Format, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(answer.Bytes.data()), int(answer.Bytes.size()));
    return true;
}

// MULTIPLE: the property holds pairs of target and property; each pair that
// cannot be converted gets None for its property, and the list goes back.
bool TClipboardX11::ConvertMultiple(Window Requestor, Atom Property) {
    Display* d = FDisplay.XDisplay();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    TPropertyValue value;
    if (XGetWindowProperty(d, Requestor, Property, 0, 1 << 16, False, AnyPropertyType, &type, &format, &count, &left,
                           &value.Data) != Success ||
        format != 32 || count % 2 != 0)
        return false;
    auto* pairs = reinterpret_cast<Atom*>(value.Data); // format 32 comes as longs
    for (unsigned long i = 0; i < count; i += 2)
        if (pairs[i + 1] == None || pairs[i] == FDisplay.Atoms(MULTIPLE) ||
            !Convert(Requestor, pairs[i], pairs[i + 1]))
            pairs[i + 1] = None;
    XChangeProperty(d, Requestor, Property, FDisplay.Atoms(ATOM_PAIR), 32, PropModeReplace, value.Data, int(count));
    return true;
}
