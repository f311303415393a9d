#pragma once

// The control's face on its host: a square of 500 x 500 twips, the palette's Mid colour with
// the keypad picture at its top left. Any other size a host gives it is set back.

#include <QPixmap>
#include <QWidget>

namespace tastel {

class KeypadFace : public QWidget {
    Q_OBJECT
public:
    explicit KeypadFace(QWidget* host);

    static constexpr int kSideTwips = 500;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPixmap m_picture;
};

} // namespace tastel
