#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

namespace tessaro::test {

// Answers the program's real message boxes as a user would: when a modal box is up, it notes
// its title and text and clicks its OK (or given) button with the mouse.
class BoxClicker : public QObject
{
public:
    struct Seen {
        QString title;
        QString text;
    };

    BoxClicker();
    QList<Seen> seen;
    QMessageBox::StandardButton button{QMessageBox::Ok};

    // Waits until count boxes in all have been answered; false on time-out.
    bool waitFor(qsizetype count, int timeoutMs = 5000);

private:
    void poll();
    QTimer m_timer;
};

// Clicks a point of a widget with the mouse through the platform's input path.
void clickAt(QWidget* widget, QPoint pos);

} // namespace tessaro::test
