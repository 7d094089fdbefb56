/*
 * A window where a technician is chosen, last month's statistics are fetched on a worker, and the
 * orders are shown one at a time to be rated qualified or not. Saving goes through
 * performance::SaveRating and then the performance file. m_orders is the visible list of order
 * numbers; m_seconds and m_thirds hold the other two fields at the same row index. m_ratings maps
 * a row index to its verdict, m_shown is the row on screen (-1 when none), and m_choice numbers
 * each technician choice so that an older fetch's reply is dropped.
 */
#include "performance/PerformanceWindow.h"
#include "ui/WindowPlaces.h"

#include "core/AppContext.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "performance/Performance.h"
#include "orders/WebService.h"
#include "platform/Clock.h"
#include "platform/GbkQt.h"
#include "platform/MessageBoxes.h"
#include "ui/UiFonts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace lanjie {

namespace {

// Entry 0 of the technician box. Save and ChooseTechnician also compare names with it, not only
// the index.
QString NoTechnician()
{
    return QString::fromUtf16(performance::kNoTechnician);
}

// A negative index or one past the end gives an empty text, which ShowFields reads as "nothing to
// show".
QString Entry(const QListWidget* list, int index)
{
    const QListWidgetItem* item = index >= 0 ? list->item(index) : nullptr;
    return item ? item->text() : QString();
}

} // namespace

// BuildControls must come first: FillTechnicians fills and connects the box it creates.
PerformanceWindow::PerformanceWindow(AppContext& ctx, QWidget* parent) : QWidget(parent, Qt::Window), m_ctx(ctx)
{
    setObjectName(QStringLiteral("performanceWindow"));
    setWindowTitle(QStringLiteral("绩效统计"));
    setFixedSize(kWidth, kHeight);
    BuildControls();
    FillTechnicians();
}

PerformanceWindow* PerformanceWindow::Open(AppContext& ctx)
{
    auto* window = new PerformanceWindow(ctx);
    // The window is freed when it is closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    PlaceAndRemember(window, ctx.config, "绩效审核");
    window->show();
    return window;
}

void PerformanceWindow::BuildControls()
{
    const QFont big = SongFont(29, true);
    const QFont middle = SongFont(24, true);
    const QFont small = SongFont(19, true);

    m_technician = new QComboBox(this);
    m_technician->setObjectName(QStringLiteral("technicianBox"));
    m_technician->setGeometry(8, 8, 296, 32);
    m_technician->setFont(middle);

    auto edit = [this](const QString& name, int y, const QFont& font) {
        auto* box = new QLineEdit(this);
        box->setObjectName(name);
        box->setGeometry(8, y, 296, 56);
        box->setFont(font);
        return box;
    };
    // Three single-line boxes 64 pixels apart; the work-content box below them is multi-line.
    m_previous = edit(QStringLiteral("previousBox"), 48, small);
    m_first = edit(QStringLiteral("firstBox"), 112, small);
    m_third = edit(QStringLiteral("thirdBox"), 176, small);
    // What each box holds, in grey while it is empty (the window has no room for captions).
    m_previous->setPlaceholderText(QStringLiteral("上一单完成时间"));
    m_first->setPlaceholderText(QStringLiteral("单号"));
    m_third->setPlaceholderText(QStringLiteral("完成时间"));
    m_second = new QPlainTextEdit(this);
    m_second->setObjectName(QStringLiteral("secondBox"));
    m_second->setGeometry(8, 240, 296, 136);
    m_second->setFont(small);
    m_second->setPlaceholderText(QStringLiteral("工作内容"));

    auto button = [this, &big](const QString& text, const QString& name, const QRect& geometry) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setGeometry(geometry);
        b->setFont(big);
        return b;
    };
    m_fail = button(QStringLiteral("不合格"), QStringLiteral("unqualifiedButton"), QRect(13, 386, 136, 56));
    m_pass = button(QStringLiteral("合格"), QStringLiteral("qualifiedButton"), QRect(163, 386, 136, 56));
    m_save = button(QStringLiteral("确认并保存"), QStringLiteral("saveButton"), QRect(16, 456, 280, 56));
    // Both buttons run the same Rate and differ only in the verdict they pass.
    connect(m_fail, &QPushButton::clicked, this, [this] { Rate(false); });
    connect(m_pass, &QPushButton::clicked, this, [this] { Rate(true); });
    connect(m_save, &QPushButton::clicked, this, &PerformanceWindow::Save);

    auto label = [this, &middle](const QString& text, const QString& name, const QRect& geometry) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setGeometry(geometry);
        l->setFont(middle);
        return l;
    };
    label(QStringLiteral("总任务量："), QStringLiteral("totalCaption"), QRect(312, 8, 112, 40));
    label(QStringLiteral("合 格 量："), QStringLiteral("qualifiedCaption"), QRect(312, 48, 112, 40));
    label(QStringLiteral("不合格量："), QStringLiteral("unqualifiedCaption"), QRect(312, 88, 112, 40));
    // Empty until a technician is chosen; StartFetch sets them to 0.
    m_total = label(QString(), QStringLiteral("totalCounter"), QRect(424, 8, 192, 40));
    m_qualified = label(QString(), QStringLiteral("qualifiedCounter"), QRect(424, 48, 192, 40));
    m_unqualified = label(QString(), QStringLiteral("unqualifiedCounter"), QRect(424, 88, 192, 40));

    auto list = [this, &middle](const QString& name, const QRect& geometry) {
        auto* l = new QListWidget(this);
        l->setObjectName(name);
        l->setGeometry(geometry);
        l->setFont(middle);
        return l;
    };
    m_orders = list(QStringLiteral("orderList"), QRect(312, 136, 304, 376));
    // Beyond the window's right edge: never seen, they only keep each order's other two fields.
    m_seconds = list(QStringLiteral("secondList"), QRect(640, 8, 208, 160));
    m_thirds = list(QStringLiteral("thirdList"), QRect(640, 168, 208, 160));
    // A double click shows that order for rating without changing the list's current row; the next
    // press rates it.
    connect(m_orders, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { ShowOrder(m_orders->row(item)); });
}

void PerformanceWindow::FillTechnicians()
{
    // The list's design height of 50 is that of its open drop-down, which Qt sizes by itself; the
    // closed box keeps its 32 pixels so it does not cover the box below.
    m_technician->addItem(NoTechnician());
    for (const Text& name : ReadTechnicianNames(m_ctx.config))
        m_technician->addItem(Gbk::toQString(name));
    // The box is set to its placeholder before the signal is connected, so filling and this first
    // selection start no fetch.
    m_technician->setCurrentIndex(0);
    connect(m_technician, &QComboBox::currentIndexChanged, this, &PerformanceWindow::ChooseTechnician);
}

void PerformanceWindow::ChooseTechnician(int index)
{
    // Raising the counter makes the reply of a fetch still under way for the earlier choice return
    // without effect.
    ++m_choice;
    m_fetching = false;
    // Nothing of the technician before stays on screen to be rated as this one's.
    ClearShown();
    m_previous->clear();
    m_orders->clear();
    m_seconds->clear();
    m_thirds->clear();
    m_ratings.clear();
    m_rated = false;
    m_position = 0;
    const QString name = m_technician->itemText(index);
    // A cleared box (index -1) or the placeholder leaves the counters blank rather than at 0.
    if (index < 0 || name == NoTechnician()) {
        m_total->clear();
        m_qualified->clear();
        m_unqualified->clear();
        return;
    }
    StartFetch(Gbk::fromQString(name));
}

void PerformanceWindow::StartFetch(const Text& technician)
{
    m_total->setText(QStringLiteral("0"));
    m_qualified->setText(QStringLiteral("0"));
    m_unqualified->setText(QStringLiteral("0"));
    // Asked in May, the period is that year's April; asked in January, it is December of the year
    // before.
    m_period = performance::PreviousMonthPeriod(m_ctx.clock.NowText());
    m_fetching = true;

    // The work captures copies of the technician and period and the context, not the window's
    // members, which a later choice changes.
    const unsigned choice = m_choice;
    const Text period = m_period;
    AppContext& ctx = m_ctx;
    m_ctx.workers.StartThen(
        [&ctx, technician, period] { return WebService(ctx.config, &ctx.network).Statistics(technician, period); },
        this,
        [this, choice](const RecordsReply& reply) {
            if (choice != m_choice)
                return; // another technician was chosen meanwhile
            m_fetching = false;
            for (const performance::StatisticsOrder& order : performance::OrdersOf(reply)) {
                m_orders->addItem(order.first);
                m_seconds->addItem(order.second);
                m_thirds->addItem(order.third);
            }
            // An empty reply leaves all three counters at 0 and shows no order.
            if (reply.text.Empty())
                return;
            // The total is the number of orders listed, that is the records with at least three
            // fields.
            m_total->setText(QString::number(m_orders->count()));
            // This must come before ShowCounters and FirstUnrated, which both read m_ratings.
            LoadEarlierRatings();
            ShowCounters();
            // The first order still to rate is on screen, so the next press rates what is seen.
            const int first = FirstUnrated();
            if (first >= 0) {
                m_position = first;
                ShowFields(first);
                m_orders->setCurrentRow(first);
            }
        });
}

// The ratings this month's record already holds for the technician's orders.
void PerformanceWindow::LoadEarlierRatings()
{
    // The box's current name is the one fetched. A record that cannot be read or is not UTF-8
    // loads nothing, and then every order starts unrated.
    const auto bytes = performance::ReadPeriodFile(performance::PeriodFile(m_ctx.programFolder, m_period));
    const auto earlier = bytes ? performance::EarlierRatings(*bytes, m_technician->currentText()) : std::nullopt;
    if (!earlier)
        return;
    // Ratings are keyed by list row. A row takes the first stored line with its number, and rows
    // whose number is empty never match.
    for (int i = 0; i < m_orders->count(); ++i) {
        for (const performance::RatedOrder& r : *earlier) {
            if (performance::IsSameOrder(Entry(m_orders, i), r.order.first)) {
                m_ratings[i] = r.qualified;
                break;
            }
        }
    }
}

// Only the verdicts held count. Ratings {0: qualified, 2: unqualified, 3: qualified} show 2 and 1;
// the total label is left as it is.
void PerformanceWindow::ShowCounters()
{
    int qualified = 0;
    int unqualified = 0;
    for (const auto& [index, pass] : m_ratings)
        (pass ? qualified : unqualified)++;
    m_qualified->setText(QString::number(qualified));
    m_unqualified->setText(QString::number(unqualified));
}

// Returns -1 when every row is rated or the list is empty.
int PerformanceWindow::FirstUnrated() const
{
    for (int i = 0; i < m_orders->count(); ++i) {
        if (!m_ratings.contains(i))
            return i;
    }
    return -1;
}

void PerformanceWindow::ShowFields(int index)
{
    // An index past the end leaves the boxes and m_shown as they were.
    if (Entry(m_orders, index).isEmpty())
        return;
    m_first->setText(Entry(m_orders, index));
    m_second->setPlainText(Entry(m_seconds, index));
    m_third->setText(Entry(m_thirds, index));
    // A long text shows its beginning.
    m_first->setCursorPosition(0);
    m_third->setCursorPosition(0);
    m_shown = index;
}

void PerformanceWindow::ClearShown()
{
    m_first->clear();
    m_second->clear();
    m_third->clear();
    m_shown = -1;
}

// The shown order's completion time moves to the top box before the next order replaces it, so the
// supervisor sees when the order before was finished. With nothing shown, the box is emptied.
void PerformanceWindow::ShowPrevious()
{
    m_previous->setText(m_third->text());
    m_previous->setCursorPosition(0);
}

void PerformanceWindow::ShowOrder(int index)
{
    ShowPrevious();
    // m_position changes even when ShowFields refuses the index.
    m_position = index;
    ShowFields(m_position);
}

void PerformanceWindow::Rate(bool qualified)
{
    ShowPrevious();
    const int total = m_orders->count();
    const int unrated = FirstUnrated();
    // The warning comes when there are no orders, or nothing is on screen and every order is
    // rated.
    if (total == 0 || (m_shown < 0 && unrated < 0)) {
        m_ctx.messages.Show(this, QStringLiteral("提示"), QStringLiteral("已到最低！"), MessageIcon::Warning);
        return;
    }
    if (m_shown < 0) {
        // Nothing on screen (the last order was rated, earlier ones were skipped): the press shows
        // the first order still to rate instead of rating one unseen.
        m_position = unrated;
        ShowFields(unrated);
        m_orders->setCurrentRow(unrated);
        return;
    }
    // A second press on an order already rated replaces its verdict. m_rated lets Save go ahead.
    m_ratings[m_shown] = qualified;
    m_rated = true;
    ShowCounters();
    // The next row is shown whether it is rated or not. With 3 orders, rating row 2 sets the
    // position to 3, which equals the total, so the boxes are cleared and m_shown becomes -1.
    m_position = m_shown + 1;
    if (m_position < total)
        ShowFields(m_position);
    else
        ClearShown();
    m_orders->setCurrentRow(m_position);
}

void PerformanceWindow::Save()
{
    const QString technician = m_technician->currentText();
    // Index 0 is the placeholder, and -1 means the box is empty.
    if (m_technician->currentIndex() <= 0 || technician == NoTechnician()) {
        m_ctx.messages.Show(this, QStringLiteral("提示"), QStringLiteral("请先选择师傅！"), MessageIcon::Warning);
        return;
    }
    if (!m_rated) {
        // Saving the counters of nothing would overwrite the month's ratings with zeros.
        m_ctx.messages.Show(this, QStringLiteral("提示"), QStringLiteral("本次没有评定任何工单，未保存。"),
                            MessageIcon::Warning);
        return;
    }

    performance::Rating rating;
    rating.technician = technician;
    // The counters are sent as the labels show them; RatingCsv recounts the verdicts and uses the
    // total only as a lower bound.
    rating.total = m_total->text();
    rating.qualified = m_qualified->text();
    rating.unqualified = m_unqualified->text();
    // m_ratings also holds the ratings loaded from the record, so they are sent again with this
    // session's.
    for (const auto& [index, qualified] : m_ratings) {
        if (index >= m_orders->count())
            continue;
        rating.orders.push_back({{Entry(m_orders, index), Entry(m_seconds, index), Entry(m_thirds, index)}, qualified});
    }
    const std::filesystem::path file = performance::PeriodFile(m_ctx.programFolder, m_period);
    const QString fileName = QString::fromStdString(file.filename().string());
    performance::RatingCounts counts;
    // counts receives the counters after the merge, which may differ from the labels when the
    // record holds lines for orders that are no longer listed.
    switch (performance::SaveRating(file, rating, &counts)) {
    case performance::SaveOutcome::Saved:
        break;
    case performance::SaveOutcome::NotUtf8:
        qCWarning(lcFiles).noquote() << "the rating of" << technician << "was not saved:"
                                     << QString::fromStdString(file.string()) << "is not UTF-8";
        m_ctx.messages.Show(this, QStringLiteral("提示"),
                            QStringLiteral("本月绩效记录“%1”不是UTF-8编码（可能被表格软件另存过），为免损坏未作改动，"
                                           "数据未保存！\n请将它另存为UTF-8编码的CSV后再保存。")
                                .arg(fileName),
                            MessageIcon::Warning);
        return;
    case performance::SaveOutcome::Failed:
        qCWarning(lcFiles).noquote() << "the rating of" << technician << "could not be written to"
                                     << QString::fromStdString(file.string());
        m_ctx.messages.Show(this, QStringLiteral("提示"),
                            QStringLiteral("本月绩效记录“%1”无法写入，数据未保存！").arg(fileName),
                            MessageIcon::Warning);
        return;
    }
    // The performance file holds the month's counters as the record now has them.
    const PerformanceCounters counters{Text::Ascii(std::to_string(counts.total)),
                                       Text::Ascii(std::to_string(counts.qualified)),
                                       Text::Ascii(std::to_string(counts.unqualified))};
    // The period record is already written here, so a failure leaves it saved while the
    // performance file keeps its old counters.
    if (!WritePerformanceCounters(m_ctx.config, Gbk::fromQString(technician), counters)) {
        m_ctx.messages.Show(this, QStringLiteral("提示"), QStringLiteral("数据保存失败！"), MessageIcon::Warning);
        return;
    }
    // Saving again without a new rating then shows the "nothing rated" warning.
    m_rated = false;
    m_ctx.messages.Show(this, QStringLiteral("提示"), QStringLiteral("数据保存成功！"), MessageIcon::Information);
}

} // namespace lanjie
