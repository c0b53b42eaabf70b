// Where the window's seed comes from.
#include "MainWindow.h"
#include "engine/SeedFileTiming.h"
#include "seed/PskcKey.h"
#include "seed/RandomSeed.h"
#include "seed/SecretText.h"
#include "seed/SeedFile.h"
#include "seed/SeedText.h"
#include "ui_MainWindow.h"

#include <QGuiApplication>
#include <memory>

// A failing generator leaves the seed as it was, without a word: the
// operator simply presses Random again.
void MainWindow::generateRandomSeed(int mode)
{
    QString seed = GenerateRandomSeedText(mode);
    if (seed.isEmpty())
        return;
    setSeedText(seed);
    WipeText(seed);
}

// The edit takes the caller's text as it is, sharing its storage: the caller
// wipes its own copy, and the edit is left the only holder.
void MainWindow::setSeedText(const QString& text)
{
    onWindowThread([this, &text] { ui->seedEdit->setText(text); });
    m_operator.beep();
}

// The token on the reader gets its own seed from the seed file, and its user
// when the file names one, shown in the user name for Burn to take; a token
// the file does not list keeps whatever seed the window holds.
void MainWindow::selectSeedForSerial()
{
    const QString serialNumber = m_texts.copy().serialNumber;
    if (serialNumber.isEmpty())
        return;
    std::optional<QString> seed = m_seedTable.find(serialNumber);
    if (!seed)
        return;
    if (const QString user = m_seedTable.userName(serialNumber); !user.isEmpty())
        onWindowThread([this, &user] { ui->userNameEdit->setText(user); });
    setSeedText(*seed);
    WipeText(*seed);
}

void MainWindow::editSeed()
{
    ui->seedEdit->setReadOnly(false);
    ui->seedEdit->setFocus();
}

// Burn follows the seed as soon as a source places or clears it, or the
// operator types it after Edit.
void MainWindow::updateSeedCommands(const QString& text)
{
    ui->testButton->setEnabled(!text.isEmpty());
    refreshTokenView();
}

// A whole file's seeds become the window's; a failure says why.
void MainWindow::applySeedFileLoad(const QString& path, const SeedFileResult& result,
                                   SeedTable& loaded, const SeedFileTiming& timing)
{
    if (!result.loaded()) {
        m_operator.showMessage(tr("Failed to load seed file!") + "\n" + result.message(),
                               tr("ERROR"));
        return;
    }
    // The operator may have changed the timing while the file loaded.
    if (result.pskc && SeedFileTimingOf(readTimingOptions()) != timing) {
        m_operator.showMessage(tr("Failed to load seed file!") + "\n" +
                                   tr("The token timing changed while the PSKC file was read; "
                                      "load it again."),
                               tr("ERROR"));
        return;
    }
    m_seedTable.swap(loaded);
    m_seedFileTiming = result.pskc ? std::optional<SeedFileTiming>(timing) : std::nullopt;
    ui->seedFileLabel->show();
    ui->seedFilePathText->show();
    m_texts.update([&path](WindowTexts& texts) { texts.seedFilePath = path; });
    showTexts();
    selectSeedForSerial();
}

// The seed is emptied first, whatever follows: a cancelled dialog or a failed
// load must not leave the previous seed looking like the file's. The file is
// read on a worker thread into a table of its own, which becomes the window's
// only once the whole file has loaded: a failed or cancelled load leaves the
// previous file's seeds in use, as the path still on display says.
void MainWindow::loadSeedFile()
{
    if (m_background.busy())
        return;
    ui->seedEdit->clear();

    // A PSKC file is picked through "All Files": it is told by its content.
    const QString path = m_operator.askOpenFileName(tr("CSV Files (*.csv);;All Files (*)"));
    if (path.isEmpty())
        return;
    startSeedFileLoad(path, nullptr);
}

void MainWindow::startSeedFileLoad(const QString& path, std::shared_ptr<const PskcUnlock> unlock)
{
    auto table = std::make_shared<SeedTable>();
    const SeedFileTiming timing = SeedFileTimingOf(readTimingOptions());
    m_background.run<SeedFileResult>(
        tr("Loading the seed file..."),
        [path, table, timing, unlock](const WorkControl& control) {
            SeedFileOptions options;
            options.cancel = control.cancel;
            options.progress = [&control](int64_t bytesRead, int64_t totalBytes) {
                if (totalBytes > 0)
                    control.report(static_cast<int>(bytesRead * 100 / totalBytes));
            };
            options.timing = timing;
            options.unlock = unlock.get();
            return LoadSeedFile(path, *table, options);
        },
        [this, path, table, timing, unlock](SeedFileResult& result, bool cancelled) mutable {
            const bool needsSecret = result.status == SeedFileStatus::NeedsKey ||
                                     result.status == SeedFileStatus::NeedsPassphrase;
            if (!cancelled && needsSecret && !unlock) {
                // Asked once this load is over, and read again with the answer.
                const SeedFileStatus needs = result.status;
                QMetaObject::invokeMethod(
                    this,
                    [this, path, needs] {
                        if (std::shared_ptr<const PskcUnlock> asked = askSeedFileUnlock(needs))
                            startSeedFileLoad(path, std::move(asked));
                    },
                    Qt::QueuedConnection);
            } else if (!cancelled && result.status != SeedFileStatus::Cancelled) {
                applySeedFileLoad(path, result, *table, timing);
            }
            // What the table holds now, the window's old seeds or a load that
            // did not become the window's, may be a million seeds to wipe.
            m_background.dispose([old = std::move(table)]() mutable { old.reset(); });
        });
}

// The key or passphrase of an encrypted PSKC file, in a box that shows none
// of it; kept only for the one load (wiped with it). Nothing when the
// operator cancelled or typed no usable key.
std::shared_ptr<const PskcUnlock> MainWindow::askSeedFileUnlock(SeedFileStatus needs)
{
    const bool passphrase = needs == SeedFileStatus::NeedsPassphrase;
    std::optional<QString> typed =
        passphrase ? m_operator.askSecret(tr("The PSKC seed file is protected by a passphrase.\n"
                                             "Passphrase:"),
                                          tr("PSKC Seed File"))
                   : m_operator.askSecret(tr("The PSKC seed file is encrypted under a pre-shared "
                                             "key.\nKey, 32 or 64 hexadecimal digits:"),
                                          tr("PSKC Seed File"));
    if (!typed)
        return nullptr;
    auto unlock = std::make_shared<PskcUnlock>();
    if (passphrase) {
        unlock->passphrase = *typed;
        unlock->hasPassphrase = true;
        WipeText(*typed);
        return unlock;
    }
    QString problem;
    std::optional<ByteString> key = ParseDeliveryKey(*typed, &problem);
    WipeText(*typed);
    if (!key) {
        m_operator.showMessage(tr("Failed to load seed file!") + "\n" + problem, tr("ERROR"));
        return nullptr;
    }
    unlock->key = std::move(*key);
    return unlock;
}

void MainWindow::dropSeedFileOfOtherTiming()
{
    if (!m_seedFileTiming || *m_seedFileTiming == SeedFileTimingOf(readTimingOptions()))
        return;
    const SeedFileTiming was = *m_seedFileTiming;
    auto old = std::make_shared<SeedTable>();
    m_seedTable.swap(*old);
    m_background.dispose([old = std::move(old)]() mutable { old.reset(); });
    m_seedFileTiming.reset();
    ui->seedEdit->clear();
    const QString path = m_texts.copy().seedFilePath;
    m_texts.update([](WindowTexts& texts) { texts.seedFilePath.clear(); });
    ui->seedFileLabel->hide();
    ui->seedFilePathText->hide();
    showTexts();
    enableSeedFileSource();
    m_operator.showMessage(
        tr("The PSKC seed file %1 holds seeds for tokens set to %2 s and %3: the server reads "
           "them so. Its seeds are no longer used under the new timing; load the file again "
           "for tokens of its timing.")
            .arg(path)
            .arg(was.timeStep)
            .arg(was.algorithm),
        tr("ERROR"));
}
