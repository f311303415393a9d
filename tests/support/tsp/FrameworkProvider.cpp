#include "tests/support/tsp/FrameworkProvider.h"

#include "tests/support/tsp/TapiRecorder.h"
#include "tsp/provider/framework/Helpers.h"

namespace tests::support {

using namespace tsp::provider;

FrameworkLine::FrameworkLine(std::u16string name, DWORD permanentLineID)
    : CTSPLineDevice(std::move(name), std::make_unique<VPhone>(), permanentLineID)
{
}

LONG FrameworkLine::queue(DWORD type, DRV_REQUESTID id, CTSPCall* call, bool exclusive)
{
    auto request = std::make_unique<CAsyncRequest>(type, id, exclusive);
    request->SetCall(call);
    if (!QueueRequest(request))
        return LINEERR_OPERATIONFAILED;
    return static_cast<LONG>(id);
}

void FrameworkLine::setTerminals(const std::vector<LINETERMCAPS>& caps, const std::vector<std::u16string>& names)
{
    std::lock_guard lock(Mutex());
    m_caps.dwNumTerminals = static_cast<DWORD>(caps.size());
    m_terminalCaps = caps;
    m_terminalNames = names;
    m_terminalModes.assign(caps.size(), 0);
}

CAddress* FrameworkLine::addAddress(const std::u16string& name)
{
    auto address = std::make_unique<CAddress>();
    address->Init(this, name);
    return static_cast<CAddress*>(AddAddress(std::move(address)));
}

void FrameworkLine::run(CAsyncRequest* request)
{
    auto it = m_scripts.find(request->GetType());
    if (it != m_scripts.end())
        it->second(*this, request);
}

FrameworkPhone::FrameworkPhone(std::u16string name) : CTSPDevice(std::move(name), std::make_unique<VPhone>()) {}

FrameworkProvider::FrameworkProvider(DWORD lines, DWORD phones)
    : CTSProvider(u"Quillan 2000 TSP", TSPI_VERSION, 1, true), m_lineCount(lines), m_phoneCount(phones)
{
    SetNumLines(lines);
    SetNumPhones(phones);
    SetUIDllName(u"QLTSPUI.DLL");
}

LONG FrameworkProvider::init(TapiRecorder& tapi, DWORD providerID, DWORD lineBase, DWORD phoneBase)
{
    DWORD lines = 0, phones = 0, options = 0;
    TSP_providerEnumDevices(providerID, &lines, &phones, nullptr, nullptr, nullptr);
    return TSP_providerInit(TSPI_VERSION, providerID, lineBase, phoneBase, lines, phones, tapi.completion(), &options);
}

int FrameworkProvider::InitializeDevices()
{
    CTSProvider::InitializeDevices();
    for (DWORD i = 0; i < m_lineCount; ++i) {
        auto line = std::make_unique<FrameworkLine>(u"Quillan 2000 (" + NarrowToWide(std::to_string(i)) + u")");
        FrameworkLine* raw = line.get();
        AddLineDevice(std::move(line));
        raw->SetSubKeyName(kLineDeviceKeyName, true);
    }
    for (DWORD i = 0; i < m_phoneCount; ++i) {
        auto phone = std::make_unique<FrameworkPhone>(u"Quillan 2000 Phone");
        FrameworkPhone* raw = phone.get();
        AddPhoneDevice(std::move(phone));
        raw->SetSubKeyName(LoadStringResource(IDS_PHONE_DEVICE), true);
    }
    return 1;
}

FrameworkLine& FrameworkProvider::line(size_t index) const
{
    return *static_cast<FrameworkLine*>(GetLineDevice(index));
}

} // namespace tests::support
