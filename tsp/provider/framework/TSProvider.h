#pragma once

// The framework provider object: what any provider needs (name, versions, device lists,
// device-ID bases, TAPI's completion callback, its registry key, the generic dialog data
// service) and the base behaviour of its twelve operations. The product's provider derives from
// it and builds its devices.
//
// The provider mutex serialises the provider operations (device lists while they are built and
// deleted, configuration, install, remove, generic dialog data). TAPI never overlaps providerInit
// or providerShutdown with device calls, so device lookups read the lists without it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/Key.h"
#include "platform/tapi/Tspi.h"
#include "tsp/common/DialogData.h"

namespace tsp::provider {

class CTSPDevice;
class CTSPLineDevice;


// The provider file name of a list entry: the part after the last '\' or '/'.
std::u16string ProviderFileName(std::u16string_view path);

class CTSProvider {
public:
    CTSProvider();
    CTSProvider(std::u16string name, DWORD tspiVersion, DWORD extVersion, bool singleInstance);
    virtual ~CTSProvider();
    CTSProvider(const CTSProvider&) = delete;
    CTSProvider& operator=(const CTSProvider&) = delete;

    // 1-12
    // Opens (creating) the provider key; 1.
    virtual int InitializeDevices();
    virtual void DeleteDevices();
    virtual LONG TSP_providerConfig(HWND owner, DWORD permanentProviderID);
    virtual LONG TSP_providerCreateLineDevice(DWORD_PTR tempID, DWORD deviceID);
    virtual LONG TSP_providerCreatePhoneDevice(DWORD_PTR tempID, DWORD deviceID);
    virtual LONG TSP_providerEnumDevices(DWORD permanentProviderID, LPDWORD numLines, LPDWORD numPhones,
                                         HPROVIDER provider, LINEEVENT lineCreate, PHONEEVENT phoneCreate);
    virtual LONG TSP_providerFreeDialogInstance(HDRVDIALOGINSTANCE instance);
    virtual LONG TSP_providerGenericDialogData(DWORD_PTR objectID, DWORD objectType, LPVOID params, DWORD size);
    virtual LONG TSP_providerInit(DWORD tspiVersion, DWORD permanentProviderID, DWORD lineDeviceIDBase,
                                  DWORD phoneDeviceIDBase, DWORD_PTR numLines, DWORD_PTR numPhones,
                                  ASYNC_COMPLETION completionProc, LPDWORD tspiOptions);
    virtual LONG TSP_providerInstall(HWND owner, DWORD permanentProviderID);
    virtual LONG TSP_providerRemove(HWND owner, DWORD permanentProviderID);
    virtual LONG TSP_providerShutdown(DWORD tspiVersion, DWORD permanentProviderID);

    // Whether the generic dialog data block being served came from a privileged peer.
    virtual bool CallerPrivileged() const;
    // The module's application name ("QLTSP32" for the product's library).
    virtual std::string GetAppName() const;

    // The one provider object of the process (the last constructed), or none.
    static CTSProvider* Instance();

    const std::u16string& GetProviderName() const { return m_name; }
    DWORD GetNumLines() const { return m_numLines; }
    DWORD GetNumPhones() const { return m_numPhones; }
    void SetNumLines(DWORD n) { m_numLines = n; }
    void SetNumPhones(DWORD n) { m_numPhones = n; }
    DWORD GetTSPIVersion() const { return m_tspiVersion; }
    DWORD GetExtVersion() const { return m_extVersion; }
    DWORD GetSupportedTSPIVersion() const { return m_supportedTspiVersion; }
    DWORD GetLineDeviceIDBase() const { return m_lineBase; }
    DWORD GetPhoneDeviceIDBase() const { return m_phoneBase; }
    DWORD GetPermanentProviderID() const { return m_providerID; }
    ASYNC_COMPLETION GetCompletionProc() const { return m_completion; }
    const std::u16string& GetUIDllName() const { return m_uiDll; }
    void SetUIDllName(std::u16string name) { m_uiDll = std::move(name); }
    const std::string& GetRegistryKeyPath() const { return m_keyPath; }
    void SetRegistryKeyPath(std::string path) { m_keyPath = std::move(path); }

    // The provider key when it is open.
    const platform::registry::Key* GetProviderKey() const;
    bool IsProviderKeyOpen() const { return m_key.has_value(); }

    // Device lists: a device's index in its list is its device index.
    void AddLineDevice(std::unique_ptr<CTSPDevice> device);
    void AddPhoneDevice(std::unique_ptr<CTSPDevice> device);
    size_t GetLineDeviceCount() const { return m_lines.size(); }
    size_t GetPhoneDeviceCount() const { return m_phones.size(); }
    CTSPDevice* GetLineDevice(size_t index) const;
    CTSPDevice* GetPhoneDevice(size_t index) const;
    // By TAPI device ID (minus the base); none below the base or past the list.
    CTSPDevice* GetLineDeviceByID(DWORD deviceID) const;
    CTSPDevice* GetPhoneDeviceByID(DWORD deviceID) const;

protected:
    // The provider key path for a provider ID: the base path + the ID in decimal.
    std::string ProviderKeyPath(DWORD providerID) const;
    bool OpenProviderKey();
    void CloseProviderKey();
    void SetPermanentProviderID(DWORD id) { m_providerID = id; }

    // Recursive: the generic dialog data requests run the configure, install and remove operations.
    std::recursive_mutex m_providerMutex;

private:
    LONG GenericDialogDataLocked(DWORD_PTR objectID, DWORD objectType, uint8_t* block);
    LONG RemoveLocked(DWORD providerID);

    std::u16string m_name;
    DWORD m_numLines = 0;
    DWORD m_numPhones = 0;
    std::vector<std::unique_ptr<CTSPDevice>> m_lines;
    std::vector<std::unique_ptr<CTSPDevice>> m_phones;
    DWORD m_tspiVersion = TSPI_VERSION;
    DWORD m_extVersion = 1;
    DWORD m_lineBase = 0;
    DWORD m_phoneBase = 0;
    std::string m_keyPath;
    std::optional<platform::registry::Key> m_key;
    ASYNC_COMPLETION m_completion = nullptr;
    DWORD m_supportedTspiVersion = TSPI_VERSION;
    [[maybe_unused]] DWORD m_supportedExtVersion = 1;
    bool m_singleInstance = false;
    std::u16string m_uiDll;
    HPROVIDER m_hProvider = nullptr;
    LINEEVENT m_lineCreate = nullptr;
    PHONEEVENT m_phoneCreate = nullptr;
    DWORD m_providerID = 0;
};

} // namespace tsp::provider
