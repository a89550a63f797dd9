#pragma once

#include "Controls.h"
#include "Graphics.h"
#include "SysUtils.h"
#include "WidgetSet.h"

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

class TCustomForm : public TWinControl {
public:
    static const TClass Class;
    const TClass& ClassType() const noexcept override { return Class; }

    using TWinControl::TWinControl;
    ~TCustomForm() override;

    TCanvas Canvas;

    const TNotifyEvent& OnPaint() const noexcept { return FOnPaint; }
    void SetOnPaint(TNotifyEvent Value) { FOnPaint = Value; }
    const std::string& LCLVersion() const noexcept { return FLCLVersion; }
    void SetLCLVersion(std::string_view Value) { FLCLVersion = Value; }

    void Show();
    void Close();

    // Reads the description stored under the class name into this form.
    void AfterConstruction() override;

    void CloseRequested() override { Close(); }

protected:
    TWidgetSet& WidgetSet() const override;
    void CreateHandle() override;
    void PaintWindow(TPaintSurface& Surface) override;
    virtual void Paint();

private:
    friend class TApplication;
    // The native window if it exists, without making one.
    TNativeWindow* ExistingHandle() const noexcept { return FHandle.get(); }

    TNotifyEvent FOnPaint;
    std::string FLCLVersion;
};

class TForm : public TCustomForm {
public:
    static const TClass Class;
    const TClass& ClassType() const noexcept override { return Class; }

    using TCustomForm::TCustomForm;
};

// The program: its forms, its loop and where its failures end. The back end
// reports to it through TApplicationEvents.
class TApplication : public TComponent, private TApplicationEvents {
public:
    static const TClass Class;
    const TClass& ClassType() const noexcept override { return Class; }

    explicit TApplication(std::unique_ptr<TWidgetSet> WidgetSet);
    ~TApplication() override;

    // Connects to the window system. From here on a failure that nothing
    // catches ends in the error dialog and exit status 217 (see UnhandledFailure).
    virtual void Initialize();

    // Allocates the form and stores it into Reference before constructing it,
    // so code run during construction already reaches it there. On failure
    // Reference is nil again and the failure goes on to the caller.
    template <class T> void CreateForm(T*& Reference);

    void Run();
    void HandleMessage();
    // Ends Run once the message being handled is done, or at once when it waits.
    void Terminate() noexcept;
    bool Terminated() const noexcept { return FTerminated; }

    // Shows the error dialog. OK returns; Cancel ends the process at once
    // with status 0. While the dialog is up, a further failure goes to the
    // console rather than into a second dialog.
    void HandleException(std::exception_ptr Failure);

    // The error dialog's text for a failure's message, with the given line break.
    static std::string ErrorText(std::string_view Message, std::string_view LineEnding);

    TCustomForm* MainForm() const noexcept { return FMainForm; }

    // The executable's file name without directory and extension.
    std::string Title();

    std::optional<std::span<const std::uint8_t>> Icon() const noexcept { return FIcon; }

    // Resources registered with the toolkit come before the executable's own.
    void RegisterResource(TResourceType Type, std::string_view Name, std::span<const std::uint8_t> Data);
    void UnregisterResource(TResourceType Type, std::string_view Name) noexcept;
    std::optional<std::span<const std::uint8_t>> FindResource(TResourceType Type, std::string_view Name);

    TWidgetSet& WidgetSet() noexcept { return *FWidgetSet; }

private:
    friend class TCustomForm;
    void FormCreated(TCustomForm& Form);
    void FormDestroyed(TCustomForm& Form) noexcept;

    void QuitRequested() noexcept override { Terminate(); }
    void CallbackFailed(std::exception_ptr Failure) override { HandleException(Failure); }

    struct TRegisteredResource {
        TResourceType Type;
        std::string Name;
        std::span<const std::uint8_t> Data;
    };

    std::unique_ptr<TWidgetSet> FWidgetSet;
    std::vector<TRegisteredResource> FResources;
    std::optional<std::span<const std::uint8_t>> FIcon;
    TCustomForm* FMainForm = nullptr;
    std::string FTitle;
    bool FTerminated = false;
    bool FInErrorDialog = false;
};

// The application object: made before the program body runs, released after it.
extern TApplication* Application;

// When set, constructing a form class that has no description is a failure.
extern bool RequireDerivedFormResource;

// NOTE: failures leave by a fresh throw of the same exception rather than by
// `throw;`. On x86-64 Windows the runtime aborts a rethrow that nothing
// catches instead of calling std::terminate, where the error dialog is.
template <class T> void TApplication::CreateForm(T*& Reference) {
    static_assert(std::is_base_of_v<TCustomForm, T>, "CreateForm makes forms");
    void* storage = ::operator new(sizeof(T));
    Reference = static_cast<T*>(storage);
    T* form;
    try {
        form = ::new (storage) T(this);
    } catch (...) {
        Reference = nullptr;
        ::operator delete(storage);
        std::rethrow_exception(std::current_exception());
    }
    try {
        form->AfterConstruction();
    } catch (...) {
        Reference = nullptr;
        delete form;
        std::rethrow_exception(std::current_exception());
    }
    FormCreated(*form);
}
