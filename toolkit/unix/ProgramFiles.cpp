/*
 * Finds the resources the build embedded by walking the records between the linker's section
 * bounds, matching the type exactly and the name through SameText. It also gives the executable's
 * path, read from /proc/self/exe. Both are worked out on each call; nothing is set up at start.
 */
#include "ProgramFiles.h"

#include "EmbeddedResource.h"
#include "SysUtils.h"

#include <cerrno>
#include <unistd.h>

// The linker brackets the resource section with these symbols.
#define BLUEFORM_SECTION_BOUND(Prefix, Section) BLUEFORM_SECTION_BOUND_(Prefix, Section)
#define BLUEFORM_SECTION_BOUND_(Prefix, Section) Prefix##Section
extern "C" {
// Weak, so that an executable with no records still links: both bounds are then null, and the
// lookup finds nothing.
[[gnu::weak]] extern const TEmbeddedResource BLUEFORM_SECTION_BOUND(__start_, BLUEFORM_RESOURCE_SECTION)[];
[[gnu::weak]] extern const TEmbeddedResource BLUEFORM_SECTION_BOUND(__stop_, BLUEFORM_RESOURCE_SECTION)[];
}

std::optional<std::span<const std::uint8_t>> EmbeddedResourceData(TResourceType Type, std::string_view Name) {
    const TEmbeddedResource* first = BLUEFORM_SECTION_BOUND(__start_, BLUEFORM_RESOURCE_SECTION);
    const TEmbeddedResource* last = BLUEFORM_SECTION_BOUND(__stop_, BLUEFORM_RESOURCE_SECTION);
    if (!first || !last) return std::nullopt;
    for (const TEmbeddedResource* r = first; r < last; ++r)
        if (r->Type == std::uint16_t(Type) && SameText(r->Name, Name)) return std::span(static_cast<const std::uint8_t*>(r->Data), r->Size);
    return std::nullopt;
}

std::string RunningExecutablePath() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink writes no terminating NUL, so the string takes its length from n. On failure (-1),
    // or when nothing was read, the start name is used instead.
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string(program_invocation_name);
}
