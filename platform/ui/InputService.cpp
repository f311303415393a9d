#include "platform/ui/InputService.h"

namespace platform::ui {

InputService::~InputService() = default;

namespace {

class Unanswered final : public InputService {
public:
    std::optional<std::string> ask(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
};

} // namespace

InputService& unansweredInput()
{
    static Unanswered unanswered;
    return unanswered;
}

} // namespace platform::ui
