#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;

// "Customer Key...": the key the tokens share, typed in a masked box or read
// from a file, for this window's life. It shows the key's check value as the
// digits are typed, so the operator can compare it with the key's delivery
// note before any token is touched. Empty: the built-in key.
class CustomerKeyDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CustomerKeyDialog(QWidget* parent = nullptr);
    ~CustomerKeyDialog() override;

    // After OK: 32 hexadecimal digits, or empty for the built-in key. The
    // caller wipes it.
    std::string keyText() const;

public slots:
    void accept() override;

private:
    void readKeyFile();
    void showCheckValue();

    QLineEdit* m_keyEdit;
    QLabel* m_checkValueText;
    QLabel* m_problemText;
};
