#include "x11/X11Support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

namespace tessaro::test {

BoxClicker::BoxClicker()
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &BoxClicker::poll);
    m_timer.start();
}

void BoxClicker::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("tessaroAnswered").toBool())
        return;
    QAbstractButton* b = box->button(button);
    if (!b)
        return;
    box->setProperty("tessaroAnswered", true);
    seen.append({box->windowTitle(), box->text()});
    clickAt(b, b->rect().center());
}

bool BoxClicker::waitFor(qsizetype count, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] { return seen.size() >= count && !QApplication::activeModalWidget(); }, timeoutMs);
}

void clickAt(QWidget* widget, QPoint pos)
{
    QTest::mouseMove(widget, pos);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
}

} // namespace tessaro::test
