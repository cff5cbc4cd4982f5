#include "quiz/Form2.h"

#include "quiz/QuizPhases.h"

#include "db/Codepage.h"
#include "platform/ActivationWatch.h"
#include "platform/BusyCursor.h"
#include "platform/CaptionButton.h"
#include "platform/Dialogs.h"
#include "platform/EnterClicks.h"
#include "platform/FocusRing.h"
#include "platform/Geometry.h"
#include "platform/LongWork.h"
#include "platform/Shell.h"
#include "quiz/QuizLayout.h"
#include "quiz/RecallAidPanel.h"
#include "review/ReviewSchedule.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

namespace tessaro {
namespace {

// Stored texts break lines with CR LF; the boxes with LF.
QString toBox(const QString& stored)
{
    QString text = stored;
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString fromBox(const QString& box)
{
    QString text = box;
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

// The box's text as typed: toPlainText() would turn no-break spaces into spaces.
QString boxText(const QPlainTextEdit* box)
{
    return fromBox(box->document()->toRawText());
}

const QString kSearchPlaceholder = QStringLiteral("Search your database");

// A screen reader announces the quiz window as a window, not as a plain area of one.
QAccessibleInterface* quizWindowAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("tessaro::Form2") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

// The box's frame takes the text's colour while the box has the focus, so that the focus shows
// on the black box.
const QString kTextColours =
    QStringLiteral("QPlainTextEdit { color: rgb(%1); background: black; border: 2px solid black; }"
                   "QPlainTextEdit:focus { border-color: rgb(%1); }");

} // namespace

Form2::Form2(QuizSetup setup, Dialogs& dialogs, Shell& shell, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinMaxButtonsHint),
      m_setup{std::move(setup)}, m_dialogs{dialogs}, m_shell{shell},
      m_session{std::make_unique<QuizSession>(m_setup.datafile, m_setup.selection, dialogs, *this)}
{
    setObjectName(QStringLiteral("Form2"));
    static const bool accessibleAsWindow = [] {
        QAccessible::installFactory(quizWindowAccessible);
        return true;
    }();
    Q_UNUSED(accessibleAsWindow);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    resize(twipsToPixels(9420), twipsToPixels(6045));
    makeControls();
    connectCommands();
    // Until the window is up (while the quiz opens) the progress shows over the main window.
    m_session->setLongWork([this](bool cancellable) {
        return std::make_unique<LongWork>(isVisible() ? this : nullptr, QString(), cancellable);
    });
    m_activationWatch = new ActivationWatch(this);
    new EnterClicks(this);
}

Form2::~Form2() = default;

template <typename F> void Form2::command(F&& f)
{
    if (m_finished)
        return;
    ++m_commandDepth;
    commitFocused();
    f();
    --m_commandDepth;
}

QWidget* Form2::control(QuizControl which) const
{
    return m_controls[static_cast<std::size_t>(which)];
}

template <typename W> W* Form2::named(QuizControl which, W* widget)
{
    widget->setObjectName(QLatin1String(quizControlName(which)));
    m_controls[static_cast<std::size_t>(which)] = widget;
    return widget;
}

void Form2::makeControls()
{
    using C = QuizControl;
    const QFont bold = designFont(QStringLiteral("MS Sans Serif"), 8.25, true);
    const QFont fixed = designFont(QStringLiteral("Fixedsys"), 9);
    QFont fixedBold = designFont(QStringLiteral("Fixedsys"), 9, true);

    auto label = [this](C which, const QString& text, const QFont& font) {
        auto* l = named(which, new QLabel(text, this));
        l->setFont(font);
        l->setAutoFillBackground(true);
        l->setBackgroundRole(QPalette::Base);
        return l;
    };
    auto button = [this, &bold](C which, const QString& text, bool hidden) {
        auto* b = named(which, new CaptionButton(text, this));
        b->setFont(bold);
        b->setHidden(hidden);
        return b;
    };
    auto check = [this](C which, const QString& text) {
        auto* c = named(which, new QCheckBox(text, this));
        c->setAutoFillBackground(true);
        c->setBackgroundRole(QPalette::Base);
        c->setHidden(true);
        c->installEventFilter(this);
        return c;
    };
    auto textBox = [this, &fixed](C which) {
        auto* t = named(which, new QPlainTextEdit(this));
        t->setFont(fixed);
        t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Tab moves on to the next control, as in every other box; a pasted tab stays.
        t->setTabChangesFocus(true);
        t->setStyleSheet(kTextColours.arg(QStringLiteral("0, 255, 255")));
        t->installEventFilter(this);
        // The box takes no more than its field stores, cut at a whole character.
        connect(t, &QPlainTextEdit::textChanged, this, [t] {
            const QString typed = boxText(t);
            const QString fits = cutToStoredWidth(typed, QaRecord::kTextWidth);
            if (fits.size() == typed.size())
                return;
            const int at = t->textCursor().position();
            t->setPlainText(toBox(fits));
            QTextCursor cursor = t->textCursor();
            cursor.setPosition(std::min(at, int(t->document()->characterCount()) - 1));
            t->setTextCursor(cursor);
        });
        return t;
    };

    // Created back to front: a later sibling lies in front of an earlier one.
    m_label1 = label(C::Label1, QStringLiteral("DID YOU KNOW THE ANSWER?"), fixedBold);
    m_label2 = label(C::Label2, QStringLiteral("SAY ANSWER TO YOURSELF:"), fixedBold);
    for (QLabel* l : {m_label1, m_label2})
        l->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    m_label3 = label(
        C::Label3, QStringLiteral("(To modify a Question or Answer, click directly on its text.)"),
        bold);
    m_label3->setWordWrap(true);
    m_qaNumber = label(C::QANumber, QStringLiteral("Q/A #:"), bold);

    m_line1 = named(C::Line1, new QFrame(this));
    m_line1->setStyleSheet(QStringLiteral("background: rgb(128, 128, 128); border: none;"));

    m_frame1 = named(C::Frame1, new QFrame(this));
    m_frame1->setFrameShape(QFrame::Box);
    m_frame1->setHidden(true);
    m_label4 =
        named(C::Label4, new QLabel(QStringLiteral("This Q/A is Marked as Weak."), m_frame1));
    m_label4->setFont(bold);
    m_label4->setAlignment(Qt::AlignCenter);

    m_question = textBox(C::Question);
    m_question->setAccessibleName(QStringLiteral("Question"));
    m_addQAtoEnd = button(C::AddQAtoEnd, QStringLiteral("Add Q/A to End"), true);
    m_deleteQA = button(C::DeleteQA, QStringLiteral("Delete Q/A"), true);
    m_exit1 = button(C::Exit1, QStringLiteral("&Exit Quizzing"), false);
    m_seeAnswer = button(C::SeeAnswer, QStringLiteral("&See Answer"), false);
    m_yes = button(C::Yes, QStringLiteral("&YES  (Unmarks Q/A as Weak)"), true);
    m_no = button(C::No, QStringLiteral("&NO  (Marks Q/A as Weak)"), true);
    m_previousQA = button(C::PreviousQA, QStringLiteral("Previous"), true);
    m_nextQA = button(C::NextQA, QStringLiteral("Next"), true);
    m_firstQA = button(C::FirstQA, QStringLiteral("First Q/A"), true);
    m_lastQA = button(C::LastQA, QStringLiteral("Last Q/A"), true);
    m_addQA = button(C::AddQA, QStringLiteral("Insert Q/A"), true);
    m_weak = check(C::Weak, QStringLiteral("Marked as Weak"));
    m_printQA = check(C::PrintQA, QStringLiteral("Marked for Printing"));
    m_testMaker = check(C::TestMaker, QStringLiteral("Marked for TestMaker"));
    m_resumeQuizzing = button(C::ResumeQuizzing, QStringLiteral("Save and Resume Quizzing"), true);
    m_exit2 = button(C::Exit2, QStringLiteral("Save and Exit"), true);
    m_addAnotherQAtoEnd =
        button(C::AddAnotherQAtoEnd, QStringLiteral("Save and Add another Q/A"), true);
    m_addAnotherQA = button(C::AddAnotherQA, QStringLiteral("Save and Add another Q/A"), true);
    m_gotoQA = button(C::GotoQA, QStringLiteral("Go to Q/A #:"), false);
    m_searchQA = button(C::SearchQA, QStringLiteral("Search All Q/As"), false);
    m_searchQA->installEventFilter(this);
    m_search = named(C::Search, new QLineEdit(kSearchPlaceholder, this));
    m_search->setAccessibleName(QStringLiteral("Search text"));
    m_search->installEventFilter(this);
    m_answer = textBox(C::Answer);
    m_answer->setHidden(true);
    m_answer->setAccessibleName(QStringLiteral("Answer"));
    auto* searchBible =
        named(C::SearchBible,
              new CaptionButton(QStringLiteral("Search Internet to Copy-N-Paste Verses"), this));
    searchBible->setFont(bold);
    searchBible->setPictureAbove(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_searchBible = searchBible;
    FocusRing::keepInFront(m_searchBible);

    m_deleteQA->setToolTip(QStringLiteral("Deletes this Q/A at once. Ctrl+Z puts it back; "
                                          "deleted.txt in the database folder keeps every "
                                          "deleted Q/A."));
    m_yes->setToolTip(QStringLiteral("You knew it: the Q/A is no longer marked as weak. Ctrl+Z "
                                     "takes the answer back."));
    m_no->setToolTip(QStringLiteral("You did not know it: the Q/A is marked as weak. Ctrl+Z takes "
                                    "the answer back."));

    const std::vector<QuizControl>& order = quizTabOrder();
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(control(order[i - 1]), control(order[i]));
    // The recall aids come after every designed control.
    m_aids = new RecallAidPanel(this);
    QWidget* previous = control(order.back());
    for (QWidget* w : m_aids->tabOrder()) {
        setTabOrder(previous, w);
        previous = w;
    }

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(200);
}

void Form2::connectCommands()
{
    connect(m_timer1, &QTimer::timeout, this, &Form2::tick);
    connect(m_aids, &RecallAidPanel::aidsUsed, this, [this](const RecallAidsUsed& aids) {
        m_session->noteRecallAids(aids);
        hideCovered();
    });
    connect(m_aids, &RecallAidPanel::recitalEnded, this, [this] { m_seeAnswer->setFocus(); });

    // Captured by value: the session lives as long as the window and its buttons.
    QuizSession* const s = m_session.get();
    connect(m_seeAnswer, &QPushButton::clicked, this,
            [this] { command([this] { answerPhase(); }); });
    for (const auto& choice : {std::pair{m_yes, true}, std::pair{m_no, false}}) {
        const bool knewIt = choice.second;
        connect(choice.first, &QPushButton::clicked, this, [this, knewIt] {
            command([this, knewIt] {
                if (m_session->answer(knewIt))
                    questionPhase();
                else
                    finish();
            });
        });
    }

    connect(m_firstQA, &QPushButton::clicked, this, [this, s] { command([s] { s->first(); }); });
    connect(m_previousQA, &QPushButton::clicked, this,
            [this, s] { command([s] { s->previous(); }); });
    connect(m_nextQA, &QPushButton::clicked, this, [this, s] { command([s] { s->next(); }); });
    connect(m_lastQA, &QPushButton::clicked, this, [this, s] {
        command([this, s] {
            bool keepOpen;
            {
                BusyCursor busy;
                keepOpen = s->last();
            }
            if (!keepOpen)
                finish();
        });
    });
    connect(m_gotoQA, &QPushButton::clicked, this, [this, s] { command([s] { s->gotoQa(); }); });
    connect(m_exit1, &QPushButton::clicked, this, [this] { command([this] { finish(); }); });
    connect(m_exit2, &QPushButton::clicked, this, [this] { command([this] { finish(); }); });

    connect(m_addQA, &QPushButton::clicked, this, [this, s] {
        command([this, s] {
            bool ok;
            {
                BusyCursor busy;
                ok = s->insertQa();
            }
            if (ok)
                editingPhase(true);
        });
    });
    connect(m_addQAtoEnd, &QPushButton::clicked, this, [this, s] {
        command([this, s] {
            s->addQaToEnd();
            editingPhase(false);
        });
    });
    for (const auto& flavour :
         {std::pair{m_addAnotherQA, true}, std::pair{m_addAnotherQAtoEnd, false}}) {
        const bool insertFlavour = flavour.second;
        connect(flavour.first, &QPushButton::clicked, this, [this, s, insertFlavour] {
            command([this, s, insertFlavour] {
                bool added;
                {
                    BusyCursor busy;
                    added = s->saveAndAddAnother(insertFlavour, questionBoxText());
                }
                if (added)
                    editingPhase(insertFlavour);
            });
        });
    }
    connect(m_resumeQuizzing, &QPushButton::clicked, this, [this, s] {
        command([this, s] {
            m_gotoQA->show();
            m_searchQA->show();
            m_search->show();
            // The editing phase ends here: closing after the Yes step must not tidy up again.
            const QString question = questionBoxText();
            m_exit2->hide();
            if (s->resumeQuizzing(question))
                questionPhase();
            else
                finish();
        });
    });
    connect(m_deleteQA, &QPushButton::clicked, this, [this, s] {
        command([this, s] {
            QuizSession::AfterDelete after;
            {
                BusyCursor busy;
                after = s->deleteQa();
            }
            if (after == QuizSession::AfterDelete::Ended) {
                finish();
            } else if (after == QuizSession::AfterDelete::EmptyTopic) {
                showEmptyTopic();
                questionPhase();
            }
        });
    });
    // Ctrl+Z outside the text boxes (which keep their own undo of typing).
    auto* undo = new QShortcut(QKeySequence::Undo, this);
    undo->setObjectName(QStringLiteral("Undo"));
    connect(undo, &QShortcut::activated, this, [this] { command([this] { undoLast(); }); });
    connect(m_searchQA, &QPushButton::clicked, this, [this, s] {
        command([this, s] {
            const QString text = m_search->text();
            if (text.isEmpty()) {
                m_searchQA->setDefault(false);
                return;
            }
            BusyCursor busy;
            s->search(text);
        });
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        if (m_searchQA->isDefault())
            m_searchQA->click();
    });
    connect(m_searchBible, &QPushButton::clicked, this, [this] {
        BusyCursor busy;
        m_shell.open(QUrl(m_setup.verseSearchAddress));
    });

    for (const auto& box : {std::pair{m_weak, Mark::Weak}, std::pair{m_printQA, Mark::Print},
                            std::pair{m_testMaker, Mark::TestMaker}}) {
        const Mark mark = box.second;
        connect(box.first, &QCheckBox::toggled, this,
                [this, mark](bool on) { m_session->setMark(mark, on); });
    }
}

void Form2::undoLast()
{
    if (!m_exit2->isHidden()) {
        m_dialogs.notice(QStringLiteral("TRX"),
                         QStringLiteral("Ctrl+Z takes back a delete or an answer while you quiz. "
                                        "Save the new Q/A first."));
        return;
    }
    QuizSession::UndoResult result;
    {
        BusyCursor busy;
        result = m_session->undo();
    }
    switch (result.outcome) {
    case QuizSession::UndoOutcome::Nothing:
        m_dialogs.notice(QStringLiteral("TRX"), QStringLiteral("There is nothing to take back."));
        break;
    case QuizSession::UndoOutcome::Undone:
        if (result.entry.kind == QuizUndo::Kind::Delete)
            questionPhase();
        else
            answerPhase();
        break;
    case QuizSession::UndoOutcome::Impossible:
    case QuizSession::UndoOutcome::Failed:
        break; // told by the session
    }
}

ReviewSchedule* Form2::openSchedule()
{
    ReviewSchedule* schedule = m_setup.schedule;
    if (!schedule) {
        m_ownSchedule =
            std::make_unique<ReviewSchedule>(m_setup.clock ? *m_setup.clock : programClock());
        schedule = m_ownSchedule.get();
    }
    const QString folder = QFileInfo(m_setup.datafile).absolutePath();
    if (schedule->isOpen() && schedule->folder() == folder)
        return schedule;
    // The progress shows over the main window: this one is not up yet.
    LongWork work(nullptr);
    const WorkResult opened =
        runWith(&work, [&](ProgressSink* sink) { return schedule->open(folder, sink); });
    // A question file that cannot be opened is told by the quiz's opening, which ends it.
    if (opened.failed() && QFileInfo(m_setup.datafile).isReadable()) {
        m_dialogs.warning(QStringLiteral("TRX"),
                          QStringLiteral("The review schedule could not be read, so answers are "
                                         "not recorded as reviews.\n\n") +
                              opened.error.message());
    }
    if (!opened.done())
        return nullptr;
    const QString passedOver = schedule->takeNotUnderstoodMessage();
    if (!passedOver.isEmpty())
        m_dialogs.notice(QStringLiteral("TRX"), passedOver);
    return schedule;
}

void Form2::start()
{
    m_question->setPlainText(toBox(QuizSession::kQuestionPlaceholder));
    m_answer->setPlainText(toBox(QuizSession::kAnswerPlaceholder));
    ++m_commandDepth;
    if (m_setup.clock)
        m_session->setClock(*m_setup.clock);
    ReviewSchedule* schedule = openSchedule();
    // The Due quiz is nothing without its schedule; any other quiz goes on unrecorded.
    if (!schedule && selectionRules(m_setup.selection.kind).stepping == Stepping::Due) {
        --m_commandDepth;
        finish();
        return;
    }
    m_session->setSchedule(schedule);
    const QuizSession::Opening opening = m_session->open();
    --m_commandDepth;
    switch (opening) {
    case QuizSession::Opening::Close:
        finish();
        return;
    case QuizSession::Opening::EmptyTopic:
        showEmptyTopic();
        break;
    case QuizSession::Opening::Show:
        showCurrent();
        break;
    }
    questionPhase();
    // Fill the screen also where no window manager maximises windows.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    showMaximized();
    activateWindow();
}

// The blank Q/A past the end of an empty topic, offered with the placeholder texts to edit.
void Form2::showEmptyTopic()
{
    showCurrent();
    m_question->setPlainText(toBox(QuizSession::kQuestionPlaceholder));
    m_answer->setPlainText(toBox(QuizSession::kAnswerPlaceholder));
}

void Form2::showCurrent()
{
    const QaRecord& r = m_session->record();
    m_question->setPlainText(toBox(r.questionText()));
    m_answer->setPlainText(toBox(r.answerText()));
    setWindowTitle(m_session->windowTitle());
    m_qaNumber->setText(m_session->numberCaption());
    const bool weak = r.isSet(Mark::Weak);
    // The boxes show the marks; showing them changes no mark (a blank byte stays blank).
    const QSignalBlocker blockWeak(m_weak);
    const QSignalBlocker blockPrint(m_printQA);
    const QSignalBlocker blockTestMaker(m_testMaker);
    m_weak->setChecked(weak);
    m_frame1->setVisible(weak);
    const QString colours =
        kTextColours.arg(weak ? QStringLiteral("255, 255, 0") : QStringLiteral("0, 255, 255"));
    m_question->setStyleSheet(colours);
    m_answer->setStyleSheet(colours);
    m_printQA->setChecked(r.isSet(Mark::Print));
    m_testMaker->setChecked(r.isSet(Mark::TestMaker));
    if (!m_seeAnswer->isHidden())
        startAids();
    hideCovered();
}

// Another Q/A in the question phase: no aid is used for it yet.
void Form2::startAids()
{
    m_aids->startQuestion(m_session->record().answerText());
    m_session->noteRecallAids(RecallAidsUsed{});
}

// What lies behind another control in this phase is hidden, so that neither Tab nor a screen
// reader finds it: the hint and the weak notice behind the answer box, "See Answer" behind Yes
// and No, and "DID YOU KNOW THE ANSWER?" behind "SAY ANSWER TO YOURSELF:".
void Form2::hideCovered()
{
    const bool answerShown = !m_answer->isHidden();
    const bool boxPlaceTaken = answerShown || m_aids->covering();
    m_label3->setVisible(!boxPlaceTaken);
    m_frame1->setVisible(!boxPlaceTaken && m_session->record().isSet(Mark::Weak));
    if (!m_yes->isHidden() || !m_no->isHidden())
        m_seeAnswer->hide();
    // The label matches the phase whatever the flashing: "SAY ANSWER TO YOURSELF:" only while
    // the question stands alone (blinking at first), "DID YOU KNOW THE ANSWER?" once the answer
    // shows.
    const bool flashing = m_timer1->isActive();
    m_label2->setVisible(!answerShown && (!flashing || m_flashShown));
    m_label1->setVisible(m_label2->isHidden() && (answerShown || !flashing));
}

void Form2::clearNumberCaption()
{
    m_qaNumber->clear();
}

void Form2::clearTexts()
{
    m_question->clear();
    m_answer->clear();
}

QString Form2::questionBoxText() const
{
    return boxText(m_question);
}

void Form2::questionPhase()
{
    applyPhase(QuizPhase::Question);
    startAids();
    m_seeAnswer->setFocus();
    hideCovered();
}

void Form2::answerPhase()
{
    applyPhase(QuizPhase::Answer);
    (m_session->record().isSet(Mark::Weak) ? m_no : m_yes)->setFocus();
    hideCovered();
}

void Form2::editingPhase(bool insertFlavour)
{
    clearTexts();
    for (QCheckBox* c : {m_weak, m_printQA, m_testMaker})
        c->setChecked(false);
    applyPhase(insertFlavour ? QuizPhase::Editing : QuizPhase::EditingAtEnd);
    (insertFlavour ? m_addAnotherQA : m_addAnotherQAtoEnd)->setFocus();
    hideCovered();
}

void Form2::applyPhase(QuizPhase phase)
{
    for (const ControlShown& c : phaseVisibility(phase, m_session->kind()))
        control(c.control)->setVisible(c.shown);
    if (phase != QuizPhase::Question)
        m_aids->leaveQuestion();
}

void Form2::finish()
{
    if (m_finished)
        return;
    ++m_commandDepth;
    if (!m_exit2->isHidden())
        m_session->tidyUp(questionBoxText());
    m_qaNumber->clear();
    m_session->close();
    m_dialogs.notice(QStringLiteral("Score"),
                     scoreText(m_session->correctCount(), m_session->incorrectCount()));
    m_finished = true;
    m_timer1->stop();
    m_closeAllowed = true;
    close();
    --m_commandDepth;
    emit closed();
}

void Form2::saveFrom(QObject* box)
{
    if (box == m_question || box == m_answer) {
        auto* edit = static_cast<QPlainTextEdit*>(box);
        const QString typed = boxText(edit);
        if (box == m_question)
            m_session->saveQuestion(typed);
        else
            m_session->saveAnswer(typed);
        showStoredForm(edit, typed);
    } else if (box == m_weak || box == m_printQA || box == m_testMaker) {
        m_session->writeCurrent();
    }
}

// The box shows what the file holds now (every character is kept; a text the field cannot hold
// whole is cut).
void Form2::showStoredForm(QPlainTextEdit* box, const QString& typed)
{
    const QString stored = storedFieldText(typed, QaRecord::kTextWidth);
    if (stored != trimTrailingSpaces(typed))
        box->setPlainText(toBox(stored));
}

void Form2::commitFocused()
{
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused->window() == this)
        saveFrom(focused);
}

bool Form2::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::FocusOut && !m_finished) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        // Leaving the window (a message box, another program) is no leaving of the box; and a
        // running command has saved the box already.
        if (m_commandDepth == 0 && reason != Qt::ActiveWindowFocusReason &&
            reason != Qt::PopupFocusReason)
            saveFrom(watched);
        if (watched == m_search || watched == m_searchQA)
            m_searchQA->setDefault(false);
    } else if (e->type() == QEvent::FocusIn && watched == m_search) {
        m_searchQA->setDefault(true);
        // The placeholder is selected whole, however the box is entered, so typing replaces
        // it; a click would otherwise drop the cursor into it once the press is handled.
        if (m_search->text() == kSearchPlaceholder)
            QTimer::singleShot(0, m_search, [search = m_search] {
                if (search->hasFocus() && search->text() == kSearchPlaceholder)
                    search->selectAll();
            });
    }
    return QWidget::eventFilter(watched, e);
}

bool Form2::event(QEvent* e)
{
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::WindowActivate && m_activationWatch->counts() && m_commandDepth == 0 &&
        !m_seeAnswer->isHidden())
        m_seeAnswer->setFocus();
    return handled;
}

void Form2::layoutControls(QSize outer)
{
    const double W = pixelsToTwips(outer.width());
    const double H = pixelsToTwips(outer.height());
    for (const Placement& p : quizLayout(W, H)) {
        QWidget* w = control(p.control);
        const QRectF& r = p.twips;
        if (w == m_line1)
            w->setGeometry(twipsToPixels(r.left()), twipsToPixels(r.top()),
                           twipsToPixels(r.width()), 3);
        else
            w->setGeometry(twipsRect(r.left(), r.top(), r.width(), r.height()));
    }
    // The fractions let the answer box reach over the foot of the flashing labels and the
    // search box over the right end of "Marked for TestMaker": these keep clear of them. On a
    // small screen the fractions leave some labels too little room for their text: they grow
    // downwards to show it whole, wrapped where the label wraps.
    for (QWidget* w : std::initializer_list<QWidget*>{m_qaNumber, m_label3, m_label2, m_label1,
                                                      m_weak, m_printQA, m_testMaker}) {
        QRect r = w->geometry();
        if (w == m_label1 || w == m_label2)
            r.setBottom(std::min(r.bottom(), m_answer->geometry().top() - 1));
        if (w == m_testMaker)
            r.setRight(std::min(r.right(), m_search->geometry().left() - 1));
        const int needed =
            w->hasHeightForWidth() ? w->heightForWidth(r.width()) : w->sizeHint().height();
        r.setHeight(std::max(r.height(), needed));
        w->setGeometry(r);
    }
    // "Search Internet..." lies in front of the left end of Yes; Yes's caption keeps clear of it.
    const int covered = m_searchBible->geometry().right() + 1 - m_yes->geometry().left();
    static_cast<CaptionButton*>(m_yes)->setCoveredEdges(qMax(0, covered), 0);
    m_aids->place(m_answer->geometry(), m_exit1->geometry().left(), m_exit1->width());
    const int labelWidth = qRound(m_frame1->width() * 0.925);
    m_label4->setGeometry((m_frame1->width() - labelWidth) / 2, twipsToPixels(60), labelWidth,
                          twipsToPixels(255));
}

void Form2::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layoutControls(frameGeometry().size());
    // After its five showings the label stays still; a resize does not flash it again.
    if (m_flashCount < 5 && !m_finished)
        m_timer1->start();
}

void Form2::tick()
{
    flash();
    hideCovered();
}

void Form2::flash()
{
    // Each tick turns the front label off or on; the fifth time on ends the blinking.
    m_label2->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    m_flashShown = !m_flashShown;
    if (m_flashShown && ++m_flashCount >= 5) {
        m_timer1->stop();
        m_label2->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    }
}

void Form2::closeEvent(QCloseEvent* e)
{
    if (m_closeAllowed) {
        e->accept();
        return;
    }
    // A close request (the window manager's close button) leaves as the window's own way out
    // does, so the closing steps always run: "Save and Exit" in the editing phase, else "Exit
    // Quizzing". It waits for the request to be done; none is taken in the middle of a command.
    e->ignore();
    if (m_finished || m_commandDepth > 0)
        return;
    QTimer::singleShot(0, this, [this] {
        if (!m_finished && m_commandDepth == 0)
            (m_exit2->isHidden() ? m_exit1 : m_exit2)->click();
    });
}

} // namespace tessaro
