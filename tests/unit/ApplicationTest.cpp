// Where the program's failures and its end go: one error box at a time, the
// box owned by the main form, a loop woken to end, and a terminate handler
// that cannot recurse.

#include "FakeWidgetSet.h"
#include "Forms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

// A form whose every paint fails.
class TFailingForm : public TForm {
public:
    static const TClass Class;
    const TClass& ClassType() const noexcept override { return Class; }
    using TForm::TForm;

    void FailingPaint(TObject*) { throw EInvalidOperation("the paint failed"); }
};

TFailingForm* FailingForm = nullptr;

constexpr TPublishedMethod FailingMethods[] = {Published::Method<&TFailingForm::FailingPaint>("FailingPaint")};
constinit const TClass TFailingForm::Class{"TFailingForm", &TForm::Class, {}, FailingMethods};

// object F: TFailingForm  OnPaint = FailingPaint  end
const std::vector<std::uint8_t> FailingDescription = {
    'T', 'P', 'F', '0', 12, 'T', 'F', 'a', 'i', 'l', 'i', 'n', 'g', 'F', 'o', 'r', 'm', 1, 'F',
    7, 'O', 'n', 'P', 'a', 'i', 'n', 't', 7, 12, 'F', 'a', 'i', 'l', 'i', 'n', 'g', 'P', 'a', 'i', 'n', 't', 0, 0};

class ErrorBox : public testing::Test {
protected:
    void SetUp() override {
        if (!Application->WidgetSet().Initialized()) Application->Initialize();
        Application->RegisterResource(TResourceType::RCData, "TFailingForm", FailingDescription);
        Fake().Dialogs.clear();
        Fake().Console.clear();
    }
    void TearDown() override {
        Fake().WhileDialogUp = nullptr;
        delete FailingForm;
        FailingForm = nullptr;
        Application->UnregisterResource(TResourceType::RCData, "TFailingForm");
    }

    static TFakeWindow& MainWindow() {
        for (TFakeWindow* w : Fake().Windows)
            if (&w->Events == static_cast<TWindowEvents*>(FailingForm)) return *w;
        throw std::runtime_error("the form has no window");
    }

    // A paint as a back end delivers it: a failure stops at the window
    // system's frames and is reported from there.
    static void Paint(TFakeWindow& Window) {
        try {
            Window.Expose();
        } catch (...) {
            Fake().Events->CallbackFailed(std::current_exception());
        }
    }
};

TEST_F(ErrorBox, FailingPaintsWhileTheBoxIsUpGoToTheConsoleAndTheBoxStandsAlone) {
    Application->CreateForm(FailingForm);
    TFakeWindow& w = MainWindow();
    w.Resize(4, 4);
    int paints = 0;
    Fake().WhileDialogUp = [&] {
        while (paints < 3) {
            ++paints;
            Paint(w);
        }
    };
    Fake().Messages = {[&] { w.Expose(); }};
    Application->HandleMessage();

    EXPECT_EQ(paints, 3);
    EXPECT_EQ(Fake().Dialogs.size(), 1u);
    EXPECT_EQ(Fake().Console, std::vector<std::string>(3, "blueform: the paint failed"));

    // With the box gone, the next failure has a box of its own.
    Fake().WhileDialogUp = nullptr;
    Fake().Messages = {[&] { w.Expose(); }};
    Application->HandleMessage();
    EXPECT_EQ(Fake().Dialogs.size(), 2u);
}

TEST_F(ErrorBox, IsOwnedByTheMainFormOnceItHasAWindow) {
    Application->HandleException(std::make_exception_ptr(EInvalidOperation("before the form")));
    Application->CreateForm(FailingForm);
    Application->HandleException(std::make_exception_ptr(EInvalidOperation("with the form")));
    ASSERT_EQ(Fake().Dialogs.size(), 2u);
    EXPECT_EQ(Fake().Dialogs[0].Owner, nullptr);
    EXPECT_EQ(Fake().Dialogs[1].Owner, &MainWindow());
}

// A back end's wait may not return by itself once the program is to end (on
// Windows a close sent from another process is handled inside it).
TEST(Terminate, WakesTheLoopOnceHoweverItIsAsked) {
    struct {
        const char* How;
        void (*Ask)(TApplication&);
    } cases[] = {
        {"Terminate", [](TApplication& App) { App.Terminate(); }},
        {"the window system's request to quit",
         [](TApplication& App) { static_cast<TFakeWidgetSet&>(App.WidgetSet()).Events->QuitRequested(); }},
    };
    for (const auto& c : cases) {
        TApplication app(std::make_unique<TFakeWidgetSet>());
        auto& fake = static_cast<TFakeWidgetSet&>(app.WidgetSet());
        app.Initialize();
        c.Ask(app);
        c.Ask(app);
        EXPECT_TRUE(app.Terminated()) << c.How;
        EXPECT_EQ(fake.Wakes, 1) << c.How;
    }
}

// When the runtime can catch no exception at all, every throw on the way to
// the dialog (reading the failure's message is one) calls the terminate
// handler again. Here the dialog does what such a throw does.
TEST(UnhandledFailure, AFailureInsideTheDialogPathEndsOnTheConsoleWith217) {
    EXPECT_EXIT(
        {
            if (!Application->WidgetSet().Initialized()) Application->Initialize();
            Fake().ConsoleEcho = [](std::string_view Text) {
                std::fprintf(stderr, "%.*s\n", int(Text.size()), Text.data());
            };
            Fake().WhileDialogUp = [] { std::terminate(); };
            try {
                throw EInvalidOperation("nothing catches this");
            } catch (...) {
                std::terminate();
            }
        },
        testing::ExitedWithCode(217), "blueform: a failure could not be handled");
}

// A box the window system cannot show is no answer: the failure and why the
// box failed go to the console, and the program ends with the failure's status
// rather than going on as after OK (a handler failing on every paint would
// fail for ever) or ending as after Cancel.
TEST(UnhandledFailure, ABoxThatCannotBeShownEndsOnTheConsoleWith217) {
    EXPECT_EXIT(
        {
            TApplication app(std::make_unique<TFakeWidgetSet>());
            auto& fake = static_cast<TFakeWidgetSet&>(app.WidgetSet());
            app.Initialize();
            fake.ConsoleEcho = [](std::string_view Text) {
                std::fprintf(stderr, "%.*s\n", int(Text.size()), Text.data());
            };
            fake.WhileDialogUp = [] { throw EOSError("the box cannot be opened"); };
            try {
                throw EInvalidOperation("the paint failed");
            } catch (...) {
                app.HandleException(std::current_exception());
            }
            std::_Exit(5);
        },
        testing::ExitedWithCode(217), "the paint failed(.|\n)*the box cannot be opened");
}

// A terminate with no failure to show (a rethrow with none active) has no box
// but is no normal end: it says so, and ends with the status of a failure at
// that stage, 217 once the window system is up, 1 before. The handler is the
// application's from the moment the application object exists.
TEST(UnhandledFailure, ATerminateWithNoFailureSaysSoAndEndsWithOurStatus) {
    for (bool initialized : {true, false}) {
        EXPECT_EXIT(
            {
                std::set_terminate([] { std::_Exit(3); });
                Application = new TApplication(std::make_unique<TFakeWidgetSet>());
                if (initialized) Application->Initialize();
                Fake().ConsoleEcho = [](std::string_view Text) {
                    std::fprintf(stderr, "%.*s\n", int(Text.size()), Text.data());
                };
                std::terminate();
            },
            testing::ExitedWithCode(initialized ? 217 : 1),
            "blueform: the program was ended abnormally, with no failure to report")
            << (initialized ? "after Initialize" : "before Initialize");
    }
}

} // namespace
