#include "LibdecorWayland.h"

#include "LibcLate.h"

#include <dirent.h>

#include <cstdlib>
#include <string>

namespace {

// What libdecor cannot do once it runs (a compositor without what its plugin
// needs) it reports here; the windows then have no frame, which is no failure.
const libdecor_interface DecorInterface{
    .error = [](libdecor*, libdecor_error, const char* Message) {
        WriteToStderr({ProgramInvocationShortName(), ": libdecor cannot draw window frames: ",
                       Message ? Message : "no reason given", "\n"});
    },
    .reserved0 = nullptr, .reserved1 = nullptr, .reserved2 = nullptr, .reserved3 = nullptr, .reserved4 = nullptr,
    .reserved5 = nullptr, .reserved6 = nullptr, .reserved7 = nullptr, .reserved8 = nullptr, .reserved9 = nullptr};

// Where libdecor looks for its plugins: LIBDECOR_PLUGIN_DIR, else the folder
// it was built with, beside the library itself.
std::string PluginDir(const TDynamicLibrary& Libc, void* LibdecorFunction) {
    if (const char* dir = std::getenv("LIBDECOR_PLUGIN_DIR"); dir && *dir) return dir;
    Dl_info info{};
    if (!LIBRARY_FUNCTION(Libc, dladdr)(LibdecorFunction, &info) || !info.dli_fname) return {};
    const std::string path = info.dli_fname;
    return path.substr(0, path.find_last_of('/') + 1) + "libdecor/plugins-1";
}

// Without a plugin libdecor draws nothing and still succeeds: it is looked
// for here, by the name libdecor's plugins have.
bool HasPlugin(const TDynamicLibrary& Libc, const std::string& Dir) {
    DIR* dir = LIBRARY_FUNCTION(Libc, opendir)(Dir.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = LIBRARY_FUNCTION(Libc, readdir)(dir))
        if (std::string_view name = entry->d_name; name.starts_with("libdecor-") && name.ends_with(".so")) found = true;
    LIBRARY_FUNCTION(Libc, closedir)(dir);
    return found;
}

} // namespace

TLibdecor::TLibdecor(wl_display* Display) {
    {
        const TDynamicLibrary libc("libc.so.6");
        const std::string dir = PluginDir(libc, reinterpret_cast<void*>(New));
        if (!HasPlugin(libc, dir)) throw EOSError("it has no plugin in " + (dir.empty() ? "its folder" : dir));
    }
    FContext = New(Display, const_cast<libdecor_interface*>(&DecorInterface));
    if (!FContext) throw EOSError("libdecor_new failed");
}

TLibdecor::~TLibdecor() { Unref(FContext); }
