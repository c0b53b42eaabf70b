// What the station's files rest on, through platform/ alone: the cases that
// matter on POSIX and on Windows alike, so that they run under Wine as they
// run here.
#include "platform/FileContent.h"
#include "platform/FileFacts.h"
#include "platform/FileLock.h"
#include "platform/FolderEntries.h"
#include "platform/OwnFolder.h"
#include "platform/OwnerOnlyFile.h"
#include "platform/ProcessId.h"
#include "platform/RegularFileRead.h"
#include "platform/SyncedWrite.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::FileHandle;
using platform::RegularFileStatus;

// Fixture for the platform file tests. Each test gets a fresh temporary top folder holding a Data
// folder opened through OpenOwnFolder. The helpers name, create and read files relative to that
// folder handle.
class PlatformFilesTest : public ::testing::Test
{
protected:
    // ASSERT in SetUp stops the test when the temporary folder or Data cannot be had, because
    // every helper below relies on m_folder being open. The error number is printed only when the
    // refusal is not None.
    void SetUp() override
    {
        ASSERT_TRUE(m_top.isValid());
        int error = 0;
        ASSERT_EQ(platform::OpenOwnFolder(path("Data"), m_folder, error),
                  platform::FolderRefusal::None)
            << error;
    }

    // Joins a relative path onto the temporary top with QDir::filePath, so "Data/x" becomes a full
    // path. The path-based calls use this, while the folder-handle calls take bare names.
    std::string path(const std::string& relative) const
    {
        return QDir(m_top.path()).filePath(QString::fromStdString(relative)).toStdString();
    }
    std::string inData(const std::string& name) const { return path("Data/" + name); }

    // A new file of that name holding bytes, on the disk.
    void make(const std::string& name, const std::string& bytes)
    {
        FileHandle file;
        // An ASSERT in a void helper returns from the helper only, so the calling test goes on. If
        // the name already exists, the create answers EEXIST, as
        // AnExclusiveCreateRefusesAnExistingName checks.
        ASSERT_EQ(platform::CreateOwnerOnlyFile(m_folder, name, file), 0) << name;
        ASSERT_EQ(platform::WriteAllAndSync(file, bytes.data(), bytes.size()), 0) << name;
    }

    // The bytes of the file of that name, through the size-limited read.
    std::string contentOf(const std::string& name) const
    {
        FileHandle file;
        // Starts at -1 so that an open which never sets the size cannot match the byte count
        // compared at the end.
        std::int64_t size = -1;
        int error = 0;
        // The limit 64 << 20 is 64 MiB, far above the 3 MiB file of ASyncedWriteIsReadBackWhole,
        // so only a real refusal fails here.
        EXPECT_EQ(platform::OpenRegularFileToRead(inData(name), 64 << 20, file, size, error),
                  RegularFileStatus::Opened)
            << name << ": " << error;
        // Returns a marker text that no test expects. A file that cannot be opened then fails the
        // caller's comparison instead of being read through a closed handle.
        if (!file.isOpen())
            return "(cannot be opened)";
        std::string bytes;
        char piece[4096];
        // Each ReadSome continues from where the last one stopped, and a got of 0 is taken as the
        // end. The loop therefore gathers the whole file in pieces of 4096 bytes.
        for (;;) {
            size_t got = 0;
            EXPECT_EQ(platform::ReadSome(file, piece, sizeof piece, got), 0);
            if (got == 0)
                break;
            bytes.append(piece, got);
        }
        // The bytes read must add up to the size reported at open, so a file that grew or shrank
        // in between shows up here.
        EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), size) << name;
        return bytes;
    }

    // True only when ExamineInFolder succeeds. ENOENT is the expected answer for a missing name;
    // any other error fails the test and also counts as absent.
    bool exists(const std::string& name) const
    {
        platform::FileFacts facts;
        const int error = platform::ExamineInFolder(m_folder, name, facts);
        EXPECT_TRUE(error == 0 || error == ENOENT) << name << ": " << error;
        return error == 0;
    }

    QTemporaryDir m_top;
    // Declared after m_top, so it is destroyed first: the folder handle goes before the temporary
    // directory is removed.
    platform::FolderHandle m_folder;
};

TEST_F(PlatformFilesTest, ARenameNeverReplacesAnExistingFile)
{
    make("new", "the new document");
    make("old", "the document there first");

    // The refused rename must touch neither file. Reading both back shows that nothing was
    // replaced or cut.
    EXPECT_EQ(platform::RenameNoReplace(m_folder, "new", "old"), EEXIST);
    EXPECT_EQ(contentOf("old"), "the document there first");
    EXPECT_EQ(contentOf("new"), "the new document");

    // To a free name the same call succeeds, and the old name is gone.
    EXPECT_EQ(platform::RenameNoReplace(m_folder, "new", "moved"), 0);
    EXPECT_FALSE(exists("new"));
    EXPECT_EQ(contentOf("moved"), "the new document");
}

// The PSKC writer replaces the document it holds open (Windows without POSIX
// rename semantics, and Wine, let that hold go first).
TEST_F(PlatformFilesTest, ARenameReplacingReplacesTheFileTheCallerHolds)
{
    make("document", "version 1");
    FileHandle held;
    ASSERT_EQ(platform::OpenToReadNoFollow(m_folder, "document", held), 0);
    make("next", "version 2, longer");

    // contentOf opens the name afresh, so it sees the new file rather than the one still referred
    // to by held.
    EXPECT_EQ(platform::RenameReplacing(m_folder, "next", "document", &held), 0);
    EXPECT_FALSE(exists("next"));
    EXPECT_EQ(contentOf("document"), "version 2, longer");
}

TEST_F(PlatformFilesTest, ASecondHandleCannotTakeAHeldLock)
{
    make("locked", "bytes");
    FileHandle first;
    FileHandle second;
    ASSERT_EQ(platform::OpenToReadNoFollow(m_folder, "locked", first), 0);
    ASSERT_EQ(platform::OpenToReadNoFollow(m_folder, "locked", second), 0);

    // Both handles are open on the same file in the same process. The lock on first still makes
    // the non-blocking try on second answer EWOULDBLOCK, so the lock belongs to a handle, not to
    // the process.
    ASSERT_EQ(platform::LockExclusive(first), 0);
    EXPECT_EQ(platform::TryLockExclusive(second), EWOULDBLOCK);
    // The lock is advisory: the bytes stay readable through the other handle.
    char bytes[5] = {};
    size_t got = 0;
    EXPECT_EQ(platform::ReadAt(second, 0, bytes, sizeof bytes, got), 0);
    EXPECT_EQ(std::string(bytes, got), "bytes");

    platform::Unlock(first);
    // After Unlock, second takes the lock and first is refused in turn.
    EXPECT_EQ(platform::TryLockExclusive(second), 0);
    EXPECT_EQ(platform::TryLockExclusive(first), EWOULDBLOCK);

    // Closing the handle lets the lock go.
    second.close();
    EXPECT_EQ(platform::TryLockExclusive(first), 0);
}

TEST_F(PlatformFilesTest, AnExclusiveCreateRefusesAnExistingName)
{
    make("taken", "first");
    FileHandle again;
    // A failed create leaves the handle closed and the first file's bytes as they were.
    EXPECT_EQ(platform::CreateOwnerOnlyFile(m_folder, "taken", again), EEXIST);
    EXPECT_FALSE(again.isOpen());
    EXPECT_EQ(contentOf("taken"), "first");

    // A folder of that name is taken as well.
    FileHandle overFolder;
    int error = 0;
    platform::FolderHandle inner;
    // This call leaves a folder Data/inner in place, so the create below meets a folder under that
    // name.
    ASSERT_EQ(platform::OpenOwnFolder(inData("inner"), inner, error),
              platform::FolderRefusal::None);
    EXPECT_EQ(platform::CreateOwnerOnlyFile(m_folder, "inner", overFolder), EEXIST);
}

TEST_F(PlatformFilesTest, ASyncedWriteIsReadBackWhole)
{
    // 3 MiB and 7 bytes is more than one 4096-byte piece of contentOf and not a multiple of it, so
    // the last piece is short. The filler varies from byte to byte, so a misplaced piece would
    // show.
    std::string bytes(3 * 1024 * 1024 + 7, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
    make("large", bytes);
    EXPECT_EQ(contentOf("large"), bytes);

    FileHandle file;
    ASSERT_EQ(platform::OpenToReadNoFollow(m_folder, "large", file), 0);
    std::int64_t size = 0;
    ASSERT_EQ(platform::FileSize(file, size), 0);
    EXPECT_EQ(size, static_cast<std::int64_t>(bytes.size()));
    std::string tail(100, '\0');
    size_t got = 0;
    // Asks for 100 bytes starting 60 before the end. ReadAt answers 0 and sets got to the count it
    // read.
    ASSERT_EQ(platform::ReadAt(file, size - 60, tail.data(), tail.size(), got), 0);
    EXPECT_EQ(got, 60u); // fewer only at the end
    EXPECT_EQ(tail.substr(0, got), bytes.substr(bytes.size() - 60));
}

TEST_F(PlatformFilesTest, AppendsGoToTheEndAndATruncateTakesThemBack)
{
    FileHandle file;
    // Creates the file when it is missing. A second open of the same name, further down, appends
    // to it and does not cut it.
    ASSERT_EQ(platform::OpenOrCreateForAppend(m_folder, "lines.csv", file), 0);
    ASSERT_EQ(platform::WriteAllAndSync(file, "one\r\n", 5), 0);
    // A positional read moves no append.
    char first[3] = {};
    size_t got = 0;
    // A positional read at offset 0 comes between two appends. The second append still lands after
    // "one\r\n".
    ASSERT_EQ(platform::ReadAt(file, 0, first, sizeof first, got), 0);
    ASSERT_EQ(platform::WriteAllAndSync(file, "two\r\n", 5), 0);
    EXPECT_EQ(contentOf("lines.csv"), "one\r\ntwo\r\n");

    // Truncating to 5 keeps "one\r\n" and drops "two\r\n". The next append on the same handle then
    // lands at offset 5, the new end, not at the old end at 10.
    ASSERT_EQ(platform::Truncate(file, 5), 0);
    ASSERT_EQ(platform::SyncFile(file), 0);
    ASSERT_EQ(platform::WriteAllAndSync(file, "six\r\n", 5), 0);
    EXPECT_EQ(contentOf("lines.csv"), "one\r\nsix\r\n");

    // Opened again, the same file: appended to, not cut.
    FileHandle again;
    ASSERT_EQ(platform::OpenOrCreateForAppend(m_folder, "lines.csv", again), 0);
    ASSERT_EQ(platform::WriteAllAndSync(again, "ten\r\n", 5), 0);
    EXPECT_EQ(contentOf("lines.csv"), "one\r\nsix\r\nten\r\n");
}

TEST_F(PlatformFilesTest, AFolderListsEveryNameOnce)
{
    std::vector<std::string> names;
    // The new Data folder lists as empty, so the list carries no "." or ".." entries.
    ASSERT_EQ(platform::ListFolder(m_folder, names), 0);
    EXPECT_TRUE(names.empty());

    make("a.csv", "a");
    make(".hidden.tmp-1f", "b");
    make("Seed-\xC3\xBC.csv", "c"); // a UTF-8 name comes back as it went in
    int error = 0;
    platform::FolderHandle inner;
    ASSERT_EQ(platform::OpenOwnFolder(inData("inner"), inner, error),
              platform::FolderRefusal::None);
    ASSERT_EQ(platform::ListFolder(m_folder, names), 0);
    std::sort(names.begin(), names.end());
    // Sorting is by byte, so the name starting with "." comes first and uppercase sorts before
    // lowercase. Hidden names and the folder are listed, each once.
    EXPECT_EQ(names,
              (std::vector<std::string>{".hidden.tmp-1f", "Seed-\xC3\xBC.csv", "a.csv", "inner"}));

    EXPECT_EQ(platform::RemoveInFolder(m_folder, "a.csv"), 0);
    // A second remove of the same name answers ENOENT. Three names remain.
    EXPECT_EQ(platform::RemoveInFolder(m_folder, "a.csv"), ENOENT);
    ASSERT_EQ(platform::ListFolder(m_folder, names), 0);
    EXPECT_EQ(names.size(), 3u);
}

TEST_F(PlatformFilesTest, TheSizeLimitedReadTakesRegularFilesAlone)
{
    FileHandle file;
    std::int64_t size = -1;
    int error = 0;
    // The Data folder itself is refused as NotRegularFile, and no handle is left open.
    EXPECT_EQ(platform::OpenRegularFileToRead(path("Data"), 1 << 20, file, size, error),
              RegularFileStatus::NotRegularFile);
    EXPECT_FALSE(file.isOpen());

    EXPECT_EQ(platform::OpenRegularFileToRead(inData("missing"), 1 << 20, file, size, error),
              RegularFileStatus::CannotOpen);
    EXPECT_EQ(error, ENOENT);

    make("ten", "0123456789");
    // The limit includes its own value: 10 bytes against a limit of 9 is TooLarge, while against
    // 10 the file opens and reports a size of 10.
    EXPECT_EQ(platform::OpenRegularFileToRead(inData("ten"), 9, file, size, error),
              RegularFileStatus::TooLarge);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(platform::OpenRegularFileToRead(inData("ten"), 10, file, size, error),
              RegularFileStatus::Opened);
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(size, 10);
}

TEST_F(PlatformFilesTest, AFileIsKnownByItsIdentityUnderAnyName)
{
    make("first", "bytes");
    FileHandle file;
    ASSERT_EQ(platform::OpenToReadNoFollow(m_folder, "first", file), 0);
    platform::FileFacts opened;
    // ExamineFile reads the facts through the open handle. One link and 5 bytes are those of the
    // file just made.
    ASSERT_EQ(platform::ExamineFile(file, opened), 0);
    EXPECT_EQ(opened.kind, platform::FileKind::Regular);
    EXPECT_TRUE(opened.ownedByUs);
    EXPECT_EQ(opened.links, 1u);
    EXPECT_EQ(opened.size, 5);

    ASSERT_EQ(platform::RenameNoReplace(m_folder, "first", "second"), 0);
    platform::FileFacts named;
    ASSERT_EQ(platform::ExamineInFolder(m_folder, "second", named), 0);
    // The identity stays the same across a rename. Another file holding the same bytes has a
    // different identity.
    EXPECT_EQ(named.identity, opened.identity);

    make("other", "bytes");
    platform::FileFacts other;
    ASSERT_EQ(platform::ExamineInFolder(m_folder, "other", other), 0);
    EXPECT_NE(other.identity, opened.identity);
    EXPECT_EQ(platform::ExamineInFolder(m_folder, "first", named), ENOENT);
}

TEST_F(PlatformFilesTest, NewFoldersAndFilesAreTheOwnersOnly)
{
    int error = 0;
    platform::FolderHandle nested;
    // One call opens a/b/c. The next call then opens a and examines b in it, so both exist after
    // this call.
    ASSERT_EQ(platform::OpenOwnFolder(inData("a/b/c"), nested, error),
              platform::FolderRefusal::None);
    platform::FolderHandle a;
    ASSERT_EQ(platform::OpenOwnFolder(inData("a"), a, error), platform::FolderRefusal::None);
    platform::FileFacts folder;
    ASSERT_EQ(platform::ExamineInFolder(a, "b", folder), 0);
    EXPECT_EQ(folder.kind, platform::FileKind::Folder);
    EXPECT_TRUE(folder.ownedByUs);
    EXPECT_TRUE(folder.ownerOnly);
    EXPECT_FALSE(folder.sharedFolder);

    FileHandle file;
    ASSERT_EQ(platform::CreateOwnerOnlyFile(nested, "seeds.csv", file), 0);
    // MakeOwnerOnly on a file that was created owner-only still returns 0.
    ASSERT_EQ(platform::MakeOwnerOnly(file), 0);
    platform::FileFacts facts;
    ASSERT_EQ(platform::ExamineFile(file, facts), 0);
    EXPECT_TRUE(facts.ownedByUs);
    EXPECT_TRUE(facts.ownerOnly);

    // A file where the folder should be is no folder.
    make("plain", "x");
    platform::FolderHandle notFolder;
    // A regular file standing where the folder should be is refused as NotFolder, and the handle
    // stays closed.
    EXPECT_EQ(platform::OpenOwnFolder(inData("plain"), notFolder, error),
              platform::FolderRefusal::NotFolder);
    EXPECT_FALSE(notFolder.isOpen());
}

TEST(PlatformProcess, TheProcessIdIsThisProcesssAndStays)
{
    // The id is positive, and a second call gives the same id.
    const std::int64_t id = platform::CurrentProcessId();
    EXPECT_GT(id, 0);
    EXPECT_EQ(platform::CurrentProcessId(), id);
}

} // namespace
