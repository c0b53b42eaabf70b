/*
 * A modal dialog that takes the customer key as masked text or from a file, shows its check value
 * as the digits are typed, and lets OK through only for empty text or text that passes
 * CheckCustomerKeyText. Each copy of the key made here (the trimmed std::string, the file's bytes,
 * the QString handed to the edit) is passed to WipeText once it has been used, and the destructor
 * clears the edit and wipes its last text. An empty key stands for g_customerKey, whose check
 * value is shown in its place.
 */
#include "CustomerKeyDialog.h"

#include "StationKey.h"
#include "seed/SecretFile.h"
#include "seed/SecretText.h"
#include "token/CustomerKey.h"
#include "token/TokenResult.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The typed text as the token link takes it: without the blanks around it.
std::string KeyOf(const QLineEdit* edit)
{
    // Trimming lets a key pasted or read with spaces or a line break around it still pass the
    // check; each caller here wipes the returned copy.
    return edit->text().trimmed().toStdString();
}

} // namespace

CustomerKeyDialog::CustomerKeyDialog(QWidget* parent)
    : QDialog(parent), m_keyEdit(new QLineEdit(this)), m_checkValueText(new QLabel(this)),
      m_problemText(new QLabel(this))
{
    setWindowTitle(tr("Customer Key"));
    m_keyEdit->setObjectName(QStringLiteral("customerKeyEdit"));
    // The digits never show on screen; the check value beside them is what the operator compares.
    m_keyEdit->setEchoMode(QLineEdit::Password);
    m_keyEdit->setPlaceholderText(tr("Empty: the built-in key"));
    // Forty average characters leave room for the 32 digits of a key.
    m_keyEdit->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    m_checkValueText->setObjectName(QStringLiteral("checkValueText"));
    m_checkValueText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_problemText->setObjectName(QStringLiteral("problemText"));
    m_problemText->setWordWrap(true);
    m_problemText->setStyleSheet(QStringLiteral("color: #b00020"));
    // Stays hidden until accept or readKeyFile has a problem to report.
    m_problemText->hide();

    auto* keyRow = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(keyRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(m_keyEdit, 1);
    auto* fileButton = new QPushButton(tr("From File..."), keyRow);
    fileButton->setObjectName(QStringLiteral("keyFileButton"));
    // Without this, the button could take Enter while it has the focus; with it, Enter in the key
    // box reaches OK, not the file chooser.
    fileButton->setAutoDefault(false);
    connect(fileButton, &QPushButton::clicked, this, &CustomerKeyDialog::readKeyFile);
    rowLayout->addWidget(fileButton);

    auto* form = new QFormLayout;
    form->addRow(tr("&Key (32 hexadecimal digits):"), keyRow);
    form->addRow(tr("Check value:"), m_checkValueText);
    auto* hint = new QLabel(tr("Compare the check value with the key's delivery note before you "
                               "program a token. The key is kept while this window is open and "
                               "never stored."),
                            this);
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);
    form->addRow(QString(), hint);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CustomerKeyDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CustomerKeyDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_problemText);
    layout->addWidget(buttons);

    connect(m_keyEdit, &QLineEdit::textChanged, this, &CustomerKeyDialog::showCheckValue);
    // Called once by hand so the built-in key's check value shows before anything is typed.
    showCheckValue();
}

CustomerKeyDialog::~CustomerKeyDialog()
{
    // The edit's text is the key: wiped before the widget frees it.
    QString text = m_keyEdit->text();
    m_keyEdit->clear();
    WipeText(text);
}

std::string CustomerKeyDialog::keyText() const
{
    return KeyOf(m_keyEdit);
}

void CustomerKeyDialog::accept()
{
    std::string key = KeyOf(m_keyEdit);
    // Empty counts as usable because it selects the built-in key; the copy is wiped before the
    // branch, so it is gone whichever way the check goes.
    const bool usable = key.empty() || CheckCustomerKeyText(key.c_str()) == TOKEN_OK;
    WipeText(key);
    if (!usable) {
        m_problemText->setText(tr("A customer key is 32 hexadecimal digits (0-9, A-F)."));
        m_problemText->show();
        return;
    }
    // Only empty or well-formed text gets here, so keyText after Accepted is one or the other.
    QDialog::accept();
}

void CustomerKeyDialog::readKeyFile()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Customer Key File"));
    if (path.isEmpty())
        return;
    QString problem;
    std::optional<QByteArray> text =
        ReadSecretFile(path, tr("The customer key file"), SecretFileReaders::OwnerOnly, problem);
    if (!text) {
        m_problemText->setText(problem);
        m_problemText->show();
        return;
    }
    QString key = QString::fromLatin1(text->trimmed());
    WipeText(*text);
    // setText fires textChanged, so the check value of the file's key shows at once.
    m_keyEdit->setText(key);
    WipeText(key);
    // A good read takes away the report of an earlier failed one.
    m_problemText->hide();
}

void CustomerKeyDialog::showCheckValue()
{
    std::string key = KeyOf(m_keyEdit);
    // Partial text shows a hint instead of a value, so no check value is shown for a key that
    // cannot be used.
    if (key.empty())
        m_checkValueText->setText(
            tr("%1 (the built-in key)").arg(QString::fromStdString(KeyCheckValue(g_customerKey))));
    else
        m_checkValueText->setText(CheckCustomerKeyText(key.c_str()) == TOKEN_OK
                                      ? QString::fromStdString(KeyCheckValue(key.c_str()))
                                      : tr("(not yet 32 hexadecimal digits)"));
    WipeText(key);
}
