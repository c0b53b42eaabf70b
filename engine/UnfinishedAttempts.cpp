/*
 * Settles attempts left unfinished: it starts the operator message with the notice for all of
 * them, cuts each attempt's torn record from every export file it names, and adds a line for each
 * cut. Cuts that fail go to the errors. Only after all files are handled are the attempts marked
 * interrupted, in one journal call.
 */
#include "UnfinishedAttempts.h"

#include "journal/JournalMessages.h"
#include "journal/ProgrammingJournal.h"
#include "seed/ExportFiles.h"

UnfinishedReport SettleUnfinishedAttempts(ProgrammingJournal& journal,
                                          const QList<JournalAttempt>& attempts)
{
    UnfinishedReport report;
    // With no attempts, the message stays empty and the journal is not touched.
    if (attempts.isEmpty())
        return report;
    QStringList lines{UnfinishedAttemptsMessage(attempts)};
    QList<qint64> ids;
    for (const JournalAttempt& attempt : attempts) {
        ids << attempt.id;
        // A piece of the record would be read as the token's seed.
        for (const QString& path : attempt.exportFiles) {
            if (path.isEmpty())
                continue;
            QString reason;
            switch (
                ExportFiles::CutTornRecord(path, attempt.userName, attempt.serialNumber, reason)) {
            case ExportFiles::TornCut::Cut:
                lines << QStringLiteral("The torn record of token %1 was cut from %2.")
                             .arg(attempt.serialNumber, path);
                break;
            // A failed cut does not stop the loop; later files are still tried.
            case ExportFiles::TornCut::Failed:
                report.errors << QStringLiteral("The torn record of token %1 may be left in "
                                                "%2: %3")
                                     .arg(attempt.serialNumber, path, reason);
                break;
            case ExportFiles::TornCut::None:
                break;
            }
        }
    }
    report.message = lines.join(QLatin1Char('\n'));
    // If marking fails, the message is still returned and the failure is added to the errors.
    if (const JournalResult<void> marked = journal.markInterrupted(ids); !marked.ok())
        report.errors << marked.error();
    return report;
}
