#pragma once

// A framework provider and line for the service provider's unit tests: the framework classes
// with settable capabilities, addresses and terminals, and process operations that run a
// scripted step machine, so the framework is tested without boards, channels or PBX classes.
//
//   tests::support::TapiRecorder tapi;
//   tests::support::FrameworkProvider provider(3);           // three lines
//   provider.init(tapi);                                      // providerInit with base 0
//   auto& line = provider.line(0);
//   line.setScript(REQUEST_DIAL, [&](FrameworkLine& l, CAsyncRequest* r) { l.CompleteRequest(0, true); });

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/TSPLineDevice.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/framework/VPhone.h"

namespace tests::support {

class TapiRecorder;

class FrameworkLine : public tsp::provider::CTSPLineDevice {
public:
    using Step = std::function<void(FrameworkLine&, tsp::provider::CAsyncRequest*)>;

    explicit FrameworkLine(std::u16string name, DWORD permanentLineID = 0x1A84E);

    // Every process slot of the types below runs the script of its type (none: nothing).
    void setScript(DWORD type, Step step) { m_scripts[type] = std::move(step); }
    // A validate-and-queue operation of `type`: the request ID, or LINEERR_OPERATIONFAILED.
    LONG queue(DWORD type, DRV_REQUESTID id, tsp::provider::CTSPCall* call = nullptr, bool exclusive = false);

    void setChannelIndex(int channel) { m_channel = channel; }
    int GetChannelIndex() const override { return m_channel; }
    // Terminals: count, each with its caps and name.
    void setTerminals(const std::vector<LINETERMCAPS>& caps, const std::vector<std::u16string>& names);
    tsp::provider::CAddress* addAddress(const std::u16string& name);
    size_t queuedNotices() const { return m_queued.load(); }

    void processAccept(tsp::provider::CAsyncRequest* r) override { run(r); }
    void processAnswer(tsp::provider::CAsyncRequest* r) override { run(r); }
    void processDial(tsp::provider::CAsyncRequest* r) override { run(r); }
    void processDrop(tsp::provider::CAsyncRequest* r) override { run(r); }
    void processHold(tsp::provider::CAsyncRequest* r) override { run(r); }
    void processUnhold(tsp::provider::CAsyncRequest* r) override { run(r); }
    void processMakeCall(tsp::provider::CAsyncRequest* r) override { run(r); }
    void processDevSpecific(tsp::provider::CAsyncRequest* r) override { run(r); }
    void processRequest34(tsp::provider::CAsyncRequest* r) override { run(r); }
    void processRequest35(tsp::provider::CAsyncRequest* r) override { run(r); }
    void processRequest36(tsp::provider::CAsyncRequest* r) override { run(r); }

protected:
    void requestQueued() override { ++m_queued; }

private:
    void run(tsp::provider::CAsyncRequest* request);

    std::map<DWORD, Step> m_scripts;
    int m_channel = -1;
    std::atomic<size_t> m_queued{0};
};

// A device in the provider's phone list (the phone operations are not the framework's).
class FrameworkPhone : public tsp::provider::CTSPDevice {
public:
    explicit FrameworkPhone(std::u16string name);
    LONG ProcessAsyncRequest(tsp::provider::CAsyncRequest*) override { return 0; }
};

class FrameworkProvider : public tsp::provider::CTSProvider {
public:
    explicit FrameworkProvider(DWORD lines = 3, DWORD phones = 0);

    // providerEnumDevices and providerInit with the recorder's completion callback.
    LONG init(TapiRecorder& tapi, DWORD providerID = 3, DWORD lineBase = 0, DWORD phoneBase = 0);

    int InitializeDevices() override;
    bool CallerPrivileged() const override { return m_privileged; }
    std::string GetAppName() const override { return "QLTSP32"; }

    void setPrivileged(bool on) { m_privileged = on; }
    FrameworkLine& line(size_t index) const;

private:
    DWORD m_lineCount;
    DWORD m_phoneCount;
    bool m_privileged = true;
};

} // namespace tests::support
