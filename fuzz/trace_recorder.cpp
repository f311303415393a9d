// The trace monitor's log recorder fed messages of any bytes up to a channel message's length,
// with failing and short writes and any free-space answers: its buffer never passes its size.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "admin/trace/LogRecorder.h"
#include "platform/base/ByteReader.h"

namespace {

// Decodes the input as a stream of start, flush and record operations and checks the buffered size
// after each record. The same reader also supplies the file system's answers: an open, a write or
// a free-space query takes its byte at the moment the recorder makes it. The recorder's own calls
// therefore shift what the next operation is decoded from.
struct Script {
    platform::base::ByteReader* reader;
    uint8_t next() { return reader->u8(); }
};

class Files final : public admin::trace::LogFileSystem {
public:
    explicit Files(Script& script) : m_script(script) {}
    std::unique_ptr<admin::trace::LogFile> open(const std::string&, int& error) override
    {
        if (m_script.next() % 16 == 0) {
            error = 2;
            return nullptr;
        }
        return std::make_unique<File>(m_script);
    }
    std::optional<uint64_t> freeBytes(const std::string&) override
    {
        const uint8_t answer = m_script.next();
        if (answer % 4 == 0)
            return std::nullopt;
        // Byte 15 gives 983040 and byte 17 gives 1114112, so answers fall on both sides of the
        // 1048576 set as minFreeSpace.
        return uint64_t(answer) << 16;
    }

private:
    class File final : public admin::trace::LogFile {
    public:
        explicit File(Script& script) : m_script(script) {}
        size_t write(const char*, size_t size, int& error) override
        {
            const uint8_t how = m_script.next();
            if (how % 32 == 0) {
                error = 28;
                return 0;
            }
            // A short write reports an error together with the half it took; for a size of 1 that
            // half is 0.
            if (how % 32 == 1) {
                error = 28;
                return size / 2;
            }
            return size;
        }

    private:
        Script& m_script;
    };
    Script& m_script;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::base::ByteReader reader(data, size);
    Script script{&reader};
    Files files(script);
    admin::trace::TraceValues values;
    values.maxFileSize = 1048576;
    values.minFreeSpace = 1048576;
    admin::trace::LogRecorder recorder(files, values, {[](std::function<void()>) {}, nullptr, {}, {}});
    recorder.start("/logs/debug");
    while (!reader.atEnd()) {
        const uint8_t op = reader.u8();
        if (op == 0xFF) {
            recorder.start(reader.u8() & 1 ? "/logs/debug" : "/other/trace");
            continue;
        }
        if (op == 0xFE) {
            recorder.flush();
            continue;
        }
        // Lengths run from 0 to 4092 and are cut to what is left. The message is taken before the
        // number that follows it, and op, here at most 0xFD, is passed on as the last argument.
        const size_t length = reader.u16() % 4093;
        const auto bytes = reader.bytes(std::min(length, reader.remaining()));
        recorder.record(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), reader.u32(),
                        op);
        if (recorder.buffered() > admin::trace::kLogBufferBytes)
            __builtin_trap();
    }
    recorder.stop();
    return 0;
}
