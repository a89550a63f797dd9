#include "LibdecorWayland.h"

namespace {

// libdecor reports what it cannot do (no plugin, a compositor without what
// the plugin needs); the window then has no frame, which is not a failure.
const libdecor_interface DecorInterface{.error = [](libdecor*, libdecor_error, const char*) {}, .reserved0 = nullptr,
                                  .reserved1 = nullptr, .reserved2 = nullptr, .reserved3 = nullptr,
                                  .reserved4 = nullptr, .reserved5 = nullptr, .reserved6 = nullptr,
                                  .reserved7 = nullptr, .reserved8 = nullptr, .reserved9 = nullptr};

} // namespace

TLibdecor::TLibdecor(wl_display* Display) : FContext(New(Display, const_cast<libdecor_interface*>(&DecorInterface))) {
    if (!FContext) throw EOSError("libdecor_new failed");
}

TLibdecor::~TLibdecor() { Unref(FContext); }
