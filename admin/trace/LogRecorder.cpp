/*
 * Gathers stamped messages in a memory buffer and writes them to a numbered file, moving on to the
 * next number as files fill up. recordStamped flushes when a message would not fit, flush writes
 * and checks the file's size, and openNext picks the number and opens the file. Failures meet in
 * stopBecause, which drops the buffer, ends the recording and posts the news to the window.
 * Nothing here locks, so the calls on one recorder must not overlap.
 */
#include "admin/trace/LogRecorder.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/Error.h"
#include "platform/base/Format.h"

namespace admin::trace {

namespace {

// Owns the stream, which must not be null, and closes it on destruction.
class StreamLogFile final : public LogFile {
public:
    explicit StreamLogFile(std::FILE* stream) : m_stream(stream) {}
    ~StreamLogFile() override { std::fclose(m_stream); }

    size_t write(const char* data, size_t size, int& error) override
    {
        errno = 0;
        size_t written = std::fwrite(data, 1, size, m_stream);
        // fwrite may only have filled the C library's buffer, so a full disk can show up first in
        // fflush. Returning 0 then makes the caller see a failure.
        if (written == size && std::fflush(m_stream) != 0)
            written = 0;
        // Set on success too, so it means something only when the count is short. errno was
        // cleared above to keep an older error out; EIO stands in when none was set.
        error = errno ? errno : EIO;
        return written;
    }

private:
    std::FILE* m_stream;
};

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr unsigned kMsPerSecond = 1000;

// "/var/log/trace" gives "/var/log", "/trace" gives "/" and "trace" gives the current folder.
std::string folderOf(const std::string& basePath)
{
    const size_t slash = basePath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : basePath.substr(0, slash);
}

} // namespace

std::unique_ptr<LogFile> DiskLogFileSystem::open(const std::string& path, int& error)
{
    // "w" empties an existing file, which reusing old numbers relies on; "e" keeps the descriptor
    // from being inherited by programs started with exec.
    std::FILE* stream = std::fopen(path.c_str(), "w+e");
    if (!stream) {
        error = errno;
        return nullptr;
    }
    return std::make_unique<StreamLogFile>(stream);
}

std::optional<uint64_t> DiskLogFileSystem::freeBytes(const std::string& basePath)
{
    struct statvfs info {};
    if (::statvfs(folderOf(basePath).c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

std::string logStamp(std::time_t seconds, unsigned milliseconds)
{
    std::tm local{};
    // If the time cannot be converted, the zeroed fields still give a stamp of the usual length.
    if (!localtime_r(&seconds, &local))
        local = std::tm{};
    const int weekday = local.tm_wday >= 0 && local.tm_wday < 7 ? local.tm_wday : 0;
    const int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
    // The C standard's ctime text: the day of the month padded with a blank.
    return platform::base::formatText("%s %s%3d %.2d:%.2d:%.2d.%.3u ", kWeekdays[weekday], kMonths[month],
                                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                      milliseconds % kMsPerSecond);
}

const std::string& StampMaker::stamp(std::time_t seconds, unsigned milliseconds)
{
    // The length test also covers the first call, when m_stamp is empty even if `seconds` equals
    // the initial -1.
    if (seconds != m_seconds || m_stamp.size() != kStampBytes) {
        m_stamp = logStamp(seconds, milliseconds);
        m_seconds = seconds;
        return m_stamp;
    }
    // "hh:mm:ss." stays; only the milliseconds change within the second.
    const unsigned ms = milliseconds % kMsPerSecond;
    // Positions 20 to 22 follow the dot at 19. 345 ms gives '3', then 34 % 10 = '4', then '5'. The
    // returned reference is to this same string, so the next call changes it.
    m_stamp[20] = static_cast<char>('0' + ms / 100);
    m_stamp[21] = static_cast<char>('0' + ms / 10 % 10);
    m_stamp[22] = static_cast<char>('0' + ms % 10);
    return m_stamp;
}

LogRecorder::LogRecorder(LogFileSystem& files, const TraceValues& values, Window window)
    : m_files(files), m_values(values), m_window(std::move(window))
{
    m_buffer.reserve(kLogBufferBytes);
}

LogRecorder::~LogRecorder()
{
    stop();
}

void LogRecorder::closeFile()
{
    m_file.reset();
    m_filePath.clear();
}

void LogRecorder::stop()
{
    // Must come before closeFile, as flush does nothing without a file. It may also move on to a
    // new file, which is then the one closed.
    flush();
    closeFile();
    m_buffer.clear();
    m_next = 0;
    m_recording = false;
}

void LogRecorder::stopBecause(const std::function<void()>& tell)
{
    m_buffer.clear();
    closeFile();
    m_next = 0;
    m_recording = false;
    if (!m_window.post)
        return;
    // Captures copies and not `this`, so the posted call can run after the recorder is gone. The
    // Record box is cleared before `tell` puts up a message.
    m_window.post([cleared = m_window.recordCleared, tell] {
        if (cleared)
            cleared();
        if (tell)
            tell();
    });
}

bool LogRecorder::start(const std::string& basePath)
{
    if (m_file && m_basePath == basePath) {
        m_recording = true;
        return true;
    }
    if (m_file) {
        // Flushed before m_basePath changes, because a flush that moves on to another file builds
        // its name from the old path.
        flush();
        closeFile();
        m_next = 0;
    }
    m_basePath = basePath;
    m_recording = openNext();
    return m_recording;
}

bool LogRecorder::openNext()
{
    closeFile();
    // Added in 64 bits, as two sizes of 3 GB and 2 GB would overflow 32. When the free room is
    // unknown, the check below is skipped.
    const uint64_t wanted = uint64_t(m_values.maxFileSize.load()) + m_values.minFreeSpace.load();
    if (const std::optional<uint64_t> free = m_files.freeBytes(m_basePath); free && *free < wanted) {
        if (m_next == 0) {
            // No room for the first file of this recording: only a beep says so.
            stopBecause(m_window.beep);
            return false;
        }
        // Reuse from file 0 when this is the first shortage, or when the files have grown past
        // the numbers of the last wrap (space was freed meanwhile); within the ring, go on.
        if (m_wrap || !m_last || m_next > *m_last) {
            m_wrap = false;
            m_last = m_next - 1;
            m_next = 0;
        }
    }
    const std::string path = m_basePath + std::to_string(m_next) + ".txt";
    int error = 0;
    m_file = m_files.open(path, error);
    if (!m_file) {
        platform::ui::MessageService* messages = m_window.messages;
        auto beep = m_window.beep;
        stopBecause([messages, beep] {
            if (beep)
                beep();
            if (messages)
                messages->show(nullptr, kFilenameErrorText, kFilenameErrorCaption, platform::ui::Icon::Error,
                               platform::ui::Buttons::Ok);
        });
        return false;
    }
    m_filePath = path;
    m_fileBytes = 0;
    // Counted up only after a successful open, so the open file's number is m_next - 1.
    ++m_next;
    return true;
}

void LogRecorder::flush()
{
    if (m_buffer.empty() || !m_file)
        return;
    int error = 0;
    const size_t written = m_file->write(m_buffer.data(), m_buffer.size(), error);
    // The text is built before stopBecause, which clears m_filePath and destroys m_file; neither
    // may be used after it.
    if (written != m_buffer.size()) {
        // What did not reach the disk is dropped, and said so: a silently short log is worse.
        const std::string text = platform::base::formatText(
            kWriteErrorFormat, m_filePath,
            platform::base::systemMessage(static_cast<uint32_t>(platform::base::errorFromErrno(error))));
        platform::ui::MessageService* messages = m_window.messages;
        stopBecause([messages, text] {
            if (messages)
                messages->show(nullptr, text, kFilenameErrorCaption, platform::ui::Icon::Error,
                               platform::ui::Buttons::Ok);
        });
        return;
    }
    m_buffer.clear();
    m_fileBytes += written;
    const uint64_t max = m_values.maxFileSize.load();
    // With a maximum of 1,048,576 the limit is 946,176. A flush adds at most 102,400 bytes, so a
    // file at the limit still ends within the maximum. A maximum no larger than the buffer gives
    // 0, so each successful flush starts a new file.
    if (m_fileBytes > (max > kLogBufferBytes ? max - kLogBufferBytes : 0))
        (void)openNext();
}

void LogRecorder::record(std::string_view text, std::time_t seconds, unsigned milliseconds)
{
    if (m_recording)
        recordStamped(logStamp(seconds, milliseconds), text);
}

void LogRecorder::recordStamped(std::string_view stamp, std::string_view text)
{
    if (!m_recording)
        return;
    // A message longer than the whole buffer cannot come from the channel; keep the buffer bound.
    if (stamp.size() > kStampBytes)
        stamp = stamp.substr(0, kStampBytes);
    // The stamp is at most 24 bytes by now, so the subtraction cannot wrap, and stamp and text
    // together fit an empty buffer.
    if (text.size() > kLogBufferBytes - stamp.size())
        text = text.substr(0, kLogBufferBytes - stamp.size());
    // Flushing before the append keeps a message whole within one file: 102,300 bytes waiting plus
    // 24 and 100 make 102,424, so the buffer goes out first.
    if (m_buffer.size() + stamp.size() + text.size() > kLogBufferBytes) {
        flush();
        // A failed write or open in flush ends the recording; the message is then dropped and the
        // buffer stays empty.
        if (!m_recording)
            return;
    }
    m_buffer.append(stamp);
    m_buffer.append(text);
}

} // namespace admin::trace
