#pragma once
// The voicemail window: today's call recordings from "message" beside the program, played on
// the PC's speakers, and the automatic attendant's two settings.
//
// Opened by the main window's voicemail timer after a remote hang-up (as its child) and from
// the menu (留言列表, no parent). It keeps no data: the list is read from the folder again on
// every activation, and the settings are AppContext's attendant values, which the call handling
// reads at every ring (the silence value reaches the device at the next start).

#include <QStringList>
#include <QWidget>
#include <filesystem>

class QComboBox;
class QListWidget;
class QPushButton;

namespace lanjie {

struct AppContext;
struct LocalTime;

// Names in "message" that start with the date text of `today` (…年…月…日) and end in ".wav",
// in the order the file system yields them, each with every ".wav" taken out. A missing
// folder gives no entries.
QStringList ListTodaysRecordings(const std::filesystem::path& programFolder, const LocalTime& today);
// The file a list entry plays: the entry's text and ".wav" in "message".
std::filesystem::path RecordingFile(const std::filesystem::path& programFolder, const QString& entry);

// Items of the two choices; -1 (nothing selected) for a value outside them.
int RingChoiceIndex(int ringCount);
// Item n carries n × 200; value / 200 - 1, truncated toward zero.
int SilenceChoiceIndex(int silenceValue);

class VoicemailWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit VoicemailWindow(AppContext& ctx, QWidget* parent = nullptr);

    // A window that deletes itself when closed; `parent` null for the menu.
    static VoicemailWindow* Open(AppContext& ctx, QWidget* parent);

    void ListRecordings();
    void SaveRingCount();
    void SaveSilenceValue();
    // Plays the selected entry once; a recording gone since the listing plays nothing.
    void PlaySelected();
    void StopPlayback();

    QComboBox* RingChoice() const { return m_ring; }
    QComboBox* SilenceChoice() const { return m_silence; }
    QPushButton* RingSetButton() const { return m_ringSet; }
    QPushButton* SilenceSetButton() const { return m_silenceSet; }
    QPushButton* RefreshButton() const { return m_refresh; }
    QListWidget* RecordingsList() const { return m_list; }
    QPushButton* StopButton() const { return m_stop; }

protected:
    bool event(QEvent* e) override;

private:
    void ShowResult(bool saved);

    AppContext& m_ctx;
    QComboBox* m_ring = nullptr;
    QComboBox* m_silence = nullptr;
    QPushButton* m_ringSet = nullptr;
    QPushButton* m_silenceSet = nullptr;
    QPushButton* m_refresh = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_stop = nullptr;
};

} // namespace lanjie
