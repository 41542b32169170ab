// The standalone app as a user starts it: on the X display given in DISPLAY (a virtual
// one in the test run), with no audio device, from a home folder of its own. Every wait
// is bounded, and an app that does not quit in time is killed.

#include "HostileXml.h"
#include "StateText.h"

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
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vellotrax::test;
using namespace std::chrono_literals;

namespace
{
constexpr auto windowTimeout = 30s;
constexpr int minimumShownWidth = 400; // the editor is wider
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
            unsetenv ("XDG_CONFIG_HOME"); // the configuration folder is the home's too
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

    /** The app's top-level window, titled so, once it shows the editor and has kept its size
        for a moment. Found by the app's process ID: other apps may show windows meanwhile. */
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
                // The window can be viewable at a small size before the editor is in it: on a
                // busy machine for longer than a poll, so only the editor's size counts as shown.
                if (last && last->width == now.width && last->height == now.height && now.width > minimumShownWidth)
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

    /** The pixels of a square of the window, `half` pixels each side of a point. */
    std::vector<char> pixels (Window window, int x, int y, int half)
    {
        std::vector<char> result;
        const auto side = (unsigned) (2 * half);
        if (auto* image = XGetImage (display, window, x - half, y - half, side, side, AllPlanes, ZPixmap))
        {
            result.assign (image->data, image->data + image->bytes_per_line * image->height);
            XDestroyImage (image);
        }
        return result;
    }

    /** Whether that square comes to differ from `before` in time: the app drew what it was sent. */
    bool waitForChange (Window window, int x, int y, int half, const std::vector<char>& before)
    {
        const auto end = std::chrono::steady_clock::now() + windowTimeout;
        while (std::chrono::steady_clock::now() < end)
        {
            if (pixels (window, x, y, half) != before)
                return true;
            std::this_thread::sleep_for (50ms);
        }
        return false;
    }

    /** Turns the mouse wheel up by some notches over a point of the window. */
    void turnWheel (Window window, int x, int y, int notches)
    {
        for (int i = 0; i < notches; ++i)
            for (const int type : { ButtonPress, ButtonRelease })
            {
                XEvent event {};
                event.xbutton.type = type;
                event.xbutton.window = window;
                event.xbutton.root = DefaultRootWindow (display);
                event.xbutton.x = x;
                event.xbutton.y = y;
                event.xbutton.button = Button4;
                event.xbutton.same_screen = True;
                event.xbutton.time = (Time) (1000 + 100 * i); // a knob takes one notch per moment
                XSendEvent (display, window, False, NoEventMask, &event);
            }
        XSync (display, False);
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

// Xlib names its connection type Display too: outside this namespace, this one is meant.
using AppDisplay = Display;

struct WindowSize
{
    int width = 0, height = 0;
};

/** Starts the app, waits for its window, closes it as a user does; gives the window's size. */
WindowSize runUntilClosed (const TemporaryHome& home)
{
    Display x;
    EXPECT_NE (x.display, nullptr) << "no X display: run under xvfb-run";
    if (x.display == nullptr)
        return {};

    RunningApp app (home);
    const auto window = x.waitForWindow ("VELLOTRAX", app);
    EXPECT_TRUE (window.has_value()) << "no window within the time allowed\n" << app.output();
    if (! window)
        return {};
    const WindowSize size { x.attributes (*window).width, x.attributes (*window).height };
    EXPECT_GT (size.width, minimumShownWidth);

    x.askToClose (*window);
    const auto status = app.waitForExit (quitTimeout);
    EXPECT_TRUE (status.has_value()) << "did not quit when asked\n" << app.output();
    if (status)
        EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 0) << "wait status " << *status << "\n" << app.output();
    return size;
}

void writeSettings (const TemporaryHome& home, const std::string& xml)
{
    fs::create_directories (home.settingsFile().parent_path());
    std::ofstream (home.settingsFile()) << xml;
}

using Knobs = std::map<std::string, double>;

/** A settings file with these knobs and the input unmuted (so no notice sits above the editor). */
std::string settingsWithKnobs (const Knobs& knobs)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMS>";
    for (const auto& [id, value] : knobs)
        xml += "<PARAM id=\"" + id + "\" value=\"" + std::to_string (value) + "\"/>";
    xml += "</PARAMS>";

    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
           "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n"
           "  <VALUE name=\"filterState\" val=\"" + FrameworkBase64::encode (stateBlob (xml)) + "\"/>\n</PROPERTIES>\n";
}

/** The names of the values in a settings file. */
std::set<std::string> savedNames (const TemporaryHome& home)
{
    const auto text = readFile (home.settingsFile());
    std::set<std::string> names;
    const std::regex name ("<VALUE name=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator (text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
        names.insert ((*it)[1]);
    return names;
}

/** The knobs in a settings file; nothing unless the file is whole. */
std::optional<Knobs> savedKnobs (const TemporaryHome& home)
{
    const auto text = readFile (home.settingsFile());
    std::smatch state;
    if (text.find ("</PROPERTIES>") == std::string::npos
        || ! std::regex_search (text, state, std::regex ("name=\"filterState\" val=\"([^\"]*)\"")))
        return std::nullopt;

    const auto blob = FrameworkBase64::decode (state[1]);
    Knobs knobs;
    const std::regex param ("id=\"([A-Z]+)\" value=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator (blob.begin(), blob.end(), param); it != std::sregex_iterator(); ++it)
        knobs[(*it)[1]] = std::stod ((*it)[2]);
    return knobs;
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
    EXPECT_GT (runUntilClosed (firstRun).height, runUntilClosed (unmuted).height);
}

TEST (StandaloneApp, ItsWindowGrowsWithTheEditorSizeChosenInAnyFormat)
{
    const std::string unmuted = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<PROPERTIES><VALUE name=\"shouldMuteInput\" val=\"0\"/></PROPERTIES>\n";
    const TemporaryHome plain, chosen;
    writeSettings (plain, unmuted);
    writeSettings (chosen, unmuted);
    fs::create_directories (chosen.path / ".config" / "VELLOTRAX");
    std::ofstream (chosen.path / ".config" / "VELLOTRAX" / "editor.settings")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"sizePercent\" val=\"150\"/></PROPERTIES>\n";

    // The window's frame stays; the editor inside grows from 480x404 to 720x606.
    const auto atDefault = runUntilClosed (plain);
    const auto at150 = runUntilClosed (chosen);
    EXPECT_EQ (at150.width - atDefault.width, 240);
    EXPECT_EQ (at150.height - atDefault.height, 202);
}

TEST (StandaloneApp, QuitBySignalSavesTheChangedKnobsAndExitsCleanly)
{
    const Knobs known { { "DRUBB", 50.0 }, { "FLEK", 60.0 }, { "SQUEEZE", 70.0 }, { "TILT", -40.0 } };
    struct Case
    {
        const char* name;
        int signal;
    };
    const Case cases[] { { "SIGTERM", SIGTERM }, { "SIGINT", SIGINT } };

    const TemporaryHome closed;
    writeSettings (closed, settingsWithKnobs (known));
    runUntilClosed (closed);
    const auto savedByClosing = savedNames (closed);
    ASSERT_TRUE (savedByClosing.count ("filterState") == 1 && savedByClosing.count ("windowX") == 1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const TemporaryHome home;
        writeSettings (home, settingsWithKnobs (known));

        AppDisplay x;
        ASSERT_NE (x.display, nullptr) << "no X display: run under xvfb-run";
        RunningApp app (home);
        const auto window = x.waitForWindow ("VELLOTRAX", app);
        ASSERT_TRUE (window.has_value()) << "no window within the time allowed\n" << app.output();

        // The editor sits at the bottom of the window, centred; DRUBB is its large knob,
        // centred 240 pixels from its left and 157 from its top.
        const auto size = x.attributes (*window);
        const int knobX = (size.width - 480) / 2 + 240, knobY = size.height - 404 + 157;
        const auto before = x.pixels (*window, knobX, knobY, 50);
        x.turnWheel (*window, knobX, knobY, 3);
        // Redrawn, the knob has its new value: the signal comes after the app read the wheel.
        ASSERT_TRUE (x.waitForChange (*window, knobX, knobY, 50, before)) << "the knob did not turn\n" << app.output();

        kill (app.pid, c.signal);
        const auto status = app.waitForExit (quitTimeout);
        ASSERT_TRUE (status.has_value()) << "did not quit\n" << app.output();
        EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 0) << "wait status " << *status << "\n" << app.output();

        const auto saved = savedKnobs (home);
        ASSERT_TRUE (saved.has_value()) << readFile (home.settingsFile());
        EXPECT_GT (saved->at ("DRUBB"), 50.0) << "the turned knob";
        for (const auto* unchanged : { "FLEK", "SQUEEZE", "TILT" })
            EXPECT_EQ (saved->at (unchanged), known.at (unchanged)) << unchanged;
        EXPECT_EQ (savedNames (home), savedByClosing) << "saves what closing the window saves";
    }
}

TEST (StandaloneApp, ASecondSignalWhileQuittingEndsItAtOnceAndLeavesTheSettingsWhole)
{
    const Knobs known { { "DRUBB", 50.0 }, { "FLEK", 60.0 }, { "SQUEEZE", 70.0 }, { "TILT", -40.0 } };
    for (const int signal : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signal);
        const TemporaryHome home;
        writeSettings (home, settingsWithKnobs (known));
        AppDisplay x;
        ASSERT_NE (x.display, nullptr) << "no X display: run under xvfb-run";
        RunningApp app (home);
        ASSERT_TRUE (x.waitForWindow ("VELLOTRAX", app).has_value()) << "no window within the time allowed\n" << app.output();

        // Signals every few milliseconds, the first of which starts the quit.
        std::optional<int> status;
        for (const auto end = std::chrono::steady_clock::now() + quitTimeout; ! status && std::chrono::steady_clock::now() < end;)
        {
            kill (app.pid, signal);
            status = app.waitForExit (5ms);
        }

        ASSERT_TRUE (status.has_value()) << "did not end\n" << app.output();
        EXPECT_TRUE ((WIFSIGNALED (*status) && WTERMSIG (*status) == signal) || (WIFEXITED (*status) && WEXITSTATUS (*status) == 0))
            << "wait status " << *status << "\n" << app.output();
        EXPECT_TRUE (savedKnobs (home).has_value()) << "the settings file is the old one or the new one, whole\n" << readFile (home.settingsFile());
    }
}

TEST (StandaloneApp, DamagedSettingsStartItWithDefaultsForWhatWasDamagedOnly)
{
    const std::string unmutedWith = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                    "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n";
    const TemporaryHome reference;
    writeSettings (reference, unmutedWith + "</PROPERTIES>\n");
    const auto unmutedHeight = runUntilClosed (reference).height;

    // Each of these once aborted the app at every start.
    for (const char* state : { "-1.AAAA", "4000000000.AAAA", "-2147483648.", "3.AAAAAAAAAA", "+4.AAAAAA", "." })
    {
        SCOPED_TRACE (state);
        const TemporaryHome home;
        writeSettings (home, unmutedWith + "  <VALUE name=\"filterState\" val=\"" + state + "\"/>\n</PROPERTIES>\n");
        EXPECT_EQ (runUntilClosed (home).height, unmutedHeight) << "the input stays unmuted: the rest of the file counts";
        EXPECT_EQ (savedKnobs (home), (Knobs { { "DRUBB", 35.0 }, { "FLEK", 20.0 }, { "SQUEEZE", 30.0 }, { "TILT", 0.0 } }))
            << "the knobs start at their defaults";
    }
}

TEST (StandaloneApp, SettingsFilesThatAreNotFilesOrTooDeepAreIgnoredWithoutWaiting)
{
    const auto settingsFifo = [] (const TemporaryHome& home) { fs::create_directories (home.settingsFile().parent_path());
                                                               return mkfifo (home.settingsFile().c_str(), 0600) == 0; };
    const auto editorSizeFifo = [] (const TemporaryHome& home) { const auto file = home.path / ".config" / "VELLOTRAX" / "editor.settings";
                                                                 fs::create_directories (file.parent_path());
                                                                 return mkfifo (file.c_str(), 0600) == 0; };
    const auto deepSettings = [] (const TemporaryHome& home)
    {
        std::string xml = "<PROPERTIES><VALUE name=\"shouldMuteInput\" val=\"0\">";
        for (int i = 0; i < 1000000; ++i)
            xml += "<a>";
        writeSettings (home, xml);
        return true;
    };
    const std::pair<const char*, std::function<bool (const TemporaryHome&)>> cases[] {
        { "settings file a FIFO", settingsFifo }, { "editor-size file a FIFO", editorSizeFifo }, { "settings nested a million deep", deepSettings }
    };
    for (const auto& [name, make] : cases)
    {
        SCOPED_TRACE (name);
        const TemporaryHome home;
        ASSERT_TRUE (make (home));
        runUntilClosed (home);
    }
}

TEST (StandaloneApp, SettingsWithHostileDeclarationsAreRefusedAtOnce)
{
    // Each of these once kept the app from showing its window for seconds to hours.
    const std::string unmuted = R"(<VALUE name="shouldMuteInput" val="0"/>)";
    for (const auto& [what, xml] : hostileDeclarations ("PROPERTIES", unmuted))
    {
        SCOPED_TRACE (what);
        const TemporaryHome settings, editorSize;
        writeSettings (settings, xml);
        runUntilClosed (settings);

        const auto file = editorSize.path / ".config" / "VELLOTRAX" / "editor.settings";
        fs::create_directories (file.parent_path());
        std::ofstream (file) << xml;
        runUntilClosed (editorSize);
    }
}
