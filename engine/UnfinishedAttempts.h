#pragma once

#include "journal/JournalAttempt.h"

#include <QList>
#include <QString>
#include <QStringList>

class ProgrammingJournal;

// What a station's start does with the attempts a stopped station left
// "writing": it tells the operator that each token may hold a seed recorded
// nowhere, cuts each attempt's own torn record from the export files it was
// being written to (and says so), and marks the attempts interrupted, so
// that they are told once.
struct UnfinishedReport
{
    QString message;    // for the operator; empty when nothing was unfinished
    QStringList errors; // what could not be done, each with its reason
};
UnfinishedReport SettleUnfinishedAttempts(ProgrammingJournal& journal,
                                          const QList<JournalAttempt>& attempts);
