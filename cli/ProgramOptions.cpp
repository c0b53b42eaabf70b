/*
 * Parses the arguments of "station program" into ProgramOptions in one pass, then checks the
 * pairings that no single option can judge. The three flags only set a field. Any other argument
 * must be in the list of options that take a value, and its value is the next argument. On failure
 * nothing is returned and problem holds the reason. kProgramUsage is the text printed for --help
 * and after a mistake.
 */
#include "ProgramOptions.h"

#include <cstring>

const char kProgramUsage[] =
    "usage: station program --reader NAME [--reader NAME...]\n"
    "                       [--seed-file FILE [--seed-file-key FILE | --seed-file-passphrase "
    "FILE]\n"
    "                        | --random 32|64 [--users FILE]]\n"
    "                       [--algorithm SHA1|SHA256] [--step 30|60] [--display 15|30|60|120]\n"
    "                       [--no-clock] [--export DIR] [--auto]\n"
    "                       [--pskc [--pskc-key FILE | --pskc-passphrase-file FILE]]\n"
    "                       [--journal CONNINFO|FILE] [--seal-to CERT]\n"
    "                       [--customer-key-file FILE]\n"
    "\n"
    "Programs the token on each reader now, or with --auto every token presented\n"
    "from now on until Ctrl+C (the token under way is finished first). Each\n"
    "token's outcome is one JSON line on standard output; messages go to standard\n"
    "error. Records go to the export files in the station's Data folder, or DIR;\n"
    "each token's user is the seed file's third column, or with --users the next\n"
    "line of FILE (one user a line; --auto stops when every user has a token);\n"
    "a seed file is CSV or a PSKC document, whose encrypted seeds open with the\n"
    "key (32 or 64 hexadecimal digits) in the file of --seed-file-key or the\n"
    "passphrase on the first line of the file of --seed-file-passphrase (files\n"
    "that only their owner may read);\n"
    "with --pskc also to a PSKC file, its seeds encrypted under the pre-shared key\n"
    "(32 hexadecimal digits) in FILE with --pskc-key, or under a key derived\n"
    "from the passphrase on the first line of FILE with --pskc-passphrase-file.\n"
    "The journal is journal.sqlite beside the records, or with --journal a\n"
    "fleet's journal on PostgreSQL (a libpq connection string or URI, such as\n"
    "\"service=tokens\" or postgresql://host/tokens) or another SQLite file.\n"
    "With --seal-to, the journal keeps each seed sealed to the X.509\n"
    "certificate CERT (CMS), committed before the seed is sent.\n"
    "The tokens' customer key is the built-in one, or with --customer-key-file the\n"
    "32 hexadecimal digits in FILE, which no other user may read. Its check value\n"
    "is printed before the first token: compare it with the key's delivery note.\n"
    "With --auto, a token that refuses the key stops every reader (exit status 1).\n"
    "Exit status: 0 when every token was programmed and recorded, 1 when one\n"
    "was not, 2 for a mistake in the command.\n";

namespace {

// The value after an option, or nothing when it is missing.
std::optional<QString> ValueAfter(const QStringList& arguments, qsizetype& index)
{
    // index points at the option. For example, with five arguments and the option at 3, the value
    // is at 4, and 4 < 5 lets it through, while an option that comes last has no value.
    if (index + 1 >= arguments.size())
        return std::nullopt;
    // The pre-increment moves the caller's loop index onto the value, so the loop's ++i then skips
    // it instead of reading it as an option.
    return arguments.at(++index);
}

} // namespace

std::optional<ProgramOptions> ParseProgramOptions(const QStringList& arguments, QString& problem)
{
    ProgramOptions options;
    // SHA1 stays unless --algorithm names SHA256.
    std::strcpy(options.timing.algorithmName, "SHA1");
    // Set by the first --seed-file or --random, so any second source option is refused, even one
    // of the same kind.
    bool sourceGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments.at(i);
        // Stores the reason and returns std::nullopt, which converts to the empty
        // optional<ProgramOptions> that the function returns.
        auto fail = [&](const QString& why) {
            problem = why;
            return std::nullopt;
        };
        // The flags take no value, so each goes straight on to the next argument.
        if (option == QLatin1String("--auto")) {
            options.automatic = true;
            continue;
        }
        if (option == QLatin1String("--no-clock")) {
            options.syncClock = false;
            continue;
        }
        if (option == QLatin1String("--pskc")) {
            options.pskc = true;
            continue;
        }
        // Built once, on the first argument that is not a flag; an argument outside it and the
        // flags is an unknown option.
        static const QStringList kWithValue = {QStringLiteral("--reader"),
                                               QStringLiteral("--seed-file"),
                                               QStringLiteral("--random"),
                                               QStringLiteral("--algorithm"),
                                               QStringLiteral("--step"),
                                               QStringLiteral("--display"),
                                               QStringLiteral("--export"),
                                               QStringLiteral("--pskc-key"),
                                               QStringLiteral("--journal"),
                                               QStringLiteral("--seal-to"),
                                               QStringLiteral("--users"),
                                               QStringLiteral("--seed-file-key"),
                                               QStringLiteral("--seed-file-passphrase"),
                                               QStringLiteral("--pskc-passphrase-file"),
                                               QStringLiteral("--customer-key-file")};
        if (!kWithValue.contains(option))
            return fail(QStringLiteral("unknown option: %1").arg(option));
        // The next argument is taken whatever it is: "--reader --auto" names a reader "--auto",
        // and --auto is then not seen as a flag.
        const std::optional<QString> value = ValueAfter(arguments, i);
        if (!value)
            return fail(QStringLiteral("%1 needs a value").arg(option));
        // Repeats add readers; a name given twice is caught after the loop.
        if (option == QLatin1String("--reader")) {
            options.readers << *value;
        } else if (option == QLatin1String("--seed-file") || option == QLatin1String("--random")) {
            if (sourceGiven)
                return fail(QStringLiteral("give --seed-file or --random, once"));
            sourceGiven = true;
            if (option == QLatin1String("--seed-file")) {
                options.source = SeedSource::SeedFile;
                options.seedFile = *value;
            } else if (*value == QLatin1String("32") || *value == QLatin1String("64")) {
                options.source =
                    *value == QLatin1String("32") ? SeedSource::Random32 : SeedSource::Random64;
            } else {
                return fail(QStringLiteral("--random takes 32 or 64"));
            }
        } else if (option == QLatin1String("--algorithm")) {
            if (*value != QLatin1String("SHA1") && *value != QLatin1String("SHA256"))
                return fail(QStringLiteral("--algorithm takes SHA1 or SHA256"));
            // The value has just been checked to be one of the two names, so only SHA1 or SHA256
            // is copied.
            std::strcpy(options.timing.algorithmName, value->toLatin1().constData());
        } else if (option == QLatin1String("--step")) {
            if (*value != QLatin1String("30") && *value != QLatin1String("60"))
                return fail(QStringLiteral("--step takes 30 or 60"));
            // toInt cannot fail here: the value is exactly "30" or "60".
            options.timing.timeStep = value->toInt();
        } else if (option == QLatin1String("--display")) {
            // The token shows a code for 15, 30, 60 or 120 s, as the window offers.
            if (*value != QLatin1String("15") && *value != QLatin1String("30") &&
                *value != QLatin1String("60") && *value != QLatin1String("120"))
                return fail(QStringLiteral("--display takes 15, 30, 60 or 120"));
            // Likewise exactly one of 15, 30, 60 or 120.
            options.timing.displayTime = value->toInt();
        } else if (option == QLatin1String("--pskc-key")) {
            options.pskcKeyFile = *value;
        } else if (option == QLatin1String("--customer-key-file")) {
            options.customerKeyFile = *value;
        } else if (option == QLatin1String("--pskc-passphrase-file")) {
            options.pskcPassphraseFile = *value;
        } else if (option == QLatin1String("--seed-file-key")) {
            options.seedFileKeyFile = *value;
        } else if (option == QLatin1String("--seed-file-passphrase")) {
            options.seedFilePassphraseFile = *value;
        } else if (option == QLatin1String("--users")) {
            options.usersFile = *value;
        } else if (option == QLatin1String("--journal")) {
            // Refused, so that a --journal that is given always carries a connection string or a
            // file name.
            if (value->isEmpty())
                return fail(QStringLiteral("--journal needs a connection string or a file"));
            options.journal = *value;
        } else if (option == QLatin1String("--seal-to")) {
            options.sealTo = *value;
        } else {
            // --export is the one option with a value left unhandled above.
            options.exportFolder = *value;
        }
    }
    // These checks wait for the end because they depend on options given in any order; the first
    // check that fails is the one reported.
    if (options.readers.isEmpty()) {
        problem = QStringLiteral("--reader is needed (station readers lists them)");
        return std::nullopt;
    }
    // With a seed file the users come from its third column, so a user list as well is refused.
    if (!options.usersFile.isEmpty() && options.source == SeedSource::SeedFile) {
        problem = QStringLiteral("--users goes with random seeds: a seed file names each "
                                 "token's user in its third column");
        return std::nullopt;
    }
    // These only open an encrypted seed file, so without --seed-file they are refused.
    if ((!options.seedFileKeyFile.isEmpty() || !options.seedFilePassphraseFile.isEmpty()) &&
        options.source != SeedSource::SeedFile) {
        problem = QStringLiteral("--seed-file-key and --seed-file-passphrase go with --seed-file");
        return std::nullopt;
    }
    // A seed file opens with a key or with a passphrase, and only one of the two may be named.
    if (!options.seedFileKeyFile.isEmpty() && !options.seedFilePassphraseFile.isEmpty()) {
        problem = QStringLiteral("give --seed-file-key or --seed-file-passphrase, not both");
        return std::nullopt;
    }
    // The PSKC key and passphrase only encrypt the --pskc export, so each needs --pskc.
    if (!options.pskcKeyFile.isEmpty() && !options.pskc) {
        problem = QStringLiteral("--pskc-key goes with --pskc");
        return std::nullopt;
    }
    if (!options.pskcPassphraseFile.isEmpty() && !options.pskc) {
        problem = QStringLiteral("--pskc-passphrase-file goes with --pskc");
        return std::nullopt;
    }
    // The export is encrypted under one key, from the key file or from the passphrase, never both.
    if (!options.pskcKeyFile.isEmpty() && !options.pskcPassphraseFile.isEmpty()) {
        problem = QStringLiteral("give --pskc-key or --pskc-passphrase-file, not both");
        return std::nullopt;
    }
    // removeDuplicates returns the number it removed: --reader A --reader A gives 1 and is
    // refused, and the trimmed list is discarded with the options.
    if (options.readers.removeDuplicates() > 0) {
        problem = QStringLiteral("a reader is named twice");
        return std::nullopt;
    }
    return options;
}
