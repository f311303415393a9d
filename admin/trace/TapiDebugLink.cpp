#include "admin/trace/TapiDebugLink.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "platform/base/Format.h"

namespace admin::trace {

namespace {

uint32_t fieldAt(std::span<const uint8_t> bytes, size_t at)
{
    if (at + sizeof(uint32_t) > bytes.size())
        return 0;
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void setFieldAt(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < sizeof(uint32_t); ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

std::string lineNameOf(std::span<const uint8_t> caps)
{
    const uint64_t filled = std::min<uint64_t>(fieldAt(caps, offsetof(LINEDEVCAPS, dwUsedSize)), caps.size());
    const uint64_t size = fieldAt(caps, offsetof(LINEDEVCAPS, dwLineNameSize));
    const uint64_t offset = fieldAt(caps, offsetof(LINEDEVCAPS, dwLineNameOffset));
    if (size == 0 || offset + size > filled)
        return {};
    const auto* begin = reinterpret_cast<const char*>(caps.data() + offset);
    return std::string(begin, std::find(begin, begin + size, '\0'));
}

std::vector<uint8_t> debugBlock(const MaskConfig& masks)
{
    platform::base::ByteWriter out(kDebugBlockSize);
    out.u32(kDebugBlockCommand);
    for (size_t line = 0; line < kMaxProviderLines; ++line)
        out.u32(line == kSystemSwitchLine ? masks[kEngineeringWord] : masks[line]);
    out.u32(masks[kEngineeringWord]);
    out.u32(kDebugBlockEndValue);
    return out.take();
}

struct TapiDebugLink::Outcome {
    LONG initialized = 0;
    HLINEAPP app = 0;
    std::vector<DWORD> devices;
    LONG opened = 0;
    HLINE line = 0;
    std::atomic<bool> done{false};
};

TapiDebugLink::TapiDebugLink(ClientFactory factory, platform::ui::MessageService& messages, Window window)
    : m_factory(std::move(factory)), m_messages(messages), m_window(std::move(window))
{
}

TapiDebugLink::~TapiDebugLink()
{
    close();
}

void TapiDebugLink::box(const std::string& text, const char* caption)
{
    m_messages.show(nullptr, text, caption, platform::ui::Icon::Error, platform::ui::Buttons::Ok);
}

void TapiDebugLink::runSetUp(Outcome& outcome)
{
    DWORD count = 0;
    outcome.initialized = m_client->lineInitialize(
        &outcome.app,
        [this](DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
            onMessage(device, message, instance, p1, p2, p3);
        },
        kTapiAppName, &count);
    if (outcome.initialized != 0) {
        outcome.app = 0;
        return;
    }
    for (DWORD device = 0; device < count && outcome.devices.size() < kMaxProviderLines; ++device) {
        std::vector<uint8_t> caps(kDevCapsFirstSize, 0);
        setFieldAt(caps, offsetof(LINEDEVCAPS, dwTotalSize), static_cast<uint32_t>(caps.size()));
        if (m_client->lineGetDevCaps(outcome.app, device, kLinkApiVersion, 0,
                                     reinterpret_cast<LINEDEVCAPS*>(caps.data())) != 0)
            continue;
        const uint32_t needed = fieldAt(caps, offsetof(LINEDEVCAPS, dwNeededSize));
        if (needed > caps.size() && needed <= kDevCapsMaxSize) {
            caps.assign(needed, 0);
            setFieldAt(caps, offsetof(LINEDEVCAPS, dwTotalSize), needed);
            if (m_client->lineGetDevCaps(outcome.app, device, kLinkApiVersion, 0,
                                         reinterpret_cast<LINEDEVCAPS*>(caps.data())) != 0)
                continue;
        }
        if (lineNameOf(caps).find(kProviderWord) != std::string::npos)
            outcome.devices.push_back(device);
    }
    if (outcome.devices.empty())
        return;
    outcome.opened = m_client->lineOpen(outcome.app, outcome.devices.front(), &outcome.line, kLinkApiVersion, 0, 0,
                                        LINECALLPRIVILEGE_NONE, LINEMEDIAMODE_UNKNOWN);
    if (outcome.opened != 0)
        outcome.line = 0;
}

bool TapiDebugLink::init(const Waiter& wait)
{
    // A second Init closes the first application and line first.
    close();
    if (!m_client && m_factory)
        m_client = m_factory();
    if (!m_client) {
        box(platform::base::formatText(kTapiStartFailed, LINEERR_OPERATIONUNAVAIL), kQuillanCaption);
        return false;
    }
    Outcome outcome;
    {
        std::jthread worker([this, &outcome] {
            runSetUp(outcome);
            outcome.done = true;
        });
        if (wait)
            wait([&outcome] { return outcome.done.load(); });
    }
    m_app = outcome.app;
    if (m_app && m_window.watch)
        m_window.watch(m_client->callbackFd(m_app));
    if (outcome.initialized != 0) {
        box(platform::base::formatText(kTapiStartFailed, outcome.initialized), kQuillanCaption);
        return false;
    }
    if (outcome.devices.empty()) {
        box(kNoQuillanLines, kQuillanCaption);
        return false;
    }
    if (outcome.opened != 0) {
        box(platform::base::formatText(kTapiOpenFailed, outcome.opened), kQuillanCaption);
        return false;
    }
    m_devices = std::move(outcome.devices);
    m_line = outcome.line;
    return true;
}

void TapiDebugLink::send(const MaskConfig& masks)
{
    if (!m_line) {
        if (m_window.refreshGrid)
            m_window.refreshGrid();
        return;
    }
    if (m_pending) {
        // The masks are changed already and go with the next send.
        if (m_window.beep)
            m_window.beep();
        return;
    }
    std::vector<uint8_t> block = debugBlock(masks);
    if (m_window.cursor)
        m_window.cursor(true);
    const LONG request = m_client->lineDevSpecific(m_line, 0, 0, block.data(), static_cast<DWORD>(block.size()));
    if (request > 0) {
        m_pending = request;
        return;
    }
    // Refused at once (the provider checks the block before queueing it): as a failed reply.
    replied(request);
}

void TapiDebugLink::replied(LONG result)
{
    m_pending.reset();
    if (m_window.cursor)
        m_window.cursor(false);
    if (result == 0) {
        if (m_window.refreshGrid)
            m_window.refreshGrid();
        return;
    }
    if (m_window.beep)
        m_window.beep();
    if (result == LINEERR_INVALPARAM)
        box(kIncompatibleText, kIncompatibleCaption);
}

void TapiDebugLink::onMessage(DWORD device, DWORD message, DWORD_PTR, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR)
{
    if (message == LINE_REPLY) {
        if (m_pending && static_cast<LONG>(static_cast<DWORD>(p1)) == *m_pending)
            replied(static_cast<LONG>(static_cast<DWORD>(p2)));
        return;
    }
    if (message == LINE_CLOSE && m_line && device == m_line) {
        // The provider closed the line: later changes show at once and go nowhere.
        m_line = 0;
        if (m_pending) {
            m_pending.reset();
            if (m_window.cursor)
                m_window.cursor(false);
        }
    }
}

void TapiDebugLink::dispatch()
{
    if (m_client && m_app)
        (void)m_client->dispatchCallbacks(m_app);
}

void TapiDebugLink::close()
{
    if (m_window.watch && m_app)
        m_window.watch(-1);
    if (m_client && m_line)
        (void)m_client->lineClose(m_line);
    if (m_client && m_app)
        (void)m_client->lineShutdown(m_app);
    m_line = 0;
    m_app = 0;
    m_pending.reset();
    m_devices.clear();
}

} // namespace admin::trace
