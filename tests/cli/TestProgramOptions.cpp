// The arguments of `station program`.
#include "cli/ProgramOptions.h"

#include <gtest/gtest.h>

TEST(ProgramOptions, ReadsEveryChoice)
{
    QString problem;
    // Both --reader values are kept in the order given, and --seed-file changes the source from
    // the default Random32 to SeedFile.
    const auto options = ParseProgramOptions({"--reader", "A", "--reader", "B", "--seed-file",
                                              "s.csv", "--algorithm", "SHA256", "--step", "60",
                                              "--display", "120", "--no-clock", "--export",
                                              "/tmp/x", "--auto", "--customer-key-file", "k.hex"},
                                             problem);
    ASSERT_TRUE(options) << problem.toStdString();
    EXPECT_EQ(options->readers, (QStringList{"A", "B"}));
    EXPECT_EQ(options->source, SeedSource::SeedFile);
    EXPECT_EQ(options->seedFile, "s.csv");
    EXPECT_STREQ(options->timing.algorithmName, "SHA256");
    EXPECT_EQ(options->timing.timeStep, 60);
    EXPECT_EQ(options->timing.displayTime, 120);
    // --no-clock turns syncClock off; without it, as the second parse shows, syncClock stays true.
    EXPECT_FALSE(options->syncClock);
    EXPECT_EQ(options->exportFolder, "/tmp/x");
    EXPECT_TRUE(options->automatic);
    EXPECT_EQ(options->customerKeyFile, "k.hex");

    // Only --reader is needed, so every other field here holds its default: Random32 seeds, SHA1
    // with a 30 s step, clock sync on, automatic off.
    const auto plain = ParseProgramOptions({"--reader", "A"}, problem);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->source, SeedSource::Random32);
    EXPECT_STREQ(plain->timing.algorithmName, "SHA1");
    EXPECT_EQ(plain->timing.timeStep, 30);
    EXPECT_TRUE(plain->syncClock);
    EXPECT_FALSE(plain->automatic);
    EXPECT_TRUE(plain->customerKeyFile.isEmpty()); // the built-in key

    // Every display time the token and the window offer.
    for (const int seconds : {15, 30, 60, 120}) {
        // Each allowed value is parsed on its own so a failure names the one refused; 20, for
        // example, is refused below.
        const auto display =
            ParseProgramOptions({"--reader", "A", "--display", QString::number(seconds)}, problem);
        ASSERT_TRUE(display) << seconds << ": " << problem.toStdString();
        EXPECT_EQ(display->timing.displayTime, seconds);
    }

    // --users is accepted here because the seed source is still the default Random32; together
    // with --seed-file it is refused among the cases below.
    const auto withUsers = ParseProgramOptions({"--reader", "A", "--users", "u.txt"}, problem);
    ASSERT_TRUE(withUsers) << problem.toStdString();
    EXPECT_EQ(withUsers->usersFile, "u.txt");
}

TEST(ProgramOptions, RefusesMistakesWithTheReason)
{
    // Each case pairs arguments with the exact problem text the parser must set. The list covers
    // missing values, out-of-range choices, repeats, unknown options and options given without the
    // option they depend on.
    const struct
    {
        QStringList arguments;
        const char* problem;
    } cases[] = {
        {{}, "--reader is needed (station readers lists them)"},
        {{"--reader"}, "--reader needs a value"},
        {{"--reader", "A", "--random", "48"}, "--random takes 32 or 64"},
        {{"--reader", "A", "--random", "32", "--seed-file", "f"},
         "give --seed-file or --random, once"},
        {{"--reader", "A", "--algorithm", "MD5"}, "--algorithm takes SHA1 or SHA256"},
        {{"--reader", "A", "--step", "45"}, "--step takes 30 or 60"},
        {{"--reader", "A", "--display", "20"}, "--display takes 15, 30, 60 or 120"},
        {{"--reader", "A", "--reader", "A"}, "a reader is named twice"},
        {{"--reader", "A", "--seed"}, "unknown option: --seed"},
        {{"--reader", "A", "--seed-file", "f", "--users", "u"},
         "--users goes with random seeds: a seed file names each token's user in its third "
         "column"},
        {{"--reader", "A", "--journal", ""}, "--journal needs a connection string or a file"},
        {{"--reader", "A", "--seed-file-key", "k"},
         "--seed-file-key and --seed-file-passphrase go with --seed-file"},
        {{"--reader", "A", "--seed-file", "f", "--seed-file-key", "k", "--seed-file-passphrase",
          "p"},
         "give --seed-file-key or --seed-file-passphrase, not both"},
        {{"--reader", "A", "--pskc-passphrase-file", "p"},
         "--pskc-passphrase-file goes with --pskc"},
        {{"--reader", "A", "--pskc", "--pskc-key", "k", "--pskc-passphrase-file", "p"},
         "give --pskc-key or --pskc-passphrase-file, not both"},
    };
    for (const auto& c : cases) {
        // A fresh problem string for each case, so text left by an earlier case cannot make this
        // one pass.
        QString problem;
        // The expected text is streamed into the failure message, so a case the parser wrongly
        // accepts names itself.
        EXPECT_FALSE(ParseProgramOptions(c.arguments, problem)) << c.problem;
        // The comparison is on the whole text, not a prefix: a reworded message fails.
        EXPECT_EQ(problem.toStdString(), c.problem);
    }
}
