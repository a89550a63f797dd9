// Writes the embedded icon value to standard output as it lies in memory, so
// that its byte order is the target's.

#include "EmbeddedResource.h"

#include <cstdio>

extern "C" const TEmbeddedResource __start_blueform_res[], __stop_blueform_res[];

int main() {
    for (const TEmbeddedResource* r = __start_blueform_res; r != __stop_blueform_res; ++r)
        if (r->Type == 14) return std::fwrite(r->Data, 1, r->Size, stdout) == r->Size && std::fflush(stdout) == 0 ? 0 : 1;
    std::fputs("icon_value: no icon embedded\n", stderr);
    return 1;
}
