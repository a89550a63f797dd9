/*
 * Checks that rectangle arithmetic saturates at the ends of the 32-bit range instead of
 * overflowing. The tests cover TRect sizes and Bounds, FitBounds' clamping to a window system's
 * 16-bit coordinates, and the client area a form gets from a description and from its setters.
 * Form1With rewrites Form1's compiled description through the stream reader and writer to give it
 * extreme geometry.
 */
#include "FakeWidgetSet.h"
#include "Forms.h"
#include "Streaming.h"
#include "unit1.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

namespace {

constexpr std::int32_t Max = INT32_MAX, Min = INT32_MIN;

// A difference or sum that does not fit ends at Max or Min. From Min to Max is Max wide, from Max
// back to Min is Min wide, and Bounds(5, Max, Max, 1) ends at Max on both far edges.
TEST(Rect, SizesAndEdgesHoldAtTheEndsOfTheRange) {
    struct {
        TRect Rect;
        std::int32_t Width, Height;
    } cases[] = {
        {{5, 5, 305, 205}, 300, 200},
        {{Min, Min, Max, Max}, Max, Max},
        {{Max, Max, Min, Min}, Min, Min},
        {{-1, 0, Max, 0}, Max, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.Rect.Width(), c.Width);
        EXPECT_EQ(c.Rect.Height(), c.Height);
    }
    EXPECT_EQ(TRect::Bounds(5, 5, 300, 200), (TRect{5, 5, 305, 205}));
    EXPECT_EQ(TRect::Bounds(5, Max, Max, 1), (TRect{5, Max, Max, Max}));
    EXPECT_EQ(TRect::Bounds(Min, -1, -1, Min), (TRect{Min, -1, Min, Min}));
}

// What the X11 and Win32 back ends make of a client area before any window call.
TEST(Rect, FitsWhatAWindowSystemTakes) {
    struct {
        TRect Client, Fitted;
    } cases[] = {
        {{5, 5, 305, 205}, {5, 5, 305, 205}},
        {TRect::Bounds(5, 5, 65536, 65536), {5, 5, 32772, 32772}},
        {TRect::Bounds(5, 5, 70000, 200), {5, 5, 32772, 205}},
        {TRect::Bounds(5, 5, Max, Max), {5, 5, 32772, 32772}},
        {TRect::Bounds(Max, Min, Max, Max), {32767, -32768, 32768, -1}},
        {TRect::Bounds(40000, -40000, 0, -7), {32767, -32768, 32768, -32767}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Client.Left) + "," + std::to_string(c.Client.Top) + " " +
                     std::to_string(c.Client.Width()) + "x" + std::to_string(c.Client.Height()));
        // Positions are clamped to the 16-bit range and sizes to between 1 and INT16_MAX, and the
        // far edges follow from them. A width of 65536 gives 5 + 32767 = 32772. A left of Max
        // becomes 32767 and its zero width is raised to 1, so the right edge is 32768.
        EXPECT_EQ(FitBounds(c.Client, INT16_MIN, INT16_MAX, INT16_MAX), c.Fitted);
    }
}

// Form1's description with its geometry replaced.
std::vector<std::uint8_t> Form1With(std::int32_t Left, std::int32_t Top, std::int32_t Width, std::int32_t Height) {
    // If the file cannot be opened, the data stays empty and ReadImage refuses it with EReadError.
    std::vector<std::uint8_t> data;
    if (std::FILE* f = std::fopen(FORM_BINARY, "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) data.push_back(std::uint8_t(c));
        std::fclose(f);
    }
    TComponentImage image = TReader::ReadImage(data);
    // Only the four geometry properties change, each encoded as TWriter::Integer chooses for the
    // new value; the rest of the image is written back as it was read.
    for (TProperty& p : image.Properties) {
        if (p.Name == "Left") p.Value = TWriter::Integer(Left);
        if (p.Name == "Top") p.Value = TWriter::Integer(Top);
        if (p.Name == "Width") p.Value = TWriter::Integer(Width);
        if (p.Name == "Height") p.Value = TWriter::Integer(Height);
    }
    return TWriter::WriteImage(image);
}

// Left + Width and Top + Height past the 32-bit range were signed overflow
// (the sanitizers stop the test at it); the client area now ends at the
// range's end, and moving or resizing the window later does the same.
TEST(FormGeometry, SumsPastTheRangeEndAtItsEnd) {
    // This test runs outside the Forms fixture, so it initializes the shared application itself on
    // first use.
    if (!Application->WidgetSet().Initialized()) Application->Initialize();
    // A left of -5 with a width of Max ends at Max - 5, which fits. A top of Min plus a height of
    // Max gives exactly -1, and the case at Max, Max shows both sums saturating to a zero-sized
    // area.
    struct {
        std::int32_t Left, Top, Width, Height;
        TRect Client;
    } cases[] = {
        {5, 5, 300, 200, {5, 5, 305, 205}},
        {5, 5, Max, Max, {5, 5, Max, Max}},
        {Max, Max, 65536, 70000, {Max, Max, Max, Max}},
        {-5, Min, Max, Max, {-5, Min, Max - 5, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Left) + "," + std::to_string(c.Top) + " " + std::to_string(c.Width) + "x" +
                     std::to_string(c.Height));
        std::vector<std::uint8_t> description = Form1With(c.Left, c.Top, c.Width, c.Height);
        Application->RegisterResource(TResourceType::RCData, "TForm1", description);
        Application->CreateForm(Form1);
        ASSERT_FALSE(Fake().Windows.empty());
        EXPECT_EQ(Fake().Windows.back()->Params.Client, c.Client);
        // Setting the same left and width again recomputes the edges through the setters, which
        // must give the same saturated rectangle.
        Form1->SetLeft(c.Left);
        Form1->SetWidth(c.Width);
        EXPECT_EQ(Fake().Windows.back()->Params.Client, c.Client);
        // Deleting the form and unregistering its description lets the next case create Form1
        // afresh from its own geometry.
        delete Form1;
        Form1 = nullptr;
        Application->UnregisterResource(TResourceType::RCData, "TForm1");
    }
}

} // namespace
