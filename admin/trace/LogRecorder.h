#pragma once

// Recording of the captured messages into numbered log files: "<base path><n>.txt", each message
// a 24-character time stamp and then its text as the writer sent it. Messages gather in a
// 102400-byte buffer that is written in one piece when the next one would not fit, after a
// second without messages, and when recording stops. A file is followed by the next number at
// the first flush after it has passed the maximum size less one buffer; when the log folder's
// file system is short of room (less than the maximum size and the minimum free space) the old
// files are reused from number 0.
//
// Runs on the capture worker's thread; what the window must show (the Record box cleared, a box,
// a beep) is posted to it.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "admin/trace/TraceSettings.h"
#include "platform/ui/Post.h"
#include "platform/ui/Services.h"

namespace admin::trace {

inline constexpr size_t kLogBufferBytes = 102400;
inline constexpr size_t kStampBytes = 24;
inline constexpr const char* kFilenameErrorCaption = "Filename Error";
inline constexpr const char* kFilenameErrorText =
    "The log filename is invalid.  Recording stopped.  Verify that the directory exists, make sure the file is "
    "not in use or change the filename and try again.";
inline constexpr const char* kWriteErrorFormat = "The log file %s could not be written: %s.  Recording stopped.";

class LogFile {
public:
    virtual ~LogFile() = default;
    // The bytes written; fewer on a failure, with `error` the errno.
    virtual size_t write(const char* data, size_t size, int& error) = 0;
};

class LogFileSystem {
public:
    virtual ~LogFileSystem() = default;
    // Created or emptied; null with `error` the errno.
    virtual std::unique_ptr<LogFile> open(const std::string& path, int& error) = 0;
    // What this user may still fill on the file system of the base path's folder; none when that
    // cannot be told.
    virtual std::optional<uint64_t> freeBytes(const std::string& basePath) = 0;
};

// C streams and statvfs.
class DiskLogFileSystem final : public LogFileSystem {
public:
    std::unique_ptr<LogFile> open(const std::string& path, int& error) override;
    std::optional<uint64_t> freeBytes(const std::string& basePath) override;
};

// "Wed Jan  2 02:03:55.007 " of the local time.
std::string logStamp(std::time_t seconds, unsigned milliseconds);

// The same stamps for a stream of messages: the local time is worked out once a second.
class StampMaker {
public:
    const std::string& stamp(std::time_t seconds, unsigned milliseconds);

private:
    std::time_t m_seconds = -1;
    std::string m_stamp;
};

class LogRecorder {
public:
    struct Window {
        platform::ui::Post post;
        platform::ui::MessageService* messages = nullptr;
        std::function<void()> beep;
        // Recording stopped by itself: the Record box is to be cleared.
        std::function<void()> recordCleared;
    };

    LogRecorder(LogFileSystem& files, const TraceValues& values, Window window);
    ~LogRecorder();

    // Starts recording to `basePath` (a running recording to the same path goes on in its file;
    // another path: its file 0). False when no file could be opened.
    bool start(const std::string& basePath);
    // Flushes and closes; the next start begins at file 0.
    void stop();
    bool recording() const { return m_recording; }

    // One message, stamped with the given local time.
    void record(std::string_view text, std::time_t seconds, unsigned milliseconds);
    // One message with its stamp made already (kStampBytes).
    void recordStamped(std::string_view stamp, std::string_view text);
    void flush();

    size_t buffered() const { return m_buffer.size(); }
    // The number the next file gets.
    unsigned nextNumber() const { return m_next; }
    const std::string& filePath() const { return m_filePath; }

private:
    bool openNext();
    void stopBecause(const std::function<void()>& tell);
    void closeFile();

    LogFileSystem& m_files;
    const TraceValues& m_values;
    Window m_window;
    std::string m_buffer;
    std::unique_ptr<LogFile> m_file;
    std::string m_basePath;  // of the open file's recording
    std::string m_filePath;  // of the open file
    uint64_t m_fileBytes = 0;
    unsigned m_next = 0;
    bool m_wrap = true;
    std::optional<unsigned> m_last; // the highest number before the last wrap
    bool m_recording = false;
};

} // namespace admin::trace
