// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About window: the program's icon, name and version, a link to the
// product's web site and a picture that opens a second page. Shown modally
// by the main window; closing it only hides it.
#include <QDialog>
#include <memory>

namespace Ui {
class TAboutWindow;
}

namespace tolvenor {

class TAboutWindow : public QDialog {
    Q_OBJECT

public:
    explicit TAboutWindow(QWidget* parent = nullptr);
    ~TAboutWindow() override;

public slots:
    void CloseClick();    // "Close"
    void WebSiteClick();  // the web site's address
    void DonateClick();   // the picture's page

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutWindow> ui;
    bool centred_ = false;
};

}  // namespace tolvenor
