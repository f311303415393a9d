#pragma once

// The framework's base of every TAPI device of the provider (line and phone): name, virtual
// phone, buttons, display size, registry subkey, the asynchronous requests with their pump, and
// the device mutex.
//
// Locks: the device mutex (recursive: process operations call operations that take it again)
// guards the request list, the request being run, the pump-busy flag, the button list, the
// line's call and address lists, the line's TAPI handle and event callback, and the opening of
// the device's registry key. It is never held across a wait for the channel thread.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tapi/Tspi.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/DeviceClass.h"

namespace tsp::provider {

class CTSProvider;
class VPhone;

// One key of the emulated set.
class CTSPButton {
public:
    CTSPButton(DWORD mode, DWORD function, std::u16string description);

    DWORD GetIndex() const { return m_index; }
    DWORD GetButtonMode() const { return m_mode; }
    DWORD GetButtonFunction() const { return m_function; }
    const std::u16string& GetDescription() const { return m_description; }
    // A configurable key takes its function, mode and name from the line's configuration.
    void SetButtonMode(DWORD mode) { m_mode = mode; }
    void SetButtonFunction(DWORD function) { m_function = function; }
    void SetDescription(std::u16string text) { m_description = std::move(text); }
    const std::u16string& GetText(int index) const { return m_texts[index < 0 || index > 2 ? 0 : index]; }
    void SetText(int index, std::u16string text) { m_texts[index < 0 || index > 2 ? 0 : index] = std::move(text); }
    DWORD GetKind() const { return m_kind; }
    void SetKind(DWORD kind) { m_kind = kind; }
    DWORD GetAddressID() const { return m_addressID; }
    void SetAddressID(DWORD id) { m_addressID = id; }

private:
    friend class CTSPDevice;
    DWORD m_index = 0;
    DWORD m_mode;
    DWORD m_function;
    [[maybe_unused]] DWORD m_reserved0 = 0;
    std::u16string m_description;
    std::u16string m_texts[3];
    DWORD m_kind = 0;
    DWORD m_addressID = 0xFFFFFFFF;
    [[maybe_unused]] DWORD m_reserved1 = 0;
};

class CTSPDevice {
public:
    CTSPDevice(std::u16string name, std::unique_ptr<VPhone> phone);
    virtual ~CTSPDevice();
    CTSPDevice(const CTSPDevice&) = delete;
    CTSPDevice& operator=(const CTSPDevice&) = delete;

    // Slot 3: runs one step of the request.
    virtual LONG ProcessAsyncRequest(CAsyncRequest* request) = 0;

    // The board channel whose trace switches this device's lines follow; -1 without a channel.
    virtual int GetChannelIndex() const { return -1; }

    std::recursive_mutex& Mutex() const { return m_mutex; }

    CTSProvider* GetProvider() const;
    VPhone* GetVPhone() const { return m_phone.get(); }
    const std::u16string& GetName() const { return m_name; }
    void SetName(std::u16string name) { m_name = std::move(name); }
    DWORD GetDeviceIndex() const { return m_deviceIndex; }
    void SetDeviceIndex(DWORD index) { m_deviceIndex = index; }
    CDeviceClassList& DeviceClasses() { return m_deviceClasses; }
    const CDeviceClassList& DeviceClasses() const { return m_deviceClasses; }

    // Buttons.
    CTSPButton* AddButton(std::unique_ptr<CTSPButton> button);
    CTSPButton* GetButton(DWORD index) const;
    DWORD GetNumButtons() const;
    void SetDisplaySize(DWORD rows, DWORD columns);
    DWORD GetDisplayRows() const { return m_displayRows; }
    DWORD GetDisplayColumns() const { return m_displayColumns; }
    DWORD GetDisplaySize() const { return m_displaySize; }

    // Device-specific blocks of LINEDEVCAPS and LINEDEVSTATUS (setting replaces the old copy).
    void SetDevCapsBlock(const void* data, size_t size);
    void SetDevStatusBlock(const void* data, size_t size);
    std::vector<uint8_t> GetDevCapsBlock() const;
    std::vector<uint8_t> GetDevStatusBlock() const;

    bool IsOpen() const;

    // --- Requests ---
    // Appends the request unless it is exclusive while another exclusive one is unfinished, in
    // one hold of the device mutex. On success the device owns the request (`request` is then
    // empty) and requestQueued() runs; on refusal `request` is left to the caller.
    bool QueueRequest(std::unique_ptr<CAsyncRequest>& request);
    bool IsExclusiveAsyncRunning() const;
    // For the request being run.
    void CompleteRequest(LONG code, bool finished);
    void CompleteRequestWithResult();
    void RemoveRequest(CAsyncRequest* request);
    void DeleteAllRequests();
    // The pump: every queued request advances by at most one step, oldest first. Returns at
    // once when a run is already in progress on this device.
    void RunAsyncRequests();
    CAsyncRequest* GetRunningRequest() const { return m_running; }
    size_t GetRequestCount() const;
    CAsyncRequest* GetRequestAt(size_t index) const;
    // Whether the request is one of this device's list.
    bool IsQueuedRequest(const CAsyncRequest* request) const;

    // --- Registry ---
    // The device key is the subkey of the provider key named by SetSubKeyName; each access opens
    // (creating it when missing) and closes it. Nothing is done while the provider key is closed
    // or the name is empty.
    void SetSubKeyName(const std::string& name, bool appendIndex);
    const std::string& GetSubKeyName() const { return m_subKey; }
    bool WriteRegistryString(const std::string& value, std::u16string_view text);
    std::u16string ReadRegistryString(const std::string& value, std::u16string_view fallback = {});
    bool WriteRegistryDword(const std::string& value, DWORD data);
    DWORD ReadRegistryDword(const std::string& value, DWORD fallback);
    bool WriteRegistryBinary(const std::string& value, const void* data, size_t size);
    // 1 when the value was read (into `out`), else 0.
    int ReadRegistryBinary(const std::string& value, std::vector<uint8_t>& out);

protected:
    // Runs after a successful append, outside nothing but the caller's locks (base: nothing).
    // The line uses it to wake its channel thread.
    virtual void requestQueued() {}

    mutable std::recursive_mutex m_mutex;
    bool m_open = false;
    LINEEVENT m_lineEvent = nullptr;

private:
    CDeviceClassList m_deviceClasses;
    DWORD m_deviceIndex = 0;
    std::u16string m_name;
    std::unique_ptr<VPhone> m_phone;
    std::list<std::unique_ptr<CAsyncRequest>> m_requests;
    CAsyncRequest* m_running = nullptr;
    DWORD m_displayRows = 0;
    DWORD m_displayColumns = 0;
    DWORD m_displaySize = 0;
    bool m_pumpBusy = false;
    std::string m_subKey;
    std::vector<uint8_t> m_devCapsBlock;
    std::vector<uint8_t> m_devStatusBlock;
    std::vector<std::unique_ptr<CTSPButton>> m_buttons;
};

} // namespace tsp::provider
