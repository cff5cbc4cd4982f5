// TstMkrfrm: the TestMaker window, which prints tests and their answer keys.
#pragma once

#include "print/PrintRoutines.h"
#include "state/AppState.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace tessaro {

class Dialogs;
class Printer;

// The TestMaker window: random and marked tests with their answer keys, review and clearing
// of the TestMaker marks. Every command closes the window.
class TstMkrfrm : public QDialog
{
    Q_OBJECT
public:
    TstMkrfrm(AppState& state, Dialogs& dialogs, Printer& printer, QWidget* parent = nullptr);

    // Where each random test takes its draws from; tests fix them.
    void setDrawSource(std::function<UniformDraw()> source) { m_drawSource = std::move(source); }
    // The user asked to review the marked Q/As in the quiz window.
    bool reviewRequested() const { return m_review; }

    void randomTest(int n);
    void markedTest();
    void review();
    void unmarkAll();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void loadCount();

    AppState& m_state;
    Dialogs& m_dialogs;
    Printer& m_printer;
    std::function<UniformDraw()> m_drawSource{clockSeededDraw};
    QLabel* m_count{};
    bool m_review{false};
    bool m_placed{false};
};

} // namespace tessaro
