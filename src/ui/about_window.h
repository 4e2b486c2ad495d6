// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About window: the program's icon, name and version, a link to the
// product's web site and a picture that opens a second page. Shown modally
// by the main window; closing it only hides it.
#include <QDialog>
#include <memory>

namespace Ui {
class TfmAbout;
}

namespace tolvenor {

class TfmAbout : public QDialog {
    Q_OBJECT

public:
    explicit TfmAbout(QWidget* parent = nullptr);
    ~TfmAbout() override;

public slots:
    void Button1Click();  // "Close"
    void Label6Click();   // the web site's address
    void Image2Click();   // the picture's page

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TfmAbout> ui;
    bool centred_ = false;
};

}  // namespace tolvenor
