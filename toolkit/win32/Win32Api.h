#pragma once

// The Windows API as the back end uses it: the headers, the text conversions
// at the API boundary and owners for the native handles.

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

// The toolkit speaks UTF-8; the W functions take and give UTF-16.
std::wstring Utf8ToUtf16(std::string_view Text);
std::string Utf16ToUtf8(std::wstring_view Text);

// "what: the system's reason" for the error code, as an exception message.
std::string SystemErrorText(std::string_view What, DWORD Error);

template <auto Release> struct THandleDeleter {
    template <class H> void operator()(H Handle) const noexcept { Release(Handle); }
};

// A native handle that is released with the given function when its owner goes.
template <class H, auto Release>
using TOwnedHandle = std::unique_ptr<std::remove_pointer_t<H>, THandleDeleter<Release>>;

using TIconHandle = TOwnedHandle<HICON, &DestroyIcon>;
using TBrushHandle = TOwnedHandle<HBRUSH, &DeleteObject>;
using TWindowHandle = TOwnedHandle<HWND, &DestroyWindow>;
