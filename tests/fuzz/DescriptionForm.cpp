// Any bytes as the program's form description, through the real form-creation
// path on the fake widget set: read, bound onto TForm1 (the program's own
// form class, its FormPaint published), a native window made and, when small
// enough to hold in memory, painted. A description is accepted or refused
// with EReadError, nothing else. What the reader accepts, the writer writes
// back to bytes that read to the same image.

#include "FakeWidgetSet.h"
#include "Forms.h"
#include "Streaming.h"
#include "unit1.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

void CreateAndPaint(std::span<const std::uint8_t> Description) {
    Application->RegisterResource(TResourceType::RCData, "TForm1", Description);
    try {
        Application->CreateForm(Form1);
    } catch (const EReadError&) {
    }
    Application->UnregisterResource(TResourceType::RCData, "TForm1");
    if (!Form1) return;
    TFakeWindow& window = *Fake().Windows.back();
    if (window.Width <= 512 && window.Height <= 512) window.Expose();
    delete Form1;
    Form1 = nullptr;
}

void RoundTrip(std::span<const std::uint8_t> Description) {
    TComponentImage image;
    try {
        image = TReader::ReadImage(Description);
    } catch (const EReadError&) {
        return;
    }
    std::vector<std::uint8_t> written = TWriter::WriteImage(image);
    std::vector<std::uint8_t> again = TWriter::WriteImage(TReader::ReadImage(written));
    if (again != written) {
        std::fprintf(stderr, "a written image reads back as another (%zu bytes, then %zu)\n", written.size(),
                     again.size());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (!Application->WidgetSet().Initialized()) {
        Application->Initialize();
        RequireDerivedFormResource = true;
    }
    std::span<const std::uint8_t> description(Data, Size);
    CreateAndPaint(description);
    RoundTrip(description);
    return 0;
}
