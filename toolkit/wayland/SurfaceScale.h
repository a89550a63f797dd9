#pragma once

#include "DisplayWayland.h"

#include <cstdint>
#include <functional>
#include <vector>

// How many buffer pixels a surface unit of one surface is: the preferred
// fractional scale where the compositor offers wp_fractional_scale_v1 and
// wp_viewporter (the buffer then is scaled down to the surface's size by a
// viewport), else the largest integer scale of the outputs the surface is on.
// Until the compositor says where the surface is, the largest of any output.
class TSurfaceScale {
public:
    // Changed runs when the scale a paint should use changes.
    TSurfaceScale(TDisplayWayland& Display, wl_surface* Surface, std::function<void()> Changed);
    ~TSurfaceScale();
    TSurfaceScale(const TSurfaceScale&) = delete;
    TSurfaceScale& operator=(const TSurfaceScale&) = delete;

    // A length or coordinate in surface units, in buffer pixels.
    std::int32_t ToBuffer(std::int32_t V) const noexcept {
        return std::int32_t((std::int64_t(V) * FScale120 + 60) / 120);
    }
    // Buffer pixels per 120 surface units.
    int Scale120() const noexcept { return FScale120; }
    // Tells the surface, before the commit of a buffer made at this scale,
    // how the buffer maps onto Width x Height surface units.
    void Apply(std::int32_t Width, std::int32_t Height);
    // The outputs' scales may have changed.
    void OutputsChanged();
    // Output is about to be destroyed: the surface is on it no more.
    void OutputGone(wl_output* Output);

private:
    static const wl_surface_listener SurfaceListener;
    static const wp_fractional_scale_v1_listener FractionalListener;
    void SetScale(int Scale120);

    TDisplayWayland& FDisplay;
    wl_surface* FSurface;
    std::function<void()> FChanged;
    wp_viewport* FViewport = nullptr;
    wp_fractional_scale_v1* FFractional = nullptr;
    std::vector<wl_output*> FOutputs;
    int FScale120, FAppliedBufferScale = 1;
};
