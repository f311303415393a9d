#pragma once

// Where the wave devices report: the thread that owns their notification windows. A device's
// messages wait on a descriptor that the owner thread's loop hears; each is run there by the
// window "Wave Wnd" of the player or recorder that opened the device, so block handling needs no
// lock. Work the owner thread must run later (a window or a wave that cannot go inside its own
// message) is posted to it.

#include <functional>
#include <memory>
#include <set>

#include "platform/ui/Post.h"
#include "platform/wave/Wave.h"

namespace platform::wave {
class WaveNotifier;
}

namespace brovic {

class CWave;

class WaveOwner {
public:
    // Calls `onReady` on the owner thread each time `fd` is readable, until the returned watch
    // is destroyed (never from inside `onReady`).
    using Watch = std::function<std::shared_ptr<void>(int fd, std::function<void()> onReady)>;

    WaveOwner(Watch watch, platform::ui::Post post);
    // Deletes the self-deleting waves still alive (each stops first), as the end of the owner
    // thread takes its windows with it.
    ~WaveOwner();
    WaveOwner(const WaveOwner&) = delete;
    WaveOwner& operator=(const WaveOwner&) = delete;

    std::shared_ptr<void> watch(int fd, std::function<void()> onReady) const { return m_watch(fd, std::move(onReady)); }
    void post(std::function<void()> work) const { m_post(std::move(work)); }

    // The self-deleting waves made on this owner, while they live.
    void adopt(CWave* wave) { m_waves.insert(wave); }
    void forget(CWave* wave) { m_waves.erase(wave); }
    size_t liveWaves() const { return m_waves.size(); }

private:
    Watch m_watch;
    platform::ui::Post m_post;
    std::set<CWave*> m_waves;
};

// The hidden notification window of a player or recorder.
class WaveWindow {
public:
    using Handler = std::function<void(platform::wave::Message, platform::wave::WaveHeader*)>;

    WaveWindow(const WaveOwner& owner, Handler handler);
    ~WaveWindow();
    WaveWindow(const WaveWindow&) = delete;
    WaveWindow& operator=(const WaveWindow&) = delete;

    // What a device is opened with to report to this window.
    platform::wave::Notify notify() const;

    // Ends the window: no message runs in it any more. The window itself goes on the owner
    // thread once the message now running (maybe its own) has returned.
    static void destroy(std::shared_ptr<WaveWindow>& window);

    // Whether the calling thread is running a window's message now.
    static bool inNotification();

    // Runs the messages waiting (what the owner thread's loop does when the descriptor is ready).
    void dispatch();

private:
    const WaveOwner& m_owner;
    Handler m_handler;
    std::shared_ptr<platform::wave::WaveNotifier> m_notifier;
    std::shared_ptr<void> m_watch;
};

} // namespace brovic
