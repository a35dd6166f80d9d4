// The directory store of shared objects: file names, the round trip of a tree through a
// file, hostile names and paths, links, and malformed files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "player/QvxSharedObjectDirectoryStore.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/recording/RecordingSharedObjectVisitor.h"

namespace fs = std::filesystem;

namespace
{
using Calls = std::vector<std::string>;

// Each test works on a fresh folder "store" inside a temporary folder. Trees are written as lists
// of call strings such as "Value(k,v,4)": Write replays them into a writer, Read records what Load
// delivers, and a round trip is right when the two lists are equal. ReadText runs the parser on
// bytes in memory, and Everything lists what is on disk.
class SharedObjectDirectoryStoreTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // The store sits one level below the temporary folder, so a file that escapes it by "../"
        // still lands where Everything can see it.
        storeDir = dir / "store";
        fs::create_directory(storeDir);
        store = QvxSharedObjectDirectoryStore::Create(storeDir.c_str());
    }
    void TearDown() override
    {
        // Create can return null, hence the test. The store was made after the base set-up, so it
        // goes before the base is torn down.
        if (store)
            store->Release();
        KernelTest::TearDown();
    }

    // The length is passed along because several names hold a zero byte: "a\0b" must arrive as 3
    // bytes, not be cut to "a".
    static VString V(const std::string& text) { return VString(text.data(), ptrdiff_t(text.size())); }

    // Writes the calls through a writer of the store; false when the store refused the
    // object or did not keep the tree.
    bool Write(const std::string& name, const std::string& path, const Calls& calls)
    {
        QvxSharedObjectVisitor* writer = store->OpenWriter(V(name), V(path), nullptr);
        if (!writer)
            return false;
        for (const std::string& call : calls)
            ReplaySharedObjectCall(call, writer);
        // The answer has to be taken before Release, which gives up the reference that keeps the
        // writer usable here. A writer of another type counts as not stored.
        const QvxSharedObjectTextWriter* text = dynamic_cast<QvxSharedObjectTextWriter*>(writer);
        const bool stored = text && text->IsStored();
        writer->Release();
        return stored;
    }
    // What Load delivers; `loaded` gets its answer.
    Calls Read(const std::string& name, const std::string& path, bool* loaded = nullptr)
    {
        Calls out;
        // The recorder appends to `out` through a pointer, so it is released while `out` is still
        // alive.
        RecordingSharedObjectVisitor* recorder = new RecordingSharedObjectVisitor(&out);
        const bool ok = store->Load(V(name), V(path), recorder, nullptr);
        recorder->Release();
        if (loaded)
            *loaded = ok;
        return out;
    }
    Calls ReadText(const std::string& text)
    {
        Calls out;
        RecordingSharedObjectVisitor* recorder = new RecordingSharedObjectVisitor(&out);
        // The size is given explicitly, so text with zero bytes inside reaches the parser whole.
        QvxSharedObjectDirectoryStore::ReadTree(text.data(), text.size(), recorder);
        recorder->Release();
        return out;
    }
    // Every path below the test folder.
    std::set<std::string> Everything()
    {
        // A set makes the comparison independent of the order in which the file system lists its
        // entries.
        std::set<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
            paths.insert(fs::relative(entry.path(), dir.Path()).string());
        return paths;
    }

    TempDir dir;
    std::string storeDir;
    QvxSharedObjectDirectoryStore* store = nullptr;
};
}  // namespace

TEST_F(SharedObjectDirectoryStoreTest, FileNamesEscapeEverythingButLettersDigitsUnderscoreAndDash)
{
    struct Row
    {
        std::string name;
        std::string path;
        std::string expected;  // "" when refused
    };
    // The form is escaped path, "+", escaped name, ".sol", and the result may have at most 200
    // bytes. 195 letters give 1 + 195 + 4 = 200 and pass, while 196 give 201 and are refused. The
    // limit applies after escaping: 66 slashes become 198 bytes, 203 in all.
    const Row rows[] = {
        {"game", "", "+game.sol"},
        {"a_b-C9", "/saves/x", "%2Fsaves%2Fx+a_b-C9.sol"},
        {"..", ".", "%2E+%2E%2E.sol"},
        {"../x", "", "+%2E%2E%2Fx.sol"},
        {std::string("a\0b", 3), "", "+a%00b.sol"},
        {"\xC3\xA9", "", "+%C3%A9.sol"},
        {std::string(195, 'n'), "", "+" + std::string(195, 'n') + ".sol"},
        {std::string(196, 'n'), "", ""},
        {std::string(66, '/'), "", ""},
    };
    for (const Row& row : rows)
    {
        const VString name = QvxSharedObjectDirectoryStore::FileName(V(row.name), V(row.path));
        EXPECT_EQ(RecordingSharedObjectVisitor::Text(name), row.expected) << row.name.size() << " bytes";
    }
    EXPECT_FALSE(Write(std::string(196, 'n'), "", {"Begin", "End"})) << "an over-long name got a writer";
    // Starts as true, so the false below must come from Load.
    bool loaded = true;
    Read(std::string(196, 'n'), "", &loaded);
    EXPECT_FALSE(loaded) << "an over-long name loaded";
}

TEST_F(SharedObjectDirectoryStoreTest, ANestedTreeOfEveryValueKindRoundTrips)
{
    // The last field is the kind of value: 0 and 1 carry no text, 2 is a boolean, 3 a number and 4
    // a string. The file separates fields by spaces and entries by line ends, so strings with
    // spaces, line breaks and "%", an empty name and an empty value are the ones that break if
    // escaping or splitting goes wrong.
    const Calls tree = {"Begin",
                        "Value(u,,0)",
                        "Value(n,,1)",
                        "Value(b,true,2)",
                        "Value(x,-1.500000,3)",
                        "Value(inf,-Infinity,3)",
                        "Value(s,two words\nand % & = +\xC3\xA9 \r\t,4)",
                        "Value(,empty name,4)",
                        "Value(  spaced name  ,,4)",
                        "Array(list)",
                        "Value(0,a,4)",
                        "Object(1)",
                        "Value(deep,NaN,3)",
                        "EndObject",
                        "Array(2)",
                        "EndArray",
                        "EndArray",
                        "Object(o)",
                        "EndObject",
                        "End"};
    ASSERT_TRUE(Write("tree", "/p", tree));
    bool loaded = false;
    EXPECT_EQ(Read("tree", "/p", &loaded), tree);
    EXPECT_TRUE(loaded);
    // Another path is another object; a name never stored loads as an empty tree.
    EXPECT_EQ(Read("tree", "", &loaded), (Calls{}));
    // A missing file is a success without a single call, unlike an empty file, which the parser
    // turns into "Begin" and "End".
    EXPECT_TRUE(loaded) << "a new object cannot be used";
    // A rewrite replaces the file as a whole.
    ASSERT_TRUE(Write("tree", "/p", {"Begin", "Value(k,v,4)", "End"}));
    EXPECT_EQ(Read("tree", "/p"), (Calls{"Begin", "Value(k,v,4)", "End"}));
    EXPECT_EQ(Everything(), (std::set<std::string>{"store", "store/%2Fp+tree.sol"})) << "a temporary file was left";
}

TEST_F(SharedObjectDirectoryStoreTest, HostileNamesAndPathsNeverLeaveTheDirectory)
{
    // The pairs differ from one another, and two differ from simpler names just by what follows a
    // zero byte, so their lengths are spelled out to keep that byte.
    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"../x", ""},         {"x", "../"},         {"/etc/passwd", ""}, {"passwd", "/etc"},
        {"a/../../b", "c"},   {"..", ".."},         {".", ""},           {std::string("a\0/../b", 7), ""},
        {"x", std::string("/..\0", 4)}, {"", ""},
    };
    for (const auto& row : hostile)
    {
        if (Write(row.first, row.second, {"Begin", "Value(k,v,4)", "End"}))
        {
            EXPECT_EQ(Read(row.first, row.second), (Calls{"Begin", "Value(k,v,4)", "End"})) << row.first;
        }
    }
    for (const std::string& path : Everything())
    {
        // rfind with position 0 is a prefix test: the relative path has to start with "store".
        EXPECT_EQ(path.rfind("store", 0), 0u) << path << " was made outside the directory";
        if (path != "store")
        {
            // The parent must be the folder itself, so a slash in a name may not create a
            // subfolder either. Dots in names are escaped, which leaves the one before "sol" as
            // the extension.
            EXPECT_EQ(fs::path(path).parent_path().string(), "store") << path << " is not directly in the directory";
            EXPECT_EQ(fs::path(path).extension().string(), ".sol") << path;
        }
    }
    // Ten pairs plus the folder itself make 11 paths. This also requires that each pair was
    // stored, though the loop above tolerates a refusal.
    EXPECT_EQ(Everything().size(), hostile.size() + 1) << "two hostile names shared one file";
}

TEST_F(SharedObjectDirectoryStoreTest, SymbolicLinksAreNeitherReadNorWrittenThrough)
{
    // The target holds a well-formed object, so reading through the link would deliver a visible
    // value instead of failing for its format.
    const std::string outside = dir / "outside.txt";
    {
        std::ofstream(outside) << "begin\nvalue 4 secret kept\nend\n";
    }
    // The link must have exactly the file name the store builds for the name "linked" and an empty
    // path, otherwise the store would not meet it.
    const std::string link = storeDir + "/+linked.sol";
    fs::create_symlink(outside, link);
    bool loaded = true;
    EXPECT_EQ(Read("linked", "", &loaded), (Calls{}));
    // A link is reported as a failure, while a missing file loads as a new, empty object.
    EXPECT_FALSE(loaded) << "the store read through a link";
    // Writing succeeds all the same: the new file takes the place of the link, and the link's
    // target keeps its text.
    ASSERT_TRUE(Write("linked", "", {"Begin", "Value(k,v,4)", "End"}));
    std::ifstream in(outside);
    std::string first;
    std::getline(in, first);
    std::string second;
    std::getline(in, second);
    EXPECT_EQ(second, "value 4 secret kept") << "the write went through the link";
    EXPECT_FALSE(fs::is_symlink(link)) << "the link stayed in the object's place";
    EXPECT_EQ(Read("linked", ""), (Calls{"Begin", "Value(k,v,4)", "End"}));
}

TEST_F(SharedObjectDirectoryStoreTest, MalformedFilesGiveABalancedTree)
{
    struct Row
    {
        std::string text;
        Calls expected;
    };
    // By row: empty text; closers with nothing open, ignored; open containers closed at the end,
    // innermost first; a closer of the wrong kind, ignored; lines with an unknown kind, a wrong
    // number of fields or an unknown word, dropped; "%20" decoded, a broken escape cutting the
    // value to "c", and lines after "end" ignored; a raw zero byte kept in a name.
    const Row rows[] = {
        {"", {"Begin", "End"}},
        {"endobject\nendarray\nvalue 3 n 1.000000\n", {"Begin", "Value(n,1.000000,3)", "End"}},
        {"object a\narray b\nvalue 4 x y", {"Begin", "Object(a)", "Array(b)", "Value(x,y,4)", "EndArray", "EndObject", "End"}},
        {"object a\nendarray\nendobject\n", {"Begin", "Object(a)", "EndObject", "End"}},
        {"value 9 x y\nvalue 33 x y\nvalue 3 x\nvalue 3 x y z\nbogus\n\nobject\n", {"Begin", "End"}},
        {"value 4 a%20b c%zz\nend\nvalue 4 after end\n", {"Begin", "Value(a b,c,4)", "End"}},
        {std::string("value 4 a\0b c", 13), {"Begin", std::string("Value(a\0b,c,4)", 14), "End"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ReadText(row.text), row.expected) << row.text;
}

TEST_F(SharedObjectDirectoryStoreTest, NestingPastTheLimitIsSkippedWithItsContents)
{
    std::string text;
    // Two levels more than allowed, so the reader has to count nested objects inside the part it
    // skips and not just drop one.
    const uint32_t depth = QvxSharedObjectDirectoryStore::kMaxDepth + 2;
    for (uint32_t i = 0; i < depth; ++i)
        text += "object o\n";
    text += "value 4 inner x\n";
    for (uint32_t i = 0; i < depth; ++i)
        text += "endobject\n";
    text += "value 4 after x\n";
    const Calls calls = ReadText(text);
    size_t objects = 0;
    for (const std::string& call : calls)
        objects += call == "Object(o)";
    EXPECT_EQ(objects, QvxSharedObjectDirectoryStore::kMaxDepth);
    ASSERT_GE(calls.size(), 2u);
    // The last call is "End", so "after" must be the one before it. If the skip did not end with
    // its matching "endobject", this value would be lost and an "EndObject" would stand here.
    EXPECT_EQ(calls[calls.size() - 2], "Value(after,x,4)") << "the skipped part swallowed what followed";
}

TEST_F(SharedObjectDirectoryStoreTest, AWritePastTheQuotaWritesNothingAndKeepsTheStoredObject)
{
    EXPECT_EQ(store->GetQuota(), uint64_t(10) << 20);
    // A file of an earlier run counts as well.
    {
        // The file appears after the store was created and without a writer, so its 100 bytes can
        // be counted only by looking at the directory later.
        std::ofstream(storeDir + "/+old.sol") << std::string(100, 'x');
    }
    store->SetQuota(1000);
    // For 300 letters the file holds "begin" with its line end (6), "value 4 k " (10), the text
    // (300), a line end (1) and "end" with its line end (4): 321 bytes.
    auto tree = [](char fill, size_t size) { return Calls{"Begin", "Value(k," + std::string(size, fill) + ",4)", "End"}; };
    // Each text of 300 bytes takes 321 in its file.
    ASSERT_TRUE(Write("a", "", tree('a', 300)));
    ASSERT_TRUE(Write("b", "", tree('b', 300)));
    EXPECT_EQ(store->GetOccupiedBytes(), 100u + 2 * 321u);
    // 742 bytes are in use, and another 321 would make 1063.
    EXPECT_FALSE(Write("c", "", tree('c', 300))) << "a new object passed the quota";
    EXPECT_FALSE(fs::exists(storeDir + "/+c.sol"));
    // The old 321 bytes of "a" are taken off first, but 100 + 321 + 621 = 1042 is still too much.
    EXPECT_FALSE(Write("a", "", tree('A', 600))) << "a grown object passed the quota";
    EXPECT_EQ(Read("a", ""), tree('a', 300)) << "a refused write changed the stored object";
    // A rewrite counts in place of the old file, however often it comes.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Write("a", "", tree('d', 300))) << "rewrite " << i;
    // The rewrites above leave the total at 742. If old and new were added up, the first would
    // already reach 1063 and be refused. This one grows "a" to 331 bytes, 752 in all.
    ASSERT_TRUE(Write("a", "", tree('e', 310)));
    EXPECT_EQ(Read("a", ""), tree('e', 310));
    // An object that shrinks makes room.
    ASSERT_TRUE(Write("b", "", {"Begin", "End"}));
    // An empty tree takes 10 bytes, so 100 + 331 + 10 = 441 are in use and "c" brings the total to
    // 762.
    EXPECT_TRUE(Write("c", "", tree('c', 300)));
    uint64_t onDisk = 0;
    for (const auto& entry : fs::directory_iterator(storeDir))
        onDisk += entry.file_size();
    EXPECT_EQ(store->GetOccupiedBytes(), onDisk);
    EXPECT_LE(onDisk, 1000u);
    EXPECT_EQ(Everything(), (std::set<std::string>{"store", "store/+old.sol", "store/+a.sol", "store/+b.sol",
                                                   "store/+c.sol"}))
        << "a refused write left a file";
}

// Without a directory there is no store object at all, so a caller has to check the result of
// Create before using it.
TEST_F(SharedObjectDirectoryStoreTest, NoStoreWithoutADirectory)
{
    EXPECT_EQ(QvxSharedObjectDirectoryStore::Create(""), nullptr);
    EXPECT_EQ(QvxSharedObjectDirectoryStore::Create(nullptr), nullptr);
}
