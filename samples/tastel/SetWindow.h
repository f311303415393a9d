#pragma once

// A set window: the picture of one emulated phone set, every button a key of the set. It is a
// fixed-size tool window without an owner, shown modeless; it reports each clicked button to
// its home control's model and goes away when the user closes it (which is never refused).

#include <QWidget>

#include <memory>

#include "samples/tastel/KeypadModel.h"
#include "samples/tastel/SetLayouts.h"

namespace tastel {

class SetWindow : public QWidget {
    Q_OBJECT
public:
    SetWindow(const SetLayout& layout, std::shared_ptr<KeypadModel> homeControl);
    ~SetWindow() override;

    // Loads the window (KeypadState True, the appearance captions) and shows it.
    void showModeless();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void load();
    void clicked(ButtonGroup group, int index);

    const SetLayout& m_layout;
    std::shared_ptr<KeypadModel> m_home;
};

} // namespace tastel
