// The trace monitor's four stored values of any type, size and bytes through the loads, then the
// log file settings dialog's set-up over any mount table and stored path.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "admin/trace/LogFileSettings.h"
#include "admin/trace/TraceSettings.h"
#include "platform/base/ByteReader.h"

namespace {

using platform::base::ErrorCode;
using platform::registry::ValueType;

// Fills an in-memory store from the input, loads it through TraceSettings and traps if the maximum
// file size or minimum free space comes out of its range. What remains of the input becomes the
// list of places for the dialog, which is built on the same settings object. Its set-up must then
// leave a valid selection and a size position within the slider's range. The loads come first, so
// the dialog starts from values already held to their limits.
struct Value {
    ValueType type;
    std::vector<uint8_t> bytes;
};

class Store final : public admin::trace::SettingsStore {
public:
    std::map<std::string, Value> values;
    ErrorCode open(std::unique_ptr<admin::trace::SettingsKey>& key) override
    {
        // Each key refers back to this store and keeps no copy, so a value set through one key is
        // seen by the next, and the store must outlive its keys.
        key = std::make_unique<Key>(*this);
        return ErrorCode::Success;
    }
    ErrorCode create(std::unique_ptr<admin::trace::SettingsKey>& key) override { return open(key); }

private:
    class Key final : public admin::trace::SettingsKey {
    public:
        explicit Key(Store& store) : m_store(store) {}
        ErrorCode query(std::string_view name, ValueType& type, std::vector<uint8_t>& bytes, uint32_t maxBytes) override
        {
            auto v = m_store.values.find(std::string(name));
            if (v == m_store.values.end())
                return ErrorCode::FileNotFound;
            // A value longer than the caller's limit is refused whole: type and bytes stay as they
            // were, and nothing is cut to fit.
            if (v->second.bytes.size() > maxBytes)
                return ErrorCode::MoreData;
            type = v->second.type;
            bytes = v->second.bytes;
            return ErrorCode::Success;
        }
        ErrorCode set(std::string_view name, ValueType type, std::span<const uint8_t> bytes) override
        {
            m_store.values[std::string(name)] = {type, {bytes.begin(), bytes.end()}};
            return ErrorCode::Success;
        }
        ErrorCode close() override { return ErrorCode::Success; }

    private:
        Store& m_store;
    };
};

class Silent final : public platform::ui::MessageService {
public:
    int show(platform::ui::Owner, const std::string&, const std::string&, platform::ui::Icon,
             platform::ui::Buttons) override
    {
        // Answers at once, so a load that reports a bad value does not wait for a user.
        return platform::ui::Answer::Ok;
    }
};

class Places final : public admin::trace::LogPlaces {
public:
    std::vector<admin::trace::LogPlace> list;
    std::vector<admin::trace::LogPlace> places() override { return list; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::base::ByteReader reader(data, size);
    Store store;
    for (const char* name : {admin::trace::kConfigValue, admin::trace::kLogPathValue, admin::trace::kMaxFileSizeValue,
                             admin::trace::kMinFreeSpaceValue}) {
        const auto type = static_cast<ValueType>(reader.u8() % 8);
        const size_t length = reader.u16() % 4096;
        const auto bytes = reader.bytes(std::min(length, reader.remaining()));
        // The presence byte is read after the type, length and content, so a value left out uses
        // up as much input as a stored one and the query for it gives FileNotFound.
        if (reader.u8() & 1)
            store.values[name] = {type, {bytes.begin(), bytes.end()}};
    }
    Silent silent;
    admin::trace::TraceValues values;
    admin::trace::TraceSettings settings(store, silent, values, "/opt/qlpc/log/debug");
    admin::trace::MaskConfig masks{};
    settings.loadMaskConfig(masks);
    const uint32_t maxSize = settings.loadMaxFileSize();
    if (maxSize < admin::trace::kMinMaxFileSize || maxSize > admin::trace::kMaxMaxFileSize)
        __builtin_trap();
    // The maximum comes back as a return value and is put into values here, while the minimum is
    // checked in values itself after its load.
    values.maxFileSize = maxSize;
    settings.loadMinFreeSpace();
    if (values.minFreeSpace < admin::trace::kMinMinFreeSpace || values.minFreeSpace > admin::trace::kMaxMinFreeSpace)
        __builtin_trap();

    // The rest: a mount table and free-space answers for the dialog.
    const auto rest = reader.bytes(reader.remaining());
    const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
    Places places;
    uint64_t free = 0;
    for (const admin::trace::MountEntry& entry : admin::trace::parseMountInfo(text)) {
        // A running value makes the free space depend on the mounts before it. A first mount point
        // of "/a" gives 2097146, which is even, so 536869376 bytes are reported; "/" gives
        // 1048573, which is odd, so the free space is unknown. Read-only mounts advance the value
        // but are not listed.
        free = free * 31 + entry.mountPoint.size() * 1048573;
        if (!entry.readOnly)
            places.list.push_back({entry.mountPoint, (free & 1) ? std::optional<uint64_t>() : free << 8});
    }
    admin::trace::LogFileSettings dialog(settings, places);
    dialog.initialise();
    // With no places there is nothing to select, so the index is checked only for a non-empty
    // list.
    if (!places.list.empty() && (dialog.selected() < 0 || static_cast<size_t>(dialog.selected()) >= places.list.size()))
        __builtin_trap();
    if (dialog.maxSizePosition() < dialog.maxSizeRange().minimum || dialog.maxSizePosition() > dialog.maxSizeRange().maximum)
        __builtin_trap();
    // The volatile sum uses the lengths of the texts, so the calls that build them for the
    // positions reached are not dropped as unused.
    volatile size_t sink = dialog.placeTexts().size() + dialog.name().size()
                           + admin::trace::LogFileSettings::maxSizeText(dialog.maxSizePosition()).size()
                           + admin::trace::LogFileSettings::minFreeText(dialog.minFreePosition()).size();
    (void)sink;
    return 0;
}
