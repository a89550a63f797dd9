// Runs one program on the current X display and measures it from the outside:
// the time from exec to the first blue pixel of its client area on screen,
// the CPU it burns while idle after that, then closes it the way a window
// manager does (WM_DELETE_WINDOW) and reaps it for its exit status, peak RSS
// and CPU time. Prints one line of key=value pairs.
//
//   bench-host [--title T] [--at X,Y] [--idle SECONDS] [--timeout SECONDS] -- COMMAND ARG...
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
    std::string Title = "Form1";
    int X = 155, Y = 105; // the middle of the client area at (5,5) sized 300x200
    double Idle = 5;
    double Timeout = 60;
    std::vector<char*> Command;
};

Options Parse(int argc, char** argv) {
    Options o;
    int i = 1;
    auto value = [&](const char* name) -> std::string {
        if (i + 1 >= argc) throw std::runtime_error(std::string(name) + " needs a value");
        return argv[++i];
    };
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--title") o.Title = value("--title");
        else if (a == "--idle") o.Idle = std::stod(value("--idle"));
        else if (a == "--timeout") o.Timeout = std::stod(value("--timeout"));
        else if (a == "--at") {
            std::string v = value("--at");
            if (std::sscanf(v.c_str(), "%d,%d", &o.X, &o.Y) != 2) throw std::runtime_error("--at wants X,Y");
        } else throw std::runtime_error("unknown option " + a);
    }
    for (; i < argc; ++i) o.Command.push_back(argv[i]);
    if (o.Command.empty()) throw std::runtime_error("no command given");
    o.Command.push_back(nullptr);
    return o;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Ms(const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; }

// utime + stime of a running process, in clock ticks.
std::optional<long> CpuTicks(pid_t Pid) {
    std::string path = "/proc/" + std::to_string(Pid) + "/stat";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "r"), std::fclose);
    if (!in) return std::nullopt;
    char buffer[1024];
    std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, in.get());
    buffer[n] = '\0';
    // The name may hold spaces and parentheses; the fields after its last ')'
    // start at the state (field 3); utime and stime are fields 14 and 15.
    const char* rest = std::strrchr(buffer, ')');
    unsigned long utime = 0, stime = 0;
    if (!rest || std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return std::nullopt;
    return long(utime + stime);
}

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

class TScreen {
public:
    TScreen() : FDisplay(XOpenDisplay(nullptr)) {
        if (!FDisplay) throw std::runtime_error("cannot open the X display");
        FRoot = DefaultRootWindow(FDisplay.get());
        Visual* v = DefaultVisual(FDisplay.get(), DefaultScreen(FDisplay.get()));
        FBlue = v->blue_mask;
        FMask = v->red_mask | v->green_mask | v->blue_mask;
    }

    // Whether the screen pixel at (X, Y) is pure blue.
    bool IsBlue(int X, int Y) {
        XImage* image = XGetImage(FDisplay.get(), FRoot, X, Y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return false;
        unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return (pixel & FMask) == FBlue;
    }

    Window FindByTitle(const std::string& Title) { return Find(FRoot, Title); }

    void RequestClose(Window W) {
        Display* d = FDisplay.get();
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = W;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, W, False, NoEventMask, &e);
        XFlush(d);
    }

private:
    std::unique_ptr<Display, DisplayCloser> FDisplay;
    Window FRoot;
    unsigned long FBlue, FMask;

    bool HasTitle(Window W, const std::string& Title) {
        char* name = nullptr;
        bool same = XFetchName(FDisplay.get(), W, &name) && name && Title == name;
        if (name) XFree(name);
        return same;
    }

    Window Find(Window Parent, const std::string& Title) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(FDisplay.get(), Parent, &root, &parent, &children, &n)) return None;
        Window found = None;
        for (unsigned i = 0; i < n && found == None; ++i)
            found = HasTitle(children[i], Title) ? children[i] : Find(children[i], Title);
        if (children) XFree(children);
        return found;
    }
};

struct TResult {
    int WaitStatus = -1;
    rusage Usage{};
};

// Reaps Pid, waiting at most Timeout; nothing if it is still running then.
std::optional<TResult> Reap(pid_t Pid, Clock::duration Timeout) {
    auto end = Clock::now() + Timeout;
    for (;;) {
        TResult r;
        pid_t got = wait4(Pid, &r.WaitStatus, WNOHANG, &r.Usage);
        if (got == Pid) return r;
        if (got < 0) throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
        if (Clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(1ms);
    }
}

std::string Describe(int WaitStatus) {
    if (WIFEXITED(WaitStatus)) return std::to_string(WEXITSTATUS(WaitStatus));
    if (WIFSIGNALED(WaitStatus)) return "signal" + std::to_string(WTERMSIG(WaitStatus));
    return "?";
}

int Run(const Options& o) {
    TScreen screen;
    // The window of the run before may still be going away (a window manager
    // unmaps and destroys its frame after the program has ended).
    for (auto until = Clock::now() + 5s; screen.IsBlue(o.X, o.Y);) {
        if (Clock::now() >= until) throw std::runtime_error("the probe pixel is blue before the program starts");
        std::this_thread::sleep_for(10ms);
    }
    auto timeout = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.Timeout));

    auto start = Clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        execvp(o.Command[0], o.Command.data());
        std::fprintf(stderr, "bench-host: cannot run %s: %s\n", o.Command[0], std::strerror(errno));
        _exit(127);
    }

    // The pixel is read from the screen, so the time counts until the frame is
    // really there, not until the program has asked for it.
    std::optional<Clock::time_point> painted;
    while (Clock::now() - start < timeout) {
        if (screen.IsBlue(o.X, o.Y)) {
            painted = Clock::now();
            break;
        }
        if (auto early = Reap(pid, {})) {
            std::printf("error=ended-before-painting exit=%s\n", Describe(early->WaitStatus).c_str());
            return 1;
        }
        std::this_thread::sleep_for(200us);
    }
    Window window = painted ? screen.FindByTitle(o.Title) : None;
    if (!painted || window == None) {
        kill(pid, SIGKILL);
        Reap(pid, 10s);
        std::printf("error=%s\n", painted ? "no-window-titled" : "no-first-frame");
        return 1;
    }

    auto before = CpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(o.Idle));
    auto after = CpuTicks(pid);

    auto closing = Clock::now();
    screen.RequestClose(window);
    auto result = Reap(pid, timeout);
    auto ended = Clock::now();
    if (!result) {
        kill(pid, SIGKILL);
        Reap(pid, 10s);
        std::printf("error=did-not-close\n");
        return 1;
    }
    std::printf("first_frame_ms=%.2f close_ms=%.2f exit=%s maxrss_kb=%ld cpu_ms=%.1f idle_ticks=%ld\n",
                Ms(*painted - start), Ms(ended - closing), Describe(result->WaitStatus).c_str(),
                result->Usage.ru_maxrss, Ms(result->Usage.ru_utime) + Ms(result->Usage.ru_stime),
                before && after ? *after - *before : -1L);
    return WIFEXITED(result->WaitStatus) && WEXITSTATUS(result->WaitStatus) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(Parse(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-host: %s\n", e.what());
        return 2;
    }
}
