#pragma once

// The voice libraries' transport to a voice host in the same process (unit tests): the same
// frames as over qlpc's socket, handed over by calls.

#include <memory>

#include "platform/voice/client/VoiceClient.h"
#include "sim/voicebus/VoiceHost.h"

namespace sim::voicebus {

class InProcessVoice final : public platform::voice::VoiceTransport {
public:
    static std::shared_ptr<InProcessVoice> connect(VoiceHost& host, bool mayLease = true)
    {
        auto transport = std::shared_ptr<InProcessVoice>(new InProcessVoice(host));
        std::weak_ptr<InProcessVoice> weak = transport;
        transport->m_session = host.connect(
            [weak](std::vector<uint8_t> frame) {
                if (auto self = weak.lock(); self && self->onFrame)
                    self->onFrame(frame);
            },
            mayLease);
        return transport;
    }
    ~InProcessVoice() override { m_host.disconnect(m_session); }

    bool send(std::vector<uint8_t> frame) override
    {
        m_host.receive(m_session, frame);
        return true;
    }
    // The host ends the session, as when qlpc closes a connection.
    void drop()
    {
        m_host.disconnect(m_session);
        if (onClosed)
            onClosed();
    }

private:
    explicit InProcessVoice(VoiceHost& host) : m_host(host) {}
    VoiceHost& m_host;
    uint32_t m_session = 0;
};

} // namespace sim::voicebus
