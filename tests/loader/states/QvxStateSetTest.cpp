/*
 * Checks how reference-counted states are filed, replaced and fetched, and how the log state and
 * the file opener behave. A store files a state under the state's own id, holds a reference to it
 * and asks its parent for ids it lacks, while a plain set passes the work to whatever StateStore
 * returns. Each successful fetch gives the caller a reference, so the tests pair it with a
 * Release. The log tests cover message length and type, and the opener tests compare the exact
 * error text for paths that cannot be opened.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kernel/file/VFile.h"
#include "loader/QvxParseOptions.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/states/QvxLogState.h"
#include "loader/states/QvxStateSet.h"
#include "loader/states/QvxZlibState.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"

namespace
{
class QvxStateSetTest : public KernelTest
{
};

// A state whose destruction the test can see.
class ProbeState : public QvxState
{
public:
    // The count lives outside the probe because it is read after the probe is gone.
    ProbeState(uint32_t id, int* destroyed) : QvxState(id), m_destroyed(destroyed) {}

protected:
    // Being protected, it cannot be run by a plain delete in a test; a probe goes through Release.
    ~ProbeState() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

// A set that stores nothing itself but forwards to a store, as the loader does.
class ForwardingSet : public QvxStateSet
{
public:
    // Keeps a bare pointer without a reference, so the store must outlive this set.
    explicit ForwardingSet(QvxStateSet* store) : m_store(store) {}
    QvxStateSet* StateStore() override { return m_store; }

private:
    QvxStateSet* m_store;
};

// Turns the variable arguments into the va_list that FormatMessage takes. The returned string is
// built up to the first zero byte, so FormatMessage must terminate the text even when it cuts it.
std::string FormatDefault(const char* format, ...)
{
    char buffer[QvxLogState::kMessageBufferSize];
    va_list args;
    va_start(args, format);
    QvxLogState::FormatMessage(buffer, format, args);
    va_end(args);
    return buffer;
}
}

TEST_F(QvxStateSetTest, PutFilesAStateUnderItsOwnId)
{
    QvxStateStore store;
    QvxParseOptions* options = new QvxParseOptions(5);
    // The id passed here is deliberately the wrong one: with a state given, the state's own id
    // decides, and nothing appears under the log's id.
    store.PutState(kQvxStateLog, options);
    EXPECT_EQ(store.FetchState(kQvxStateLog), nullptr);
    QvxParseOptions* fetched = store.Fetch<QvxParseOptions>(kQvxStateParseOptions);
    EXPECT_EQ(fetched, options);
    EXPECT_EQ(options->GetRefCount(), 3); // ours, the store's, the fetch's
    fetched->Release();
    options->Release();
}

TEST_F(QvxStateSetTest, ReplacingAndRemovingReleaseTheOldState)
{
    // Declared before the store, so it is still there if a probe held by the store is destroyed
    // with it at the end of the test.
    int destroyed = 0;
    QvxStateStore store;
    QvxState* first = new ProbeState(20, &destroyed);
    store.PutState(0, first);
    first->Release();
    // With no state to ask, the id argument now selects the entry to remove. The store held the
    // last reference, so the probe is destroyed at once.
    store.PutState(20, nullptr);
    EXPECT_EQ(destroyed, 1);
    store.PutState(21, nullptr); // absent: nothing changes

    QvxState* a = new ProbeState(20, &destroyed);
    QvxState* b = new ProbeState(20, &destroyed);
    store.PutState(0, a);
    a->Release();
    // Both probes have id 20, so b takes the place of a, whose last reference was the store's.
    store.PutState(0, b);
    EXPECT_EQ(destroyed, 2);
    store.PutState(0, b); // the same state again keeps it alive
    // Leaves the store as the only owner of b. Had putting it twice lost a reference, the count
    // would rise to 3 here.
    b->Release();
    EXPECT_EQ(destroyed, 2);
    QvxState* held = store.FetchState(20);
    EXPECT_EQ(held, b);
    held->Release();
}

TEST_F(QvxStateSetTest, FetchAsksTheParentForIdsTheStoreLacks)
{
    QvxStateStore parent;
    // The parent is declared first and so outlives the child that points to it.
    QvxStateStore child(&parent);
    QvxParseOptions* parentOptions = new QvxParseOptions(1);
    QvxParseOptions* childOptions = new QvxParseOptions(2);
    QvxLogState* parentLog = new QvxLogState;
    parent.PutState(0, parentOptions);
    parent.PutState(0, parentLog);
    child.PutState(0, childOptions);

    // Both stores have parse options; the child's own entry hides the parent's.
    QvxState* options = child.FetchState(kQvxStateParseOptions);
    EXPECT_EQ(options, childOptions);
    options->Release();
    QvxState* log = child.FetchState(kQvxStateLog);
    EXPECT_EQ(log, parentLog);
    log->Release();
    EXPECT_EQ(child.FetchState(kQvxStateZlib), nullptr);

    // Several at once: entries already set stay, the rest come from the store, then the parent.
    QvxZlibState* preset = new QvxZlibState;
    QvxState* states[4] = {nullptr, preset, nullptr, nullptr};
    uint32_t ids[4] = {kQvxStateParseOptions, kQvxStateZlib, kQvxStateLog, kQvxStateTagObserver};
    // The two arrays run in parallel, slot by slot. The last id is in neither store, so its slot
    // stays null.
    child.FetchStates(states, ids, 4);
    EXPECT_EQ(states[0], childOptions);
    EXPECT_EQ(states[1], preset);
    EXPECT_EQ(states[2], parentLog);
    EXPECT_EQ(states[3], nullptr);
    // One release per filled slot settles everything: slots 0 and 2 hold fetched references, slot
    // 1 the reference from creating preset, which is why preset has no release of its own.
    for (QvxState* s : states)
        if (s)
            s->Release();

    parentOptions->Release();
    childOptions->Release();
    parentLog->Release();
}

TEST_F(QvxStateSetTest, BareSetForwardsToItsStore)
{
    QvxStateSet bare;
    QvxParseOptions* options = new QvxParseOptions;
    // A set without a store drops the state quietly, and the later fetch finds nothing.
    bare.PutState(0, options);
    EXPECT_EQ(bare.FetchState(kQvxStateParseOptions), nullptr);

    QvxStateStore store;
    ForwardingSet forwarding(&store);
    forwarding.PutState(0, options);
    QvxState* fetched = store.FetchState(kQvxStateParseOptions);
    EXPECT_EQ(fetched, options);
    fetched->Release();
    QvxState* states[1] = {nullptr};
    uint32_t ids[1] = {kQvxStateParseOptions};
    // Fetching several states takes the same way through StateStore as putting one.
    forwarding.FetchStates(states, ids, 1);
    EXPECT_EQ(states[0], options);
    states[0]->Release();
    options->Release();
}

TEST_F(QvxStateSetTest, DefaultLogCutsMessagesTo2047Characters)
{
    std::string longText(3000, 'x');
    // The full text would be 3002 characters, so the cut falls inside the run of x and the number
    // is lost.
    std::string text = FormatDefault("%s-%d", longText.c_str(), 7);
    EXPECT_EQ(text.size(), 2047u);
    EXPECT_EQ(FormatDefault("Error: %s %d\n", "a", 3), "Error: a 3\n");
    // The default log writes nowhere the console would show; it must accept any message.
    QvxLogState* log = new QvxLogState;
    QvxLogState::LogError(log, "%s", longText.c_str());
    // A null log is allowed and swallows the message, so callers need not test for one.
    QvxLogState::LogError(nullptr, "dropped");
    EXPECT_TRUE(log->WantsScriptMessages());
    log->Release();
}

TEST_F(QvxStateSetTest, LogFunctionsCarryTheirMessageTypes)
{
    CapturingLog* log = new CapturingLog;
    QvxLogState::LogError(log, "e%d", 1);
    QvxLogState::LogWarning(log, "w");
    QvxLogState::LogMessage(log, "m");
    QvxLogState::LogScriptError(log, "se");
    QvxLogState::LogScriptWarning(log, "sw");
    // Stops the test if entries are lacking, since the lines below index them directly.
    ASSERT_EQ(log->entries.size(), 5u);
    EXPECT_EQ(log->entries[0].type, kQvxLogError);
    EXPECT_EQ(log->entries[0].text, "e1");
    EXPECT_EQ(log->entries[1].type, kQvxLogWarning);
    EXPECT_EQ(log->entries[2].type, kQvxLogMessage);
    EXPECT_EQ(log->entries[3].type, kQvxLogScriptError);
    EXPECT_EQ(log->entries[4].type, kQvxLogScriptWarning);
    log->Release();
}

TEST_F(QvxStateSetTest, FileOpenerReportsMissingFilesOnlyToAGivenLog)
{
    TempDir dir;
    dir.WriteFile("movie.swf", "FWS");
    QvxFileOpener* opener = new QvxFileOpener;
    CapturingLog* log = new CapturingLog;
    std::string missing = dir / "missing.swf";

    EXPECT_EQ(opener->OpenFileEx(missing.c_str(), log, 0x21, 0666), nullptr);
    // The opener adds the system's reason for the failure to its own message.
    EXPECT_EQ(log->Text(kQvxLogError),
              "Error: QvxLoader failed to open '" + missing + "': No such file or directory\n");
    // Emptied so that the next check speaks only of the call without a log.
    log->entries.clear();
    EXPECT_EQ(opener->OpenFileEx(missing.c_str(), nullptr, 0x21, 0666), nullptr);
    EXPECT_TRUE(log->entries.empty());

    VFile* file = opener->OpenFileEx((dir / "movie.swf").c_str(), log, 0x21, 0666);
    ASSERT_NE(file, nullptr);
    char bytes[3];
    EXPECT_EQ(file->ReadBytes(bytes, 3), 3);
    file->Release();

    // The file was written a moment ago, so a rough lower bound is enough to tell a real time from
    // the -1 of a failure.
    EXPECT_GT(opener->GetFileModifyTime((dir / "movie.swf").c_str()), 1500000000);
    EXPECT_EQ(opener->GetFileModifyTime(missing.c_str()), -1);
    // Unlike OpenFileEx, OpenFile returns an object even when opening fails. The caller has to ask
    // IsOpen and still release it.
    VFile* closed = opener->OpenFile(missing.c_str(), 1, 0666);
    ASSERT_NE(closed, nullptr);
    EXPECT_FALSE(closed->IsOpen());
    closed->Release();
    log->Release();
    opener->Release();
}

// The default opener opens regular files only, never waiting on a FIFO: a FIFO, a link to
// one, a device and a directory give no file, and a given log hears why before the usual
// failure.
TEST_F(QvxStateSetTest, FileOpenerRefusesWhatIsNoRegularFileAndSaysWhy)
{
    TempDir dir;
    // Asserted because two of the rows below depend on the pipe being there.
    ASSERT_EQ(RunProgram("/usr/bin/mkfifo", {dir / "pipe.txt"}).exitCode, 0);
    // Shows that the target of a link is judged, not the link.
    std::filesystem::create_symlink(dir / "pipe.txt", dir / "link.txt");
    struct Row
    {
        std::string path;
        const char* reason;
    };
    const Row rows[] = {
        {dir / "pipe.txt", "is not a regular file"},
        {dir / "link.txt", "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {dir.Path(), "is a directory"},
    };
    QvxFileOpener* opener = new QvxFileOpener;
    CapturingLog* log = new CapturingLog;
    for (const Row& row : rows)
    {
        log->entries.clear();
        // Nothing ever writes to the pipe, so an opener that waited for a writer would hang here
        // instead of failing.
        EXPECT_EQ(opener->OpenFileEx(row.path.c_str(), log, 0x21, 0666), nullptr) << row.path;
        // Two errors in this order: first the refusal with its reason, then the general failure,
        // which here carries no system reason after the path.
        EXPECT_EQ(log->Text(kQvxLogError), "Error: '" + row.path + "' " + row.reason + ", not opened\n" +
                                               "Error: QvxLoader failed to open '" + row.path + "'\n");
        VFile* file = opener->OpenFile(row.path.c_str(), 0x21, 0666);
        ASSERT_NE(file, nullptr);
        EXPECT_FALSE(file->IsOpen()) << row.path;
        file->Release();
    }
    log->Release();
    opener->Release();
}
