// Types keys and moves and clicks the pointer on KWin, as a remote-input
// client does, through KWin's org_kde_kwin_fake_input. One device for the
// whole run, so that the seat's keyboard and pointer stay: commands come on
// standard input, one a line, and each is answered "ok" once KWin has them.
//
//   key CODE...        presses and releases each key (Linux input codes, as
//                      in linux/input-event-codes.h); CODE+CODE holds the
//                      first while the second goes down
//   move X Y           puts the pointer at X, Y of the screen
//   click              presses and releases the left button
//
// Exits 0 at the end of its input, 1 when KWin refuses or goes away.
#include <fake-input-client-protocol.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

org_kde_kwin_fake_input* FakeInput = nullptr;

void Global(void*, wl_registry* Registry, std::uint32_t Name, const char* Interface, std::uint32_t Version) {
    if (std::strcmp(Interface, org_kde_kwin_fake_input_interface.name) == 0 && Version >= 4)
        FakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(Registry, Name, &org_kde_kwin_fake_input_interface, 4));
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener RegistryListener{Global, GlobalRemove};

constexpr std::uint32_t Pressed = 1, Released = 0, LeftButton = 0x110;

void Key(const std::string& Chord) {
    std::vector<std::uint32_t> codes;
    std::stringstream parts(Chord);
    for (std::string code; std::getline(parts, code, '+');) codes.push_back(std::uint32_t(std::stoul(code)));
    for (std::uint32_t c : codes) org_kde_kwin_fake_input_keyboard_key(FakeInput, c, Pressed);
    for (auto c = codes.rbegin(); c != codes.rend(); ++c) org_kde_kwin_fake_input_keyboard_key(FakeInput, *c, Released);
}

} // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "kwin-input: cannot connect to the compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, nullptr);
    if (wl_display_roundtrip(display) < 0 || !FakeInput) {
        std::fprintf(stderr, "kwin-input: the compositor offers no org_kde_kwin_fake_input of version 4\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(FakeInput, "blueform tests", "drives the program under test");
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        try {
            if (command == "key") {
                for (std::string chord; words >> chord;) Key(chord);
            } else if (command == "move") {
                double x = 0, y = 0;
                words >> x >> y;
                org_kde_kwin_fake_input_pointer_motion_absolute(FakeInput, wl_fixed_from_double(x),
                                                                wl_fixed_from_double(y));
            } else if (command == "click") {
                org_kde_kwin_fake_input_button(FakeInput, LeftButton, Pressed);
                org_kde_kwin_fake_input_button(FakeInput, LeftButton, Released);
            } else if (!command.empty()) {
                std::cout << "error unknown command " << command << std::endl;
                continue;
            }
        } catch (const std::exception&) {
            std::cout << "error bad argument in: " << line << std::endl;
            continue;
        }
        if (wl_display_roundtrip(display) < 0) {
            std::fprintf(stderr, "kwin-input: lost the compositor\n");
            return 1;
        }
        std::cout << "ok" << std::endl;
    }
    wl_display_disconnect(display);
    return 0;
}
