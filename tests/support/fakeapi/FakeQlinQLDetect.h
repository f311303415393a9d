#pragma once

// A scripted QlinQLDetect: IntegrationDetect answers the live DetectScript's result and record
// (by default QL_DETECT_FOUND with the KWX family and the "ATT" integration, as the demo's
// configuration gives them) and counts its calls. Thread-safe.

#include <cstddef>
#include <mutex>

#include "api/detect/QlinQLDetect.h"
#include "platform/base/Export.h"

namespace fakeapi {

class QLPC_EXPORT DetectScript {
public:
    DetectScript();
    ~DetectScript();
    DetectScript(const DetectScript&) = delete;
    DetectScript& operator=(const DetectScript&) = delete;

    static DetectScript& current();
    // The record as the configured "PBX Type" gives it (KWX family), or none found.
    static QL_INTEGRATION_INFO forPbxType(const char* pbxType);

    void set(int result, const QL_INTEGRATION_INFO& info);
    size_t calls() const;

    int answer(QL_INTEGRATION_INFO* info);

private:
    struct Fallback {};
    explicit DetectScript(Fallback);
    mutable std::mutex m_lock;
    int m_result = QL_DETECT_FOUND;
    QL_INTEGRATION_INFO m_info{};
    size_t m_calls = 0;
    DetectScript* m_previous = nullptr;
};

} // namespace fakeapi
