/*
 * Runs the station's export command: it parses the arguments, loads the vault's private key, reads
 * the newest sealed seed of each token from a PostgreSQL or SQLite journal, opens every seed into
 * memory, then writes them all as one CSV run or one PSKC file. Because every seed is opened
 * before writing starts, a wrong key or a bad entry ends the command before any file is made. Each
 * OpenedSeed wipes its seed text when destroyed, and the copies made for writing are wiped after
 * the write. Warnings about tokens in a doubtful state or with no sealed seed go to err. The exit
 * code is 2 for bad arguments, 1 for a failure, and 0 otherwise, including when there is nothing
 * to export.
 */
#include "ExportCommand.h"

#include "PskcKeyFiles.h"
#include "engine/SeedForToken.h"
#include "journal/JournalCommand.h"
#include "journal/PostgresJournal.h"
#include "journal/SeedSeal.h"
#include "journal/SqliteJournal.h"
#include "seed/ExportFiles.h"
#include "seed/PskcFile.h"
#include "seed/PskcKey.h"
#include "seed/SecretText.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

const char kUsage[] =
    "Usage: station export --journal CONNINFO|FILE --key KEY.pem [--since DATE] [--serial S]\n"
    "                      --format hex|b32|azure|pskc\n"
    "                      [--pskc-key FILE | --pskc-passphrase-file FILE] --out DIR";

const char kHelp[] = R"(
Writes the authentication server's import file from a journal's sealed seeds:
the newest programmed seed of each token, opened with the vault's private key.

  --journal CONNINFO|FILE  the fleet's journal (a libpq connection string or
                      URI) or a station's SQLite journal file
  --key KEY.pem       the private key of the fleet's certificate (PEM)
  --since DATE        only tokens programmed since DATE (YYYY-MM-DD or ISO 8601)
  --serial S          only the token with this serial number
  --format F          hex, b32 or azure (the station's CSV files), or pskc
  --pskc-key FILE     encrypt the PSKC file's seeds under the key in FILE
  --pskc-passphrase-file FILE  ... or under a key derived from the passphrase
                      on the first line of FILE (which only its owner may read)
  --out DIR           the folder the file goes to (made the owner's only)
)";

// since and serialNumber stay empty unless given, and both reach newestSeeds unchanged.
struct ExportQuery
{
    QString journal;
    QString keyPath;
    std::optional<QDateTime> since;
    QString serialNumber;
    QString format;
    QString pskcKeyPath;
    QString pskcPassphrasePath;
    QString outFolder;
    bool help = false;
};

// Gives an empty string when the arguments are good, or else the first problem found. Every option
// but --help needs a value and may be given only once: --format pskc --format hex gives "--format
// is given twice."
QString ParseArguments(const QStringList& args, ExportQuery& query)
{
    static const QStringList kWithValue = {
        QStringLiteral("--journal"), QStringLiteral("--key"),
        QStringLiteral("--since"),   QStringLiteral("--serial"),
        QStringLiteral("--format"),  QStringLiteral("--pskc-key"),
        QStringLiteral("--out"),     QStringLiteral("--pskc-passphrase-file")};
    QStringList seen;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& name = args[i];
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            query.help = true;
            continue;
        }
        if (!kWithValue.contains(name))
            return QStringLiteral("unknown argument %1.").arg(name);
        if (seen.contains(name))
            return QStringLiteral("%1 is given twice.").arg(name);
        seen << name;
        // An empty next argument counts as no value; any other is taken as the value, so --out
        // --journal sets the out folder to --journal and leaves --journal unseen.
        if (i + 1 >= args.size() || args[i + 1].isEmpty())
            return QStringLiteral("%1 needs a value.").arg(name);
        const QString value = args[++i];
        if (name == QLatin1String("--journal"))
            query.journal = value;
        else if (name == QLatin1String("--key"))
            query.keyPath = value;
        else if (name == QLatin1String("--serial"))
            query.serialNumber = value;
        else if (name == QLatin1String("--pskc-key"))
            query.pskcKeyPath = value;
        else if (name == QLatin1String("--pskc-passphrase-file"))
            query.pskcPassphrasePath = value;
        else if (name == QLatin1String("--out"))
            query.outFolder = value;
        else if (name == QLatin1String("--format"))
            query.format = value;
        else if (!(query.since = ParseJournalSince(value)))
            return QStringLiteral("--since %1 is not a date (YYYY-MM-DD) nor an ISO 8601 date "
                                  "and time.")
                .arg(value);
    }
    // With --help the required options are not checked, so --help on its own parses.
    if (query.help)
        return {};
    for (const char* needed : {"--journal", "--key", "--format", "--out"})
        if (!seen.contains(QLatin1String(needed)))
            return QStringLiteral("%1 is needed.").arg(QLatin1String(needed));
    // The format is matched exactly, so HEX or Pskc is refused.
    if (!QStringList{"hex", "b32", "azure", "pskc"}.contains(query.format))
        return QStringLiteral("--format takes hex, b32, azure or pskc.");
    // The PSKC key options are refused with the CSV formats and with each other.
    if (!query.pskcKeyPath.isEmpty() && query.format != QLatin1String("pskc"))
        return QStringLiteral("--pskc-key goes with --format pskc.");
    if (!query.pskcPassphrasePath.isEmpty() && query.format != QLatin1String("pskc"))
        return QStringLiteral("--pskc-passphrase-file goes with --format pskc.");
    if (!query.pskcKeyPath.isEmpty() && !query.pskcPassphrasePath.isEmpty())
        return QStringLiteral("give --pskc-key or --pskc-passphrase-file, not both.");
    return {};
}

// One token's seed out of the vault; its text is wiped with it.
struct OpenedSeed
{
    JournalAttempt attempt;
    QString seedText;
    // These defaults are kept when the settings text in the journal does not match.
    QString algorithm = QStringLiteral("SHA1");
    int timeStep = 30;
    // Each OpenedSeed is held by a unique_ptr in the vector in RunExportCommand, so every return
    // there, early or not, wipes the seed text.
    ~OpenedSeed() { WipeText(seedText); }
};

// The algorithm and time step from the settings the journal keeps
// ("SHA1, step 30 s, display 60 s, clock synced").
void ReadSettings(OpenedSeed& seed)
{
    // The match is anchored at the start: "SHA256, step 60 s, display 60 s" gives SHA256 and 60,
    // while text that does not begin this way, such as "SHA-1, step 30 s", keeps the defaults.
    static const QRegularExpression settings(QStringLiteral("^(SHA\\d+), step (\\d+) s"));
    const QRegularExpressionMatch match = settings.match(seed.attempt.settings);
    if (match.hasMatch()) {
        seed.algorithm = match.captured(1);
        seed.timeStep = match.captured(2).toInt();
    }
}

// Writes a counter on stderr only when stderr is a terminal, at every hundredth step and the last.
// Each count overwrites the one before by a carriage return, and a newline follows the last: with
// 250 entries it shows 100/250, 200/250 and 250/250.
class Progress
{
public:
    Progress(QTextStream& err, const char* what, qsizetype total)
        : m_err(err), m_what(what), m_total(total), m_terminal(isatty(STDERR_FILENO) == 1)
    {}
    void step(qsizetype done)
    {
        if (m_terminal && (done % 100 == 0 || done == m_total)) {
            m_err << '\r' << m_what << ' ' << done << '/' << m_total;
            if (done == m_total)
                m_err << '\n';
            m_err.flush();
        }
    }

private:
    QTextStream& m_err;
    const char* m_what;
    const qsizetype m_total;
    const bool m_terminal;
};

// Writes the CSV file of the asked format in one go, synced once; the path
// written, or why not (and then no file of that name is there).
QString WriteCsv(const std::vector<std::unique_ptr<OpenedSeed>>& seeds, const ExportQuery& query,
                 QString& path)
{
    // The seed text is copied into each record, so the copies are wiped after WriteRun whether or
    // not it succeeded.
    std::vector<ExportRecord> records;
    records.reserve(seeds.size());
    for (const auto& seed : seeds)
        records.push_back(
            {seed->attempt.userName, seed->attempt.serialNumber, seed->seedText, seed->timeStep});
    // Anything but hex or b32 becomes Azure here, since pskc never reaches WriteCsv and the parse
    // allows no other value.
    const ExportFiles::File file = query.format == QLatin1String("hex") ? ExportFiles::File::Hex
                                   : query.format == QLatin1String("b32")
                                       ? ExportFiles::File::B32
                                       : ExportFiles::File::Azure;
    const QString error =
        ExportFiles::WriteRun(query.outFolder, QDateTime::currentDateTime(), file, records, path);
    for (ExportRecord& record : records)
        WipeText(record.seedText);
    if (error.isEmpty())
        return {};
    return QStringLiteral("Failed to write the seed file %1\n%2").arg(path, error);
}

QString WritePskc(const std::vector<std::unique_ptr<OpenedSeed>>& seeds, const ExportQuery& query,
                  QString& path)
{
    // Reads the key from whichever of the two paths was given. Its problem text is returned as it
    // is, before any path is chosen or any file is made.
    PskcKeyFromFiles key = ReadPskcKeyFiles({query.pskcKeyPath, query.pskcPassphrasePath});
    if (!key.problem.isEmpty())
        return key.problem;
    path = PskcFile::PathFor(query.outFolder, QDateTime::currentDateTime());
    PskcFile file(path, std::move(key.key));
    QList<PskcRecord> records;
    records.reserve(qsizetype(seeds.size()));
    for (const auto& seed : seeds) {
        PskcRecord record;
        record.serialNumber = seed->attempt.serialNumber;
        // RunExportCommand has already refused any seed that decodes to no bytes.
        record.seed = DecodeSeedForToken(seed->seedText).bytes;
        record.algorithm = seed->algorithm;
        record.timeStep = seed->timeStep;
        records.append(std::move(record));
    }
    // All records go to the file in a single appendAll call.
    if (const QString error = file.appendAll(records); !error.isEmpty())
        return QStringLiteral("Failed to write the PSKC file %1\n%2").arg(path, error);
    return {};
}

// The newest sealed seeds of the journal there: the fleet's server, or a
// station's SQLite file (which must exist: an export creates no journal).
JournalResult<QList<JournalAttempt>> NewestSeeds(const ExportQuery& query)
{
    // A connection string goes to PostgreSQL; anything else is taken as the path of a SQLite file.
    if (IsServerJournalName(query.journal)) {
        auto journal = PostgresJournal::open(query.journal, QStringLiteral("export"));
        if (!journal.ok())
            return JournalError{journal.error()};
        return journal.value()->newestSeeds(query.since, query.serialNumber);
    }
    if (!QFileInfo(query.journal).isFile())
        return JournalError{
            QStringLiteral("The programming journal %1 does not exist.").arg(query.journal)};
    auto journal = SqliteJournal::open(query.journal);
    if (!journal.ok())
        return JournalError{journal.error()};
    return journal.value()->newestSeeds(query.since, query.serialNumber);
}

} // namespace

int RunExportCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    ExportQuery query;
    if (const QString problem = ParseArguments(args, query); !problem.isEmpty()) {
        err << "station export: " << problem << '\n' << kUsage << '\n';
        return 2;
    }
    if (query.help) {
        out << kUsage << kHelp;
        return 0;
    }
    auto fail = [&err](const QString& why) {
        err << "station export: " << why << '\n';
        err.flush();
        return 1;
    };
    // The key is loaded before the journal is opened, so a bad key path fails without reaching the
    // journal.
    auto key = SeedVaultKey::load(query.keyPath);
    if (!key.ok())
        return fail(key.error());
    auto newest = NewestSeeds(query);
    if (!newest.ok())
        return fail(newest.error());

    // Every entry is opened before a byte is written: a wrong key writes nothing.
    std::vector<std::unique_ptr<OpenedSeed>> seeds;
    QStringList unsealed;
    Progress opening(err, "Opening", newest.value().size());
    qsizetype done = 0;
    for (const JournalAttempt& attempt : newest.value()) {
        opening.step(++done);
        // A token without a sealed seed is listed for a warning, not treated as a failure.
        if (attempt.sealedSeed.isEmpty()) {
            unsealed << attempt.serialNumber;
            continue;
        }
        // A single entry the key cannot open ends the whole export, and the message names its
        // token and attempt.
        JournalResult<QByteArray> opened = key.value()->open(attempt.sealedSeed);
        if (!opened.ok())
            return fail(QStringLiteral("The vault's entry of token %1 (attempt %2): %3 No file "
                                       "is written.")
                            .arg(attempt.serialNumber)
                            .arg(attempt.id)
                            .arg(opened.error()));
        auto seed = std::make_unique<OpenedSeed>();
        seed->attempt = attempt;
        // The opened bytes are wiped once copied, so only seedText, which OpenedSeed wipes, still
        // holds the seed.
        seed->seedText = QString::fromLatin1(opened.value());
        WipeText(opened.value());
        if (DecodeSeedForToken(seed->seedText).bytes.empty())
            return fail(QStringLiteral("The vault's entry of token %1 (attempt %2) does not hold "
                                       "a seed. No file is written.")
                            .arg(attempt.serialNumber)
                            .arg(attempt.id));
        ReadSettings(*seed);
        seeds.push_back(std::move(seed));
    }
    // Seeds whose attempt did not reach Programmed are still exported, but a warning lists them.
    QStringList unsure;
    for (const auto& seed : seeds)
        if (seed->attempt.state != AttemptState::Programmed)
            unsure << seed->attempt.serialNumber;
    if (!unsure.isEmpty())
        err << "station export: the station programming these tokens stopped after it sent the "
               "seed; each may hold the seed exported or its earlier one: program them again to "
               "be sure: "
            << unsure.join(QStringLiteral(", ")) << '\n';
    if (!unsealed.isEmpty())
        err << "station export: " << unsealed.size()
            << " token(s) were last programmed by a station that does not seal seeds; their "
               "seeds are not in the vault: "
            << unsealed.join(QStringLiteral(", ")) << '\n';
    // With nothing to write, no file is made and the exit code is 0, even when some tokens were
    // reported as unsealed.
    if (seeds.empty()) {
        out << "No sealed seeds to export.\n";
        return 0;
    }
    QString path;
    // path is set by whichever writer is chosen, and it is named in the success line.
    const QString error = query.format == QLatin1String("pskc") ? WritePskc(seeds, query, path)
                                                                : WriteCsv(seeds, query, path);
    if (!error.isEmpty())
        return fail(error);
    out << "Exported " << seeds.size() << " token(s) to " << path << '\n';
    return 0;
}
