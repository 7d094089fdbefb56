/*
 * Lists today's recordings from the "message" folder, plays them through the shared sound player,
 * and edits the attendant's ring count and silence value. The free functions turn entries into
 * file names and stored values into combo indices; the window uses them when it is built, on every
 * activation and after every save. A save writes the configuration first, updates the shared
 * attendant value only when that write succeeded, and then reselects the combo from the value in
 * force, so after a failure the choice snaps back.
 */
#include "telephony/VoicemailWindow.h"
#include "ui/WindowPlaces.h"

#include "core/AppContext.h"
#include "core/Settings.h"
#include "platform/Clock.h"
#include "platform/GbkQt.h"
#include "platform/MessageBoxes.h"
#include "platform/SoundPlayer.h"
#include "web/DateTimeText.h"

#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <cmath>
#include <system_error>

namespace lanjie {
namespace fs = std::filesystem;

namespace {

// Taken out of names for display and added back by RecordingFile; the two must use the same
// suffix.
const QString kWav = QStringLiteral(".wav");
// Ring items show 1 to 9; silence items show 1 to 9 and carry 200 to 1800.
constexpr int kChoiceItems = 9;
constexpr int kSilenceStep = 200;

fs::path RecordingsFolder(const fs::path& programFolder)
{
    return programFolder / "message";
}

} // namespace

// The prefix is matched bytewise against the name's UTF-8 bytes, so it must be in the same
// encoding as the file names. A folder that cannot be opened gives no entries, and an error
// partway through returns what was collected so far.
QStringList ListTodaysRecordings(const fs::path& programFolder, const LocalTime& today)
{
    // The 日 belongs to the pattern: without it the 1st of a month would also list the 11th.
    const std::string prefix = (DatePart(DateTimeText(today)) + "日"_gbk).ToUtf8();
    const std::string suffix = ".wav";
    QStringList entries;
    std::error_code ec;
    fs::directory_iterator it(RecordingsFolder(programFolder), ec);
    if (ec)
        return entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        if (it->is_directory(ec))
            continue;
        const std::string name = it->path().filename().string();
        // The length check comes first so neither compare reads outside the name.
        if (name.size() < prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        // RecordingFile uses encodeName, the reverse of this, so the entry leads back to the same
        // file name bytes.
        QString entry = QFile::decodeName(QByteArray::fromStdString(name));
        entry.remove(kWav);
        entries.push_back(entry);
    }
    return entries;
}

fs::path RecordingFile(const fs::path& programFolder, const QString& entry)
{
    return RecordingsFolder(programFolder) / QFile::encodeName(entry + kWav).toStdString();
}

// A count of 1 selects index 0 and 9 selects 8; 0 or 10 gives -1.
int RingChoiceIndex(int ringCount)
{
    const int index = ringCount - 1;
    return index >= 0 && index < kChoiceItems ? index : -1;
}

// 200 gives 0 and 1800 gives 8; 399 gives trunc(0.995) = 0, so every value from 1 to 399 selects
// the first item; 0 gives -1, and 2000 gives 9, also -1.
int SilenceChoiceIndex(int silenceValue)
{
    // Truncated toward zero, so 100 still selects the first item.
    const int index = static_cast<int>(std::trunc(silenceValue / double(kSilenceStep) - 1));
    return index >= 0 && index < kChoiceItems ? index : -1;
}

VoicemailWindow::VoicemailWindow(AppContext& ctx, QWidget* parent) : QWidget(parent, Qt::Window), m_ctx(ctx)
{
    setObjectName(QStringLiteral("voicemailWindow"));
    setWindowTitle(QStringLiteral("留言系统"));
    setFixedSize(295, 520);
    move(50, 50);

    auto* ringLabel = new QLabel(QStringLiteral("智能客服响铃次数"), this);
    ringLabel->setGeometry(0, 0, 160, 40);
    m_ring = new QComboBox(this);
    m_ring->setObjectName(QStringLiteral("ringChoice"));
    m_ring->setGeometry(160, 0, 64, 37);
    m_ringSet = new QPushButton(QStringLiteral("设置"), this);
    m_ringSet->setObjectName(QStringLiteral("ringSetButton"));
    m_ringSet->setGeometry(224, 0, 64, 40);

    auto* silenceLabel = new QLabel(QStringLiteral("智能客服静音值"), this);
    silenceLabel->setGeometry(0, 40, 160, 40);
    m_silence = new QComboBox(this);
    m_silence->setObjectName(QStringLiteral("silenceChoice"));
    m_silence->setGeometry(160, 40, 64, 37);
    m_silenceSet = new QPushButton(QStringLiteral("设置"), this);
    m_silenceSet->setObjectName(QStringLiteral("silenceSetButton"));
    m_silenceSet->setGeometry(224, 40, 64, 40);

    // Ring items carry only their text, which SaveRingCount parses; silence items carry the value
    // itself as item data for SaveSilenceValue.
    for (int n = 1; n <= kChoiceItems; ++n) {
        m_ring->addItem(QString::number(n));
        m_silence->addItem(QString::number(n), n * kSilenceStep);
    }

    m_refresh = new QPushButton(QStringLiteral("留言列表双击读取"), this);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setGeometry(0, 88, 288, 32);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("recordingsList"));
    m_list->setGeometry(3, 120, 280, 328);
    m_stop = new QPushButton(QStringLiteral("停止"), this);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_stop->setGeometry(0, 448, 288, 48);

    connect(m_ringSet, &QPushButton::clicked, this, &VoicemailWindow::SaveRingCount);
    connect(m_silenceSet, &QPushButton::clicked, this, &VoicemailWindow::SaveSilenceValue);
    connect(m_refresh, &QPushButton::clicked, this, &VoicemailWindow::ListRecordings);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &VoicemailWindow::PlaySelected);
    connect(m_stop, &QPushButton::clicked, this, &VoicemailWindow::StopPlayback);

    ListRecordings();
    // A stored value outside the nine items leaves the combo with nothing selected.
    m_ring->setCurrentIndex(RingChoiceIndex(m_ctx.mainWindow.attendant.ringCount));
    m_silence->setCurrentIndex(SilenceChoiceIndex(m_ctx.mainWindow.attendant.silenceValue));
}

// Each call builds a fresh window that deletes itself on close; its place is restored and
// remembered under "留言列表" before it shows.
VoicemailWindow* VoicemailWindow::Open(AppContext& ctx, QWidget* parent)
{
    auto* window = new VoicemailWindow(ctx, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    PlaceAndRemember(window, ctx.config, "留言列表");
    window->show();
    return window;
}

bool VoicemailWindow::event(QEvent* e)
{
    // A recording made while the window was in the background shows up when the operator
    // comes back to it.
    if (e->type() == QEvent::WindowActivate)
        ListRecordings();
    return QWidget::event(e);
}

void VoicemailWindow::ListRecordings()
{
    m_list->clear();
    // Each added row becomes current, so after the loop the last entry in file-system order is
    // selected, and PlaySelected plays it.
    for (const QString& entry : ListTodaysRecordings(m_ctx.programFolder, m_ctx.clock.Now())) {
        m_list->addItem(entry);
        m_list->setCurrentRow(m_list->count() - 1);
    }
    // Three files give the title "留言系统——今日：3条".
    setWindowTitle(QStringLiteral("留言系统——今日：%1条").arg(m_list->count()));
}

void VoicemailWindow::ShowResult(bool saved)
{
    if (saved)
        m_ctx.messages.Show(this, QStringLiteral("提示"), QStringLiteral("设置成功"), MessageIcon::Information);
    else
        m_ctx.messages.Show(this, QStringLiteral("提示"), QStringLiteral("设置失败"), MessageIcon::Warning);
}

void VoicemailWindow::SaveRingCount()
{
    AttendantSettings& attendant = m_ctx.mainWindow.attendant;
    // With no item chosen there is nothing to save: an empty value would mean a ring count of 0
    // (never answer) now and the default at the next start.
    const QString text = m_ring->currentText();
    // A failed write leaves attendant.ringCount as it was.
    const bool saved =
        m_ring->currentIndex() >= 0 && WriteSetting(m_ctx.config, setting::kRingCount, Gbk::fromQString(text));
    // The new count is in force before the box shows: a ring may arrive while it is open.
    if (saved)
        attendant.ringCount = text.toInt();
    ShowResult(saved);
    m_ring->setCurrentIndex(RingChoiceIndex(attendant.ringCount));
}

void VoicemailWindow::SaveSilenceValue()
{
    AttendantSettings& attendant = m_ctx.mainWindow.attendant;
    const int index = m_silence->currentIndex();
    // The 0 is never saved: with no item chosen, saved is false before the write is tried.
    const int value = index >= 0 ? m_silence->itemData(index).toInt() : 0;
    const bool saved = index >= 0 && WriteSetting(m_ctx.config, setting::kSilenceValue, Text::Number(value));
    if (saved)
        attendant.silenceValue = value;
    ShowResult(saved);
    m_silence->setCurrentIndex(SilenceChoiceIndex(attendant.silenceValue));
}

void VoicemailWindow::PlaySelected()
{
    // Plays the current item; the double-clicked item the signal passes is not used.
    const QListWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    const fs::path file = RecordingFile(m_ctx.programFolder, item->text());
    std::error_code ec;
    // A missing file, or anything but a regular file, plays nothing and shows nothing.
    if (!fs::is_regular_file(file, ec))
        return;
    m_ctx.sound.Play(file);
}

void VoicemailWindow::StopPlayback()
{
    m_ctx.sound.Stop();
}

} // namespace lanjie
