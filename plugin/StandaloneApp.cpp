// The standalone app: the framework's standard window and settings file, and a quit on
// SIGTERM (a desktop logout, a session manager) or SIGINT (Ctrl-C in a terminal) that
// saves what closing the window saves. Without it SIGTERM ends the process on the spot
// and SIGINT quits without saving the knobs.

#include <juce_audio_plugin_client/detail/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/detail/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/detail/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/detail/juce_PluginUtilities.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vellotrax
{
namespace
{
    /** Turns SIGTERM and SIGINT into a byte on a pipe that the message thread watches:
        the handler itself only writes, which is safe in a signal handler. Lives as long
        as the process, so that a late signal never writes into a reused descriptor. */
    class QuitSignals final
    {
    public:
        static QuitSignals& instance()
        {
            static auto* signals = new QuitSignals(); // never destroyed: see above
            return *signals;
        }

        /** Calls onQuit on the message thread at the first signal. A second signal ends the
            process at once, as if nothing handled it: a quit that cannot finish (a message
            thread that never comes back to the pipe) must not keep the app alive. */
        void watch (std::function<void()> onQuit)
        {
            if (! ready)
                return;

            juce::LinuxEventLoop::registerFdCallback (fds[0], [this, onQuit = std::move (onQuit)] (int fd)
            {
                std::array<char, 64> drained {};
                while (read (fd, drained.data(), drained.size()) > 0) {}

                onQuit();
            });
        }

    private:
        QuitSignals()
        {
            ready = pipe2 (fds.data(), O_CLOEXEC | O_NONBLOCK) == 0;
            if (! ready)
                return;

            writeEnd = fds[1];
            struct sigaction action {};
            action.sa_handler = onSignal;
            sigemptyset (&action.sa_mask);
            action.sa_flags = SA_RESTART;
            for (const int number : { SIGTERM, SIGINT })
                sigaction (number, &action, nullptr);
        }

        static void onSignal (int number)
        {
            if (received.exchange (true))
            {
                // Delivered with the default action once this handler returns.
                signal (number, SIG_DFL);
                raise (number);
                return;
            }

            const int savedErrno = errno;
            const char byte = 1;
            [[maybe_unused]] const auto written = write (writeEnd, &byte, 1);
            errno = savedErrno;
        }

        static inline volatile std::sig_atomic_t writeEnd = -1;
        static inline std::atomic<bool> received { false }; // lock-free, so safe in a handler
        static_assert (std::atomic<bool>::is_always_lock_free);
        std::array<int, 2> fds { -1, -1 };
        bool ready = false;
    };
} // namespace

/** The framework's standard standalone app, with the signals above answered by the
    same quit a desktop's own quit request gets. */
class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // The same file the framework's standard app uses, so that settings carry over.
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        QuitSignals::instance().watch ([] { if (auto* app = getInstance()) app->systemRequestedQuit(); });

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            pluginHolder = createPluginHolder();
            return;
        }

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            createPluginHolder());
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        pluginHolder = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    /** Saves the knobs as closing the window does, then quits; the device, the window's
        place and the file follow in shutdown(), as after a close. */
    void systemRequestedQuit() override
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // An open dialog first gets the chance to close.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] { if (auto* app = getInstance()) app->systemRequestedQuit(); });
        else
            quit();
    }

private:
    std::unique_ptr<juce::StandalonePluginHolder> createPluginHolder()
    {
        return std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false);
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
};
} // namespace vellotrax

JUCE_CREATE_APPLICATION_DEFINE (vellotrax::StandaloneApp)
