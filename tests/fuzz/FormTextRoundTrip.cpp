// Any text the parser accepts compiles to a stream the reader accepts, and
// that stream dumps to a text which compiles to the same bytes.

#include "FormText.h"
#include "Streaming.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TComponentImage image;
    try {
        image = ParseFormText(std::string_view(reinterpret_cast<const char*>(Data), Size));
    } catch (const EFormSyntax&) {
        return 0;
    }
    std::vector<std::uint8_t> stream = TWriter::WriteImage(image);
    std::string text = PrintFormText(TReader::ReadImage(stream));
    std::vector<std::uint8_t> again;
    try {
        again = TWriter::WriteImage(ParseFormText(text));
    } catch (const EFormSyntax& e) {
        std::fprintf(stderr, "the dump does not compile: %d:%d: %s\n%s", e.Line(), e.Column(), e.what(), text.c_str());
        std::abort();
    }
    if (again != stream) {
        std::fprintf(stderr, "the dump compiles to other bytes:\n%s", text.c_str());
        std::abort();
    }
    return 0;
}
