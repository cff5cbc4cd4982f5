// The yardstick for start-up: an empty Qt window that quits at its first paint.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    struct QuitAtPaint : QObject {
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return QObject::eventFilter(o, e);
        }
    } quit;
    window.installEventFilter(&quit);
    window.show();
    return app.exec();
}
