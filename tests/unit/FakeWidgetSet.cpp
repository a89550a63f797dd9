/*
 * Implements the fake widget set declared in FakeWidgetSet.h. Each TFakeWindow adds itself to the
 * widget set's Windows list when it is built and removes itself when destroyed, so the list holds
 * the live windows in creation order. Expose paints through a surface that writes into the
 * window's own Pixels. ProcessNextMessage runs the next scripted closure, and ErrorDialog records
 * each dialog and answers OK. Fake() reaches this object through the global Application.
 */
#include "FakeWidgetSet.h"

#include "Forms.h"

#include <algorithm>

namespace {

class TBitmapSurface final : public TPaintSurface {
public:
    explicit TBitmapSurface(TFakeWindow& W) : FWindow(W) {}
    void FillRect(const TRect& R, TColor Color) override {
        // Clips the rectangle to the window before writing, so a fill that starts at negative
        // coordinates or runs past an edge touches only the pixels inside. The index is computed
        // in size_t, so y * Width cannot overflow an int.
        for (std::int32_t y = std::max(R.Top, 0); y < std::min(R.Bottom, FWindow.Height); ++y)
            for (std::int32_t x = std::max(R.Left, 0); x < std::min(R.Right, FWindow.Width); ++x)
                FWindow.Pixels[std::size_t(y) * std::size_t(FWindow.Width) + std::size_t(x)] = Color;
    }

private:
    TFakeWindow& FWindow;
};

} // namespace

// List must outlive the window, which keeps a reference to it; the first Width and Height come
// from the requested client rectangle.
TFakeWindow::TFakeWindow(std::vector<TFakeWindow*>& List, TWindowEvents& Events, const TWindowParams& Params)
    : Events(Events), Params(Params), Width(Params.Client.Width()), Height(Params.Client.Height()), FList(List) {
    FList.push_back(this);
}

TFakeWindow::~TFakeWindow() { std::erase(FList, this); }

void TFakeWindow::Resize(std::int32_t ClientWidth, std::int32_t ClientHeight) {
    Width = ClientWidth;
    Height = ClientHeight;
    // The owner hears of the new size through the same Resized event a back end would send.
    Events.Resized(Width, Height);
}

void TFakeWindow::Expose() {
    // Reassigning drops the previous paint and sizes the buffer to the current Width by Height.
    // Any pixel the paint handler leaves alone keeps the marker colour, so a test that checks
    // every pixel catches it.
    Pixels.assign(std::size_t(Width) * std::size_t(Height), 0x123456); // not a colour anyone paints
    TBitmapSurface surface(*this);
    Events.PaintRequested(surface);
}

std::unique_ptr<TNativeWindow> TFakeWidgetSet::CreateNativeWindow(TWindowEvents& Events, const TWindowParams& Params) {
    return std::make_unique<TFakeWindow>(Windows, Events, Params);
}

void TFakeWidgetSet::ProcessNextMessage() {
    if (Messages.empty()) throw EInvalidOperation("the test ran out of scripted messages");
    // The message is moved out and popped before it runs, so it can add or clear scripted messages
    // without invalidating itself.
    auto m = std::move(Messages.front());
    Messages.pop_front();
    m();
}

TModalResult TFakeWidgetSet::ErrorDialog(TNativeWindow* Owner, std::string_view Title, std::string_view Text) {
    Dialogs.push_back({std::string(Title), std::string(Text), Owner});
    // The dialog is recorded first, then WhileDialogUp runs, and the answer is OK in every case.
    if (WhileDialogUp) WhileDialogUp();
    return TModalResult::OK;
}

void TFakeWidgetSet::ReportToConsole(std::string_view Text) noexcept {
    Console.emplace_back(Text);
    if (ConsoleEcho) ConsoleEcho(Text);
}

std::unique_ptr<TWidgetSet> CreateWidgetSet() { return std::make_unique<TFakeWidgetSet>(); }

// The downcast is unchecked; it holds only while the application's widget set is a TFakeWidgetSet.
TFakeWidgetSet& Fake() { return static_cast<TFakeWidgetSet&>(Application->WidgetSet()); }
