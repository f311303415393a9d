#pragma once

// The service provider driven as tapisrv drives it, for the provider's tests: the initialisation
// negotiation (0xFFFFFFFF), providerEnumDevices, providerInit with line base 5 and phone base 9,
// the per-device negotiation, then lineOpen / lineClose of chosen lines and providerShutdown,
// with TapiRecorder's callbacks. The entry points come from a table: those linked into the test
// program (the provider's test variant over FakeTsdi, linkedTspi()) or those of a provider
// library loaded from its file (over real hsk, TspiLibrary).
//
//   tests::support::TapiRecorder tapi;
//   tests::support::ProviderHarness harness(tests::support::linkedTspi(), tapi);
//   ASSERT_EQ(harness.start(), 0);
//   ASSERT_EQ(harness.open(0), 0);
//   harness.fn().TSPI_lineGetDevCaps(harness.lineID(0), TSPI_VERSION, 0, caps);

#include <memory>
#include <string>
#include <vector>

#include "platform/tapi/Tspi.h"

namespace tests::support {

class TapiRecorder;

struct TspiFunctions {
#define TSPI_POINTER(name, parameters) LONG(*name) parameters = nullptr;
    TSPI_FUNCTIONS(TSPI_POINTER)
#undef TSPI_POINTER
};

// The entry points linked into this program (defined with the provider's test variant).
TspiFunctions linkedTspi();
// Test only: a phone device on a channel of the linked provider (after providerInit), Init from
// the channel's line; its TAPI phone device ID, or -1 without such a channel. Nothing in the
// product makes phone devices.
LONG addLinkedPhone(uint32_t channelIndex);

// A provider library loaded with dlopen and its entry points bound by name (missing: null). It
// stays mapped after its destructor (dlclose does not unmap it).
class TspiLibrary {
public:
    explicit TspiLibrary(const std::string& path);
    ~TspiLibrary();
    TspiLibrary(const TspiLibrary&) = delete;
    TspiLibrary& operator=(const TspiLibrary&) = delete;

    bool loaded() const { return m_handle != nullptr; }
    const std::string& error() const { return m_error; }
    const TspiFunctions& fn() const { return m_fn; }

private:
    void* m_handle = nullptr;
    std::string m_error;
    TspiFunctions m_fn;
};

class ProviderHarness {
public:
    static constexpr DWORD kProviderID = 3;
    static constexpr DWORD kLineBase = 5;
    static constexpr DWORD kPhoneBase = 9;

    ProviderHarness(TspiFunctions fn, TapiRecorder& tapi);
    // Closes the lines it opened and shuts the provider down when it is still initialised.
    ~ProviderHarness();
    ProviderHarness(const ProviderHarness&) = delete;
    ProviderHarness& operator=(const ProviderHarness&) = delete;

    // Negotiation, EnumDevices, providerInit, per-device negotiation: the first failing result.
    LONG start(DWORD lineBase = kLineBase, DWORD phoneBase = kPhoneBase, DWORD providerID = kProviderID);
    // providerInit alone again (the counts of the last EnumDevices).
    LONG init();
    LONG shutdown();

    // The provider went away without shutdown (a test of the unload): nothing to close or shut down.
    void forget()
    {
        m_handles.clear();
        m_inits = 0;
    }

    LONG open(size_t index);
    LONG close(size_t index);

    const TspiFunctions& fn() const { return m_fn; }
    DWORD numLines() const { return m_numLines; }
    DWORD numPhones() const { return m_numPhones; }
    DWORD lineBase() const { return m_lineBase; }
    DWORD phoneBase() const { return m_phoneBase; }
    DWORD lineID(size_t index) const { return m_lineBase + static_cast<DWORD>(index); }
    HDRVLINE handle(size_t index) const;
    // The TAPI line handle the harness opens line `index` with.
    static HTAPILINE tapiLine(size_t index);

private:
    TspiFunctions m_fn;
    TapiRecorder& m_tapi;
    DWORD m_providerID = kProviderID;
    DWORD m_lineBase = kLineBase;
    DWORD m_phoneBase = kPhoneBase;
    DWORD m_numLines = 0;
    DWORD m_numPhones = 0;
    int m_inits = 0;
    std::vector<HDRVLINE> m_handles;
};

} // namespace tests::support
