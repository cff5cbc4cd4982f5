// Form2: the quiz window, with the flash-card drill, Q/A editing and search.
#pragma once

#include "quiz/QuizControls.h"
#include "quiz/QuizPhases.h"
#include "quiz/QuizSession.h"

#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace tessaro {

class ActivationWatch;
class Clock;
class Dialogs;
class RecallAidPanel;
class ReviewSchedule;
class Shell;

// What the quiz window works on: no more of the run's state than this.
struct QuizSetup {
    QString datafile; // the selected database's question file
    QuizSelection selection;
    QString verseSearchAddress; // "Search Internet to Copy-N-Paste Verses"
    // The database's review schedule, which must outlive the window; opened at the start when
    // it is not open yet. Without one the window opens one of its own.
    ReviewSchedule* schedule{nullptr};
    const Clock* clock{nullptr}; // the answers' times and the schedule's days; null: the system's
};

// The quiz window: flash-card drill, Q/A editor and search over the selected database.
// Created for one quiz and discarded after closed() is emitted.
class Form2 : public QWidget, public QuizView
{
    Q_OBJECT
public:
    Form2(QuizSetup setup, Dialogs& dialogs, Shell& shell, QWidget* parent = nullptr);
    ~Form2() override;

    // Opens the quiz for its selection; may end at once (then closed() is emitted).
    void start();
    QuizSession& session() { return *m_session; }
    bool isFinished() const { return m_finished; }
    int flashCount() const { return m_flashCount; }

    void showCurrent() override;
    void clearNumberCaption() override;
    void clearTexts() override;

    // Lays the controls out for an outer size in pixels.
    void layoutControls(QSize outer);

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void makeControls();
    void connectCommands();
    QWidget* control(QuizControl which) const;
    // Gives a new control its object name and files it under `which`.
    template <typename W> W* named(QuizControl which, W* widget);
    void questionPhase();
    void startAids();
    void showEmptyTopic();
    void answerPhase();
    void editingPhase(bool insertFlavour);
    void applyPhase(QuizPhase phase);
    void finish();
    // The schedule the answers go into, opened; null when it cannot be read (the user was
    // told, unless they cancelled).
    ReviewSchedule* openSchedule();
    // Ctrl+Z: takes back the newest delete or answer and shows its Q/A.
    void undoLast();
    void tick();
    void flash();
    void hideCovered();
    void commitFocused();
    void saveFrom(QObject* box);
    void showStoredForm(QPlainTextEdit* box, const QString& typed);
    QString questionBoxText() const;
    // Runs a command with focus-out saving held back: the command saves what is being
    // edited first, on the Q/A that was shown.
    template <typename F> void command(F&& f);

    QuizSetup m_setup;
    Dialogs& m_dialogs;
    Shell& m_shell;
    std::unique_ptr<ReviewSchedule> m_ownSchedule; // when the setup brings none
    std::unique_ptr<QuizSession> m_session;
    bool m_finished{false};
    bool m_closeAllowed{false};
    int m_commandDepth{0}; // commands running, one inside another
    int m_flashCount{0};
    bool m_flashShown{true}; // the blinking front label's turn: on or off

    std::array<QWidget*, kQuizControlCount> m_controls{}; // every control, by QuizControl
    QPlainTextEdit* m_question{};
    QPlainTextEdit* m_answer{};
    QLineEdit* m_search{};
    QPushButton* m_searchQA{};
    QPushButton* m_gotoQA{};
    QPushButton* m_addAnotherQA{};
    QPushButton* m_addAnotherQAtoEnd{};
    QPushButton* m_exit2{};
    QPushButton* m_resumeQuizzing{};
    QCheckBox* m_testMaker{};
    QCheckBox* m_printQA{};
    QCheckBox* m_weak{};
    QPushButton* m_addQA{};
    QPushButton* m_lastQA{};
    QPushButton* m_firstQA{};
    QPushButton* m_nextQA{};
    QPushButton* m_previousQA{};
    QPushButton* m_no{};
    QPushButton* m_yes{};
    QPushButton* m_seeAnswer{};
    QPushButton* m_exit1{};
    QPushButton* m_deleteQA{};
    QPushButton* m_addQAtoEnd{};
    QPushButton* m_searchBible{};
    QFrame* m_frame1{};
    QLabel* m_label4{};
    QFrame* m_line1{};
    QLabel* m_qaNumber{};
    QLabel* m_label3{};
    QLabel* m_label2{};
    QLabel* m_label1{};
    QTimer* m_timer1{};
    ActivationWatch* m_activationWatch{};
    RecallAidPanel* m_aids{}; // added beside the designed controls
};

} // namespace tessaro
