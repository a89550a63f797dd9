#include "WidgetSetX11.h"

// Placeholder until the drawn dialog lands: answers OK after printing the text.
#include <cstdio>
TModalResult RunErrorDialogX11(TWidgetSetX11&, std::string_view Title, std::string_view Text) {
    std::fprintf(stderr, "%.*s: %.*s\n", int(Title.size()), Title.data(), int(Text.size()), Text.data());
    return TModalResult::OK;
}
