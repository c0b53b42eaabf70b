/*
 * Keeps the programming journal in a SQLite file. open() prepares the files, opens the connection
 * and calls setUp(), which turns on write-ahead logging and full syncing and then creates or
 * migrates the schema in one transaction. Each public call takes m_lock, so the single connection
 * serves one call at a time. Each write runs in its own SqliteWriteTransaction and is committed
 * only after every step has succeeded. beginWriting() and recordAttempt() add rows through
 * insert(), while finish() and markInterrupted() move a 'writing' row to its outcome. Listings
 * read rows through ReadAttempt() and readAttempts(), and every SQLite error becomes a
 * JournalError through failure().
 */
#include "SqliteJournal.h"

#include "JournalFiles.h"
#include "SqliteStatement.h"
#include "WriterIdentity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <chrono>
#include <sqlite3.h>
#include <thread>

namespace {

// "TKJL" in the database header: a journal of this station, not some other
// SQLite file that happens to sit at the path.
constexpr int kApplicationId = 0x544B4A4C;

// Version 1, as the first stations created it. Each later version is a step
// of its own below, run in createOrMigrate()'s transaction from the file's
// version up, so a new journal and an old one end in the same schema.
const char kSchemaV1[] = R"(
CREATE TABLE attempts (
    id INTEGER PRIMARY KEY AUTOINCREMENT, -- never reused, even after a deletion
    time_ms INTEGER NOT NULL,             -- when it began, ms since 1970 UTC
    reader TEXT NOT NULL,
    serial TEXT NOT NULL,
    settings TEXT NOT NULL,
    export_files TEXT NOT NULL,           -- JSON array of paths
    state TEXT NOT NULL
        CHECK (state IN ('writing', 'programmed', 'failed', 'interrupted')),
    reason TEXT NOT NULL,
    writer TEXT NOT NULL,                 -- the process that began it (WriterIdentity.h)
    finished_ms INTEGER                   -- when its outcome was recorded
);
CREATE INDEX attempts_by_serial ON attempts (serial, state, time_ms);
CREATE INDEX attempts_by_state ON attempts (state);
CREATE INDEX attempts_by_time ON attempts (time_ms);
)";

// Version 2: the user (UPN) each token's records name. Attempts of a
// version 1 journal named no user of their own: they read as empty.
const char kSchemaV2[] = R"(
ALTER TABLE attempts ADD COLUMN user_name TEXT NOT NULL DEFAULT '';
)";

// Version 3: the seed sealed to the fleet's certificate (CMS, DER), kept by
// stations that seal (--seal-to); NULL for every other attempt.
const char kSchemaV3[] = R"(
ALTER TABLE attempts ADD COLUMN sealed_seed BLOB;
)";

// Version 4: the check value of the customer key each attempt used; empty
// for the attempts of older versions.
const char kSchemaV4[] = R"(
ALTER TABLE attempts ADD COLUMN key_check TEXT NOT NULL DEFAULT '';
)";

// This is the shared head of the listings. Column indexes 0 to 10 here are the ones ReadAttempt()
// reads by number, so adding or moving a column means changing both. The trailing space lets a
// WHERE clause be appended directly.
const char kColumns[] =
    "SELECT id, time_ms, reader, serial, settings, export_files, state, reason, writer, "
    "user_name, key_check FROM attempts ";

// This is stored as the reason of every attempt that markInterrupted() changes.
const QString kInterruptedReason =
    QStringLiteral("The station stopped while it was writing the seed.");

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Export paths are kept as one compact JSON array, for example ["a.csv","b.csv"], so spaces and
// commas in a path survive the round trip through FilesFromText().
QString FilesText(const QStringList& files)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(files)).toJson(QJsonDocument::Compact));
}

QStringList FilesFromText(const QString& text)
{
    // Text that is not a JSON array yields an empty list, and an element that is not a string
    // becomes an empty path.
    QStringList files;
    for (const QJsonValue& file : QJsonDocument::fromJson(text.toUtf8()).array())
        files << file.toString();
    return files;
}

// One row of kColumns; nullopt for a state this station does not know.
std::optional<JournalAttempt> ReadAttempt(const SqliteStatement& row)
{
    // Column 6 is the state. An unknown name gives nullopt, and the caller decides what happens:
    // unfinished() skips the row, and readAttempts() fails the whole listing.
    const std::optional<AttemptState> state = AttemptStateFromName(row.text(6));
    if (!state)
        return std::nullopt;
    JournalAttempt attempt;
    attempt.id = row.integer(0);
    attempt.time = QDateTime::fromMSecsSinceEpoch(row.integer(1), Qt::UTC);
    attempt.reader = row.text(2);
    attempt.serialNumber = row.text(3);
    attempt.settings = row.text(4);
    attempt.exportFiles = FilesFromText(row.text(5));
    attempt.state = *state;
    attempt.reason = row.text(7);
    // Column 8, the writer, is not copied; only unfinished() reads it, straight from the row.
    attempt.userName = row.text(9);
    attempt.keyCheck = row.text(10);
    return attempt;
}

// A listing's filter: ?1 the earliest time (NULL: any), ?2 the serial number
// ('': any).
void BindFilter(SqliteStatement& rows, const std::optional<QDateTime>& since,
                const QString& serialNumber)
{
    // A missing time binds NULL, so the '?1 IS NULL' branch of the listing's WHERE clause matches
    // every row. An empty serial number matches every row through the '?2 = ''' branch.
    if (since)
        rows.bind(1, since->toMSecsSinceEpoch());
    else
        rows.bindNull(1);
    rows.bind(2, serialNumber);
}

int IntegerPragma(sqlite3* db, const char* sql, qint64& value)
{
    // Reads the first column of the first row into value. A statement that yields no row returns
    // SQLITE_DONE, which callers treat as a failure, and value then keeps what it held before.
    SqliteStatement pragma(db, sql);
    const int result = pragma.step();
    if (result == SQLITE_ROW)
        value = pragma.integer(0);
    return result == SQLITE_ROW ? SQLITE_OK : result;
}

int Exec(sqlite3* db, const char* sql)
{
    // Runs every statement in sql in turn, with no callback and no error text. The error message
    // is read later through failure().
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

} // namespace

SqliteJournal::SqliteJournal(QString path, sqlite3* db, QString writer)
    : m_path(std::move(path)), m_db(db), m_writer(std::move(writer))
{}

SqliteJournal::~SqliteJournal()
{
    // The handle is closed even when the open failed, because sqlite3_open_v2 can return a handle
    // together with an error code.
    sqlite3_close(m_db);
}

JournalResult<std::unique_ptr<SqliteJournal>> SqliteJournal::open(const QString& path)
{
    // The open below passes no SQLITE_OPEN_CREATE, so the file must already exist when it runs.
    if (const JournalResult<void> files = PrepareJournalFiles(path); !files.ok())
        return JournalError{files.error()};
    sqlite3* db = nullptr;
    // NOFOLLOW: a link planted after the check is refused too.
    const int opened = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    // The journal owns db from here, even when the open failed, so its destructor closes the
    // handle on every return path below.
    std::unique_ptr<SqliteJournal> journal(new SqliteJournal(path, db, CurrentWriter()));
    if (opened != SQLITE_OK)
        return journal->failure(QStringLiteral("cannot be opened"), opened);
    if (const JournalResult<void> set = journal->setUp(); !set.ok())
        return JournalError{set.error()};
    // The -wal and -shm files as SQLite holds them now.
    if (const JournalResult<void> files = PrepareJournalFiles(path); !files.ok())
        return JournalError{files.error()};
    return journal;
}

JournalResult<void> SqliteJournal::setUp()
{
    // Extended codes such as SQLITE_BUSY_RECOVERY reach the callers. The busy test in the loop
    // below masks them back to the primary code with & 0xff.
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // Nothing a crafted file holds (triggers, views calling functions) runs,
    // and nothing can write the file's structure directly.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);

    // Changing the mode takes the file's lock without SQLite's busy handler:
    // two stations opening a new journal at once meet here, so the busy
    // answer is waited out like any other lock, for the same time.
    QString mode;
    // With kBusyTimeoutMs at 10000, a station that keeps getting SQLITE_BUSY retries every 2 ms.
    // Once ten seconds have passed, it reports the busy code as a failure.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        SqliteStatement wal(m_db, "PRAGMA journal_mode=WAL");
        const int result = wal.step();
        if (result == SQLITE_ROW) {
            mode = wal.text(0);
            break;
        }
        if ((result & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            return failure(QStringLiteral("cannot be set to write-ahead logging"), result);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A database that cannot switch answers with its old mode instead of an error, so the text of
    // the row is checked and not only the result code.
    if (mode != QLatin1String("wal"))
        return JournalError{QStringLiteral("The programming journal %1 cannot be set to "
                                           "write-ahead logging (it stays in %2 mode).")
                                .arg(m_path, mode)};
    // Any failure from here on discards the journal, because open() returns only the error.
    if (const int result = Exec(m_db, "PRAGMA synchronous=FULL"); result != SQLITE_OK)
        return failure(QStringLiteral("cannot be set to sync every record"), result);
    return createOrMigrate();
}

JournalResult<void> SqliteJournal::createOrMigrate()
{
    // The version check and every migration step run inside this one transaction. commit() is
    // reached only after all of them have succeeded.
    SqliteWriteTransaction transaction(m_db);
    if (transaction.began() != SQLITE_OK)
        return failure(QStringLiteral("cannot be read"), transaction.began());
    qint64 version = 0;
    qint64 application = 0;
    qint64 objects = 0;
    int result = IntegerPragma(m_db, "PRAGMA user_version", version);
    if (result == SQLITE_OK)
        result = IntegerPragma(m_db, "PRAGMA application_id", application);
    if (result == SQLITE_OK)
        result = IntegerPragma(m_db, "SELECT count(*) FROM sqlite_schema", objects);
    if (result != SQLITE_OK)
        return failure(QStringLiteral("cannot be read"), result);

    // A new file has no version, no application id and no schema objects. Anything else must carry
    // kApplicationId: another program's SQLite file with one table and id 0 is refused here, while
    // an empty file goes on to be created.
    const bool empty = version == 0 && application == 0 && objects == 0;
    if (!empty && application != kApplicationId)
        return JournalError{
            QStringLiteral("%1 is not a programming journal of the station.").arg(m_path)};
    // A journal newer than this code is refused before anything is written to it.
    if (version > kSchemaVersion)
        return JournalError{QStringLiteral("The programming journal %1 was written by a newer "
                                           "station (journal version %2; this station knows "
                                           "version %3 and older).")
                                .arg(m_path)
                                .arg(version)
                                .arg(kSchemaVersion)};
    // An up-to-date journal returns without writing anything, and the transaction is never
    // committed.
    if (version == kSchemaVersion)
        return {};
    // Steps run from the file's version up. A version 2 journal runs only the V3 and V4 steps, and
    // a new file runs all four.
    if (version == 0) {
        result = Exec(m_db, kSchemaV1);
        if (result == SQLITE_OK)
            result = Exec(m_db, "PRAGMA application_id=1414220364"); // kApplicationId
    }
    if (result == SQLITE_OK && version < 2)
        result = Exec(m_db, kSchemaV2);
    if (result == SQLITE_OK && version < 3)
        result = Exec(m_db, kSchemaV3);
    if (result == SQLITE_OK && version < 4)
        result = Exec(m_db, kSchemaV4);
    if (result == SQLITE_OK)
        result = Exec(m_db, "PRAGMA user_version=4");
    // Breaks the build when kSchemaVersion or kApplicationId changes but the literals and steps of
    // this function do not.
    static_assert(kSchemaVersion == 4 && kApplicationId == 1414220364);
    if (result == SQLITE_OK)
        result = transaction.commit();
    if (result != SQLITE_OK)
        return failure(QStringLiteral("cannot be created"), result);
    return {};
}

JournalError SqliteJournal::failure(const QString& what, int result) const
{
    // sqlite3_errmsg describes the connection's latest error, which is the error at hand only when
    // its extended code matches result. Otherwise, or when there is no connection, the generic
    // text of the code is used.
    const QString detail = m_db && sqlite3_extended_errcode(m_db) == result
                               ? QString::fromUtf8(sqlite3_errmsg(m_db))
                               : QString::fromUtf8(sqlite3_errstr(result));
    return JournalError{
        QStringLiteral("The programming journal %1 %2: %3.").arg(m_path, what, detail)};
}

JournalResult<qint64> SqliteJournal::insert(const JournalAttempt& attempt, AttemptState state)
{
    // An attempt without a valid time is stamped with the current time, in ms since 1970 UTC.
    const qint64 time = attempt.time.isValid() ? attempt.time.toMSecsSinceEpoch() : NowMs();
    // Only a row that starts in its final state gets finished_ms here. A 'writing' row gets it
    // later, from finish() or markInterrupted().
    const bool finished = state != AttemptState::Writing;
    SqliteWriteTransaction transaction(m_db);
    SqliteStatement insert(m_db, "INSERT INTO attempts (time_ms, reader, serial, settings, "
                                 "export_files, state, reason, writer, finished_ms, user_name, "
                                 "sealed_seed, key_check) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, time)
        .bind(2, attempt.reader)
        .bind(3, attempt.serialNumber)
        .bind(4, attempt.settings)
        .bind(5, FilesText(attempt.exportFiles))
        .bind(6, AttemptStateName(state))
        .bind(7, attempt.reason)
        .bind(8, m_writer)
        .bind(10, attempt.userName)
        .bindBlob(11, attempt.sealedSeed)
        .bind(12, attempt.keyCheck);
    if (finished)
        insert.bind(9, NowMs());
    else
        insert.bindNull(9);
    // The begin result is checked only after binding; a failed begin skips the step and leads to
    // the error below.
    int result = transaction.began();
    if (result == SQLITE_OK && (result = insert.step()) == SQLITE_DONE)
        result = SQLITE_OK;
    // The id is read before commit, while m_lock keeps other calls on this connection from
    // inserting another row.
    const qint64 id = sqlite3_last_insert_rowid(m_db);
    if (result == SQLITE_OK)
        result = transaction.commit();
    if (result != SQLITE_OK)
        return failure(
            QStringLiteral("cannot record the attempt on token %1").arg(attempt.serialNumber),
            result);
    // The row id is the handle that callers pass to finish() and markInterrupted().
    return id;
}

JournalResult<qint64> SqliteJournal::beginWriting(const JournalAttempt& attempt)
{
    std::lock_guard lock(m_lock);
    return insert(attempt, AttemptState::Writing);
}

JournalResult<qint64> SqliteJournal::recordAttempt(const JournalAttempt& attempt)
{
    // An invalid state is refused before the lock is taken and before any SQL runs.
    if (const QString problem = RecordedStateProblem(attempt.state); !problem.isEmpty())
        return JournalError{problem};
    std::lock_guard lock(m_lock);
    return insert(attempt, attempt.state);
}

JournalResult<void> SqliteJournal::finish(qint64 id, AttemptState state, const QString& reason,
                                          const QStringList& exportFiles)
{
    if (const QString problem = FinishedStateProblem(state); !problem.isEmpty())
        return JournalError{problem};
    std::lock_guard lock(m_lock);
    SqliteWriteTransaction transaction(m_db);
    // Only a row that is still 'writing' or already 'interrupted' accepts an outcome. A finished
    // attempt therefore cannot be overwritten, while one marked interrupted can still receive its
    // real outcome.
    SqliteStatement update(m_db, "UPDATE attempts SET state = ?, reason = ?, export_files = ?, "
                                 "finished_ms = ? "
                                 "WHERE id = ? AND state IN ('writing', 'interrupted')");
    update.bind(1, AttemptStateName(state))
        .bind(2, reason)
        .bind(3, FilesText(exportFiles))
        .bind(4, NowMs())
        .bind(5, id);
    int result = transaction.began();
    if (result == SQLITE_OK && (result = update.step()) == SQLITE_DONE)
        result = SQLITE_OK;
    // Zero changes means the id is unknown or its attempt is already finished. In that case
    // nothing is committed, and the caller gets the no-attempt error below.
    const bool found = sqlite3_changes(m_db) == 1;
    if (result == SQLITE_OK && found)
        result = transaction.commit();
    if (result != SQLITE_OK)
        return failure(QStringLiteral("cannot record the outcome of attempt %1").arg(id), result);
    if (!found)
        return JournalError{QStringLiteral("The programming journal %1 has no attempt %2 "
                                           "waiting for its outcome.")
                                .arg(m_path)
                                .arg(id)};
    return {};
}

JournalResult<void> SqliteJournal::markInterrupted(const QList<qint64>& ids)
{
    std::lock_guard lock(m_lock);
    SqliteWriteTransaction transaction(m_db);
    // All ids share one timestamp and one transaction. A failing update stops the loop, and none
    // of the updates is committed; an empty list commits an empty transaction.
    int result = transaction.began();
    const qint64 now = NowMs();
    // An attempt that got its outcome meanwhile keeps it.
    for (const qint64 id : ids) {
        if (result != SQLITE_OK)
            break;
        SqliteStatement update(m_db, "UPDATE attempts SET state = 'interrupted', reason = ?, "
                                     "finished_ms = ? WHERE id = ? AND state = 'writing'");
        update.bind(1, kInterruptedReason).bind(2, now).bind(3, id);
        const int stepped = update.step();
        result = stepped == SQLITE_DONE ? SQLITE_OK : stepped;
    }
    if (result == SQLITE_OK)
        result = transaction.commit();
    if (result != SQLITE_OK)
        return failure(QStringLiteral("cannot mark the unfinished attempts"), result);
    return {};
}

JournalResult<std::optional<QDateTime>> SqliteJournal::lastProgrammed(const QString& serialNumber)
{
    std::lock_guard lock(m_lock);
    SqliteStatement last(m_db, "SELECT max(time_ms) FROM attempts "
                               "WHERE serial = ? AND state = 'programmed'");
    last.bind(1, serialNumber);
    if (const int result = last.step(); result != SQLITE_ROW)
        return failure(QStringLiteral("cannot be read"), result);
    // max() always yields one row, and that row holds NULL when the serial was never programmed.
    // The NULL becomes an empty optional.
    if (last.isNull(0))
        return std::optional<QDateTime>();
    return std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(last.integer(0), Qt::UTC));
}

JournalResult<QList<JournalAttempt>> SqliteJournal::unfinished()
{
    std::lock_guard lock(m_lock);
    SqliteStatement rows(
        m_db, (QByteArray(kColumns) + "WHERE state = 'writing' ORDER BY id").constData());
    QList<JournalAttempt> attempts;
    int result;
    while ((result = rows.step()) == SQLITE_ROW) {
        // A row whose writer may still be running (same boot, pid and start time) belongs to a
        // live process and is left out. A writer text that is empty or malformed counts as gone,
        // so its row is returned.
        if (WriterMayBeRunning(rows.text(8)))
            continue;
        if (std::optional<JournalAttempt> attempt = ReadAttempt(rows))
            attempts << *attempt;
    }
    if (result != SQLITE_DONE)
        return failure(QStringLiteral("cannot be read"), result);
    return attempts;
}

JournalResult<QList<JournalAttempt>> SqliteJournal::list(const std::optional<QDateTime>& since,
                                                         const QString& serialNumber)
{
    std::lock_guard lock(m_lock);
    // Rows are sorted by time and then by id, so attempts begun in the same millisecond keep the
    // order in which they were recorded.
    SqliteStatement rows(m_db, (QByteArray(kColumns) +
                                "WHERE (?1 IS NULL OR time_ms >= ?1) AND (?2 = '' OR serial = ?2) "
                                "ORDER BY time_ms, id")
                                   .constData());
    BindFilter(rows, since, serialNumber);
    return readAttempts(rows, false);
}

JournalResult<QList<JournalAttempt>>
SqliteJournal::newestSeeds(const std::optional<QDateTime>& since, const QString& serialNumber)
{
    std::lock_guard lock(m_lock);
    // For each row's serial, the subquery picks the newest attempt whose seed may be on the token,
    // breaking ties in time with the larger id; a row survives only if it is that attempt. Failed
    // attempts are never chosen. The time filter is applied after the choice, so a serial whose
    // newest such attempt is older than since is left out entirely.
    SqliteStatement rows(
        m_db,
        "SELECT id, time_ms, reader, serial, settings, export_files, state, reason, writer, "
        "user_name, key_check, sealed_seed FROM attempts a WHERE id = (SELECT b.id FROM attempts b "
        "WHERE b.serial = a.serial AND b.state IN ('programmed', 'writing', 'interrupted') "
        "ORDER BY b.time_ms DESC, b.id DESC LIMIT 1) "
        "AND (?1 IS NULL OR time_ms >= ?1) AND (?2 = '' OR serial = ?2) ORDER BY serial");
    BindFilter(rows, since, serialNumber);
    // This is the only listing that asks for column 11, the sealed seed.
    return readAttempts(rows, true);
}

// The attempts of a listing's rows, with their sealed seeds (column 11) when asked.
JournalResult<QList<JournalAttempt>> SqliteJournal::readAttempts(SqliteStatement& rows,
                                                                 bool withSealedSeed) const
{
    QList<JournalAttempt> attempts;
    int result;
    while ((result = rows.step()) == SQLITE_ROW) {
        std::optional<JournalAttempt> attempt = ReadAttempt(rows);
        // A single unknown state fails the whole listing, so no attempt is dropped without notice.
        if (!attempt)
            return JournalError{QStringLiteral("The programming journal %1 holds an attempt in "
                                               "a state this station does not know (%2).")
                                    .arg(m_path, rows.text(6))};
        if (withSealedSeed)
            attempt->sealedSeed = rows.blob(11);
        attempts << *attempt;
    }
    // A step error in the middle of a listing discards the rows read so far.
    if (result != SQLITE_DONE)
        return failure(QStringLiteral("cannot be read"), result);
    return attempts;
}
