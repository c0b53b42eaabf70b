// "Customer Key...": the key every reader of the window programs its tokens
// with, kept for the window's life and never stored.
#include "CustomerKeyDialog.h"
#include "MainWindow.h"
#include "StationKey.h"
#include "seed/SecretText.h"
#include "ui_MainWindow.h"

void MainWindow::askCustomerKey()
{
    CustomerKeyDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    std::string key = dialog.keyText();
    // The key it replaces is wiped; a run under way finishes with the key it
    // began with.
    m_customerKey.replace(key.empty() ? std::string(g_customerKey) : key);
    WipeText(key);
    showKeyCheckValue();
}

void MainWindow::showKeyCheckValue()
{
    const LineKey::Copy key = m_customerKey.current();
    const QString& checkValue = key.checkValue;
    const bool builtIn = key.text == g_customerKey;
    ui->keyCheckText->setText(builtIn ? tr("Key check value: %1 (built in)").arg(checkValue)
                                      : tr("Key check value: %1").arg(checkValue));
}
