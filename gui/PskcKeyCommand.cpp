// "PSKC Key...": what protects the seeds of the PSKC export, a pre-shared key
// or a passphrase, typed for this window's life and never stored.
#include "MainWindow.h"
#include "ProgrammingMessages.h"
#include "seed/SecretText.h"
#include "ui_MainWindow.h"

#include <QInputDialog>

// Asks how the seeds of the PSKC export are to be protected, then reads the key or passphrase
// through the secret box, hands the result to m_pskc and relabels the button to match. Cancelling
// either dialog leaves the previous protection in force.
void MainWindow::askPskcKey()
{
    const QStringList choices{tr("A pre-shared key (32 hexadecimal digits)"),
                              tr("A passphrase (the server derives the key with PBKDF2)"),
                              tr("Nothing: the seeds are written in clear")};
    // The list opens on the protection now in force: 1 for a passphrase, 0 for a key, 2 for none.
    const int current = m_pskc.byPassphrase() ? 1 : m_pskc.encrypted() ? 0 : 2;
    bool chosen = false;
    const QString choice =
        QInputDialog::getItem(this, tr("PSKC Key"), tr("Protect the seeds of the PSKC file with:"),
                              choices, current, false, &chosen);
    if (!chosen)
        return;
    // Stays empty when the third choice is picked, so an empty key reaches setKey.
    std::optional<PskcKey> key;
    if (choice == choices[0] || choice == choices[1]) {
        const bool passphrase = choice == choices[1];
        std::optional<QString> text = m_operator.askSecret(
            passphrase ? tr("Passphrase for the PSKC file, as the server is given it:")
                       : tr("Pre-shared key for the PSKC file, 32 hexadecimal digits:"),
            tr("PSKC Key"));
        if (!text)
            return;
        QString problem;
        key = passphrase ? PskcPassphraseKey(*text, &problem) : ParsePskcKey(*text, &problem);
        // The typed text is wiped whether or not it parsed; a failed parse only shows the problem
        // and keeps the earlier key.
        WipeText(*text);
        if (!key) {
            m_operator.showMessage(problem, kErrorCaption);
            return;
        }
    }
    m_pskc.setKey(std::move(key));
    ui->pskcKeyButton->setText(m_pskc.byPassphrase() ? tr("PSKC Passphrase (set)...")
                               : m_pskc.encrypted()  ? tr("PSKC Key (set)...")
                                                     : tr("PSKC Key..."));
}
