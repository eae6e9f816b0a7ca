#pragma once

#include "base/KeyStore.h"
#include "rejoin/JOINMOD.h"
#include "rejoin/JoinCatalogue.h"

#include <QVector>
#include <QWidget>
#include <memory>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

namespace disctools {
class Passkey;
}

namespace rejoin {

// Cvrj's one window, "   Corvane  -  Rejoin File": it ends at once while
// Corvane writes a disc, reads the key file and asks for the private-key
// password, reads the catalogues of the split file at the root of the disc
// it runs from, shows what will be rebuilt, lets the user choose the folder
// to rebuild it in, checks the room there and runs the join as a job, whose
// questions (the disc of a piece, an existing file) it shows.
//
// Three views lie on one another: the media view (Frame3) at start, the join
// view (Frame1) after the password, the progress view (Frame2) while the
// pieces are joined.
class Joining : public QWidget {
    Q_OBJECT
public:
    explicit Joining(QWidget* parent = nullptr);
    ~Joining() override;

    // The window's Load: the running-writer check, then the start-up step.
    void Form_Load();

    // The handlers and requests, public for the password prompt and tests.
    void StartUp();
    void CloseRejoinWindow();
    void ClosePasskey();
    void Drive1_Change();
    void Command5_Click(); // Select Current Media
    void Command2_Click(); // Join File
    void Command1_Click(); // Exit (join view)
    void Command4_Click(); // Exit (media view)
    void Timer1_Timer();   // the progress display

    int WriterWindowFound = 0;
    QString JoinTarget;

    // The root of the disc the program reads ("the drive").
    const QString& drive() const { return m_drive; }
    const Catalogue& catalogue() const { return m_catalogue; }
    disctools::Passkey* passkey() const { return m_passkey; }
    JoinJob* job() const { return m_job.get(); }

signals:
    // The start-up step ended (the prompt is up, or the program ends).
    void startedUp();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    QLabel* valueLabel(QWidget* frame, const char* name, const QString& caption, int row);
    // Places the controls for a window of width w.
    void arrange(int w);
    // Widens the window (up to the screen's width) until every value it
    // shows, and the name of the last piece, is seen whole; true when it
    // changed.
    bool fitToContent();
    void arm(QTimer* timer, int ms);
    void message(const QString& text, int icon, int buttons = 0);
    void showJoinView();
    void jobQuestion(int id, const QString& text);
    void jobFinished(bool ok);
    // The bytes the user may fill on the file system holding a folder,
    // shown in Label22, and the name of its drive for the messages.
    qint64 showFreeSpace(const QString& folder);

    QString m_drive;
    std::optional<cipher::KeyRecord> m_key;
    Catalogue m_catalogue;
    SetIdentity m_set;
    qint64 m_shownFree = 0;
    QString m_shownFreeDrive;
    disctools::Passkey* m_passkey = nullptr;
    std::unique_ptr<JoinJob> m_job;

    // A caption of a view and the value beside it, in its row.
    struct ValueRow {
        QLabel* caption;
        QLabel* value;
        int row;
    };
    QVector<ValueRow> m_rows;
    int m_captionWidth = 0;
    QLabel* m_banner = nullptr;
    QLabel* m_progressCaption = nullptr;
    QFrame* m_frame1 = nullptr;
    QFrame* m_frame2 = nullptr;
    QFrame* m_frame3 = nullptr;
    QLabel *m_label3 = nullptr, *m_label5 = nullptr, *m_label7 = nullptr, *m_label22 = nullptr, *m_label9 = nullptr,
           *m_label11 = nullptr;
    QLabel *m_label20 = nullptr, *m_label27 = nullptr, *m_label14 = nullptr, *m_label18 = nullptr, *m_label16 = nullptr,
           *m_label30 = nullptr;
    QProgressBar* m_pb1 = nullptr;
    QComboBox* m_drive1 = nullptr;
    QListWidget* m_file1 = nullptr;
    QPushButton *m_command1 = nullptr, *m_command2 = nullptr, *m_command4 = nullptr, *m_command5 = nullptr;
    QTimer *m_timer1 = nullptr, *m_timer2 = nullptr, *m_timer3 = nullptr, *m_timer4 = nullptr;
};

// Digits grouped by thousands with commas ("12,345,678"; "0" for 0).
QString groupedBytes(qint64 bytes);

} // namespace rejoin
