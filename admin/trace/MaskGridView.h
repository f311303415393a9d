#pragma once

// A mask grid on the screen: the TextGrid that shows a MaskGrid (cells centred), its selection
// with the first column's rule (a row's first cell selects the row), the "S" key, and the
// double-click that toggles a cell. The trace monitor's grid and dialog 137's are the same.

#include <QObject>

#include <functional>
#include <vector>

#include "admin/trace/MaskGrid.h"

namespace platform::ui {
class TextGrid;
}

namespace admin::trace {

class MaskGridView : public QObject {
    Q_OBJECT
public:
    // A grid of the model's columns (rows come with refresh()), with the dialog's control id.
    MaskGridView(const MaskGrid& model, int controlId, std::function<void(GridCell)> toggled, QWidget* parent);

    platform::ui::TextGrid* widget() const { return m_grid; }
    void refresh();
    CellSet selection() const;

private:
    void showSelection(const CellSet& cells);
    void selectionChanged();

    const MaskGrid& m_model;
    platform::ui::TextGrid* m_grid;
    CellSet m_lastSelection;
    bool m_adjusting = false;
};

} // namespace admin::trace
