/*
 * Prints the questions of chosen topics, or those carrying one mark. The constructor lays out the
 * controls in twips and fills m_checks, which printTopics and toggleAll later go through. A print
 * command takes the file path and database name from the shared AppState, runs the print routine
 * through runWith under a LongWork, turns the PrintReport into a message and closes the window.
 * Select All and Setup Printer leave it open.
 */
#include "print/PrntFilesfrm.h"

#include "platform/CaptionButton.h"
#include "platform/Dialogs.h"
#include "platform/Geometry.h"
#include "platform/LongWork.h"
#include "platform/Placement.h"
#include "platform/VB33D4VB.h"
#include "print/PrintRoutines.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace tessaro {

namespace {

const QString kTitle = QStringLiteral("Print Questions");
// These captions are also the state toggleAll works from, so they must differ: with equal texts
// its first branch would run at every press and the button could not clear the boxes.
const QString kSelectAll = QStringLiteral("Select All Topics");
const QString kDeselectAll = QStringLiteral("DeSelect All Topics");

} // namespace

PrntFilesfrm::PrntFilesfrm(AppState& state, Dialogs& dialogs, Printer& printer, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_state{state},
      m_dialogs{dialogs}, m_printer{printer}
{
    setObjectName(QStringLiteral("PrntFilesfrm"));
    setWindowTitle(kTitle);
    setModal(true);
    setFixedSize(twipsToPixels(9510), twipsToPixels(6135));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, true));

    connect(makeButton(this, "MarkedasWeak",
                       QStringLiteral("Print all Questions that, while quizzing, were \"Marked as "
                                      "Weak\""),
                       twipsRect(60, 60, 9390, 270)),
            &QPushButton::clicked, this, [this] { printMarked(Mark::Weak); });
    connect(makeButton(this, "MarkedforPrinting",
                       QStringLiteral("Print all Questions that, while quizzing, were \"Marked "
                                      "for Printing\""),
                       twipsRect(60, 345, 9390, 270)),
            &QPushButton::clicked, this, [this] { printMarked(Mark::Print); });

    const QFont boxFont = designFont(QStringLiteral("Fixedsys"), 9);
    for (int topic = 1; topic <= kTopicCount; ++topic) {
        const bool left = topic <= 20;
        // Topic 23 gets row 2 of the right column: top 720 + 2 * 240 = 1200, with index 2 of
        // topicNamesB as its name. Topic 20 gets row 19 and ends at 5280 + 240 = 5520, just where
        // the row of buttons begins.
        const int row = left ? topic - 1 : topic - 21;
        auto* box = new QCheckBox(this);
        box->setObjectName(QStringLiteral("Check%1").arg(topic));
        box->setFont(boxFont);
        box->setGeometry(twipsRect(left ? 120 : 5160, 720 + row * 240, left ? 4920 : 4290, 240));
        const QString& name =
            left ? m_state.topicNamesA.value(topic - 1) : m_state.topicNamesB.value(topic - 21);
        // A "&" in a name is text, not a shortcut marker.
        box->setText(QString::number(topic) + QLatin1Char('-') +
                     trimTrailingSpaces(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // Appended in topic order, so topic t sits at index t - 1; topicBox and printTopics depend
        // on that.
        m_checks.append(box);
    }

    m_toggle = makeButton(this, "Command2", kSelectAll, twipsRect(120, 5520, 2250, 330));
    connect(m_toggle, &QPushButton::clicked, this, &PrntFilesfrm::toggleAll);
    connect(makeButton(this, "Command1", QStringLiteral("Print Selected Topics"),
                       twipsRect(2460, 5520, 2250, 330)),
            &QPushButton::clicked, this, &PrntFilesfrm::printTopics);
    connect(makeButton(this, "Command4", QStringLiteral("Setup Printer"),
                       twipsRect(4800, 5520, 2250, 330)),
            &QPushButton::clicked, this, &PrntFilesfrm::setupPrinter);
    connect(makeButton(this, "Command3", QStringLiteral("Close Window"),
                       twipsRect(7140, 5520, 2250, 330)),
            &QPushButton::clicked, this, &QDialog::reject);

    auto* label = new QLabel(
        QStringLiteral("Select topics above for printing all Questions/Answers in that topic."),
        this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(twipsRect(120, 5880, 9270, 240));
    QPalette blue = label->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(blue);
    // The window has no default button: Enter presses nothing it did not aim at.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
}

// The horizontal line runs between the mark buttons, which end at 345 + 270 = 615, and the first
// topics at 720. The vertical one stands in the gap between the columns, from 5040 to 5160.
void PrntFilesfrm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Line3D(p, 0, 650, 9480, 650);
    Line3D(p, 5100, 650, 5100, 5450);
}

void PrntFilesfrm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A first showing minimized or maximized returns before m_placed is set, so a later normal
    // showing still gets its placement. After that the window stays where the user moved it.
    if (m_placed || (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        return;
    m_placed = true;
    placeOnScreen(this);
}

void PrntFilesfrm::printTopics()
{
    QSet<int> topics;
    for (int topic = 1; topic <= kTopicCount; ++topic) {
        if (m_checks[topic - 1]->isChecked())
            topics.insert(topic);
    }
    // With nothing ticked no print job starts and no message comes; the window just closes.
    if (!topics.isEmpty()) {
        LongWork progress(this, QStringLiteral("Printing the topics..."));
        const QString datafile = m_state.datafilePath();
        const QString name = m_state.selectedDatabaseName;
        showPrintReport(m_dialogs, kTitle, runWith(&progress, [&](ProgressSink* sink) {
                            // The qualifier is needed: inside the class the plain name finds the
                            // member, which takes no arguments.
                            return tessaro::printTopics(datafile, name, topics, m_printer, sink);
                        }));
    }
    accept();
}

void PrntFilesfrm::printMarked(Mark mark)
{
    {
        // The inner block destroys the LongWork, which was given this window, before accept()
        // closes the window.
        LongWork progress(this, QStringLiteral("Printing the questions..."));
        const QString datafile = m_state.datafilePath();
        const QString name = m_state.selectedDatabaseName;
        const PrintReport report = runWith(&progress, [&](ProgressSink* sink) {
            return tessaro::printMarked(datafile, name, mark, m_printer, sink);
        });
        // An empty result gets a notice worded by mark; other reports, failures included, go to
        // showPrintReport.
        if (report.outcome != PrintReport::Outcome::NothingToPrint)
            showPrintReport(m_dialogs, kTitle, report);
        else if (mark == Mark::Weak)
            m_dialogs.notice(QStringLiteral("TRX Weak Q/A Printing"),
                             QStringLiteral("There are no questions Marked as Weak."));
        else
            m_dialogs.notice(QStringLiteral("TRX Printing"),
                             QStringLiteral("There are no questions marked for printing."));
    }
    accept();
}

// Ticking boxes by hand leaves the caption alone. With every box ticked by hand, the first press
// still ticks them all and changes the caption; the second clears them.
void PrntFilesfrm::toggleAll()
{
    // The caption alone decides what the next press does.
    bool tick;
    if (m_toggle->text() == kSelectAll) {
        m_toggle->setText(kDeselectAll);
        tick = true;
    } else if (m_toggle->text() == kDeselectAll) {
        m_toggle->setText(kSelectAll);
        tick = false;
    } else {
        return;
    }
    for (QCheckBox* box : m_checks)
        box->setChecked(tick);
}

void PrntFilesfrm::setupPrinter()
{
    // A cancel leaves the choice as it was; the window stays open either way.
    m_printer.setup();
}

} // namespace tessaro
