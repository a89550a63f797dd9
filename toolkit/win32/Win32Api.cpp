#include "Win32Api.h"

#include <algorithm>
#include <climits>

std::wstring Utf8ToUtf16(std::string_view Text) {
    if (Text.empty()) return {};
    // Longer text than an int counts is cut there; no caption or message comes near it.
    int length = int(std::min<std::size_t>(Text.size(), INT_MAX));
    int needed = MultiByteToWideChar(CP_UTF8, 0, Text.data(), length, nullptr, 0);
    std::wstring result(std::size_t(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Text.data(), length, result.data(), needed);
    return result;
}

std::string Utf16ToUtf8(std::wstring_view Text) {
    if (Text.empty()) return {};
    int length = int(std::min<std::size_t>(Text.size(), INT_MAX));
    int needed = WideCharToMultiByte(CP_UTF8, 0, Text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(std::size_t(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), length, result.data(), needed, nullptr, nullptr);
    return result;
}

std::string SystemErrorText(std::string_view What, DWORD Error) {
    // Some failures set no error code (a window a hook refused to create);
    // the system's text for 0 would call them a success.
    if (Error == ERROR_SUCCESS) return std::string(What) + ": the system gave no reason";
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, Error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::unique_ptr<wchar_t, THandleDeleter<&LocalFree>> owner(buffer);
    std::wstring_view reason(buffer, length);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L'.' ||
                               reason.back() == L' '))
        reason.remove_suffix(1);
    std::string text(What);
    text += ": ";
    text += reason.empty() ? "system error " + std::to_string(Error) : Utf16ToUtf8(reason);
    return text;
}
