/*
 * Runs the terminal's journal command. RunJournalCommand parses the arguments into a JournalQuery
 * and picks the journal: a --journal name, the database in an --export folder, or the path it is
 * given. It opens that journal only when it is a server or its file exists, then lists its
 * attempts filtered by time and serial. Output is an aligned table or one JSON object per line.
 * Argument errors exit 2 with the usage line; a missing export journal, an open failure or a
 * listing failure exit 1; anything else exits 0, including an empty listing.
 */
#include "JournalCommand.h"

#include "JournalFiles.h"
#include "JournalLocation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

namespace {

// What the arguments ask for: ParseArguments fills it and RunJournalCommand reads it.
struct JournalQuery
{
    // Already in UTC, as ParseJournalSince returns it; nullopt lists from the first attempt.
    std::optional<QDateTime> since;
    QString serialNumber;
    QString journal;      // --journal; empty: the Data folder's
    QString exportFolder; // empty: the station's Data folder
    bool json = false;
    bool help = false;
};

// Uses the executable's file name only while a QCoreApplication exists; otherwise it uses the
// fixed word "station", so messages can be written either way.
QString ProgramName()
{
    return QCoreApplication::instance()
               ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
               : QStringLiteral("station");
}

QString Usage()
{
    return QStringLiteral("Usage: %1 journal [--export DIR] [--since DATE] [--serial SERIAL] "
                          "[--json] [--journal CONNINFO|FILE]")
        .arg(ProgramName());
}

// The shown path is the one RunJournalCommand resolved, so with --export it names that folder's
// journal.sqlite.
QString Help(const QString& databasePath)
{
    return Usage() + QStringLiteral(R"(
Lists the programming journal, oldest first: every attempt to program a token,
with its time, reader, serial number, user (the UPN its records name),
settings, export files and outcome (writing, programmed, failed or
interrupted).

  --export DIR     the journal that station program --export DIR kept in DIR,
                   instead of the one in the station's Data folder
  --since DATE     only the attempts since DATE: YYYY-MM-DD (from local
                   midnight) or an ISO 8601 date and time, such as
                   2026-12-10T14:05 (local time) or 2026-12-10T13:05:00Z
  --serial SERIAL  only the attempts on the token with this serial number
  --json           one JSON object per line: id, time (ISO 8601 UTC), reader,
                   serial, user, settings, exportFiles, state, reason (and station,
                   in a fleet's journal)
  --journal J      the journal to list: a fleet's journal on PostgreSQL (a
                   libpq connection string or URI, such as "service=tokens")
                   or a SQLite file
  --help           this text

The journal: %1
)")
                         .arg(databasePath);
}

// Parses args into query; an empty text, or why they are refused.
QString ParseArguments(const QStringList& args, JournalQuery& query)
{
    // The options with a value: what an empty one lacks, and where it goes.
    struct ValueOption
    {
        const char* name;
        const char* needs; // "--serial needs a serial number."
        QString* value;
    };
    // The raw --since text is kept here and parsed once, after the loop, so an error message can
    // quote it as given.
    QString since;
    // Each value pointer writes straight into query (or into since); a name missing from this
    // table is treated as a flag, which takes no value.
    const ValueOption kValueOptions[] = {
        {"--since", "a date", &since},
        {"--serial", "a serial number", &query.serialNumber},
        {"--journal", "a connection string or a file", &query.journal},
        {"--export", "a folder", &query.exportFolder},
    };
    // Only value options are recorded, so a repeated --serial is refused while a repeated --json
    // is accepted.
    QStringList seen;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name = args[i];
        std::optional<QString> value;
        // Splits only the --name=value form: "--serial=123" gives name "--serial" and value "123".
        // A bare "a=b" stays whole and is refused below as unknown.
        if (const qsizetype equals = name.indexOf(QLatin1Char('='));
            name.startsWith(QLatin1String("--")) && equals > 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        }
        const ValueOption* option = nullptr;
        for (const ValueOption& candidate : kValueOptions)
            if (name == QLatin1String(candidate.name))
                option = &candidate;
        if (!option) {
            // A flag written as --json=x is refused rather than having its value ignored.
            if (value)
                return QStringLiteral("%1 takes no value.").arg(name);
            if (name == QLatin1String("--help") || name == QLatin1String("-h"))
                query.help = true;
            else if (name == QLatin1String("--json"))
                query.json = true;
            else
                return QStringLiteral("unknown argument %1.").arg(name);
            continue;
        }
        // In the two-word form the next argument is always taken as the value, even one that
        // begins with "--".
        if (!value) {
            if (i + 1 >= args.size())
                return QStringLiteral("%1 needs a value.").arg(name);
            value = args[++i];
        }
        if (seen.contains(name))
            return QStringLiteral("%1 is given twice.").arg(name);
        seen << name;
        // An empty value, as in "--serial=", is refused with the option's own phrase: "--serial
        // needs a serial number."
        if (value->isEmpty())
            return QStringLiteral("%1 needs %2.").arg(name, QLatin1String(option->needs));
        *option->value = *value;
    }
    if (seen.contains(QLatin1String("--since"))) {
        query.since = ParseJournalSince(since);
        if (!query.since)
            return QStringLiteral("--since %1 is not a date (YYYY-MM-DD) nor an ISO 8601 "
                                  "date and time (YYYY-MM-DDThh:mm[:ss][Z]).")
                .arg(since);
    }
    // Each of these options names a journal of its own, so giving both would leave the choice
    // ambiguous.
    if (seen.contains(QLatin1String("--journal")) && seen.contains(QLatin1String("--export")))
        return QStringLiteral("--journal and --export each name a journal: give one.");
    return {};
}

// A field on one line of the text listing: control characters (a reader name
// or a reason could hold a line break) are shown escaped, so that one
// attempt stays one line.
QString OneLine(const QString& text)
{
    // Backslash is doubled so that an escaped line break ("\n") cannot be mistaken for a real
    // backslash followed by n. Any other control character becomes \x and two hex digits; U+0001,
    // for example, prints as \x01.
    QString line;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            line += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            line += QStringLiteral("\\t");
        else if (c == QLatin1Char('\\'))
            line += QStringLiteral("\\\\");
        else if (c.category() == QChar::Other_Control)
            line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            line += c;
    }
    return line;
}

// Every row, the header included, is built as text first so that column widths can be measured
// before anything is written.
void WriteText(const QList<JournalAttempt>& attempts, QTextStream& out)
{
    // An empty list prints a sentence rather than a header standing alone.
    if (attempts.isEmpty()) {
        out << "No programming attempts recorded.\n";
        return;
    }
    QList<QStringList> rows{{QStringLiteral("ID"), QStringLiteral("TIME"), QStringLiteral("STATE"),
                             QStringLiteral("SERIAL"), QStringLiteral("USER"),
                             QStringLiteral("KEY"), QStringLiteral("READER"),
                             QStringLiteral("SETTINGS"), QStringLiteral("REASON"),
                             QStringLiteral("EXPORT FILES")}};
    // Time is shown in local time to the second. An absent user or key check prints "-" so the
    // columns stay aligned.
    for (const JournalAttempt& attempt : attempts)
        rows << QStringList{
            QString::number(attempt.id),
            attempt.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            AttemptStateName(attempt.state),
            OneLine(attempt.serialNumber),
            attempt.userName.isEmpty() ? QStringLiteral("-") : OneLine(attempt.userName),
            attempt.keyCheck.isEmpty() ? QStringLiteral("-") : OneLine(attempt.keyCheck),
            OneLine(attempt.reader),
            OneLine(attempt.settings),
            OneLine(attempt.reason),
            OneLine(attempt.exportFiles.join(QStringLiteral(", ")))};
    // A fleet's journal says which station made each attempt.
    const bool fleet = std::any_of(attempts.begin(), attempts.end(),
                                   [](const JournalAttempt& a) { return !a.station.isEmpty(); });
    // The STATION column is inserted after SERIAL (index 4) only when some attempt names a
    // station. Row r matches attempts[r - 1] because row 0 is the header, and attempts without a
    // station get an empty cell.
    if (fleet) {
        rows[0].insert(4, QStringLiteral("STATION"));
        for (qsizetype row = 1; row < rows.size(); ++row)
            rows[row].insert(4, OneLine(attempts[row - 1].station));
    }
    // Each column is as wide as its longest cell, and every cell is padded to that width plus 2.
    // If the longest ID is "12", say, every ID cell takes four characters.
    QList<qsizetype> widths(rows[0].size(), 0);
    for (const QStringList& row : rows)
        for (qsizetype column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype column = 0; column < row.size(); ++column)
            line += row[column].leftJustified(widths[column] + 2);
        // trimmed drops the padding after the last column.
        out << line.trimmed() << '\n';
    }
}

// Writes one compact object per line. Time is written in UTC with milliseconds, so it reads back
// exactly, unlike the text table's local seconds. The station key is written only when set, and an
// empty list writes nothing at all.
void WriteJson(const QList<JournalAttempt>& attempts, QTextStream& out)
{
    for (const JournalAttempt& attempt : attempts) {
        QJsonObject object{
            {QStringLiteral("id"), attempt.id},
            {QStringLiteral("time"), attempt.time.toUTC().toString(Qt::ISODateWithMs)},
            {QStringLiteral("reader"), attempt.reader},
            {QStringLiteral("serial"), attempt.serialNumber},
            {QStringLiteral("user"), attempt.userName},
            {QStringLiteral("key_check"), attempt.keyCheck},
            {QStringLiteral("settings"), attempt.settings},
            {QStringLiteral("exportFiles"), QJsonArray::fromStringList(attempt.exportFiles)},
            {QStringLiteral("state"), AttemptStateName(attempt.state)},
            {QStringLiteral("reason"), attempt.reason},
        };
        if (!attempt.station.isEmpty())
            object[QStringLiteral("station")] = attempt.station;
        out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) << '\n';
    }
}

} // namespace

// Takes a date alone as local midnight. A date and time without a zone is also local time; "Z" or
// an offset such as +01:00 or +0100 is honoured. The result is always converted to UTC; any other
// shape gives nullopt.
std::optional<QDateTime> ParseJournalSince(const QString& given)
{
    // "2026-12-10 14:05", as people write it, is the ISO form with a space.
    QString text = given;
    // Position 10 is the character right after YYYY-MM-DD, so "YYYY-MM-DD hh:mm" becomes
    // "YYYY-MM-DDThh:mm" before matching.
    if (text.size() > 10 && text[10] == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    // The regular expressions fix the accepted shapes before Qt parses. Qt still rejects values of
    // the right shape that cannot exist, such as month 13, which leaves time invalid.
    static const QRegularExpression dateOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression dateTime(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?"
                       "(Z|[+-]\\d{2}:?\\d{2})?$"));
    QDateTime time;
    if (dateOnly.match(text).hasMatch()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid())
            time = date.startOfDay();
    } else if (dateTime.match(text).hasMatch()) {
        time = QDateTime::fromString(text, Qt::ISODateWithMs);
    }
    if (!time.isValid())
        return std::nullopt;
    // Comparisons against the journal are made in UTC whatever zone the text named.
    return time.toUTC();
}

int RunJournalCommand(const QStringList& args, QTextStream& out, QTextStream& err,
                      const QString& databasePath)
{
    JournalQuery query;
    // Help is honoured only after every argument parses, so "--help --bogus" still fails with exit
    // 2.
    if (const QString problem = ParseArguments(args, query); !problem.isEmpty()) {
        err << ProgramName() << " journal: " << problem << '\n' << Usage() << '\n';
        return 2;
    }
    // --export swaps in that folder's journal.sqlite; --journal is kept apart in location below.
    const QString path =
        query.exportFolder.isEmpty() ? databasePath : JournalDatabasePath(query.exportFolder);
    if (query.help) {
        out << Help(path);
        return 0;
    }
    const JournalLocation location{query.journal, path};
    QList<JournalAttempt> attempts;
    // Listing does not create the journal: a station that never programmed
    // a token has none. A folder named on the command line without one is
    // a mistyped name or the wrong folder: listing nothing would read as
    // "no token was programmed there".
    const QFileInfo file(location.given.isEmpty() ? path : location.given);
    // Only an --export folder turns a missing journal into an error. A symbolic link counts as
    // present even when it points nowhere, and opening it is left to OpenJournal.
    if (!query.exportFolder.isEmpty() && !file.exists() && !file.isSymLink()) {
        // Says whether the folder itself is missing or only its journal file is.
        err << ProgramName() << " journal: "
            << (QFileInfo(query.exportFolder).isDir()
                    ? QStringLiteral("there is no programming journal in %1 (%2 is missing).")
                          .arg(query.exportFolder, file.fileName())
                    : QStringLiteral("there is no folder %1.").arg(query.exportFolder))
            << '\n';
        return 1;
    }
    // A server journal is always opened; a local file is opened only when present. Listing
    // therefore never creates a journal, and a station without one prints the empty-list sentence.
    if (location.isServer() || file.exists() || file.isSymLink()) {
        JournalResult<std::unique_ptr<ProgrammingJournal>> journal = OpenJournal(location);
        if (!journal.ok()) {
            err << ProgramName() << " journal: " << journal.error() << '\n';
            return 1;
        }
        JournalResult<QList<JournalAttempt>> listed =
            journal.value()->list(query.since, query.serialNumber);
        if (!listed.ok()) {
            err << ProgramName() << " journal: " << listed.error() << '\n';
            return 1;
        }
        attempts = std::move(listed).value();
    }
    if (query.json)
        WriteJson(attempts, out);
    else
        WriteText(attempts, out);
    // Flushed before returning so the caller's stream holds all output when the exit code is seen.
    out.flush();
    return 0;
}
