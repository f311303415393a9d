#include "admin/trace/MaskGridView.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include "platform/ui/Widgets.h"

namespace admin::trace {

using platform::ui::guarded;

namespace {
constexpr int kColumnWidth = 44;
constexpr int kScrollBarRoom = 24;
constexpr int kGridHeight = 260;
} // namespace

MaskGridView::MaskGridView(const MaskGrid& model, int controlId, std::function<void(GridCell)> toggled,
                           QWidget* parent)
    : QObject(parent), m_model(model)
{
    const auto& columns = model.columns();
    m_grid = new platform::ui::TextGrid(1, static_cast<int>(columns.size()), parent);
    platform::ui::setControlId(m_grid, controlId);
    QStringList headers;
    for (const GridColumn& column : columns)
        headers << QString::fromUtf8(column.header);
    m_grid->setHorizontalHeaderLabels(headers);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->setMinimumWidth(kColumnWidth * static_cast<int>(columns.size()) + kScrollBarRoom);
    m_grid->setMinimumHeight(kGridHeight);

    connect(m_grid, &QTableWidget::cellDoubleClicked, this,
            guarded([toggled](int row, int column) { toggled({row, column}); }));
    connect(m_grid, &QTableWidget::itemSelectionChanged, this, guarded([this] { selectionChanged(); }));
    connect(m_grid, &platform::ui::TextGrid::selectKeyPressed, this, guarded([this](int row, int column) {
                showSelection(m_model.toggleSelection(selection(), {row, column}));
            }));
}

void MaskGridView::refresh()
{
    std::vector<QStringList> rows;
    for (int row = 0; row < m_model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < m_model.columnCount(); ++column)
            cells << QString::fromStdString(m_model.text(row, column));
        rows.push_back(cells);
    }
    m_adjusting = true;
    m_grid->refill(rows);
    m_adjusting = false;
    for (int row = 0; row < m_grid->rowCount(); ++row)
        for (int column = 0; column < m_grid->columnCount(); ++column)
            if (auto* item = m_grid->item(row, column))
                item->setTextAlignment(Qt::AlignCenter);
}

CellSet MaskGridView::selection() const
{
    CellSet cells;
    for (const QModelIndex& index : m_grid->selectionModel()->selectedIndexes())
        cells.insert({index.row(), index.column()});
    return cells;
}

void MaskGridView::showSelection(const CellSet& cells)
{
    m_adjusting = true;
    QItemSelection wanted;
    for (const GridCell& cell : cells) {
        const QModelIndex index = m_grid->model()->index(cell.row, cell.column);
        wanted.select(index, index);
    }
    m_grid->selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
    m_adjusting = false;
    m_lastSelection = cells;
}

void MaskGridView::selectionChanged()
{
    if (m_adjusting)
        return;
    const CellSet now = selection();
    const CellSet wanted = m_model.followFirstColumn(m_lastSelection, now);
    if (wanted != now)
        showSelection(wanted);
    else
        m_lastSelection = now;
}

} // namespace admin::trace
