/*
 * Answers IntegrationDetect from the installed DetectScript, or from a process-wide one when a
 * test has installed none. Scripts stack through m_previous, so they must be destroyed in reverse
 * order of creation and outlive calls in progress. The records come from the integration table,
 * looked up by PBX type.
 */
#include "tests/support/fakeapi/FakeQlinQLDetect.h"

#include <cstring>
#include <string_view>

#include "api/detect/IntegrationTable.h"

namespace fakeapi {

namespace {

std::mutex g_currentLock;
DetectScript* g_current = nullptr;

// Cuts a text that is too long and always leaves room for the zero, so the field is terminated in
// every case.
void copyText(char (&field)[QL_INTEGRATION_TEXT_SIZE], std::string_view text)
{
    const size_t length = std::min(text.size(), size_t{QL_INTEGRATION_TEXT_SIZE - 1});
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace

DetectScript::DetectScript() : m_info(forPbxType("ATT"))
{
    std::lock_guard guard(g_currentLock);
    m_previous = g_current;
    g_current = this;
}

DetectScript::DetectScript(Fallback) : m_info(forPbxType("ATT")) {}

DetectScript::~DetectScript()
{
    std::lock_guard guard(g_currentLock);
    if (g_current == this)
        g_current = m_previous;
}

DetectScript& DetectScript::current()
{
    // The process's own, never destroyed; it is not installed, so it never hides a test's.
    static DetectScript* fallback = new DetectScript(Fallback{});
    std::lock_guard guard(g_currentLock);
    return g_current ? *g_current : *fallback;
}

QL_INTEGRATION_INFO DetectScript::forPbxType(const char* pbxType)
{
    // Zeroed first, so an unknown PBX type yields the family with integration and phone left at
    // zero.
    QL_INTEGRATION_INFO info{};
    info.FamilyType = QL_FAMILY_KWX;
    copyText(info.FamilyString, api::detect::familyText(QL_FAMILY_KWX));
    if (const auto integration = api::detect::integrationFromPbxType(pbxType)) {
        info.IntegrationType = integration->integrationType;
        copyText(info.IntegrationString, integration->integrationText);
        info.PhoneType = integration->phoneType;
        copyText(info.PhoneString, integration->phoneText);
    }
    return info;
}

// Both change under one lock, so a call cannot get the new result with the old record.
void DetectScript::set(int result, const QL_INTEGRATION_INFO& info)
{
    std::lock_guard guard(m_lock);
    m_result = result;
    m_info = info;
}

size_t DetectScript::calls() const
{
    std::lock_guard guard(m_lock);
    return m_calls;
}

int DetectScript::answer(QL_INTEGRATION_INFO* info)
{
    std::lock_guard guard(m_lock);
    // Counted before the null test, so calls without a record count too.
    ++m_calls;
    // As the library: without a record nothing can be reported found.
    if (!info)
        return QL_DETECT_NO_PBX;
    *info = m_info;
    return m_result;
}

} // namespace fakeapi

extern "C" int IntegrationDetect(QL_INTEGRATION_INFO* info)
{
    return fakeapi::DetectScript::current().answer(info);
}
