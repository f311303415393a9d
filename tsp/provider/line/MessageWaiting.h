#pragma once

// What a message-waiting request asks of the set: the extension whose message lamp changes and
// the state (TSDI_MWI_ON or TSDI_MWI_OFF). The device-specific request's parameter record gives
// it by deriving this interface; the PBX classes' processMWI reads it through it, and fails a
// request whose parameters do not.

#include <string>
#include <utility>

#include "tsp/provider/framework/AsyncRequest.h"

namespace tsp::provider {

class CMessageWaitingParams : public CRequestParams {
public:
    virtual std::u16string GetMwiExtension() const = 0;
    virtual DWORD GetMwiState() const = 0;
};

// A message-waiting record of its own (requests the provider makes itself, tests).
class CMessageWaitingRequest : public CMessageWaitingParams {
public:
    CMessageWaitingRequest(std::u16string extension, DWORD state) : m_extension(std::move(extension)), m_state(state)
    {
    }
    std::u16string GetMwiExtension() const override { return m_extension; }
    DWORD GetMwiState() const override { return m_state; }

private:
    std::u16string m_extension;
    DWORD m_state;
};

} // namespace tsp::provider
