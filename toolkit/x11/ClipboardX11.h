#pragma once

#include "DisplayX11.h"
#include "XHandles.h"

#include <string>

// The CLIPBOARD selection as its owner serves it: text, in the encodings the
// ICCCM names. It is held by a window of its own, unmapped, made on the first
// copy, that lives as long as this object, which its owner keeps as long as
// the connection, so that text copied from a window that has gone can still
// be pasted; it is lost when the program ends.
class TClipboardX11 final : private TEventClientX11 {
public:
    explicit TClipboardX11(TDisplayX11& Display);
    ~TClipboardX11();
    TClipboardX11(const TClipboardX11&) = delete;
    TClipboardX11& operator=(const TClipboardX11&) = delete;

    // Takes the clipboard with Utf8 as of When, the time of the event that
    // asked for the copy. False when the server gave it to no one.
    bool SetText(std::string Utf8, Time When);

private:
    void HandleEvent(XEvent& Event) override;
    void Answer(const XSelectionRequestEvent& Request);
    // Puts the text as Target into Property of Requestor; false when it cannot.
    bool Convert(Window Requestor, Atom Target, Atom Property);
    bool ConvertMultiple(Window Requestor, Atom Property);

    TDisplayX11& FDisplay;
    TXWindow FWindow;
    std::string FText;
    bool FOwned = false;
    Time FSince = CurrentTime;
};
