/*
 * Replaces the settings store, the file system, the list of places and the message boxes with
 * objects held in memory. A test fills the public fields to choose answers or failures, runs the
 * logic under test, then reads back what was stored, written or shown. BoxRecorder and MemoryFiles
 * lock their methods because a worker thread may call them; FakeStore and FixedPlaces have no lock
 * and belong to one thread. Keys and files refer back to the fake that made them, so they must not
 * outlive it.
 */
#pragma once

// Fakes for the trace monitor's logic: a settings store with failures to inject, log files in
// memory with failing and short writes and free-space answers, and a message service that keeps
// the boxes.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "admin/trace/LogFileSettings.h"
#include "admin/trace/LogRecorder.h"
#include "admin/trace/TraceSettings.h"
#include "platform/ui/Services.h"

namespace admin::trace::testing {

using platform::base::ErrorCode;
using platform::registry::ValueType;

struct Box {
    std::string text;
    std::string caption;
    platform::ui::Icon icon;
    platform::ui::Owner owner;
};

class BoxRecorder final : public platform::ui::MessageService {
public:
    // Answers Ok at once instead of waiting for a user, so code that shows a box runs straight on.
    // The buttons asked for are not recorded.
    int show(platform::ui::Owner owner, const std::string& text, const std::string& caption, platform::ui::Icon icon,
             platform::ui::Buttons) override
    {
        std::lock_guard guard(m_lock);
        // The order follows the fields of Box, with the owner last, not the parameters of this
        // method.
        m_boxes.push_back({text, caption, icon, owner});
        return platform::ui::Answer::Ok;
    }
    // Gives a copy, so the caller can go through it while another thread adds boxes. Each call
    // copies anew: keep one result when several lookups must agree.
    std::vector<Box> boxes() const
    {
        std::lock_guard guard(m_lock);
        return m_boxes;
    }
    void clear()
    {
        std::lock_guard guard(m_lock);
        m_boxes.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<Box> m_boxes;
};

// A value as raw bytes with its type, so a test can store a wrong type or length. The defaults are
// what `values[name]` creates for a name not stored yet.
struct StoredValue {
    ValueType type = ValueType::None;
    std::vector<uint8_t> bytes;
};

// An injected error wins over the stored state. Keys look into the store at each call, so an error
// set after a key was opened still takes effect.
class FakeStore final : public SettingsStore {
public:
    // False makes open() answer FileNotFound; create() turns it true. It does not touch `values`.
    bool keyExists = true;
    ErrorCode openError = ErrorCode::Success;
    ErrorCode createError = ErrorCode::Success;
    // By value name. An entry here fails the query even if the value is stored, and leaves the
    // caller's type and bytes alone.
    std::map<std::string, ErrorCode> queryErrors;
    std::map<std::string, ErrorCode> setErrors;
    // Answered by the close of each key, whether it came from open() or create().
    ErrorCode closeError = ErrorCode::Success;
    std::map<std::string, StoredValue> values;

    void setDword(const std::string& name, uint32_t v)
    {
        // Lowest byte first: 2097152 is 0x200000 and is stored as 0, 0, 0x20, 0.
        values[name] = {ValueType::Dword, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
    }

    ErrorCode open(std::unique_ptr<SettingsKey>& key) override
    {
        if (openError != ErrorCode::Success)
            return openError;
        if (!keyExists)
            return ErrorCode::FileNotFound;
        key = std::make_unique<FakeKey>(*this);
        return ErrorCode::Success;
    }
    ErrorCode create(std::unique_ptr<SettingsKey>& key) override
    {
        if (createError != ErrorCode::Success)
            return createError;
        keyExists = true;
        key = std::make_unique<FakeKey>(*this);
        return ErrorCode::Success;
    }

private:
    class FakeKey final : public SettingsKey {
    public:
        explicit FakeKey(FakeStore& store) : m_store(store) {}
        ErrorCode query(std::string_view name, ValueType& type, std::vector<uint8_t>& bytes, uint32_t maxBytes) override
        {
            if (auto e = m_store.queryErrors.find(std::string(name)); e != m_store.queryErrors.end())
                return e->second;
            auto v = m_store.values.find(std::string(name));
            if (v == m_store.values.end())
                return ErrorCode::FileNotFound;
            // A value of exactly `maxBytes` still passes; a longer one gives MoreData and no part
            // of its bytes.
            if (v->second.bytes.size() > maxBytes)
                return ErrorCode::MoreData;
            type = v->second.type;
            bytes = v->second.bytes;
            return ErrorCode::Success;
        }
        ErrorCode set(std::string_view name, ValueType type, std::span<const uint8_t> bytes) override
        {
            // A failed set leaves the earlier value in place.
            if (auto e = m_store.setErrors.find(std::string(name)); e != m_store.setErrors.end())
                return e->second;
            m_store.values[std::string(name)] = {type, {bytes.begin(), bytes.end()}};
            return ErrorCode::Success;
        }
        ErrorCode close() override { return m_store.closeError; }

    private:
        FakeStore& m_store;
    };
};

// Log files kept in memory. Thread-safe: the capture worker writes while the test looks.
class MemoryFiles final : public LogFileSystem {
public:
    std::optional<uint64_t> free;            // none: the query fails
    std::map<std::string, int> openErrors;  // path → errno
    int writeError = 0;                      // errno of a failing write (all of it)
    // The limit holds for each call, not for the file as a whole.
    std::optional<size_t> shortWrite;        // a write that takes only this much
    // Successful opens in order; a path opened twice is listed twice.
    std::vector<std::string> opened;

    std::unique_ptr<LogFile> open(const std::string& path, int& error) override
    {
        std::lock_guard guard(m_lock);
        // A refused open is not listed in `opened` and leaves earlier contents as they were.
        if (auto e = openErrors.find(path); e != openErrors.end()) {
            error = e->second;
            return nullptr;
        }
        opened.push_back(path);
        // Opening empties a file that exists and creates an entry for a new one, so a reused log
        // file starts from nothing.
        m_contents[path].clear();
        return std::make_unique<File>(*this, path);
    }
    // The path is ignored: one answer serves all places.
    std::optional<uint64_t> freeBytes(const std::string&) override
    {
        std::lock_guard guard(m_lock);
        return free;
    }
    std::string contents(const std::string& path) const
    {
        std::lock_guard guard(m_lock);
        auto c = m_contents.find(path);
        // A path that was not opened looks the same as an empty file; openedPaths() tells them
        // apart.
        return c == m_contents.end() ? std::string() : c->second;
    }
    std::vector<std::string> openedPaths() const
    {
        std::lock_guard guard(m_lock);
        return opened;
    }
    // For changing the free space once another thread may be asking; assigning `free` directly
    // takes no lock.
    void setFree(std::optional<uint64_t> bytes)
    {
        std::lock_guard guard(m_lock);
        free = bytes;
    }

private:
    class File final : public LogFile {
    public:
        File(MemoryFiles& files, std::string path) : m_files(files), m_path(std::move(path)) {}
        size_t write(const char* data, size_t size, int& error) override
        {
            // Uses the owner's lock, so contents() sees a write wholly or not at all.
            std::lock_guard guard(m_files.m_lock);
            if (m_files.writeError) {
                error = m_files.writeError;
                return 0;
            }
            // With a limit of 5000, a write of 102400 bytes appends the first 5000, returns 5000
            // and sets the error. A write of 5000 or less goes through and leaves `error`
            // untouched.
            size_t n = m_files.shortWrite ? std::min(size, *m_files.shortWrite) : size;
            m_files.m_contents[m_path].append(data, n);
            if (n < size)
                error = 28; // ENOSPC
            return n;
        }

    private:
        MemoryFiles& m_files;
        std::string m_path;
    };
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_contents;
};

class FixedPlaces final : public LogPlaces {
public:
    std::vector<LogPlace> list;
    std::vector<LogPlace> places() override { return list; }
};

} // namespace admin::trace::testing
