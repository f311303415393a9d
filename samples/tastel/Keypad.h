#pragma once

// The control class Keypad: its members by dispatch identifier, its two events raised through
// the host's site, and ShowPhone, which opens the set windows.

#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/com/Object.h"
#include "samples/tastel/KeypadModel.h"

namespace tastel {

class Keypad final : public platform::ui::Control, private KeypadEvents {
public:
    explicit Keypad(platform::ui::com::ServerCount& server);

    uint32_t addRef() override;
    uint32_t release() override;
    void* queryInterface(std::string_view iid) override;

    QWidget* createFace(QWidget* host) override;
    void setSite(platform::ui::ControlSite* site) override;
    platform::ui::InvokeStatus invoke(int32_t dispid, platform::ui::InvokeKind kind, const QVariantList& args,
                                      QVariant* result) override;

private:
    ~Keypad();

    void keypress(const std::string& key) override;
    void apppress(const std::string& app) override;
    platform::ui::InvokeStatus showPhone(int16_t phoneType);

    platform::ui::com::ServerReference m_alive;
    uint32_t m_references = 1;
    std::shared_ptr<KeypadModel> m_model;
    platform::ui::ControlSite* m_site = nullptr;
};

} // namespace tastel
