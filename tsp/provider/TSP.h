#pragma once

// CTSP: the provider object of QLTSP32. Over the framework provider it owns the board channels
// and builds one PBX line per channel when TAPI initialises the provider.
//
// Life: one CTSP per loaded library, built at the first call of any export, which also runs
// InitInstance once (it starts the TSP device interface: that opens the boards and binds the
// voice libraries, which must not happen inside the dynamic loader). InitializeDevices and
// DeleteDevices count: only the 0-to-1 step builds the lines and channels and only the 1-to-0
// step deletes them; a DeleteDevices at 0 does nothing, and a 0-to-1 step after a 1-to-0 step
// starts the device interface again (it was stopped with the channels).
//
// TAPI never overlaps providerInit or providerShutdown with device calls, so the entry points
// read the device lists without a lock; the provider operations run under the provider mutex.

#include <cstdint>
#include <string>
#include <string_view>

#include "tsp/provider/channel/HardwareInstanceSet.h"
#include "tsp/provider/framework/TSProvider.h"

namespace tsp::provider {

class CLineDevice;

// The permanent line ID of a channel's line is its channel ID plus this.
inline constexpr DWORD kPermanentLineIDBase = 108622;
inline constexpr const char16_t* kProviderName = u"Quillan 2000 TSP";
inline constexpr const char16_t* kUIDllName = u"QLTSPUI.DLL";
inline constexpr const char* kDefaultInstallRoot = "/opt/qlpc";
// The Mitel rule file under the install root, read at the first Mitel channel with channel 0.
inline constexpr std::u16string_view kMitelIntegration = u"MitelSX";
inline constexpr const char* kMitelRuleFile = "/pbx/mitel/mitel.cfg";
inline constexpr int kMitelRuleChannel = 0;

class CTSP : public CTSProvider {
public:
    CTSP();
    ~CTSP() override;

    // The channel count from the device interface; lines := channels, phones := 0.
    bool InitInstance();

    int InitializeDevices() override;
    void DeleteDevices() override;
    LONG TSP_providerConfig(HWND owner, DWORD permanentProviderID) override;

    uint16_t GetNumHardwareInstances();
    uint32_t CreateHardwareInstances();
    void DeleteHardwareInstances();
    CHardwareInstanceSet& HardwareInstances() { return m_hardware; }

    DWORD GetNumHardwareInstancesCount() const { return m_numHardwareInstances; }
    int GetInitCount() const { return m_initCount; }
    // QLPCPATH, or the default install root (set by the 0-to-1 step).
    const std::string& GetInstallRoot() const { return m_installRoot; }

    CLineDevice* GetLine(size_t index) const;

private:
    void CreateLineDevices();
    void CloseChannels();

    CHardwareInstanceSet m_hardware;
    DWORD m_numHardwareInstances = 0;
    int m_initCount = 0;
    // The device interface was stopped by a 1-to-0 step and must start again.
    bool m_systemStopped = false;
    [[maybe_unused]] DWORD m_unused[3] = {};
    std::string m_installRoot;
};

// The provider object of this library, built on first use; InitInstance has run once when it
// returns.
CTSP& TheProvider();

// For the unit tests that link the provider's code: the next TheProvider() builds a new object
// (the old one is deleted first, as at unload). Never called while an export runs.
void ResetProviderForTests();

} // namespace tsp::provider
