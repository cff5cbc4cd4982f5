/*
 * Computes review statistics for the selected database and shows them as charts, as tables and on
 * paper. The first showing starts compute(), which works through runWith() and delivers two sets
 * of figures: showNow() takes those of the schedule, showHistory() those of the review log. Each
 * set is kept in an optional member and handed to the four charts, and refreshTables() then
 * rebuilds the tables from the charts' own text. Changes of period or goal reuse the kept figures
 * without reading anything again. Copying and printing work from the same figures, and copying,
 * printing and saving leave them unchanged.
 */
#include "app/StatisticsWindow.h"

#include "platform/Dialogs.h"
#include "platform/LongWork.h"
#include "platform/Printer.h"
#include "print/PrintRoutines.h"
#include "review/ReviewSchedule.h"
#include "state/AppState.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaro {

namespace {

const QString kTitle = QStringLiteral("Statistics");
// The goal the user set, kept for the run.
int s_dailyGoal = kDefaultDailyGoal;

// Fills table from tab-separated lines, the first one its header. Cells that read as numbers
// hold numbers, so that a click on a header sorts them as such; the text column (a date, a
// span, a topic's name) stays text whatever it reads as.
void fill(QTableWidget* table, const QString& text, int textColumn = 0)
{
    // With sorting on, setItem() may move a row as soon as its sort cell is set, and the remaining
    // cells would land in another row. Sorting is put back at the end, which then sorts the
    // finished table once.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    // Empty lines, such as the one after a final line break, are dropped; empty cells stay,
    // because the split at tabs keeps them. An empty text leaves a table without columns or rows.
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList header = lines.isEmpty() ? QStringList() : lines.takeFirst().split('\t');
    table->clear();
    table->setColumnCount(int(header.size()));
    table->setHorizontalHeaderLabels(header);
    table->setRowCount(int(lines.size()));
    for (int r = 0; r < lines.size(); ++r) {
        const QStringList cells = lines[r].split(QLatin1Char('\t'));
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem;
            bool number = false;
            const double value = cells[c].toDouble(&number);
            if (number && c != textColumn) {
                // Numbers are stored as numbers because text would sort "10" before "9". A cell
                // with a point becomes a double, one without an integer: "0.5" is 0.5 and "12" is
                // 12.
                item->setData(Qt::DisplayRole, cells[c].contains('.')
                                                   ? QVariant(value)
                                                   : QVariant(cells[c].toLongLong()));
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            } else {
                item->setText(cells[c]);
            }
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            table->setItem(r, c, item);
        }
    }
    table->resizeColumnsToContents();
    table->setSortingEnabled(sorting);
}

} // namespace

// Only builds the widgets; no figure is read until compute() runs. The references must outlive the
// window.
StatisticsWindow::StatisticsWindow(const AppState& state, Dialogs& dialogs, Printer& printer,
                                   const Clock& clock, QWidget* parent)
    : QDialog(parent), m_state{state}, m_dialogs{dialogs}, m_printer{printer}, m_clock{clock}
{
    setObjectName(QStringLiteral("Statistics"));
    setWindowTitle(kTitle + QStringLiteral(" - ") + state.selectedDatabaseName);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);
    setAutoFillBackground(true);
    resize(760, 520);

    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("StatsTabs"));
    // chart() and chartTable() use the number of a Kind as an index, so this order must agree with
    // the enum's values. It is also the order of the tabs.
    const StatsChart::Kind kinds[] = {StatsChart::Kind::Forecast, StatsChart::Kind::Practice,
                                      StatsChart::Kind::Retention, StatsChart::Kind::Calibration};
    for (std::size_t i = 0; i < m_charts.size(); ++i) {
        m_stacks[i] = new QStackedWidget(m_tabs);
        m_charts[i] = new StatsChart(kinds[i], m_stacks[i]);
        m_tables[i] = new QTableWidget(m_stacks[i]);
        m_tables[i]->setAccessibleName(m_charts[i]->title() + QStringLiteral(" table"));
        m_tables[i]->verticalHeader()->hide();
        // The chart is page 0 and the table page 1; showTables() switches by these numbers.
        m_stacks[i]->addWidget(m_charts[i]);
        m_stacks[i]->addWidget(m_tables[i]);
        m_tabs->addTab(m_stacks[i], m_charts[i]->title());
    }
    m_topics = new QTableWidget(m_tabs);
    m_topics->setObjectName(QStringLiteral("Topics"));
    m_topics->setAccessibleName(QStringLiteral("Topics table"));
    m_topics->verticalHeader()->hide();
    // Only this table can be sorted by a click; the chart tables keep the order of their text.
    m_topics->setSortingEnabled(true);
    // Added after the charts, so that a tab index below the number of charts is also the index of
    // its chart.
    m_tabs->addTab(m_topics, QStringLiteral("Topics"));
    layout->addWidget(m_tabs, 1);

    m_status = new QLabel(QStringLiteral("Computing…"), this);
    m_status->setObjectName(QStringLiteral("StatsStatus"));
    layout->addWidget(m_status);

    auto* row = new QHBoxLayout;
    auto* periodLabel = new QLabel(QStringLiteral("P&eriod:"), this);
    m_period = new QComboBox(this);
    m_period->setObjectName(QStringLiteral("Period"));
    // The index of an entry is cast to StatsPeriod, so the entries must stand in the order of its
    // values.
    m_period->addItems(
        {QStringLiteral("Last month"), QStringLiteral("Last year"), QStringLiteral("All")});
    // The period and the goal get their first values before the signals are connected, so
    // construction does not set off setPeriod() or the goal's handler.
    m_period->setCurrentIndex(int(StatsPeriod::All));
    periodLabel->setBuddy(m_period);
    auto* goalLabel = new QLabel(QStringLiteral("Daily &goal:"), this);
    m_goal = new QSpinBox(this);
    m_goal->setObjectName(QStringLiteral("DailyGoal"));
    m_goal->setRange(0, 100000);
    m_goal->setValue(s_dailyGoal);
    goalLabel->setBuddy(m_goal);
    m_tableButton = new QPushButton(QStringLiteral("&Table"), this);
    m_tableButton->setObjectName(QStringLiteral("Table"));
    m_tableButton->setCheckable(true);
    auto* copy = new QPushButton(QStringLiteral("&Copy"), this);
    copy->setObjectName(QStringLiteral("Copy"));
    m_save = new QPushButton(QStringLiteral("&Save as PNG..."), this);
    m_save->setObjectName(QStringLiteral("SavePng"));
    auto* printButton = new QPushButton(QStringLiteral("&Print"), this);
    printButton->setObjectName(QStringLiteral("Print"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("Close"));
    for (QWidget* w : std::initializer_list<QWidget*>{periodLabel, m_period, goalLabel, m_goal})
        row->addWidget(w);
    row->addStretch(1);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_tableButton, copy, m_save, printButton, close})
        row->addWidget(w);
    layout->addLayout(row);

    connect(m_period, &QComboBox::currentIndexChanged, this,
            [this](int index) { setPeriod(StatsPeriod(index)); });
    connect(m_goal, &QSpinBox::valueChanged, this, [this](int goal) {
        // The static value gives the next window the same goal. If the history is already there,
        // only its goal is changed and the charts are given it again; the log is not read anew.
        s_dailyGoal = goal;
        if (m_history) {
            m_history->dailyGoal = goal;
            showHistory(*m_history);
        }
    });
    connect(m_tableButton, &QPushButton::toggled, this, &StatisticsWindow::showTables);
    connect(copy, &QPushButton::clicked, this, &StatisticsWindow::copyTable);
    connect(m_save, &QPushButton::clicked, this, &StatisticsWindow::saveChart);
    connect(printButton, &QPushButton::clicked, this, &StatisticsWindow::print);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // The Topics tab has no chart, so there is nothing to save as a picture while it is in front.
    connect(m_tabs, &QTabWidget::currentChanged, this,
            [this] { m_save->setEnabled(currentChart() != nullptr); });
}

// Defined here because the unique_ptr needs the complete ReviewSchedule to delete it, and the
// header only declares that class.
StatisticsWindow::~StatisticsWindow() = default;

StatsChart* StatisticsWindow::chart(StatsChart::Kind kind) const
{
    return m_charts[std::size_t(kind)];
}

QTableWidget* StatisticsWindow::chartTable(StatsChart::Kind kind) const
{
    return m_tables[std::size_t(kind)];
}

// Null on the Topics tab (index 4) and when no tab is current (index -1); callers must test for
// it.
StatsChart* StatisticsWindow::currentChart() const
{
    const int index = m_tabs->currentIndex();
    return index >= 0 && index < int(m_charts.size()) ? m_charts[std::size_t(index)] : nullptr;
}

void StatisticsWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The zero timer lets the event loop finish showing the window before the work starts. The
    // flag is tested again when it fires, as compute() may have been called directly or the window
    // shown twice by then.
    if (!m_started)
        QTimer::singleShot(0, this, [this] {
            if (!m_started)
                compute();
        });
}

// Runs once per window: the flag is set before the work and never cleared, so a cancelled or
// failed run is not repeated.
void StatisticsWindow::compute()
{
    if (m_started)
        return;
    m_started = true;
    // A shared schedule is used only while it is open; otherwise the work below opens one of the
    // window's own.
    const ReviewSchedule* schedule = m_shared && m_shared->isOpen() ? m_shared : nullptr;
    const QString folder = QDir::cleanPath(m_state.selectedDatabasePath);
    // The goal is read from its widget here, before the work starts, so that the worker does not
    // touch the widget.
    const int goal = m_goal->value();
    NowFigures now;
    HistoryFigures history;
    WorkResult r;
    {
        // This block ends the progress before the status line is set or a warning opens.
        LongWork work(this, schedule ? QStringLiteral("Reading the review log…")
                                     : QStringLiteral("Reading the schedule…"));
        r = runWith(&work, [&](ProgressSink* sink) {
            if (!schedule) {
                m_schedule = std::make_unique<ReviewSchedule>(m_clock);
                const WorkResult opened = m_schedule->open(folder, sink);
                // An opening that was cancelled or failed becomes the result of the whole work,
                // and the code after it tells the two apart.
                if (!opened.done())
                    return opened;
                schedule = m_schedule.get();
            }
            // The forecast and the topics show while the log is still being read.
            return allFigures(*schedule, goal, now, history, sink, [this](const NowFigures& f) {
                // The callback comes from the worker, but widgets belong to the window's thread,
                // so the call is queued there. The lambda holds its own copy of the figures, since
                // it runs after the callback has returned.
                QMetaObject::invokeMethod(
                    this,
                    [this, f] {
                        // The queued call can arrive after the work has ended and showNow() has
                        // already run; it then does nothing.
                        if (!m_now)
                            showNow(f);
                    },
                    Qt::QueuedConnection);
            });
        });
    }
    if (r.done()) {
        // Covers the case that the queued call has not been delivered yet, so the first figures
        // are in place before the history.
        if (!m_now)
            showNow(now);
        showHistory(history);
    }
    if (r.cancelled()) {
        // Whatever showNow() already delivered stays visible; the history is shown only after a
        // complete run.
        m_status->setText(QStringLiteral("Cancelled: the figures shown are all there are."));
    } else if (r.failed()) {
        m_status->setText(QStringLiteral("The figures could not be read."));
        m_dialogs.warning(kTitle, QStringLiteral("The statistics could not be read:\n\n") +
                                      r.error.message());
    } else {
        // schedule is set here: a run that is done used either the shared one or the one it opened
        // itself.
        m_status->setText(QStringLiteral("%1 Q/As; today is %2.")
                              .arg(schedule->qaCount())
                              .arg(dateOfDay(now.today).toString(Qt::ISODate)));
    }
}

void StatisticsWindow::showNow(const NowFigures& figures)
{
    m_now = figures;
    for (StatsChart* c : m_charts)
        c->setNow(figures);
    // Column 1 stays text in this table, so a topic named "1984" is not turned into a number. The
    // namespace is written out because the member topicTable() hides the free function.
    fill(m_topics, tessaro::topicTable(figures), 1);
    refreshTables();
}

void StatisticsWindow::showHistory(const HistoryFigures& figures)
{
    m_history = figures;
    for (StatsChart* c : m_charts)
        c->setHistory(figures);
    refreshTables();
}

void StatisticsWindow::refreshTables()
{
    // Only the tables whose numbers changed are filled again.
    for (std::size_t i = 0; i < m_charts.size(); ++i) {
        // The text itself serves as the mark of change: a new goal or period refills only those
        // tables whose text came out different.
        QString text = m_charts[i]->table();
        if (text == m_filled[i])
            continue;
        fill(m_tables[i], text);
        m_filled[i] = std::move(text);
    }
}

void StatisticsWindow::showTables(bool tables)
{
    for (QStackedWidget* s : m_stacks)
        s->setCurrentIndex(tables ? 1 : 0);
    // When the call does not come from the button, checking it emits toggled and enters this
    // method again; by then the two agree and it ends there.
    if (m_tableButton->isChecked() != tables)
        m_tableButton->setChecked(tables);
}

void StatisticsWindow::setPeriod(StatsPeriod period)
{
    // Setting the combo box calls this method again through its signal. The inner call finds the
    // index already right, so this goes one level deep, and the outer call repeats the same
    // settings without effect.
    if (m_period->currentIndex() != int(period))
        m_period->setCurrentIndex(int(period));
    for (StatsChart* c : m_charts)
        c->setPeriod(period);
    refreshTables();
}

void StatisticsWindow::copyTable()
{
    const StatsChart* c = currentChart();
    // Taken from the figures, not from the widget, so a Topics table sorted by the user is still
    // copied in its computed order. Before the first figures arrive, the Topics tab gives an empty
    // text.
    const QString text = c ? c->table() : m_now ? tessaro::topicTable(*m_now) : QString();
    QApplication::clipboard()->setText(text);
}

// False means that no file was written: no chart in front, no file chosen, or a failed save. Only
// the last of these shows a warning.
bool StatisticsWindow::saveChart()
{
    StatsChart* c = currentChart();
    if (!c)
        return false;
    FileRequest request;
    request.kind = FileRequest::Kind::Save;
    request.title = QStringLiteral("Save the chart as PNG");
    const QString folder =
        m_state.documentsFolder.isEmpty() ? QDir::homePath() : m_state.documentsFolder;
    request.start = folder + QLatin1Char('/') + c->title() + QStringLiteral(".png");
    request.filters = {QStringLiteral("PNG image (*.png)")};
    const std::optional<FileChoice> choice = m_dialogs.chooseFile(request);
    if (!choice || choice->path.isEmpty())
        return false;
    QString path = choice->path;
    // The ending is compared without regard to case: "a.PNG" stays, "a" becomes "a.png" and "a.v2"
    // becomes "a.v2.png".
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    // The picture has a fixed size, whatever the size of the window.
    if (!c->image(QSize(960, 480)).save(path, "PNG")) {
        m_dialogs.warning(kTitle, QStringLiteral("The chart could not be saved as:\n\n") + path);
        return false;
    }
    return true;
}

// Needs both sets of figures, so it answers with a notice until the history has arrived, and also
// after a cancelled or failed run.
void StatisticsWindow::print()
{
    if (!m_now || !m_history) {
        m_dialogs.notice(kTitle, QStringLiteral("The figures are not ready yet."));
        return;
    }
    PrintReport report;
    m_printer.setFont(QStringLiteral("Courier New"), 10);
    m_printer.setDocumentName(QStringLiteral("STATISTICS"));
    for (const QString& line :
         printedLines(*m_now, *m_history, StatsPeriod(m_period->currentIndex()),
                      m_state.selectedDatabaseName)) {
        if (!m_printer.printLine(line)) {
            report.end = WorkResult::End::Failed;
            report.failedDocument = QStringLiteral("the statistics");
            // The reason is read before abortDoc(), so that ending the document cannot change it.
            report.reason = m_printer.error();
            m_printer.abortDoc();
            showPrintReport(m_dialogs, kTitle, report);
            return;
        }
    }
    // Lines that all went through do not yet mean success; the result of endDoc() decides which
    // report is shown.
    const DocumentResult result = m_printer.endDoc();
    if (!result.ok) {
        report.end = WorkResult::End::Failed;
        report.failedDocument = QStringLiteral("the statistics");
        report.reason = result.error;
    } else {
        report.printed.append({QStringLiteral("the statistics"), result.pdfPath});
        report.notConfirmed = result.notConfirmed;
    }
    showPrintReport(m_dialogs, kTitle, report);
}

} // namespace tessaro
