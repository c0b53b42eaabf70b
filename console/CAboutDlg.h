#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class AboutDlg;
}

// The About box: the station's icon, name and version, and its maker.
class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

private:
    std::unique_ptr<Ui::AboutDlg> ui;
};
