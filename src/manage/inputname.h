// inputname: the name-entry window for a new database's name.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace tessaro {

class Dialogs;

// The name-entry window: asks for a database name of 1 to 8 allowed characters. A refused
// character, whether typed, pasted, dropped or composed, is warned about and ends the entry.
class inputname : public QDialog
{
    Q_OBJECT
public:
    static inline const QString kRefusedTitle = QStringLiteral("Character Not Allowed");
    static inline const QString kRefusedText =
        QStringLiteral("That character is not allowed!  Please re-enter a name that does not "
                       "require that character!");

    inputname(Dialogs& dialogs, QWidget* parent = nullptr);

    // The name typed when OK ended the entry; empty after Cancel, Esc or a refused character.
    QString name() const;

    // Shows the window modally and returns the name given (empty when none).
    static QString ask(Dialogs& dialogs, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void edited(const QString& text);

    Dialogs& m_dialogs;
    QLineEdit* m_acname{};
    QString m_accepted;
    QString m_previous;
};

} // namespace tessaro
