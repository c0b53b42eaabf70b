/*
 * Puts the operator's questions and messages on screen as Qt dialogs parented to the main window.
 * Every dialog is run through m_ownThread, so it opens on the thread the operator was created on,
 * and its answer is returned to the caller. m_window is a QPointer, so if the window has been
 * destroyed the dialogs open without a parent. beep alone does not go through m_ownThread.
 */
#include "QtOperator.h"

#include "seed/SecretText.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

QtOperator::QtOperator(QObject* parent) : QObject(parent) {}

void QtOperator::setWindow(QWidget* window)
{
    m_window = window;
}

void QtOperator::showMessage(const QString& text, const QString& caption, MessageIcon icon)
{
    m_ownThread.call([&] {
        QMessageBox box(icon == MessageIcon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon,
                        caption, text, QMessageBox::Ok, m_window);
        // Application-modal, so no window of the program takes input until the box is closed.
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    });
}

bool QtOperator::askQuestion(const QString& text, const QString& caption)
{
    return m_ownThread.call([&] {
        QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No,
                        m_window);
        // No is the default, so pressing Enter alone answers No.
        box.setDefaultButton(QMessageBox::No);
        box.setWindowModality(Qt::ApplicationModal);
        return box.exec() == QMessageBox::Yes;
    });
}

QString QtOperator::askOpenFileName(const QString& filter)
{
    return m_ownThread.call(
        [&] { return QFileDialog::getOpenFileName(m_window, QString(), QString(), filter); });
}

std::optional<QString> QtOperator::askSecret(const QString& prompt, const QString& caption)
{
    return m_ownThread.call([&]() -> std::optional<QString> {
        bool accepted = false;
        QString text = QInputDialog::getText(m_window, caption, prompt, QLineEdit::Password,
                                             QString(), &accepted);
        // Whatever was typed into a cancelled box is wiped before returning, so it never outlives
        // the cancel.
        if (!accepted) {
            WipeText(text);
            return std::nullopt;
        }
        return text;
    });
}

// Sounding the bell never holds up the thread that placed the seed.
void QtOperator::beep()
{
    // Queued to this object's thread, so the caller returns at once instead of waiting for the
    // bell.
    QMetaObject::invokeMethod(
        this, [] { QApplication::beep(); }, Qt::QueuedConnection);
}
