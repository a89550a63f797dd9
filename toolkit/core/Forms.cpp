#include "Forms.h"

#include <atomic>
#include <cstdlib>

namespace {

using Published::Property;
constexpr TPublishedProperty FormProperties[] = {
    Property<&TCustomForm::SetOnPaint>("OnPaint"),
    Property<&TCustomForm::SetLCLVersion>("LCLVersion"),
};

constexpr int RuntimeErrorExitCode = 217;

std::string FailureMessage(std::exception_ptr Failure);

// What happens to a failure that nothing caught: the error dialog, then the
// end. The application object makes this the terminate handler as it is
// created, so a failure leaving main (or any noexcept callback) ends here,
// and so does a terminate with no failure at all.
[[noreturn]] void UnhandledFailure() {
    // Handling the failure can end here again: when the runtime cannot catch
    // any exception (on i686 once another module has registered its unwind
    // tables with a shared libgcc), even reading the failure's message
    // terminates. Only the first entry tries the dialog; the next says what
    // it can on the console, and any later one has nothing left to try. The
    // count lives here, not in the application, because the handler must
    // work whatever state the application is in.
    static std::atomic<int> entries{0};
    const int entry = entries.fetch_add(1);
    // Released at the very end: nothing is left to report with.
    if (!Application) std::_Exit(EXIT_FAILURE);
    const int status = Application->WidgetSet().Initialized() ? RuntimeErrorExitCode : EXIT_FAILURE;
    std::exception_ptr failure = std::current_exception();
    if (entry == 0 && failure) {
        try {
            Application->HandleException(failure);
        } catch (...) {
            // The dialog itself failed; the console is the last place left to say why.
            Application->WidgetSet().ReportToConsole(Application->Title() + ": " + FailureMessage(failure));
        }
        std::exit(status);
    }
    if (entry <= 1) {
        // A terminate with no failure (a rethrow with none active, a joinable
        // thread destroyed) has nothing to show in a box, but is no normal end.
        const char* what = failure ? ": a failure could not be handled; the program ends"
                                   : ": the program was ended abnormally, with no failure to report";
        try {
            Application->WidgetSet().ReportToConsole(Application->Title() + what);
        } catch (...) {
            // No memory left for the title: the status still tells.
        }
    }
    std::_Exit(status);
}

std::string FailureMessage(std::exception_ptr Failure) {
    try {
        std::rethrow_exception(Failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown failure";
    }
}

// Holds the application object for the life of the program: made before main
// runs, so the program body finds it, and released after main returns.
struct TApplicationLifetime {
    TApplicationLifetime() { Application = new TApplication(CreateWidgetSet()); }
    ~TApplicationLifetime() {
        delete Application;
        Application = nullptr;
    }
} ApplicationLifetime;

} // namespace

TApplication* Application;
bool RequireDerivedFormResource = false;

constinit const TClass TCustomForm::Class{"TCustomForm", &TWinControl::Class};
constinit const TClass TForm::Class{"TForm", &TCustomForm::Class, FormProperties};
constinit const TClass TApplication::Class{"TApplication", &TComponent::Class};

// ---- TCustomForm ----

void TCustomForm::AfterConstruction() {
    const TClass& cls = ClassType();
    if (&cls == &TForm::Class || &cls == &TCustomForm::Class) return;
    auto description = Application->FindResource(TResourceType::RCData, cls.ClassName);
    if (!description) {
        std::string name(cls.ClassName);
        if (RequireDerivedFormResource)
            throw EResNotFound("Form resource " + name +
                               " not found. For resourceless forms CreateNew constructor must be used. See the global "
                               "variable RequireDerivedFormResource.");
        Application->WidgetSet().ReportToConsole("Form resource " + name + " not found; the form comes up empty.");
        return;
    }
    // The whole stream is read before anything of it is applied.
    BindImage(TReader::ReadImage(*description), *this);
}

TCustomForm::~TCustomForm() { Application->FormDestroyed(*this); }

TWidgetSet& TCustomForm::WidgetSet() const { return Application->WidgetSet(); }

void TCustomForm::CreateHandle() {
    TWinControl::CreateHandle();
    if (auto icon = Application->Icon()) FHandle->SetIcon(*icon);
}

void TCustomForm::Show() {
    Handle().Show();
}

void TCustomForm::Close() {
    if (Application->MainForm() == this) Application->Terminate();
}

void TCustomForm::PaintWindow(TPaintSurface& Surface) {
    TCanvas::TBinding binding(Canvas, Surface);
    Paint();
}

void TCustomForm::Paint() {
    if (FOnPaint) FOnPaint(this);
}

// ---- TApplication ----

TApplication::TApplication(std::unique_ptr<TWidgetSet> WidgetSet)
    : TComponent(nullptr), FWidgetSet(std::move(WidgetSet)) {
    std::set_terminate(UnhandledFailure);
}

TApplication::~TApplication() {
    // The forms' native windows go before the widget set that made them.
    DestroyComponents();
}

void TApplication::Initialize() {
    FWidgetSet->AppInit(*this);
    FIcon = FindResource(TResourceType::GroupIcon, "MAINICON");
}

void TApplication::FormCreated(TCustomForm& Form) {
    if (FMainForm) return;
    FMainForm = &Form;
    Form.Handle();
}

void TApplication::FormDestroyed(TCustomForm& Form) noexcept {
    if (FMainForm == &Form) FMainForm = nullptr;
}

void TApplication::Run() {
    if (FMainForm) FMainForm->Show();
    while (!FTerminated) HandleMessage();
}

void TApplication::Terminate() noexcept {
    if (FTerminated) return;
    FTerminated = true;
    FWidgetSet->WakeUp();
}

void TApplication::HandleMessage() {
    try {
        FWidgetSet->ProcessNextMessage();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

std::string TApplication::ErrorText(std::string_view Message, std::string_view LineEnding) {
    std::string text(Message);
    if (!text.ends_with('.')) text += '.';
    text.append(LineEnding).append(LineEnding);
    text += "Press OK to ignore and risk data corruption.";
    text.append(LineEnding);
    text += "Press Cancel to kill the program.";
    return text;
}

void TApplication::HandleException(std::exception_ptr Failure) {
    std::string message = FailureMessage(Failure);
    if (!FWidgetSet->Initialized()) {
        FWidgetSet->ReportToConsole(Title() + ": " + message);
        return;
    }
    // The dialog's modal loop lets paints through, and a paint that fails
    // again must not stack a box on the box.
    if (FInErrorDialog) {
        FWidgetSet->ReportToConsole(Title() + ": " + message);
        return;
    }
    FInErrorDialog = true;
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FInErrorDialog};
    TNativeWindow* owner = FMainForm ? FMainForm->ExistingHandle() : nullptr;
    TModalResult answer;
    try {
        answer = FWidgetSet->ErrorDialog(owner, Title(), ErrorText(message, FWidgetSet->LineEnding()));
    } catch (...) {
        // A box that cannot be shown is no answer: nobody is there to ignore
        // the failure, and a handler that fails on every event would only
        // fail again. The program ends with the runtime error status.
        FWidgetSet->ReportToConsole(Title() + ": " + message);
        FWidgetSet->ReportToConsole(Title() + ": " + FailureMessage(std::current_exception()));
        std::_Exit(RuntimeErrorExitCode);
    }
    if (answer == TModalResult::Cancel) std::_Exit(0);
}

std::string TApplication::Title() {
    if (FTitle.empty()) {
        std::string path = FWidgetSet->ExecutablePath();
        std::string_view name(path);
        if (auto slash = name.find_last_of("/\\"); slash != name.npos) name.remove_prefix(slash + 1);
        if (auto dot = name.rfind('.'); dot != name.npos && dot > 0) name = name.substr(0, dot);
        FTitle = name;
    }
    return FTitle;
}

void TApplication::RegisterResource(TResourceType Type, std::string_view Name, std::span<const std::uint8_t> Data) {
    FResources.push_back({Type, std::string(Name), Data});
}

void TApplication::UnregisterResource(TResourceType Type, std::string_view Name) noexcept {
    std::erase_if(FResources, [&](const auto& r) { return r.Type == Type && SameText(r.Name, Name); });
}

std::optional<std::span<const std::uint8_t>> TApplication::FindResource(TResourceType Type, std::string_view Name) {
    for (const auto& r : FResources)
        if (r.Type == Type && SameText(r.Name, Name)) return r.Data;
    return FWidgetSet->ResourceData(Type, Name);
}
