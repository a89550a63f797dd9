/*
 * Tests forms against the fake widget set: TForm1 created from its compiled description, and
 * TProbeForm created from descriptions built byte by byte with ProbeDescription and EventProperty.
 * The Forms fixture initializes the shared Application once and registers descriptions through
 * Describe. After each test it deletes both global form references and unregisters both resource
 * names, so every test starts with no forms and no descriptions. The checks cover applying
 * properties and events, bad descriptions and a throwing paint handler ending in the recorded
 * error dialog, canvas binding, the error text, the title, and how Run ends.
 */
#include "FakeWidgetSet.h"
#include "Forms.h"
#include "unit1.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Reads the compiled description at FORM_BINARY on the first call and keeps it for every later
// one; if the file cannot be opened, the result is empty.
const std::vector<std::uint8_t>& Form1Description() {
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> d;
        if (std::FILE* f = std::fopen(FORM_BINARY, "rb")) {
            for (int c; (c = std::fgetc(f)) != EOF;) d.push_back(std::uint8_t(c));
            std::fclose(f);
        }
        return d;
    }();
    return data;
}

// A form whose description can say anything; its Probe property reports what
// the global reference held while the description was being applied.
class TProbeForm : public TForm {
public:
    // ClassType returns Class, whose tables publish Probe and ProbePaint, so descriptions for this
    // form can name them.
    static const TClass Class;
    const TClass& ClassType() const noexcept override { return Class; }
    using TForm::TForm;

    void SetProbe(std::int32_t);
    // Throws on every call, giving OnPaint a handler that fails.
    void ProbePaint(TObject*) { throw EInvalidOperation("the paint handler failed"); }

    // Overwritten by each SetProbe call, so it reflects the last one.
    bool GlobalWasSelf = false;
    std::vector<std::int32_t> Probes; // the values Probe was set to, in order
};

TProbeForm* ProbeForm = nullptr;

void TProbeForm::SetProbe(std::int32_t V) {
    GlobalWasSelf = ProbeForm == this;
    Probes.push_back(V);
}

constexpr TPublishedProperty ProbeProperties[] = {Published::Property<&TProbeForm::SetProbe>("Probe")};
constexpr TPublishedMethod ProbeMethods[] = {Published::Method<&TProbeForm::ProbePaint>("ProbePaint")};
// The class record names TForm::Class as its parent and lists the one property and the one method
// published above.
constinit const TClass TProbeForm::Class{"TProbeForm", &TForm::Class, ProbeProperties, ProbeMethods};

std::vector<std::uint8_t> ProbeDescription(std::vector<std::uint8_t> Properties,
                                           std::string_view ClassName = "TProbeForm") {
    // The stream opens with the "TPF0" signature and the class name with its length byte. Then
    // come the component name P with its length byte, the given property bytes, and two zero bytes
    // that end the property list and the child list.
    std::vector<std::uint8_t> d = {'T', 'P', 'F', '0', std::uint8_t(ClassName.size())};
    d.insert(d.end(), ClassName.begin(), ClassName.end());
    d.insert(d.end(), {1, 'P'});
    d.insert(d.end(), Properties.begin(), Properties.end());
    d.insert(d.end(), {0, 0});
    return d;
}

// Each test starts from a fresh application state: no forms, nothing registered.
class Forms : public testing::Test {
protected:
    void SetUp() override {
        // The application is shared by all tests, so it is initialized only on first use; the
        // switch is reset because a test turns it off.
        if (!Application->WidgetSet().Initialized()) Application->Initialize();
        RequireDerivedFormResource = true;
    }
    void TearDown() override {
        // The forms are deleted and the globals nulled before the descriptions are unregistered,
        // so the next CreateForm starts from nothing. The missing-description test depends on
        // TForm1 being unregistered here.
        delete Form1;
        delete ProbeForm;
        Form1 = nullptr;
        ProbeForm = nullptr;
        Application->UnregisterResource(TResourceType::RCData, "TForm1");
        Application->UnregisterResource(TResourceType::RCData, "TProbeForm");
    }

    // Registers the description under the class name, as the resource script would.
    static void Describe(std::string_view ClassName, const std::vector<std::uint8_t>& Data) {
        // Each description is copied into this static list and kept for the rest of the run, so
        // the data passed to RegisterResource outlives the test that registered it.
        static std::vector<std::vector<std::uint8_t>> keep;
        keep.push_back(Data);
        Application->RegisterResource(TResourceType::RCData, ClassName, keep.back());
    }

    static TFakeWindow& WindowOf(TWinControl& Control) {
        auto& ws = Fake().Windows;
        auto it = std::find_if(ws.begin(), ws.end(), [&](TFakeWindow* w) {
            // A control's window is the fake whose Events object is the control itself; the search
            // throws when no such window exists.
            return &w->Events == static_cast<TWindowEvents*>(&Control);
        });
        if (it == ws.end()) throw std::runtime_error("no window");
        return **it;
    }
};

TEST_F(Forms, Form1ComesUpAsDescribedAndPaintsBlue) {
    Describe("tform1", Form1Description()); // names match without regard to case
    Application->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(Form1->Name(), "Form1");
    EXPECT_EQ(Form1->Caption(), "Form1");
    EXPECT_EQ(Form1->LCLVersion(), "1.6.0.4");
    // The form's client rectangle starts at 0, 0, while the native window's client area below is
    // placed at the form's position.
    EXPECT_EQ(Form1->ClientRect(), (TRect{0, 0, 300, 200}));
    EXPECT_EQ(Application->MainForm(), Form1);

    // The native window exists at once, hidden, with the client area at (5, 5).
    TFakeWindow& w = WindowOf(*Form1);
    EXPECT_FALSE(w.Shown);
    EXPECT_EQ(w.Params.Client, (TRect{5, 5, 305, 205}));
    EXPECT_EQ(w.Params.Caption, "Form1");

    // The sizes include 1 by 1 and sizes with zero width or height, where Pixels is empty and
    // all_of holds trivially. After each paint the canvas must be unbound again.
    for (auto [width, height] : {std::pair{300, 200}, {1000, 3}, {1, 1}, {0, 50}, {50, 0}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        w.Resize(width, height);
        EXPECT_EQ(Form1->ClientRect(), (TRect{0, 0, width, height}));
        w.Expose();
        EXPECT_EQ(w.Pixels.size(), std::size_t(width * height));
        EXPECT_TRUE(std::ranges::all_of(w.Pixels, [](TColor c) { return c == clBlue; }));
        EXPECT_FALSE(Form1->Canvas.Bound());
    }
}

TEST_F(Forms, MissingDescriptionIsResNotFoundAndLeavesTheReferenceNil) {
    try {
        // With the switch on and nothing registered for TForm1, CreateForm must throw and leave
        // Form1 null.
        Application->CreateForm(Form1);
        FAIL() << "created without a description";
    } catch (const EResNotFound& e) {
        EXPECT_STREQ(e.what(), "Form resource TForm1 not found. For resourceless forms CreateNew constructor must be "
                               "used. See the global variable RequireDerivedFormResource.");
    }
    EXPECT_EQ(Form1, nullptr);
}

TEST_F(Forms, WithoutTheSwitchAMissingDescriptionGivesAnEmptyForm) {
    // With no description registered, CreateForm must still build the form, with an empty caption,
    // and report something to the console.
    RequireDerivedFormResource = false;
    Application->CreateForm(ProbeForm);
    ASSERT_NE(ProbeForm, nullptr);
    EXPECT_EQ(ProbeForm->Caption(), "");
    EXPECT_FALSE(Fake().Console.empty());
}

TEST_F(Forms, TheReferenceHoldsTheFormWhileItsDescriptionIsApplied) {
    // The properties are applied in the order the stream gives them.
    Describe("TProbeForm", ProbeDescription({5, 'P', 'r', 'o', 'b', 'e', 2, 1, 5, 'P', 'r', 'o', 'b', 'e', 2, 2,
                                             5, 'P', 'r', 'o', 'b', 'e', 2, 3}));
    // If GlobalWasSelf passes, ProbeForm was assigned before the description's properties were
    // applied. Probes shows the three Probe settings in stream order, 1, 2 then 3.
    Application->CreateForm(ProbeForm);
    ASSERT_NE(ProbeForm, nullptr);
    EXPECT_TRUE(ProbeForm->GlobalWasSelf);
    EXPECT_EQ(ProbeForm->Probes, (std::vector<std::int32_t>{1, 2, 3}));
}

// Property Name = Value, Value an identifier (a method name) or nil.
std::vector<std::uint8_t> EventProperty(std::string_view Name, std::string_view Value) {
    // One length byte and the name, then the value: type byte 13 alone, or type byte 7 followed by
    // a length byte and the identifier.
    std::vector<std::uint8_t> p = {std::uint8_t(Name.size())};
    p.insert(p.end(), Name.begin(), Name.end());
    if (Value == "nil") {
        p.push_back(13); // vaNil
    } else {
        p.insert(p.end(), {7, std::uint8_t(Value.size())}); // vaIdent
        p.insert(p.end(), Value.begin(), Value.end());
    }
    return p;
}

// Names are found without regard to case, and nil unbinds an event.
TEST_F(Forms, GoodDescriptionsBindTheirEvents) {
    // Concatenates two encoded properties, so the second assignment of OnPaint follows the first
    // in the stream.
    auto both = [](std::vector<std::uint8_t> A, const std::vector<std::uint8_t>& B) {
        A.insert(A.end(), B.begin(), B.end());
        return A;
    };
    struct {
        const char* Name;
        std::vector<std::uint8_t> Properties;
        bool Bound;
    } cases[] = {
        {"method", EventProperty("OnPaint", "ProbePaint"), true},
        {"method name in another case", EventProperty("OnPaint", "PROBEpaint"), true},
        {"property name in another case", EventProperty("onpaint", "ProbePaint"), true},
        {"nil", EventProperty("OnPaint", "nil"), false},
        {"nil after a method", both(EventProperty("OnPaint", "ProbePaint"), EventProperty("OnPaint", "nil")), false},
    };
    // Each case registers, under TProbeForm, a stream that names the class in lower case, so the
    // stream's class name must also match without regard to case. A refused case is recorded as a
    // failure and skipped, and each created form is deleted before the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Describe("TProbeForm", ProbeDescription(c.Properties, "tprobeform"));
        try {
            Application->CreateForm(ProbeForm);
        } catch (const Exception& e) {
            ADD_FAILURE() << "refused: " << e.what();
        }
        Application->UnregisterResource(TResourceType::RCData, "TProbeForm");
        if (!ProbeForm) continue;
        EXPECT_EQ(bool(ProbeForm->OnPaint()), c.Bound);
        if (c.Bound) {
            // A bound event pairs the published method's code with the form itself as its data.
            EXPECT_EQ(ProbeForm->OnPaint().Code, ProbeMethods[0].Code);
            EXPECT_EQ(ProbeForm->OnPaint().Data, ProbeForm);
        }
        delete ProbeForm;
        ProbeForm = nullptr;
    }
}

struct TBadDescription {
    const char* Name;
    std::vector<std::uint8_t> Properties;
    const char* Expected;
    const char* ClassName = "TProbeForm"; // the class the stream describes
};

// This suite does not use the Forms fixture, so the test initializes the application and registers
// its description itself, keeping the bytes alive in its own static list as Describe does.
class BadDescription : public testing::TestWithParam<TBadDescription> {};

// Every bad description ends in the error dialog through the normal failure
// path, with a message that says what is wrong, and the reference is nil.
TEST_P(BadDescription, FailsThroughTheErrorPath) {
    if (!Application->WidgetSet().Initialized()) Application->Initialize();
    static std::vector<std::vector<std::uint8_t>> keep;
    keep.push_back(ProbeDescription(GetParam().Properties, GetParam().ClassName));
    Application->RegisterResource(TResourceType::RCData, "TProbeForm", keep.back());
    // Cleared so the count below sees only the dialog this failure produces.
    Fake().Dialogs.clear();
    try {
        Application->CreateForm(ProbeForm);
        FAIL() << "accepted";
    } catch (...) {
        // The exception goes through the application's usual handler, which shows the error
        // dialog; the fake records it instead of displaying it.
        Application->HandleException(std::current_exception());
    }
    EXPECT_EQ(ProbeForm, nullptr);
    Application->UnregisterResource(TResourceType::RCData, "TProbeForm");
    ASSERT_EQ(Fake().Dialogs.size(), 1u);
    EXPECT_NE(Fake().Dialogs[0].Text.find(GetParam().Expected), std::string::npos) << Fake().Dialogs[0].Text;
}

// Each row's Name becomes the test's name through the lambda at the end, so names must be unique
// and use only letters, digits and underscores. Only the last row overrides ClassName, so its
// stream names a class other than the one it is registered under.
INSTANTIATE_TEST_SUITE_P(
    Table, BadDescription,
    testing::Values(
        TBadDescription{"UnknownProperty", {4, 'L', 'e', 'f', 'x', 2, 5}, "TProbeForm has no property \"Lefx\""},
        TBadDescription{"StringForAnInteger", {4, 'L', 'e', 'f', 't', 6, 1, 'x'}, "\"Left\" takes an integer, not vaString"},
        TBadDescription{"IntegerForAString", {7, 'C', 'a', 'p', 't', 'i', 'o', 'n', 2, 1}, "takes a string, not vaInt8"},
        TBadDescription{"StringForAnEvent", {7, 'O', 'n', 'P', 'a', 'i', 'n', 't', 6, 1, 'x'}, "takes a method name"},
        TBadDescription{"UnknownMethod", {7, 'O', 'n', 'P', 'a', 'i', 'n', 't', 7, 3, 'F', 'o', 'o'},
                        "TProbeForm publishes no method \"Foo\" for OnPaint"},
        TBadDescription{"IntegerOutOfRange", {5, 'W', 'i', 'd', 't', 'h', 19, 0, 0, 0, 0, 1, 0, 0, 0}, "is out of range"},
        TBadDescription{"ChildComponent", {0, 7, 'T', 'B', 'u', 't', 't', 'o', 'n', 1, 'B', 0}, "cannot hold the child component B"},
        TBadDescription{"UnknownValueType", {4, 'L', 'e', 'f', 't', 99}, "unknown value type 99"},
        TBadDescription{"AnotherClass", {}, "the stream describes class TForm1, not TProbeForm", "TForm1"}),
    [](const auto& info) { return info.param.Name; });

TEST_F(Forms, AFailingPaintReachesTheDialogAndTheLoopGoesOn) {
    // OnPaint = ProbePaint, which throws.
    Describe("TProbeForm", ProbeDescription({7, 'O', 'n', 'P', 'a', 'i', 'n', 't', 7, 10, 'P', 'r', 'o', 'b', 'e', 'P',
                                             'a', 'i', 'n', 't'}));
    Application->CreateForm(ProbeForm);
    ASSERT_NE(ProbeForm, nullptr);
    TFakeWindow& w = WindowOf(*ProbeForm);
    w.Resize(10, 10);
    Fake().Dialogs.clear();
    bool after = false;
    // The first message exposes the window, whose paint handler throws; the second only records
    // that the loop went on.
    Fake().Messages = {[&] { w.Expose(); }, [&] { after = true; }};
    // The throw from the paint must be caught inside HandleMessage and shown in the dialog, not
    // reach the test.
    Application->HandleMessage();
    EXPECT_FALSE(ProbeForm->Canvas.Bound()); // unbound although the paint failed
    Application->HandleMessage();
    EXPECT_TRUE(after);
    ASSERT_EQ(Fake().Dialogs.size(), 1u);
    // The message gets a full stop, then a blank line and the two button lines, joined with the
    // fake's \n line ending.
    EXPECT_EQ(Fake().Dialogs[0].Text, "the paint handler failed.\n\nPress OK to ignore and risk data corruption.\n"
                                      "Press Cancel to kill the program.");
}

TEST_F(Forms, CanvasRefusesToDrawOutsideAPaint) {
    TCanvas canvas;
    // A canvas that is not bound to a surface throws on any fill.
    EXPECT_THROW(canvas.FillRect(0, 0, 1, 1), EInvalidOperation);

    // Bound, it hands the surface every fill that is not empty, wherever it starts.
    struct TRecorder final : TPaintSurface {
        // Records each fill it receives, rectangle and colour, in order.
        void FillRect(const TRect& R, TColor Color) override { Fills.push_back({R, Color}); }
        std::vector<std::pair<TRect, TColor>> Fills;
    } surface;
    {
        // The binding lasts until the closing brace; once it is gone, the canvas throws again.
        TCanvas::TBinding binding(canvas, surface);
        canvas.Brush.Color = clRed;
        canvas.FillRect(2, 3, 5, 7);
        canvas.FillRect(-4, -2, 1, 1);
        // Left equals Right here, so the rectangle is empty and must not reach the surface; the
        // fill at negative coordinates is passed on as given.
        canvas.FillRect(4, 4, 4, 9);
    }
    EXPECT_EQ(surface.Fills, (std::vector<std::pair<TRect, TColor>>{{{2, 3, 5, 7}, clRed}, {{-4, -2, 1, 1}, clRed}}));
    EXPECT_THROW(canvas.FillRect(0, 0, 1, 1), EInvalidOperation);
}

// A full stop is added only when the message does not already end in one, so an empty message
// becomes "." and "Ends in..." is left alone. The given line ending joins every line.
TEST(ErrorText, AddsAFullStopOnlyWhenMissing) {
    struct {
        const char* Message;
        const char* LineEnding;
        const char* Expected;
    } cases[] = {
        {"Boom", "\n", "Boom.\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program."},
        {"Boom.", "\n", "Boom.\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program."},
        {"Boom", "\r\n",
         "Boom.\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Cancel to kill the program."},
        {"", "\n", ".\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program."},
        {"Ends in...", "\n", "Ends in...\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program."},
    };
    for (const auto& c : cases) EXPECT_EQ(TApplication::ErrorText(c.Message, c.LineEnding), c.Expected);
}

// Only the last extension is dropped, so "blue.form.exe" keeps "blue.form" and a name that starts
// with a dot keeps its dot; backslashes separate directories just as slashes do.
TEST(Title, IsTheExecutableNameWithoutDirectoryOrExtension) {
    struct {
        const char* Path;
        const char* Title;
    } cases[] = {
        {"/opt/blue/blueform", "blueform"},
        {"C:\\Program Files\\blue\\blueform.exe", "blueform"},
        {"/tmp/blue.form.exe", "blue.form"},
        {"/tmp/.hidden", ".hidden"},
    };
    for (const auto& c : cases) {
        // Each case builds its own application around a fresh fake, leaving the global Application
        // untouched.
        TApplication app(std::make_unique<TFakeWidgetSet>());
        static_cast<TFakeWidgetSet&>(app.WidgetSet()).Path = c.Path;
        EXPECT_EQ(app.Title(), c.Title);
    }
}

TEST_F(Forms, ClosingTheMainFormEndsRunAndClosingAnotherDoesNot) {
    Describe("TForm1", Form1Description());
    Application->CreateForm(Form1);
    Describe("TProbeForm", ProbeDescription({}));
    Application->CreateForm(ProbeForm);
    EXPECT_EQ(Application->MainForm(), Form1);
    TFakeWindow& main = WindowOf(*Form1);

    int afterClose = 0;
    bool mainClosed = false;
    // Run takes these messages in order. The main form must already be shown, and closing the
    // probe form must not terminate. Closing the main form must end Run before the fifth message
    // is taken.
    Fake().Messages = {[&] { EXPECT_TRUE(main.Shown); }, [&] { ProbeForm->CloseRequested(); },
                       [&] { EXPECT_FALSE(Application->Terminated()); },
                       [&] {
                           main.RequestClose();
                           mainClosed = true;
                       },
                       [&] { ++afterClose; }};
    Application->Run();
    // The loop went on past the other form's close, up to the main form's.
    EXPECT_TRUE(mainClosed);
    EXPECT_TRUE(Application->Terminated());
    // Run returned without taking the message left after the main form's close.
    EXPECT_EQ(afterClose, 0);
}

} // namespace
