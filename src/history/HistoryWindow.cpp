#include "history/HistoryWindow.h"
#include "ui/WindowPlaces.h"

#include "core/AppContext.h"
#include "orders/OrderGridView.h"
#include "orders/OrderTableModel.h"
#include "platform/MessageBoxes.h"
#include "ui/UiFonts.h"

#include <QCoreApplication>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QResizeEvent>
#include <QTableView>
#include <algorithm>

namespace lanjie {

namespace {

// The file list's width stays as designed; the grid takes the rest, less the frame's 5 pixels.
constexpr int kGridMarginRight = 5;
constexpr int kGridMarginBottom = 30;

QRect Sized(const QRect& r)
{
    return QRect(r.x(), r.y(), std::max(r.width(), 0), std::max(r.height(), 0));
}

QString DisplayName(const std::filesystem::path& name)
{
    return QString::fromStdString(name.string());
}

} // namespace

HistoryLayout HistoryDesignLayout()
{
    return {QRect(0, 0, 161, 632), QRect(161, 0, 1004, 632)};
}

HistoryLayout HistoryLayoutForSize(int width, int height)
{
    HistoryLayout l = HistoryDesignLayout();
    l.grid.setWidth(width - l.fileList.width() - kGridMarginRight);
    l.grid.setHeight(height - kGridMarginBottom);
    l.fileList.setHeight(l.grid.height());
    return l;
}

dayfile::LoadResult ViewDayFile(OrderStore& store, const std::filesystem::path& file)
{
    dayfile::LoadResult result;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        result.status = dayfile::LoadResult::Status::Missing;
        return result;
    }
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) {
        result.status = dayfile::LoadResult::Status::Unreadable;
        return result;
    }
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        result.status = dayfile::LoadResult::Status::Unreadable;
        return result;
    }
    dayfile::ParseResult parsed = dayfile::Parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    result.validOrders = dayfile::OrdersIn(parsed);
    result.status = parsed.damaged ? dayfile::LoadResult::Status::Damaged : dayfile::LoadResult::Status::Loaded;
    if (parsed.damaged && !parsed.hasHeader) {
        OrderStore header;
        PrepareOrderGrid(header);
        parsed.rows.insert(parsed.rows.begin(), header.Row(0));
    }
    store.ReplaceAll(std::move(parsed.rows));
    return result;
}

QString ViewWarningText(const std::filesystem::path& file, const dayfile::LoadResult& result)
{
    const QString name = DisplayName(file.filename());
    switch (result.status) {
    case dayfile::LoadResult::Status::Damaged:
        return QStringLiteral("工单文件“%1”已损坏，只显示其中 %2 行有效记录。\n该文件未作任何改动。")
            .arg(name)
            .arg(result.validOrders);
    case dayfile::LoadResult::Status::Missing:
        // Listed when the window opened, gone since.
        return QStringLiteral("工单文件“%1”已不存在。").arg(name);
    default:
        return dayfile::WarningText(file, result);
    }
}

HistoryWindow::HistoryWindow(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("historyWindow"));
    setWindowTitle(QStringLiteral("历史记录"));

    m_files = new QListWidget(this);
    m_files->setObjectName(QStringLiteral("fileList"));
    m_files->setFont(SongFont(19, true));
    // The selection, not the current row: the list taking the focus makes a row current without
    // the operator choosing anything.
    connect(m_files, &QListWidget::itemSelectionChanged, this, [this] {
        const auto selected = m_files->selectedItems();
        if (!selected.isEmpty())
            OnFileChosen(m_files->row(selected.first()));
    });

    m_model = new OrderTableModel(m_store, this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("historyGrid"));
    m_grid->setModel(m_model);
    SetUpOrderGridView(m_grid);

    // Opening: the header row as the order grid has it, then the day files, listed by a worker.
    PrepareOrderGrid(m_store);
    m_model->Refresh();
    ApplyOrderColumnWidths(m_grid);
    StartListing();

    ApplyLayout(HistoryDesignLayout());
    resize(kHistoryWindowWidth, kHistoryWindowHeight);
}

HistoryWindow::~HistoryWindow()
{
    // The model reads m_store, which goes before QWidget deletes the children.
    delete m_grid;
    delete m_model;
}

HistoryWindow* HistoryWindow::Open(AppContext& ctx)
{
    auto* window = new HistoryWindow(ctx);
    window->setAttribute(Qt::WA_DeleteOnClose);
    PlaceAndRemember(window, ctx.config, "历史记录");
    window->show();
    return window;
}

void HistoryWindow::StartListing()
{
    const std::filesystem::path programFolder = m_ctx.programFolder;
    // The worker never touches the list: the names go to the window thread, which drops them
    // when the window has been closed meanwhile.
    m_ctx.workers.StartThen([programFolder] { return dayfile::List(programFolder); }, this,
                            [this](const std::vector<std::filesystem::path>& names) { ShowFileNames(names); });
}

void HistoryWindow::ShowFileNames(const std::vector<std::filesystem::path>& names)
{
    // Kept beside the list: a name that is not valid UTF-8 still opens the file it came from.
    m_names = names;
    m_files->clear();
    for (const auto& name : m_names)
        m_files->addItem(DisplayName(name));
    m_listed = true;
}

void HistoryWindow::OnFileChosen(int row)
{
    if (row < 0 || row >= static_cast<int>(m_names.size()))
        return;
    const std::filesystem::path file = dayfile::Folder(m_ctx.programFolder) / m_names[static_cast<std::size_t>(row)];
    const dayfile::LoadResult result = ViewDayFile(m_store, file);
    // Shown at once rather than on the queued refresh, so the grid never lags the choice.
    m_model->Refresh();
    const QString warning = ViewWarningText(file, result);
    if (!warning.isEmpty())
        m_ctx.messages.Show(this, QStringLiteral("警告"), warning, MessageIcon::Warning);
}

void HistoryWindow::ApplyLayout(const HistoryLayout& l)
{
    m_files->setGeometry(Sized(l.fileList));
    m_grid->setGeometry(Sized(l.grid));
}

void HistoryWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ApplyLayout(HistoryLayoutForSize(width(), height()));
}

} // namespace lanjie
