// The WAV-file sink: the wave-out device of a machine without a sound card. Each open-to-close
// is a new WAVE file under the user's folder, played at the format's own pace, so a program
// that waits for its buffers to come back sees them at the rate a sound card would give them.

#include "platform/wave/Backend.h"
#include "platform/wave/Riff.h"
#include "platform/wave/WaveSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace platform::wave {

namespace {

std::atomic<uint32_t> g_sequence{0};

bool makeFolders(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

class SinkPort final : public Port {
public:
    SinkPort(int fd, std::string path, const WaveFormat& format)
        : m_fd(fd), m_path(std::move(path)), m_format(format), m_writer(fd, format)
    {
        m_ok = m_writer.begin();
    }
    ~SinkPort() override
    {
        if (m_ok)
            (void)m_writer.finish();
        ::close(m_fd);
    }

    size_t transfer(uint8_t* data, size_t size) override
    {
        if (m_abort.isSet())
            return 0;
        if (m_ok)
            m_ok = m_writer.append(data, size);
        // Played at the format's rate: the remainder of a millisecond carries to the next block.
        m_owedUs += uint64_t{size} * 1'000'000 / (m_format.avgBytesPerSec ? m_format.avgBytesPerSec : 1);
        const uint32_t ms = static_cast<uint32_t>(m_owedUs / 1000);
        m_owedUs %= 1000;
        if (ms > 0 && m_abort.waitFor(ms))
            return size; // written; a reset only cuts the wait short
        return size;
    }

    void abort() override { m_abort.set(); }
    void resume() override { m_abort.clear(); }

private:
    int m_fd;
    std::string m_path;
    WaveFormat m_format;
    WaveFileWriter m_writer;
    bool m_ok = false;
    uint64_t m_owedUs = 0;
    AbortFlag m_abort;
};

class SinkDevice final : public Device {
public:
    DeviceCaps caps() const override
    {
        DeviceCaps caps;
        caps.manufacturerId = 1;
        caps.productId = 100;
        caps.name = "Wave File Sink";
        caps.channels = 2;
        return caps;
    }

    bool supports(const WaveFormat& format) const override
    {
        return format.samplesPerSec >= 8000 && format.samplesPerSec <= 48000;
    }

    std::unique_ptr<Port> open(const WaveFormat& format, MmResult& result) override
    {
        const std::string folder = sinkFolder();
        if (!makeFolders(folder)) {
            result = kNoMemory;
            return nullptr;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string path = folder + "/sink-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(g_sequence.fetch_add(1) + 1) + ".wav";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0)
                return std::make_unique<SinkPort>(fd, path, format);
            if (errno != EEXIST)
                break;
        }
        result = kNoMemory;
        return nullptr;
    }
};

} // namespace

std::string sinkFolder()
{
    if (const char* root = std::getenv("QLPC_USERROOT"); root && *root)
        return std::string(root) + "/wave";
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/qlpc/wave";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/qlpc/wave";
}

std::shared_ptr<Device> makeSinkDevice()
{
    return std::make_shared<SinkDevice>();
}

} // namespace platform::wave
