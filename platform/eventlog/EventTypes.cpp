#include "platform/eventlog/EventTypes.h"

namespace platform::eventlog {

bool isEventType(uint32_t value)
{
    switch (static_cast<EventType>(value)) {
    case EventType::Success:
    case EventType::Error:
    case EventType::Warning:
    case EventType::Information:
    case EventType::AuditSuccess:
    case EventType::AuditFailure:
        return true;
    }
    return false;
}

std::string_view eventTypeName(EventType type)
{
    switch (type) {
    case EventType::Error:
        return "Error";
    case EventType::Warning:
        return "Warning";
    case EventType::AuditSuccess:
        return "Audit Success";
    case EventType::AuditFailure:
        return "Audit Failure";
    case EventType::Success:
    case EventType::Information:
        break;
    }
    return "Information";
}

} // namespace platform::eventlog
