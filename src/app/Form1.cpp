/*
 * Runs the main window: it builds the controls and menus, carries out the startup steps in load(),
 * and opens the other windows from its commands. Commands on the database first check that its
 * file opens and, where they would clash, that no quiz or long work is under way. The review
 * schedule is kept between uses and read again when the stamp of its files changes. One quiz
 * window at a time is held in m_quiz, and m_quitting keeps this window from coming back once the
 * program is ending.
 */
#include "app/Form1.h"

#include "app/Aboutfrm.h"
#include "app/DropImport.h"
#include "app/ExportCards.h"
#include "app/HelpWindow.h"
#include "app/Redefin1Frm.h"
#include "app/RedefineFrm.h"
#include "app/ReviewSettingsFrm.h"
#include "app/StatisticsWindow.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "db/QuestionFile.h"
#include "manage/FileForm.h"
#include "net/SelectBBS.h"
#include "platform/ActivationWatch.h"
#include "platform/BusyCursor.h"
#include "platform/CaptionButton.h"
#include "platform/Dialogs.h"
#include "platform/EnterClicks.h"
#include "platform/Geometry.h"
#include "platform/InstanceChannel.h"
#include "platform/InstanceGuard.h"
#include "platform/LongWork.h"
#include "platform/MenuItemAccessible.h"
#include "platform/Placement.h"
#include "platform/QtPrinter.h"
#include "platform/Shell.h"
#include "platform/VB33D4VB.h"
#include "print/PrntFilesfrm.h"
#include "print/TstMkrfrm.h"
#include "quiz/Form2.h"
#include "review/ReviewSchedule.h"
#include "state/Messages.h"
#include "state/ProgramFiles.h"
#include "state/Startup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace tessaro {

void GuardedMenu::setVisible(bool visible)
{
    // beforeOpen is asked only on the step from closed to open. When it says no,
    // QMenu::setVisible() is not reached and the popup never appears; without a beforeOpen the
    // menu behaves as a plain one.
    if (visible && !isVisible() && beforeOpen && !beforeOpen()) {
        // The menu bar already counts this menu as open (title highlighted, popup or keyboard
        // state on) and would swallow the next click or Alt+key. Put it back to rest once the
        // event that asked for the menu is done, as Escape on the bar does.
        for (QObject* owner : menuAction()->associatedObjects()) {
            // The menu's action may sit in objects other than a menu bar, and those are passed by.
            // Naming the bar as the timer's context drops the call if the bar is destroyed first.
            if (auto* bar = qobject_cast<QMenuBar*>(owner))
                QTimer::singleShot(0, bar, [bar] { restMenuBar(bar); });
        }
        return;
    }
    QMenu::setVisible(visible);
}

void GuardedMenu::restMenuBar(QMenuBar* bar)
{
    // sendEvent() delivers the event before it returns and does not take ownership, so the event
    // can live on the stack.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &escape);
}

namespace {

// A label that runs a callback when a mouse button is released on it. It has no Q_OBJECT and so no
// signal of its own; an unset callback is simply skipped.
class ClickableLabel : public QLabel
{
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        QLabel::mouseReleaseEvent(e);
        if (onClick)
            onClick();
    }
};

} // namespace

Form1::Form1(AppState& state, Dialogs& dialogs, Shell& shell, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_state{state}, m_dialogs{dialogs}, m_shell{shell}, m_clock{&programClock()}
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tessaro"));
    // Menu captions with two Alt-key marks are read out without either.
    static const bool menuItemsNamed = [] {
        QAccessible::installFactory(menuItemAccessible);
        return true;
    }();
    Q_UNUSED(menuItemsNamed);
    setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    // The controls and the menu bar must exist before sizeHint() is read at the end, or the fixed
    // size would not allow for them.
    buildControls();
    buildMenus();
    m_activation = new ActivationWatch(this);
    new EnterClicks(this);
    // A card file dropped on the window is offered for import.
    setAcceptDrops(true);

    // A fixed border: the window holds the menu bar and every control whole, and the window
    // manager is told it can be neither resized nor maximised.
    setFixedSize(sizeHint());
}

// Defined here, where the classes held by the unique_ptr members are complete and can be
// destroyed.
Form1::~Form1() = default;

// A printer set in m_printer wins. Otherwise the window makes its own on first use and hands out
// the same one afterwards, so callers may keep the reference while this window lives.
Printer& Form1::printer()
{
    if (m_printer)
        return *m_printer;
    if (!m_ownPrinter)
        m_ownPrinter =
            std::make_unique<QtPrinter>(ProgramFiles(m_state.programFolder).printerChoiceStore(),
                                        m_state.documentsFolder, this);
    return *m_ownPrinter;
}

void Form1::openTestMaker()
{
    // The answer is copied out of the block so that the TestMaker window is destroyed before the
    // quiz starts. The quiz path skips cameBack(), because startQuiz() hides this window once the
    // quiz is up.
    bool review = false;
    {
        TstMkrfrm window(m_state, m_dialogs, printer(), this);
        window.exec();
        review = window.reviewRequested();
    }
    if (review)
        startQuiz(QuizSelection::of(QuizSelection::Kind::TestMaker));
    else
        cameBack();
}

void Form1::openPrintQuestions()
{
    {
        PrntFilesfrm window(m_state, m_dialogs, printer(), this);
        window.exec();
    }
    cameBack();
}

void Form1::openStatistics()
{
    {
        // The window only borrows the schedule; m_schedule keeps ownership, and the block ends the
        // window first. If the stamp no longer matches the files, nothing is lent.
        StatisticsWindow window(m_state, m_dialogs, printer(), *m_clock, this);
        // The schedule the Due caption keeps open is read, not opened again.
        if (m_schedule && m_schedule->isOpen() && scheduleStamp() == m_scheduleStamp)
            window.useSchedule(m_schedule.get());
        window.exec();
    }
    cameBack();
}

void Form1::openAbout()
{
    {
        Aboutfrm about(this);
        about.exec();
    }
    cameBack();
}

// A window opened from this one has closed (perhaps right after a progress window and a
// message): this window takes the focus, which the window manager may have left nowhere, and
// runs its activation steps, as on every activation; the activation watch does not count a
// return from a dialog, so they run here once.
void Form1::cameBack()
{
    // A hidden window has nothing to activate, and while the program is quitting the messages of
    // onActivated() must not come up.
    if (!isVisible() || m_quitting)
        return;
    activateWindow();
    onActivated();
}

// Null when no quiz is open. This window keeps ownership, and the pointer must not be kept past
// the quiz's closed() signal, which schedules the deletion.
Form2* Form1::quizWindow() const
{
    return m_quiz.get();
}

void Form1::buildControls()
{
    auto* central = new QWidget(this);
    central->setFixedSize(twipsToPixels(9450), twipsToPixels(5790));
    setCentralWidget(central);
    new MainWindowDecoration(central);

    m_image = new QLabel(central);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setGeometry(twipsRect(40, 840, 9420, 3645));
    m_image->setScaledContents(true);
    m_image->setAccessibleName(QStringLiteral("Tessaro picture"));
    m_image->setAccessibleDescription(
        QStringLiteral("A sunrise behind a cross on a hill, an open Bible and flash cards"));

    auto* line = new QFrame(central);
    line->setObjectName(QStringLiteral("Line1"));
    line->setGeometry(twipsToPixels(10), twipsToPixels(810), twipsToPixels(9460), 1);
    line->setStyleSheet(QStringLiteral("background: white; border: none;"));

    auto* shrink = makeButton(central, "Shrink", QStringLiteral("Minimi&ze to Taskbar"),
                              twipsRect(15, 4320, 1920, 308));
    connect(shrink, &QPushButton::clicked, this, &QWidget::showMinimized);
    auto* tutor = makeButton(central, "Command4", QStringLiteral("Q&uick Tutor Help"),
                             twipsRect(15, 4630, 1920, 307));
    connect(tutor, &QPushButton::clicked, this, &Form1::showTutorButtonHelp);
    m_selectAircraft = makeButton(central, "SelectAircraft",
                                  QStringLiteral("S&elect / Create / Download Databases"),
                                  twipsRect(1920, 4320, 7560, 615));
    connect(m_selectAircraft, &QPushButton::clicked, this, &Form1::openDatabaseScreen);
    auto* random = makeButton(central, "Command1", QStringLiteral("Quiz &Random Questions"),
                              twipsRect(0, 4920, 2760, 615));
    // checkDatabase() gives the warning itself, so a click without a database needs no message
    // here.
    connect(random, &QPushButton::clicked, this, [this] {
        if (checkDatabase())
            startQuiz(QuizSelection::of(QuizSelection::Kind::Random));
    });
    auto* weak = makeButton(central, "Command2", QStringLiteral("Qu&iz Questions Marked as Weak"),
                            twipsRect(2760, 4920, 3135, 615));
    connect(weak, &QPushButton::clicked, this, [this] {
        if (checkDatabase())
            startQuiz(QuizSelection::of(QuizSelection::Kind::Weak));
    });
    auto* internet =
        makeButton(central, "Command3", QStringLiteral("Em&ail a Friend about Tessaro"),
                   twipsRect(5880, 4920, 3600, 615));
    connect(internet, &QPushButton::clicked, this, &Form1::openInternetServices);

    auto* copyright = new ClickableLabel(central);
    // ClickableLabel is local to this source, so onClick is set through the local pointer and not
    // through the member.
    m_copyright = copyright;
    m_copyright->setObjectName(QStringLiteral("Copyright"));
    m_copyright->setGeometry(twipsRect(0, 5530, 9465, 270));
    m_copyright->setFrameShape(QFrame::Box);
    m_copyright->setAlignment(Qt::AlignCenter);
    copyright->onClick = [this] { openAbout(); };

    // The designed controls reach a little past 9450 x 5790 twips; keep the last of them whole.
    const QRect used = central->childrenRect();
    central->setFixedSize(qMax(central->width(), used.right() + 1),
                          qMax(central->height(), used.bottom() + 1));
}

void Form1::buildMenus()
{
    QMenuBar* bar = menuBar();
    const QString menuTitles[2] = {QStringLiteral("Name Your Topics &1"),
                                   QStringLiteral("&Name Your Topics &2")};
    const char* menuNames[2] = {"SYS", "UDM"};
    for (int which = 0; which < 2; ++which) {
        auto* menu = new GuardedMenu(menuTitles[which], this);
        menu->setObjectName(QLatin1String(menuNames[which]));
        menu->beforeOpen = [this, which] { return openTopicMenu(which); };
        for (int k = 0; k < 20; ++k) {
            // These captions are placeholders; openTopicMenu() writes the real names each time the
            // menu is about to open.
            const QString designed = k == 19 ? QStringLiteral("20-Program Tutor")
                                             : QStringLiteral("%1-Blank").arg(k + 1);
            QAction* item = menu->addAction(designed);
            // The first menu covers topics 1 to 20 and the second 21 to 40: its first item (k = 0)
            // is topic 21, its last (k = 19) topic 40. openTopicMenu() and reloadTopicNames() use
            // the same numbering.
            const int topic = which == 0 ? k + 1 : k + 21;
            connect(item, &QAction::triggered, this,
                    [this, topic] { startQuiz(QuizSelection::ofTopic(topic)); });
            // The place in this list is k, which openTopicMenu() relies on to give the right item
            // its name.
            m_topicItems[which].append(item);
        }
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("&Rename these Topics")), &QAction::triggered, this,
                [this, which] { renameTopics(which == 0 ? TopicPage::First : TopicPage::Second); });
        bar->addMenu(menu);
        (which == 0 ? m_sys : m_udm) = menu;
    }

    m_tm = new GuardedMenu(QStringLiteral("&Testing/Printing"), this);
    m_tm->setObjectName(QStringLiteral("TM"));
    m_tm->beforeOpen = [this] { return openTestingMenu(); };
    // Separators are appended to m_tmItems too, so they count when an item is looked up by its
    // index.
    auto addTm = [this](const QString& caption) {
        QAction* a =
            caption == QLatin1String("-") ? m_tm->addSeparator() : m_tm->addAction(caption);
        m_tmItems.append(a);
        return a;
    };
    auto quizItem = [this, &addTm](const QString& caption, QuizSelection::Kind kind) {
        // The menu action outlives this function, so its handler captures the selection by value;
        // addTm is captured by reference because it is called only while the menus are built.
        const QuizSelection selection = QuizSelection::of(kind);
        connect(addTm(caption), &QAction::triggered, this,
                [this, selection] { startQuiz(selection); });
    };
    // Must stay the first entry: openTestingMenu() rewrites item 0 with the real number of
    // questions in place of the zeros.
    quizItem(QStringLiteral("All Topics - &All 000000 Questions"), QuizSelection::Kind::All);
    quizItem(QStringLiteral("All Topics - &Random Questions"), QuizSelection::Kind::Random);
    addTm(QStringLiteral("-"));
    quizItem(QStringLiteral("All Topics - &Questions Marked as Weak"), QuizSelection::Kind::Weak);
    connect(addTm(QStringLiteral("&Unmark all Questions Marked as Weak")), &QAction::triggered,
            this, [this] { unmarkAll(Mark::Weak); });
    addTm(QStringLiteral("-"));
    quizItem(QStringLiteral("All Topics - Que&stions Marked for Printing"),
             QuizSelection::Kind::PrintQA);
    connect(addTm(QStringLiteral("U&nmark all Questions Marked for Printing")), &QAction::triggered,
            this, [this] { unmarkAll(Mark::Print); });
    connect(addTm(QStringLiteral("&Print Questions...")), &QAction::triggered, this,
            &Form1::openPrintQuestions);
    addTm(QStringLiteral("-"));
    connect(addTm(QStringLiteral("&TestMaker...")), &QAction::triggered, this,
            &Form1::openTestMaker);
    bar->addMenu(m_tm);

    QMenu* opt = bar->addMenu(QStringLiteral("&Options"));
    opt->setObjectName(QStringLiteral("OPT"));
    m_tutorOption = opt->addAction(QStringLiteral("&Quick Tutor Help"));
    m_tutorOption->setCheckable(true);
    m_tutorOption->setChecked(true);
    // triggered() comes from the user's choice and not from setChecked(), so load() can set the
    // saved state without running toggleQuickTutorHelp() and writing the file again.
    connect(m_tutorOption, &QAction::triggered, this, &Form1::toggleQuickTutorHelp);

    buildStudyMenu(bar);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help"));
    connect(help->addAction(QStringLiteral("&Help! - Table of Contents")), &QAction::triggered,
            this, &Form1::openHelp);
    help->addSeparator();
    connect(help->addAction(QStringLiteral("&Email a Friend about Tessaro")), &QAction::triggered,
            this, &Form1::openInternetServices);
    connect(help->addAction(QStringLiteral("&About Tessaro")), &QAction::triggered, this,
            &Form1::openAbout);

    // Added to the bar as an action without a menu, so choosing it quits at once.
    QAction* quit = bar->addAction(QStringLiteral("&Quit"));
    quit->setObjectName(QStringLiteral("Qt"));
    connect(quit, &QAction::triggered, this, &Form1::quit);
}

void Form1::buildStudyMenu(QMenuBar* bar)
{
    m_study = bar->addMenu(QStringLiteral("&Study"));
    m_study->setObjectName(QStringLiteral("Study"));
    const auto item = [this](const QString& caption, const char* name, void (Form1::*run)()) {
        QAction* action = m_study->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, run);
    };
    item(QStringLiteral("&Import Cards..."), "ImportCards", &Form1::chooseCardsToImport);
    item(QStringLiteral("E&xport Cards..."), "ExportCards", &Form1::exportCards);
    m_study->addSeparator();
    item(QStringLiteral("Review &Due Questions"), "ReviewDue", &Form1::startDueQuiz);
    // Takes the action added last, so this line must directly follow the one that adds the due
    // review.
    m_dueItem = m_study->actions().constLast();
    item(QStringLiteral("Review &Settings..."), "ReviewSettings", &Form1::openReviewSettings);
    m_study->addSeparator();
    item(QStringLiteral("S&tatistics..."), "Statistics", &Form1::openStatistics);
    connect(m_study, &QMenu::aboutToShow, this, &Form1::updateDueCaption);
}

void Form1::setClock(const Clock& clock)
{
    // Only the address is kept, so the clock must outlive this window and any quiz started with
    // it.
    m_clock = &clock;
    m_schedule.reset(); // read by the old clock's days
}

Form1::ScheduleStamp Form1::scheduleStamp() const
{
    // The stamp holds the database folder and the size and time of both the question file and the
    // review log. A missing file leaves its fields at their defaults, so a log that appears or
    // vanishes also changes the stamp.
    ScheduleStamp stamp;
    stamp.folder = QFileInfo(m_state.datafilePath()).absolutePath();
    const QFileInfo data(m_state.datafilePath());
    const QFileInfo log(reviewLogPath(stamp.folder));
    if (data.exists()) {
        stamp.dataSize = data.size();
        stamp.dataTime = data.lastModified();
    }
    if (log.exists()) {
        stamp.logSize = log.size();
        stamp.logTime = log.lastModified();
    }
    return stamp;
}

ReviewSchedule* Form1::reviewSchedule(bool tell)
{
    // Taken before the files are read: if one of them changes during the read, the next comparison
    // fails and the schedule is read again, where a stamp taken afterwards would hide the change.
    const ScheduleStamp stamp = scheduleStamp();
    if (m_schedule && m_schedule->isOpen() && stamp == m_scheduleStamp)
        return m_schedule.get();
    // One schedule per database: a log it could not write stays told once.
    if (!m_schedule || m_scheduleStamp.folder != stamp.folder)
        m_schedule = std::make_unique<ReviewSchedule>(*m_clock);
    LongWork work(this);
    const WorkResult opened =
        runWith(&work, [&](ProgressSink* sink) { return m_schedule->open(stamp.folder, sink); });
    // Stored even when the read failed or was cancelled, so that the next call for the same folder
    // finds the same schedule object and does not make a new one.
    m_scheduleStamp = stamp;
    if (!opened.done()) {
        // A cancelled read is never reported, and a failed one only when the caller asks for it.
        // Both return null, which callers must expect.
        if (tell && opened.failed())
            m_dialogs.warning(QStringLiteral("TRX"),
                              QStringLiteral("The review schedule could not be read.\n\n") +
                                  opened.error.message());
        return nullptr;
    }
    // Shown whatever tell says, since the schedule did open and the caller goes on to use it.
    const QString passedOver = m_schedule->takeNotUnderstoodMessage();
    if (!passedOver.isEmpty())
        m_dialogs.notice(QStringLiteral("TRX"), passedOver);
    return m_schedule.get();
}

void Form1::updateDueCaption()
{
    QString caption = QStringLiteral("Review &Due Questions");
    // The file is tested with the silent databaseFileOpens(), as checkDatabase() would put a
    // warning in the way of the opening menu. If any test fails the caption stays plain; otherwise
    // 12 due and 5 new questions give "Review Due Questions (12 due, 5 new)".
    if (!LongWork::running() && !m_quiz && databaseFileOpens()) {
        if (const ReviewSchedule* schedule = reviewSchedule(false)) {
            const DueCounts counts = schedule->counts();
            caption +=
                QStringLiteral(" (%1 due, %2 new)").arg(counts.dueToday).arg(counts.newToday);
        }
    }
    m_dueItem->setText(caption);
}

void Form1::startDueQuiz()
{
    if (LongWork::running() || m_quiz || !checkDatabase())
        return;
    startQuiz(QuizSelection::of(QuizSelection::Kind::Due));
}

void Form1::openReviewSettings()
{
    if (LongWork::running() || m_quiz || !checkDatabase())
        return;
    // The user asked for this window, so a schedule that cannot be read is reported here, unlike
    // in the menu caption.
    ReviewSchedule* schedule = reviewSchedule(true);
    if (!schedule)
        return;
    ReviewSettingsFrm window(*schedule, m_dialogs, this);
    window.exec();
    m_scheduleStamp = scheduleStamp(); // the window's own lines are in the schedule
}

void Form1::quit()
{
    // Set before close(), whose closeEvent() then returns early: quitRequested() is emitted once,
    // and windows returning from exec() see that the program is ending.
    m_quitting = true;
    emit quitRequested();
    close();
    QCoreApplication::quit();
}

void Form1::renameTopics(TopicPage page)
{
    std::unique_ptr<RedefineFrm> window;
    if (page == TopicPage::First)
        window = std::make_unique<RedefineFrm>(m_state, m_dialogs, this);
    else
        window = std::make_unique<Redefin1Frm>(m_state, m_dialogs, this);
    window->exec();
    // The rename window is destroyed first; cameBack() then reads the topic names from the file
    // again, which brings in what was changed.
    window.reset();
    cameBack();
}

void Form1::openInternetServices()
{
    hide();
    SelectBBS window(m_state, m_dialogs, m_shell);
    connect(&window, &SelectBBS::quitRequested, this, &Form1::quit);
    window.exec();
    // quit() can run while the window is open, and this window must then stay hidden.
    if (m_quitting)
        return;
    show();
    activateWindow();
}

bool Form1::load(InstanceGuard* guard)
{
    Startup::Hooks hooks;
    hooks.loadPicture = [this] {
        const QPixmap picture(m_state.programFile(QStringLiteral("trxw10a.rle")), "BMP");
        m_image->setPixmap(picture); // a missing picture leaves the area empty
    };
    hooks.centreWindow = [this] { centre(); };
    hooks.processEvents = [] { QCoreApplication::processEvents(); };
    // The shared pointer lets the handler be copied, which a captured unique_ptr would not, and
    // the copies all work on the same cursor.
    auto busy = std::make_shared<std::unique_ptr<BusyCursor>>();
    hooks.setBusy = [busy](bool on) {
        if (on)
            *busy = std::make_unique<BusyCursor>();
        else
            busy->reset();
    };
    // The name comes from the lock's path, so a second start using the same lock arrives at the
    // same channel and can ask this copy to come forward. Without a guard no channel is opened
    // below.
    const QString channel = guard ? InstanceChannel::nameFor(guard->lockPath()) : QString();
    hooks.anotherCopyRuns = [channel] { InstanceChannel::requestActivation(channel); };
    if (!Startup::run(m_state, m_dialogs, guard, hooks))
        return false;
    // This copy runs: a second start brings its window to the front.
    if (guard) {
        m_channel = new InstanceChannel(channel, this);
        // A channel that cannot listen is only logged; the program runs on, and a second start
        // merely fails to bring it to the front.
        if (!m_channel->listen())
            qCWarning(lcFiles) << "a second start cannot reach this copy:" << channel;
        connect(m_channel, &InstanceChannel::activationRequested, this,
                [this] { bringProgramToFront(this); });
    }
    m_tutorOption->setChecked(m_state.quickTutorHelp);
    m_copyright->setText(m_state.versionText);
    return true;
}

void Form1::centre()
{
    placeOnScreen(this);
}

bool Form1::event(QEvent* e)
{
    // The base class handles the event first, because onActivated() can open message boxes that
    // hold up the rest of this call.
    const bool handled = QMainWindow::event(e);
    if (e->type() == QEvent::WindowActivate && m_activation->counts())
        onActivated();
    return handled;
}

// While long work runs, a drop (which comes from another program, not as input the work holds
// back) is refused: an import must not start in the middle of other work on the database.
void Form1::dragEnterEvent(QDragEnterEvent* e)
{
    dragMoveEvent(e); // an entering drag is taken as a moving one is
}

void Form1::dragMoveEvent(QDragMoveEvent* e)
{
    // The test looks for a single local file and no running work. Whether the file holds cards is
    // found out later, when the import reads it.
    if (!LongWork::running() && !droppedCardFile(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* e)
{
    // The path is taken out now, as the drag's data need not outlive this call; the delayed import
    // works on its own copy.
    const QString file = droppedCardFile(e->mimeData());
    if (file.isEmpty() || LongWork::running())
        return;
    e->acceptProposedAction();
    // The drag ends first: its source waits for the drop to return.
    QTimer::singleShot(0, this, [this, file] { importCardFile(file); });
}

void Form1::importCardFile(const QString& file)
{
    // Tested again even though callers have tested already: a drop arrives here through a timer,
    // and a quiz or other work may have started in between.
    if (LongWork::running() || m_quiz || !checkDatabase())
        return; // the quiz window has the file open
    // An import can rename the topics, so the names in m_state are read again, but only after one
    // that succeeded.
    if (importDroppedFile(this, m_state, m_dialogs, file))
        reloadTopicNames();
}

void Form1::chooseCardsToImport()
{
    // importCardFile() makes the same tests; making them here as well avoids asking for a file
    // that could not be imported anyway.
    if (LongWork::running() || m_quiz || !checkDatabase())
        return;
    FileRequest request;
    request.title = QStringLiteral("Import Cards");
    request.start = m_cardFolder.isEmpty() ? m_state.documentsFolder : m_cardFolder;
    // The import recognises a file's layout from its content, whatever its name.
    request.filters = {
        QStringLiteral("Card files (*.txt *.tsv *.csv *.kvtml *.ods *.xlsx)"),
        QStringLiteral("All files (*)"),
    };
    const std::optional<FileChoice> choice = m_dialogs.chooseFile(request);
    if (!choice || choice->path.isEmpty())
        return;
    // Remembered before the import, so the next file dialog starts in this folder even if the
    // import is declined or fails.
    m_cardFolder = QFileInfo(choice->path).absolutePath();
    importCardFile(choice->path);
}

void Form1::exportCards()
{
    if (LongWork::running() || m_quiz || !checkDatabase())
        return;
    // The result is not needed: the export reports its own outcome and leaves nothing in this
    // window to refresh.
    exportSelectedDatabase(this, m_state, m_dialogs);
}

void Form1::closeEvent(QCloseEvent* e)
{
    // The window has no close box of its own, but window managers may draw one: a close
    // request quits, as the menu's Quit does.
    e->accept();
    // quit() has already sent the signal and ends the event loop itself, so a close that comes
    // from there only needs accepting.
    if (m_quitting)
        return;
    m_quitting = true;
    emit quitRequested();
    QCoreApplication::quit();
}

bool Form1::databaseFileOpens() const
{
    if (m_state.selectedDatabasePath.isEmpty())
        return false;
    // Really opens the file for reading, which also finds missing permissions, and closes it again
    // on return. The content is not looked at and no message is shown; checkDatabase() adds the
    // warning.
    QFile file(m_state.datafilePath());
    return QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly);
}

bool Form1::checkDatabase()
{
    if (databaseFileOpens())
        return true;
    m_dialogs.warning(messages::kNoDatabaseTitle, messages::kNoDatabaseText);
    return false;
}

void Form1::onActivated()
{
    if (LongWork::running())
        return; // the window is activated again once the work's progress window goes
    centre();
    showSelectedName();
    // Counted before the notices are shown, so an activation that arrives while they are up does
    // not show them again. Activations during long work returned above and are not counted.
    ++m_activations;
    if (m_state.quickTutorHelp && m_activations == 1) {
        m_dialogs.notice(messages::kTutorTitleA1, messages::tutorIntro(false));
        m_dialogs.notice(messages::kTutorTitleOff,
                         messages::tutorSelect(m_state.selectedDatabaseName));
    }
    if (m_quiz)
        return; // the quiz window has the file open
    if (!checkDatabase())
        return;
    reloadTopicNames();
}

void Form1::showSelectedName()
{
    m_selectAircraft->setText(QStringLiteral("Select / Create / Download Databases - {SELECTED "
                                             "DATABASE = ") +
                              m_state.selectedDatabaseName + QLatin1Char('}'));
}

void Form1::reloadTopicNames()
{
    QuestionFile file;
    if (!file.open(m_state.datafilePath(), QuestionFile::Access::ReadOnly))
        return;
    // Indexing a QStringList does not lengthen it, so both lists must already hold 20 entries. If
    // the file did not open, the old names stay and nothing is said; the warning is left to
    // checkDatabase().
    for (int k = 0; k < 20; ++k) {
        m_state.topicNamesB[k] = file.readTopicName(k + 21);
        m_state.topicNamesA[k] = file.readTopicName(k + 1);
    }
}

bool Form1::openTopicMenu(int which)
{
    if (!databaseFileOpens()) {
        // The warning waits for the event loop, so that the menu bar is done with the click or key
        // before a message box opens. Returning false keeps the menu closed.
        QTimer::singleShot(0, this, [this] { checkDatabase(); });
        return false;
    }
    const QStringList& names = which == 0 ? m_state.topicNamesA : m_state.topicNamesB;
    for (int k = 0; k < 20; ++k) {
        // Topic 21 named "R&D" becomes "&21-R&&D" and is shown as "21-R&D", with the 2 as its Alt
        // key. The name is joined on after arg() has run, so a "%1" inside it is left alone.
        const int topic = which == 0 ? k + 1 : k + 21;
        // A '&' in a name is shown as typed, not taken as a mnemonic.
        m_topicItems[which][k]->setText(
            QStringLiteral("&%1-").arg(topic) +
            QString(names.value(k)).replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
    // Counted per menu, whether or not tutor help is on. With it on, the first opening brings the
    // help text in place of the menu and the second opens the menu; help switched on after a first
    // opening does not bring the text up.
    ++m_menuOpenings[which];
    if (m_state.quickTutorHelp && m_menuOpenings[which] == 1) {
        QTimer::singleShot(0, this, [this] {
            m_dialogs.notice(messages::kTutorTitleOff, messages::kTopicMenuHelp);
        });
        return false;
    }
    return true;
}

bool Form1::openTestingMenu()
{
    if (!databaseFileOpens()) {
        QTimer::singleShot(0, this, [this] { checkDatabase(); });
        return false;
    }
    QuestionFile file;
    // The file holds topic records besides the questions, so these are taken off the total. If the
    // file cannot be read here, the caption shows 0 and the menu still opens.
    qint64 count = 0;
    if (file.open(m_state.datafilePath(), QuestionFile::Access::ReadOnly))
        count = file.wholeRecords() - kTopicRecords;
    m_tmItems[0]->setText(QStringLiteral("All Topics - &All %1 Questions").arg(count));
    return true;
}

void Form1::startQuiz(const QuizSelection& selection)
{
    // One quiz at a time: a second request is dropped without a message.
    if (m_quiz)
        return;
    m_state.quizSelection = selection;
    // Without a schedule read here the quiz window tries itself, and tells what failed.
    ReviewSchedule* schedule = databaseFileOpens() ? reviewSchedule(false) : nullptr;
    m_quiz =
        std::make_unique<Form2>(QuizSetup{m_state.datafilePath(), selection,
                                          m_state.settings.verseSearchAddress, schedule, m_clock},
                                m_dialogs, m_shell);
    // Connected before start(), since the quiz may close while it is still starting. The handler
    // compares the pointers because setClock() may have dropped the schedule meanwhile; a stamp
    // for a schedule no longer held would be wrong.
    connect(m_quiz.get(), &Form2::closed, this, [this, schedule] {
        // The quiz kept the schedule in step with what it wrote.
        if (schedule && schedule == m_schedule.get())
            m_scheduleStamp = scheduleStamp();
        // closed() comes from inside the window: it goes once its own code is done.
        m_quiz.release()->deleteLater();
        show();
        activateWindow();
    });
    // The main window stays on screen while the quiz opens (a long scan shows its progress
    // over it) and goes once the quiz window is up; a quiz that did not open leaves it.
    m_quiz->start();
    // m_quiz is tested first, as the closed() handler may already have emptied it during start();
    // hiding then would leave no window on the screen.
    if (m_quiz && !m_quiz->isFinished())
        hide();
}

void Form1::unmarkAll(Mark mark)
{
    const bool yes =
        mark == Mark::Weak
            ? m_dialogs.askYesNo(QStringLiteral("Unmark Weak Q/As"),
                                 QStringLiteral("Are you sure you want to unmark all questions "
                                                "Marked as Weak?"),
                                 MsgAnswer::No)
            : m_dialogs.askYesNo(QStringLiteral("Unmark Q/As for Printing"),
                                 QStringLiteral("Are you sure you want to unmark all questions "
                                                "Marked for Printing?"),
                                 MsgAnswer::No);
    if (!yes)
        return;
    LongWork work(this);
    const QString datafile = m_state.datafilePath();
    // The tessaro:: is needed: inside this method the plain name would find the member function
    // and not the free one that changes the file.
    const WorkResult result = runWith(
        &work, [&](ProgressSink* sink) { return tessaro::unmarkAll(datafile, mark, sink); });
    if (result.failed())
        m_dialogs.warning(QString(), QStringLiteral("The marks could not be cleared.\n\n") +
                                         result.error.message());
    else if (result.cancelled())
        m_dialogs.notice(QString(), messages::kUnmarkCancelled);
}

void Form1::toggleQuickTutorHelp()
{
    // The action toggled its own check mark; keep the state for the run even if the file fails.
    m_state.quickTutorHelp = m_tutorOption->isChecked();
    FileError failure;
    if (!ProgramFiles(m_state.programFolder).saveTutorOption(m_state.quickTutorHelp, &failure))
        m_dialogs.warning(
            QString(), QStringLiteral("Quick Tutor Help is now ") +
                           (m_state.quickTutorHelp ? QStringLiteral("on") : QStringLiteral("off")) +
                           QStringLiteral(", but the choice could not be recorded in tutor.tgl, "
                                          "so it will not be kept for the next start.\n\n") +
                           failure.message());
}

void Form1::showTutorButtonHelp()
{
    // Shown on each click, whether or not the Quick Tutor Help option is checked; that option
    // governs the help that appears by itself.
    m_dialogs.notice(messages::kTutorTitleB, messages::tutorIntro(true));
    m_dialogs.notice(messages::kTutorTitleB, messages::tutorSelect(m_state.selectedDatabaseName));
}

void Form1::openDatabaseScreen()
{
    // Made on first use and kept, so later visits use the same form and the hook below is set
    // once.
    if (!m_fileForm) {
        m_fileForm = new FileForm(m_state, m_dialogs, this);
        m_fileForm->internetServices = [this] {
            SelectBBS window(m_state, m_dialogs, m_shell, m_fileForm);
            connect(&window, &SelectBBS::quitRequested, this, &Form1::quit);
            window.exec();
            // Tells the form whether the program goes on: false once the internet window has asked
            // to quit.
            return !m_quitting;
        };
    }
    // Hidden rather than moved away: window managers may keep a window on the screen.
    hide();
    m_fileForm->exec();
    if (m_quitting)
        return;
    // The new database shows at once; the activation that follows (whenever the window
    // manager delivers it) checks it again and warns when there is none.
    showSelectedName();
    if (databaseFileOpens())
        reloadTopicNames();
    show();
    activateWindow();
}

void Form1::openHelp()
{
    // The file is looked for on each call, even when the help window already exists; the window
    // itself takes the path only when it is created.
    const QString index = m_state.programFile(QStringLiteral("help/index.html"));
    if (!QFileInfo(index).isFile()) {
        m_dialogs.warning(QStringLiteral("Help"),
                          QStringLiteral("The help could not be opened.\n\nIt should be at: ") +
                              index);
        return;
    }
    // One help window for the run: opened again, it comes to the front where it was left.
    if (!m_help)
        m_help = std::make_unique<HelpWindow>(index, m_shell);
    m_help->showInFront();
}

} // namespace tessaro
