// The properties a top-level window of ours carries: what the window manager
// reads as it maps it, and what names its program.

#include "DisplayX11.h"

#include "IconX11.h"
#include "TextX11.h"
#include "Utf8.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstring>
#include <iterator>
#include <unistd.h>

void TDisplayX11::SetTitle(Window W, std::string_view Title, bool NetName) {
    if (IsPlainText(Title)) {
        // The common case, and the main window's: the same bytes in both.
        auto bytes = reinterpret_cast<const unsigned char*>(Title.data());
        XChangeProperty(FDisplay, W, XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes, int(Title.size()));
        if (NetName)
            XChangeProperty(FDisplay, W, Atoms(_NET_WM_NAME), Atoms(UTF8_STRING), 8, PropModeReplace, bytes,
                            int(Title.size()));
        return;
    }
    std::string utf8 = ValidUtf8(Title);
    bool exact = false;
    std::string latin1 = Latin1Of(utf8, &exact);
    TEncodedText compound;
    if (!exact) compound = CompoundTextOf(FDisplay, utf8);
    if (compound.Type != None) {
        XChangeProperty(FDisplay, W, XA_WM_NAME, compound.Type, compound.Format, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(compound.Bytes.data()), int(compound.Bytes.size()));
    } else {
        XChangeProperty(FDisplay, W, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
    }
    XChangeProperty(FDisplay, W, Atoms(_NET_WM_NAME), Atoms(UTF8_STRING), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
}

void TDisplayX11::SetIcon(Window W, std::span<const std::uint8_t> IconGroup) {
    const long maxRequest = XExtendedMaxRequestSize(FDisplay) > 0 ? XExtendedMaxRequestSize(FDisplay)
                                                                   : XMaxRequestSize(FDisplay);
    const std::span<const std::uint32_t> value = NetWmIconThatFits(IconGroup, std::size_t(maxRequest) * 4);
    if (!value.empty()) SendNetWmIcon(FDisplay, W, Atoms(_NET_WM_ICON), value);
}

// The ICCCM's hints go out as XSetWMNormalHints, XSetWMHints, XSetClassHint and
// XSetWMProtocols write them, without four imports for the loader to look up.
void TDisplayX11::SetPlacement(Window W, const TRect& Client) {
    // WM_SIZE_HINTS: flags, x, y, width, height (the ones USPosition and USSize
    // name), the minimum, maximum, increments, aspects and base size, gravity.
    // NOTE: with StaticGravity the position names the client area's origin,
    // so the window manager grows its frame outward around it.
    long size[18] = {USPosition | USSize | PWinGravity, Client.Left, Client.Top, Client.Width(), Client.Height()};
    size[17] = StaticGravity;
    XChangeProperty(FDisplay, W, XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(size), int(std::size(size)));
}

void TDisplayX11::SetTopLevelProperties(Window W, std::string_view Title, const TRect& Client) {
    SetTitle(W, Title, false);
    SetPlacement(W, Client);

    // WM_HINTS: flags, input, initial state, then the icon pixmap, window,
    // position and mask and the window group, which the flags leave out.
    long hints[9] = {InputHint | StateHint, True, NormalState};
    XChangeProperty(FDisplay, W, XA_WM_HINTS, XA_WM_HINTS, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), int(std::size(hints)));

    // WM_CLASS: instance and class name, each ended by a NUL, of type STRING: Latin-1.
    std::string cls = FProgramName;
    // As toupper in the C locale, the program's.
    if (!cls.empty() && cls[0] >= 'a' && cls[0] <= 'z') cls[0] = char(cls[0] - 'a' + 'A');
    std::string value = IsPlainText(FInstanceName) ? FInstanceName : Latin1Of(FInstanceName);
    value += '\0';
    value += IsPlainText(cls) ? cls : Latin1Of(cls);
    value += '\0';
    XChangeProperty(FDisplay, W, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()), int(value.size()));

    Atom protocols[] = {FAtoms[WM_DELETE_WINDOW], FAtoms[_NET_WM_PING]};
    XChangeProperty(FDisplay, W, FAtoms[WM_PROTOCOLS], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(protocols), int(std::size(protocols)));
}

void TDisplayX11::SetIdentity(Window W, std::string_view Title) {
    if (FAtoms[_NET_WM_PID] == None) InternAtoms(UTF8_STRING, _NET_WM_PID);
    const std::string utf8 = IsPlainText(Title) ? std::string(Title) : ValidUtf8(Title);
    XChangeProperty(FDisplay, W, FAtoms[_NET_WM_NAME], FAtoms[UTF8_STRING], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
    long pid = getpid();
    XChangeProperty(FDisplay, W, FAtoms[_NET_WM_PID], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        XChangeProperty(FDisplay, W, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<unsigned char*>(host), int(std::strlen(host)));
}
