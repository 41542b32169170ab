// The standalone app as a user starts it: on the X display given in DISPLAY (a virtual
// one in the test run), with no audio device, from a home folder of its own. Every wait
// is bounded, and an app that does not quit in time is killed.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
constexpr auto windowTimeout = 30s;
constexpr auto quitTimeout = 15s;

std::string readFile (const fs::path& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/** A home folder of the app's own, removed afterwards. */
struct TemporaryHome
{
    TemporaryHome()
    {
        std::string pattern = (fs::temp_directory_path() / "vellotrax-home-XXXXXX").string();
        path = mkdtemp (pattern.data());
    }
    ~TemporaryHome() { fs::remove_all (path); }

    fs::path settingsFile() const { return path / ".config" / "VELLOTRAX.settings"; }

    fs::path path;
};

/** The app running as a child process, killed if still running at the end. */
class RunningApp
{
public:
    explicit RunningApp (const TemporaryHome& home) : log (home.path / "app.log")
    {
        pid = fork();
        if (pid == 0)
        {
            setenv ("HOME", home.path.c_str(), 1);
            const int out = open (log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2 (out, 1);
            dup2 (out, 2);
            execl (VELLOTRAX_STANDALONE_APP, VELLOTRAX_STANDALONE_APP, nullptr);
            _exit (127);
        }
    }

    ~RunningApp()
    {
        if (pid > 0 && ! status)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    /** The raw wait status once the app has ended within the timeout. */
    std::optional<int> waitForExit (std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (! status && std::chrono::steady_clock::now() < end)
        {
            int raw = 0;
            if (waitpid (pid, &raw, WNOHANG) == pid)
                status = raw;
            else
                std::this_thread::sleep_for (50ms);
        }
        return status;
    }

    std::string output() const { return readFile (log); }

    pid_t pid = -1;

private:
    fs::path log;
    std::optional<int> status;
};

class Display
{
public:
    /** Creates the close protocol's atoms, as a window manager does: the app only
        looks them up, so on a display without one it would never hear a close. */
    Display() : display (open())
    {
        // The app's windows come and go while the tree is read: a window gone between
        // listing and asking is simply skipped, not an error that ends the test.
        XSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
        if (display != nullptr)
        {
            protocols = XInternAtom (display, "WM_PROTOCOLS", False);
            processId = XInternAtom (display, "_NET_WM_PID", False);
            deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
            XSync (display, False);
        }
    }

    ~Display()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    /** The app's top-level window, titled so, once it shows and has kept its size for a
        moment. Found by the app's process ID: other apps may show windows meanwhile. */
    std::optional<Window> waitForWindow (const char* title, RunningApp& app)
    {
        const auto end = std::chrono::steady_clock::now() + windowTimeout;
        std::optional<XWindowAttributes> last;
        while (std::chrono::steady_clock::now() < end && ! app.waitForExit (0ms))
        {
            if (const auto window = findViewable (title, app.pid))
            {
                XWindowAttributes now {};
                XGetWindowAttributes (display, *window, &now);
                if (last && last->width == now.width && last->height == now.height)
                    return window;
                last = now;
            }
            else
                last.reset();
            std::this_thread::sleep_for (250ms);
        }
        return std::nullopt;
    }

    XWindowAttributes attributes (Window window) const
    {
        XWindowAttributes result {};
        XGetWindowAttributes (display, window, &result);
        return result;
    }

    /** What a window manager sends when the user clicks the window's close button. */
    void askToClose (Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) deleteWindow;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }

    ::Display* display;

private:
    /** A virtual display may still be starting when the tests do: it gets a moment. */
    static ::Display* open()
    {
        const auto end = std::chrono::steady_clock::now() + 10s;
        ::Display* result = XOpenDisplay (nullptr);
        while (result == nullptr && std::getenv ("DISPLAY") != nullptr && std::chrono::steady_clock::now() < end)
        {
            std::this_thread::sleep_for (250ms);
            result = XOpenDisplay (nullptr);
        }
        return result;
    }

    Atom protocols = 0, deleteWindow = 0, processId = 0;

    std::optional<long> processOf (Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::optional<long> result;
        if (XGetWindowProperty (display, window, processId, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success
            && data != nullptr && format == 32 && count == 1)
            result = *reinterpret_cast<const long*> (data);
        if (data != nullptr)
            XFree (data);
        return result;
    }

    std::optional<Window> findViewable (const char* title, pid_t pid) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        std::optional<Window> found;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return found;
        for (unsigned int i = 0; i < count && ! found; ++i)
        {
            XTextProperty name {};
            if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
            {
                const std::string text (reinterpret_cast<const char*> (name.value), name.nitems);
                if (text == title && processOf (children[i]) == pid && attributes (children[i]).map_state == IsViewable)
                    found = children[i];
                XFree (name.value);
            }
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }
};

/** Starts the app, waits for its window, closes it as a user does; gives the window's height. */
int runUntilClosed (const TemporaryHome& home)
{
    Display x;
    EXPECT_NE (x.display, nullptr) << "no X display: run under xvfb-run";
    if (x.display == nullptr)
        return 0;

    RunningApp app (home);
    const auto window = x.waitForWindow ("VELLOTRAX", app);
    EXPECT_TRUE (window.has_value()) << "no window within the time allowed\n" << app.output();
    if (! window)
        return 0;
    const int height = x.attributes (*window).height;
    EXPECT_GT (x.attributes (*window).width, 400);

    x.askToClose (*window);
    const auto status = app.waitForExit (quitTimeout);
    EXPECT_TRUE (status.has_value()) << "did not quit when asked\n" << app.output();
    if (status)
        EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 0) << "wait status " << *status << "\n" << app.output();
    return height;
}

void writeSettings (const TemporaryHome& home, const std::string& xml)
{
    fs::create_directories (home.settingsFile().parent_path());
    std::ofstream (home.settingsFile()) << xml;
}
} // namespace

TEST (StandaloneApp, OpensItsWindowWithoutAnAudioDeviceAndQuitsWhenClosed)
{
    const TemporaryHome home;
    runUntilClosed (home);

    // Closing saves the plug-in's settings for the next start.
    EXPECT_NE (readFile (home.settingsFile()).find ("filterState"), std::string::npos) << home.settingsFile();
}

TEST (StandaloneApp, AFirstRunMutesTheInputAndSaysSoInTheWindow)
{
    const TemporaryHome firstRun, unmuted;
    writeSettings (unmuted, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<PROPERTIES><VALUE name=\"shouldMuteInput\" val=\"0\"/></PROPERTIES>\n");

    // The notice above the editor ("Audio input is muted to avoid feedback loop")
    // is the only thing that makes the window taller.
    EXPECT_GT (runUntilClosed (firstRun), runUntilClosed (unmuted));
}
