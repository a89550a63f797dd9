// Any stream the reader accepts dumps to text; whatever it refuses, it
// refuses with its own error.

#include "FormText.h"
#include "Streaming.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TComponentImage image;
    try {
        image = TReader::ReadImage(std::span(Data, Size));
    } catch (const EReadError&) {
        return 0;
    }
    PrintFormText(image);
    return 0;
}
