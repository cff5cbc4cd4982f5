/*
 * Prints tests from random or marked questions, and can clear the TestMaker marks or ask for their
 * review. The constructor builds the controls and ends by counting the marks. A print command
 * copies the file path and database name from AppState, runs the work through runWith under a
 * LongWork and turns the report into a message. Commands end in accept() even when the work
 * failed, while CLOSE ends in reject().
 */
#include "print/TstMkrfrm.h"

#include "db/QuestionFile.h"
#include "platform/CaptionButton.h"
#include "platform/Dialogs.h"
#include "platform/Geometry.h"
#include "platform/LongWork.h"
#include "platform/Placement.h"
#include "state/Messages.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace tessaro {

namespace {

const QString kTitle = QStringLiteral("TestMaker");

// Takes the rectangle in pixels, so callers convert with twipsRect first. The parent owns the
// label; the pointer is kept just for Label3, whose text changes later.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QRect rect)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setGeometry(rect);
    return l;
}

} // namespace

TstMkrfrm::TstMkrfrm(AppState& state, Dialogs& dialogs, Printer& printer, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_state{state},
      m_dialogs{dialogs}, m_printer{printer}
{
    setObjectName(QStringLiteral("TstMkrfrm"));
    setWindowTitle(kTitle);
    setModal(true);
    setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setFixedSize(twipsToPixels(4485), twipsToPixels(4305));

    makeLabel(this, "Label1",
              QStringLiteral("SELECT THE NUMBER OF RANDOM QUESTIONS TO BE IN THE TEST"),
              twipsRect(120, 120, 4245, 450));
    const struct {
        const char* name;
        int n;
    } sizes[] = {{"TenQ", 10}, {"TwentyQ", 20}, {"FiftyQ", 50}, {"HundredQ", 100}};
    // The last button starts at 143 + 3 * 1080 = 3383 and ends at 4343, leaving 142 of the
    // window's 4485 twips, so the row is centred. The bound must match the table.
    for (int i = 0; i < 4; ++i) {
        auto* b = makeButton(this, sizes[i].name, QString::number(sizes[i].n),
                             twipsRect(143 + i * 1080, 660, 960, 405));
        // The click comes after the loop has ended, so the handler needs its own copy of the
        // number.
        const int n = sizes[i].n;
        connect(b, &QPushButton::clicked, this, [this, n] { randomTest(n); });
    }
    makeLabel(this, "Label2", QStringLiteral("(or)"), twipsRect(120, 1140, 4245, 255));
    connect(makeButton(this, "PrtPreSelQ", QStringLiteral("Use Questions Marked for TestMaker"),
                       twipsRect(120, 1440, 4245, 405)),
            &QPushButton::clicked, this, &TstMkrfrm::markedTest);
    m_count = makeLabel(this, "Label3", QString(), twipsRect(120, 1920, 4245, 255));

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setGeometry(twipsToPixels(120), twipsToPixels(2340), twipsToPixels(4245), 2);
    line->setStyleSheet(QStringLiteral("background: black; border: none;"));

    connect(makeButton(this, "ReviewTestMakerQA",
                       QStringLiteral("Review all Questions Marked for TestMaker"),
                       twipsRect(120, 2580, 4245, 405)),
            &QPushButton::clicked, this, &TstMkrfrm::review);
    connect(makeButton(this, "ClPreSelQ",
                       QStringLiteral("Unmark all Questions Marked for TestMaker"),
                       twipsRect(120, 3120, 4245, 405)),
            &QPushButton::clicked, this, &TstMkrfrm::unmarkAll);
    auto* close =
        makeButton(this, "AbortTstMkr", QStringLiteral("CLOSE"), twipsRect(1440, 3720, 1605, 420));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Enter presses CLOSE, never the button that happens to have the focus.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);

    // Comes last because loadCount writes into m_count, which must exist by then.
    loadCount();
}

void TstMkrfrm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Shown minimized or maximized, the window keeps m_placed false and is placed at its next
    // normal showing.
    if (m_placed || (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        return;
    m_placed = true;
    placeOnScreen(this, {}, twipsToPixels(415));
}

void TstMkrfrm::loadCount()
{
    // Counted while the window is built, before it is shown: the progress shows over the
    // window that opens it (or the active one), not at a corner of the screen.
    LongWork progress(isVisible() ? this : parentWidget(),
                      QStringLiteral("Counting the marked questions..."));
    const QString datafile = m_state.datafilePath();
    const qint64 count =
        runWith(&progress, [&](ProgressSink* sink) { return countTestMakerMarks(datafile, sink); });
    // A count of -1 means the file could not be read and leaves the label blank, while 0 is shown.
    if (count >= 0)
        m_count->setText(QStringLiteral("(Questions Marked for TestMaker = ") + numberText(count) +
                         QLatin1Char(')'));
}

void TstMkrfrm::randomTest(int n)
{
    {
        LongWork progress(this, QStringLiteral("Printing the test..."));
        const QString datafile = m_state.datafilePath();
        const QString name = m_state.selectedDatabaseName;
        // Asking the source anew gives each test its own draw, by default one seeded from the
        // clock. The source must be callable: invoking an empty std::function throws.
        const UniformDraw draw = m_drawSource();
        const PrintReport report = runWith(&progress, [&](ProgressSink* sink) {
            return printRandomTest(datafile, name, n, m_printer, draw, sink);
        });
        // The text before the number ends without a space because numberText brings one: 50 gives
        // "at least 50 Questions".
        if (report.outcome == PrintReport::Outcome::NothingToPrint)
            m_dialogs.warning(QStringLiteral("Test-Maker"),
                              QStringLiteral("There must be at least") + numberText(n) +
                                  QStringLiteral(" Questions in the database!"));
        else
            showPrintReport(m_dialogs, kTitle, report);
    }
    accept();
}

// Takes no count and no draw: the marks in the file choose the questions and record order arranges
// them.
void TstMkrfrm::markedTest()
{
    {
        LongWork progress(this, QStringLiteral("Printing the test..."));
        const QString datafile = m_state.datafilePath();
        const QString name = m_state.selectedDatabaseName;
        const PrintReport report = runWith(&progress, [&](ProgressSink* sink) {
            return printMarkedTest(datafile, name, m_printer, sink);
        });
        if (report.outcome == PrintReport::Outcome::NothingToPrint)
            m_dialogs.warning(QString(), QStringLiteral("There are no questions Marked for "
                                                        "TestMaker to process!"));
        else
            showPrintReport(m_dialogs, kTitle, report);
    }
    accept();
}

void TstMkrfrm::review()
{
    // Set before accept(), so that code reacting to the close already finds reviewRequested()
    // true.
    m_review = true;
    accept();
}

void TstMkrfrm::unmarkAll()
{
    // Answering no skips the clearing but still closes the window.
    if (m_dialogs.askYesNo(QStringLiteral("Unmark TestMaker Q/As"),
                           QStringLiteral("Are you sure you want to unmark all questions Marked "
                                          "for TestMaker?"),
                           MsgAnswer::No)) {
        LongWork work(this);
        const QString datafile = m_state.datafilePath();
        // Without the qualifier the name would find this member, which takes no arguments, instead
        // of the routine that clears the marks.
        const WorkResult result = runWith(&work, [&](ProgressSink* sink) {
            return tessaro::unmarkAll(datafile, Mark::TestMaker, sink);
        });
        // Success brings no message, and the count in Label3 is not refreshed, as the window is
        // about to close.
        if (result.failed())
            m_dialogs.warning(QString(), QStringLiteral("The marks could not be cleared.\n\n") +
                                             result.error.message());
        else if (result.cancelled())
            m_dialogs.notice(QString(), messages::kUnmarkCancelled);
    }
    accept();
}

} // namespace tessaro
