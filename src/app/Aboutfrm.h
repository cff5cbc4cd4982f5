// Aboutfrm: the About box.
#pragma once

#include <QDialog>

namespace tessaro {

// The About box: drawn title in a rounded frame, and OK.
class Aboutfrm : public QDialog
{
    Q_OBJECT
public:
    explicit Aboutfrm(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
};

} // namespace tessaro
