// Form1 of StartTRX: the launcher's window, whose button starts TRXW1-0 as root.
#pragma once

#include <QWidget>

class QPushButton;

namespace starttrx {

// The launcher's only window: one button that starts Tessaro.
class Form1 : public QWidget
{
    Q_OBJECT
public:
    explicit Form1(bool shield, QWidget* parent = nullptr);
    QPushButton* button() const { return m_button; }

signals:
    void clicked();

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

private:
    void centre();
    QPushButton* m_button{};
};

// The elevation shield, drawn here: a small blue and yellow shield.
QIcon shieldIcon();

} // namespace starttrx
