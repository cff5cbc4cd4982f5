// PrntFilesfrm: the Print Questions window.
#pragma once

#include "db/QaRecord.h"
#include "state/AppState.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QPushButton;

namespace tessaro {

class Dialogs;
class Printer;

// The Print Questions window: ticked topics, weak or print-marked Q/As, and Page Setup.
class PrntFilesfrm : public QDialog
{
    Q_OBJECT
public:
    PrntFilesfrm(AppState& state, Dialogs& dialogs, Printer& printer, QWidget* parent = nullptr);

    // Topics count from 1; a number without a box gives nullptr.
    QCheckBox* topicBox(int topic) const { return m_checks.value(topic - 1); }

    void printTopics();
    void printMarked(Mark mark);
    void toggleAll();
    void setupPrinter();

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    AppState& m_state;
    Dialogs& m_dialogs;
    Printer& m_printer;
    // Topic t is at index t - 1; the window owns the boxes as their parent.
    QList<QCheckBox*> m_checks;
    QPushButton* m_toggle{};
    bool m_placed{false};
};

} // namespace tessaro
