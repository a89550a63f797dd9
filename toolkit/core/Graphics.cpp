/*
 * Fills a rectangle with the brush colour; it refuses outside a paint and skips empty rectangles.
 */
#include "Graphics.h"

#include "SysUtils.h"

void TCanvas::FillRect(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2) {
    if (!FSurface) throw EInvalidOperation("Canvas does not allow drawing outside a paint");
    TRect r{X1, Y1, X2, Y2};
    if (!r.IsEmpty()) FSurface->FillRect(r, Brush.Color);
}
