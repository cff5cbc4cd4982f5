// RedefineFrm: the window that renames topics 1 to 20.
#pragma once

#include "state/AppState.h"

#include <QDialog>
#include <QList>

class QLineEdit;
class QPushButton;

namespace tessaro {

class Dialogs;
class FileIo;

// Renames topics 1 to 20: one row per topic, written into the question file on Ok.
class RedefineFrm : public QDialog
{
    Q_OBJECT
public:
    RedefineFrm(AppState& state, Dialogs& dialogs, QWidget* parent = nullptr);

    QLineEdit* textBox(int row) const { return m_boxes.value(row); } // row 0..19
    void setFileIo(FileIo* io) { m_io = io; }

    // Ok: writes the names; the window closes only when every name is on disk.
    void ok();

protected:
    RedefineFrm(AppState& state, Dialogs& dialogs, int firstTopic, QWidget* parent);
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    QStringList& names() const;

    AppState& m_state;
    Dialogs& m_dialogs;
    int m_firstTopic;
    QList<QLineEdit*> m_boxes;
    QPushButton* m_done{};
    FileIo* m_io;
};

} // namespace tessaro
