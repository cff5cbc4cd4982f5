// Form1: the main window, with the topic menus, the quizzes, printing and the database button.
#pragma once

#include "db/QuestionFile.h"
#include "state/AppState.h"

#include <QDateTime>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenuBar;
class QPushButton;

namespace tessaro {

class ActivationWatch;
class Clock;
class Dialogs;
class FileForm;
class HelpWindow;
class Form2;
class InstanceChannel;
class InstanceGuard;
class Printer;
class QtPrinter;
class ReviewSchedule;
class Shell;

// A top-level menu that can refuse to open: the check runs before the menu is drawn.
class GuardedMenu : public QMenu
{
    Q_OBJECT
public:
    using QMenu::QMenu;
    std::function<bool()> beforeOpen;
    void setVisible(bool visible) override;

private:
    static void restMenuBar(QMenuBar* bar);
};

// The main window: starts every activity, owns the topic menus and the Quick Tutor Help.
class Form1 : public QMainWindow
{
    Q_OBJECT
public:
    Form1(AppState& state, Dialogs& dialogs, Shell& shell, QWidget* parent = nullptr);
    ~Form1() override;

    // Startup; false when the program must end (another copy runs).
    bool load(InstanceGuard* guard);

    // Is the selected database's question file there to be opened? Warns when it is not.
    bool checkDatabase();
    void reloadTopicNames();
    void startQuiz(const QuizSelection& selection);
    void unmarkAll(Mark mark);
    void toggleQuickTutorHelp();
    void showTutorButtonHelp();
    // Ends the program: the main window lets itself be closed and the event loop ends.
    void quit();
    enum class TopicPage { First, Second }; // topics 1-20, topics 21-40
    void renameTopics(TopicPage page);
    void openInternetServices();
    // The database screen, modal, with the main window out of sight meanwhile.
    void openDatabaseScreen();
    FileForm* databaseScreen() const { return m_fileForm; }
    void openTestMaker();
    void openPrintQuestions();
    void openAbout();
    void openStatistics();
    // Offers to import a card file into the selected database (a file dropped on the window).
    void importCardFile(const QString& file);
    // The Study menu's import: a file chooser, then the same question and progress as a drop.
    void chooseCardsToImport();
    // The Study menu's export of the selected database into a file the user names.
    void exportCards();
    // The Study menu's Due quiz and review settings.
    void startDueQuiz();
    void openReviewSettings();
    // The Due item's caption with today's counts, as the Study menu shows it.
    void updateDueCaption();
    // The selected database's review schedule, opened (with progress) unless the one kept is
    // still what its files say; null when it cannot be read (told when tell is set).
    ReviewSchedule* reviewSchedule(bool tell);
    // The clock of the review schedule and the quizzes (tests); it must outlive the window.
    void setClock(const Clock& clock);

    // Printouts go to the printer in use unless another is set (tests).
    void setPrinter(Printer* printer) { m_printer = printer; }
    Printer& printer();

    GuardedMenu* topicMenu(int which) const { return which == 0 ? m_sys : m_udm; }
    GuardedMenu* testingMenu() const { return m_tm; }
    QMenu* studyMenu() const { return m_study; }
    QAction* topicItem(int which, int k) const { return m_topicItems[which][k]; }
    QAction* tmItem(int k) const { return m_tmItems.value(k); }
    QAction* tutorOption() const { return m_tutorOption; }
    Form2* quizWindow() const;
    HelpWindow* helpWindow() const { return m_help.get(); }
    void openHelp();
    int activationCount() const { return m_activations; }

signals:
    void quitRequested();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void buildControls();
    void buildMenus();
    void onActivated();
    void cameBack();
    void showSelectedName();
    void centre();
    bool openTopicMenu(int which);
    bool openTestingMenu();
    void buildStudyMenu(QMenuBar* bar);
    bool databaseFileOpens() const;
    // What the kept schedule was read from: the folder, and its files' sizes and times.
    struct ScheduleStamp {
        QString folder;
        qint64 dataSize{-1};
        QDateTime dataTime;
        qint64 logSize{-1};
        QDateTime logTime;
        bool operator==(const ScheduleStamp&) const = default;
    };
    ScheduleStamp scheduleStamp() const;

    AppState& m_state;
    Dialogs& m_dialogs;
    Shell& m_shell;
    QLabel* m_image{};
    QLabel* m_copyright{};
    QPushButton* m_selectAircraft{};
    GuardedMenu* m_sys{};
    GuardedMenu* m_udm{};
    GuardedMenu* m_tm{};
    QMenu* m_study{};
    QList<QAction*> m_topicItems[2];
    QList<QAction*> m_tmItems;
    QAction* m_tutorOption{};
    std::unique_ptr<Form2> m_quiz; // the window has no parent: this is its one owner
    FileForm* m_fileForm{};
    std::unique_ptr<HelpWindow> m_help; // a window of its own, no child of this one
    ActivationWatch* m_activation{};
    InstanceChannel* m_channel{};
    int m_activations{0};
    int m_menuOpenings[2]{0, 0};
    bool m_quitting{false};
    QString m_cardFolder; // where the last card file imported was chosen
    Printer* m_printer{};
    std::unique_ptr<QtPrinter> m_ownPrinter;
    const Clock* m_clock;
    std::unique_ptr<ReviewSchedule> m_schedule; // of the database in m_scheduleStamp
    ScheduleStamp m_scheduleStamp;
    QAction* m_dueItem{};
};

} // namespace tessaro
