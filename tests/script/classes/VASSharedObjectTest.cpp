// SharedObject on the headless host with an in-memory storage that records what the
// class asks of it, and end to end with the directory store.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "loader/movie/QvxMovieDefinition.h"
#include "player/QvxSharedObjectDirectoryStore.h"
#include "player/QvxSharedObjectStorage.h"
#include "script/classes/VASArrayInstance.h"
#include "script/classes/VASSharedObjectInstance.h"
#include "tests/script/classes/MovieClassFixture.h"
#include "tests/support/recording/RecordingSharedObjectVisitor.h"

namespace
{
using Calls = std::vector<std::string>;

using RecordingVisitor = RecordingSharedObjectVisitor;

// Delivers a stored tree (a list of calls as RecordingVisitor writes them) on Load and
// records what writers are given.
class RecordingStorage : public QvxSharedObjectStorageState
{
public:
    // The request is noted before loadResult is looked at, so a failing load still shows up in
    // loads. It then returns without touching the visitor, as for a tree that could not be read.
    bool Load(const VString& name, const VString& localPath, QvxSharedObjectVisitor* visitor,
              QvxFileOpener*) override
    {
        // Requests are kept as "name:path". A getLocal("a") without a path is therefore recorded
        // as "a:", and one with "/p" as "a:/p".
        loads.push_back(RecordingVisitor::Text(name) + ":" + RecordingVisitor::Text(localPath));
        if (!loadResult)
            return false;
        for (const std::string& call : stored)
            ReplaySharedObjectCall(call, visitor);
        return true;
    }
    // A new request empties written even when the writer is then refused, so written holds the
    // latest store and not a sum of several. A refusal returns null, which the class must cope
    // with.
    QvxSharedObjectVisitor* OpenWriter(const VString& name, const VString& localPath, QvxFileOpener*) override
    {
        writers.push_back(RecordingVisitor::Text(name) + ":" + RecordingVisitor::Text(localPath));
        written.clear();
        // The visitor appends to written for as long as it lives, so this storage has to outlive
        // it. The caller receives the reference that new created.
        return refuseWriter ? nullptr : new RecordingVisitor(&written);
    }

    // The two switches let a test make a load fail or a writer be refused at a chosen moment. Both
    // may be flipped while the movie runs.
    bool loadResult = true;
    bool refuseWriter = false;
    // Replayed in order by Load, so the list must already be filled when a script first asks for
    // the object. Later changes do not reach an object that is cached.
    Calls stored;
    Calls loads;
    Calls writers;
    Calls written;
};

class SharedObjectTest : public MovieClassTest
{
protected:
    // The root's slot is cleared before the fixture gives up its own reference, and both happen
    // while the movie still exists, because Root() is needed. Tests that never install a storage
    // leave the pointer null and skip this.
    void TearDown() override
    {
        if (storage)
        {
            Root()->PutState(kQvxStateSharedObjectStorage, nullptr);
            storage->Release();
        }
        MovieClassTest::TearDown();
    }

    // Kept apart from opening the movie, so that a test can call getLocal with no storage at all
    // first. It needs an open movie, since the state belongs to the root.
    void InstallStorage()
    {
        storage = new RecordingStorage;
        Root()->PutState(kQvxStateSharedObjectStorage, storage);
    }

    // Looks the function up through the script's global object and calls it with a null this, so
    // getLocal has to work as a plain function. An empty list tests the call without arguments.
    VASVariant GetLocal(std::initializer_list<VASVariant> args)
    {
        return CallClosure(Get(Path("SharedObject"), "getLocal").ToClosure(Ctx()), nullptr, args);
    }

    // Members are set one after the other through the normal script path. Enumeration need not
    // follow the order of the list, so tests compare against Enumeration or use a single member.
    VASVariant NewObject(std::initializer_list<std::pair<const char*, VASVariant>> members)
    {
        VASVariant object = New("Object");
        for (const auto& member : members)
            Set(object, member.first, member.second);
        return object;
    }

    // The data members in the order the system enumerates them.
    std::vector<std::string> Enumeration(const VASVariant& object)
    {
        struct Names : VASMemberVisitor
        {
            std::vector<std::string> seen;
            void Visit(const VASAtom& name, const VASVariant&, uint8_t) override { seen.push_back(name.GetText()); }
        } names;
        // Collects names only, and does not go into nested objects. Tests use the result to
        // predict the order in which flush writes the same object.
        object.ToScriptable(Ctx())->VisitMembers(Ctx().GetLookup(), names, 0, nullptr);
        return names.seen;
    }

    // Stays null until InstallStorage or a test sets it. Whatever is stored here is released by
    // TearDown, so a test that assigns it must hand over a reference.
    RecordingStorage* storage = nullptr;
};
}  // namespace

// Four value kinds are put in data and flushed once. The order of the writer's calls is not
// spelled out but derived from the object itself, so the test does not depend on how members are
// hashed or linked.
TEST_F(SharedObjectTest, FlushHandsTheDataTreeToTheWriterInEnumerationOrder)
{
    ASSERT_TRUE(OpenStill());
    InstallStorage();
    VASVariant so = GetLocal({Str("game"), Str("/saves")});
    ASSERT_EQ(so.GetType(), kVASTypeObject);
    VASVariant data = Get(so, "data");
    Set(data, "n", Num(1.5));
    Set(data, "s", Str("hi"));
    Set(data, "t", VASVariant(true));
    Set(data, "o", NewObject({{"a", VASVariant(int32_t(2))}}));
    EXPECT_TRUE(Call(so, "flush").IsUndefined());
    // One flush opens one writer, under the name and path that getLocal was given.
    ASSERT_EQ(storage->writers, Calls{"game:/saves"});
    // The calls each member should cause, without regard to order. The last field is the value
    // kind: a double 1.5 and an integer 2 both give 3, a string 4, a boolean 2. The nested object
    // must stay one unbroken run from Object to EndObject.
    const std::map<std::string, Calls> perMember = {
        {"n", {"Value(n,1.5,3)"}},
        {"s", {"Value(s,hi,4)"}},
        {"t", {"Value(t,true,2)"}},
        {"o", {"Object(o)", "Value(a,2,3)", "EndObject"}},
    };
    // Joins the pieces in enumeration order between Begin and End. An enumerated name that is not
    // in the map makes at() throw, so a stray member cannot pass unnoticed.
    Calls expected{"Begin"};
    for (const std::string& name : Enumeration(data))
        expected.insert(expected.end(), perMember.at(name).begin(), perMember.at(name).end());
    expected.push_back("End");
    EXPECT_EQ(storage->written, expected);
}

TEST_F(SharedObjectTest, EveryValueKindIsWrittenWithItsText)
{
    // One value stored as member "v" and the single call expected for it.
    struct Row
    {
        VASVariant value;
        const char* expected;  // "" when nothing is written
    };
    ASSERT_TRUE(OpenStill());
    InstallStorage();
    VASVariant so = GetLocal({Str("kinds")});
    VASVariant nullValue;
    nullValue.SetNull();
    // Integers and doubles share kind 3, and undefined and null have empty text but different
    // kinds, 0 and 1. The string "a,b" is recorded with its comma as it is. The last two rows, a
    // clip and a function, have no stored form and are left out.
    const Row rows[] = {
        {VASVariant(), "Value(v,,0)"},
        {nullValue, "Value(v,,1)"},
        {VASVariant(false), "Value(v,false,2)"},
        {VASVariant(int32_t(-7)), "Value(v,-7,3)"},
        // The shortest text that reads back to the same number: no digit lost, none
        // made up.
        {Num(0.1234567), "Value(v,0.1234567,3)"},
        {Num(0.1), "Value(v,0.1,3)"},
        {Num(1e-7), "Value(v,1e-07,3)"},
        {Num(9007199254740992.0), "Value(v,9007199254740992,3)"},
        {Num(-0.000123), "Value(v,-0.000123,3)"},
        {Num(1e308), "Value(v,1e+308,3)"},
        {Num(std::nan("")), "Value(v,NaN,3)"},
        {Num(HUGE_VAL), "Value(v,Infinity,3)"},
        {Num(-HUGE_VAL), "Value(v,-Infinity,3)"},
        {Str("a,b"), "Value(v,a,b,4)"},
        {Path("_level0"), ""},
        {Get(Path("SharedObject"), "getLocal"), ""},
    };
    for (const Row& row : rows)
    {
        // Removes the value of the row before. The clear itself stores an empty tree, but the
        // flush below opens a new writer, which empties that recording first.
        Call(so, "clear");
        Set(Get(so, "data"), "v", row.value);
        Call(so, "flush");
        Calls expected{"Begin"};
        // A value that cannot be stored leaves just Begin and End: the member is skipped and the
        // rest of the tree is still finished.
        if (*row.expected)
            expected.push_back(row.expected);
        expected.push_back("End");
        EXPECT_EQ(storage->written, expected) << row.expected;
    }
}

// The cache key is the name together with the path, and objects are compared by pointer, since
// equal content would not prove that the same object came back.
TEST_F(SharedObjectTest, GetLocalCachesByNameAndPath)
{
    ASSERT_TRUE(OpenStill());
    InstallStorage();
    VASVariant a = GetLocal({Str("a")});
    // An empty path and a missing one are the same key, so this must hit the object made above.
    VASVariant again = GetLocal({Str("a"), Str("")});
    VASVariant other = GetLocal({Str("a"), Str("/p")});
    ASSERT_EQ(a.GetType(), kVASTypeObject);
    EXPECT_EQ(a.GetObject(), again.GetObject()) << "the same name and path gave a new object";
    EXPECT_NE(a.GetObject(), other.GetObject()) << "another path gave the same object";
    EXPECT_EQ(GetLocal({Str("a"), Str("/p")}).GetObject(), other.GetObject());
    // Four getLocal calls have been made by now, for two different keys, so the storage was asked
    // twice. The order is that of first use.
    EXPECT_EQ(storage->loads, (Calls{"a:", "a:/p"})) << "a cached object was loaded again";
    // Unsaved changes stay with the cached object.
    Set(Get(a, "data"), "x", Num(3));
    EXPECT_EQ(Text(Get(Get(GetLocal({Str("a")}), "data"), "x")), "3");
    // A missing name gives undefined, unlike a refused name or a failed load, which give null.
    EXPECT_TRUE(GetLocal({}).IsUndefined());
}

TEST_F(SharedObjectTest, RefusedNamesAndMissingOrFailingStorageGiveNull)
{
    ASSERT_TRUE(OpenStill());
    // Runs before InstallStorage on purpose. With no storage in the root there is nothing to load
    // from, and the script gets null.
    EXPECT_TRUE(GetLocal({Str("nostorage")}).IsNull()) << "an object without any storage";
    InstallStorage();
    // Each name holds one refused character between two letters. The last is the three UTF-8 bytes
    // of the ideographic space; its literal is split because the "b" after it would otherwise be
    // read as one more hex digit.
    for (const char* name : {"a b", "a:b", "a%b", "a#b", "a&b", "a'b", "a,b", "a;b", "a<b", "a>b", "a?b", "a\\b",
                             "a~b", "a\"b", "a\tb", "a\nb", "a\xE3\x80\x80" "b"})
        EXPECT_TRUE(GetLocal({Str(name)}).IsNull()) << name;
    EXPECT_TRUE(storage->loads.empty()) << "a refused name reached the storage";
    // Slash, dot, hyphen and underscore are accepted, so the check above refuses certain
    // characters and not everything that is not a letter.
    EXPECT_EQ(GetLocal({Str("dir/a.b-c_d")}).GetType(), kVASTypeObject);

    // The same name is asked for twice with the result switched in between. The second call can
    // succeed only if the first left nothing in the cache.
    storage->loadResult = false;
    EXPECT_TRUE(GetLocal({Str("later")}).IsNull());
    storage->loadResult = true;
    EXPECT_EQ(GetLocal({Str("later")}).GetType(), kVASTypeObject) << "a failed load was cached";
}

TEST_F(SharedObjectTest, AssigningDataIsIgnoredButItsMembersAreNot)
{
    ASSERT_TRUE(OpenStill());
    InstallStorage();
    VASVariant so = GetLocal({Str("d")});
    // A plain pointer kept for comparing identity. It is never dereferenced, so it would do no
    // harm if the object had been replaced.
    VASScriptObject* data = Get(so, "data").GetObject();
    Set(so, "data", Num(5));
    EXPECT_EQ(Get(so, "data").GetObject(), data) << "the script replaced data";
    Set(so, "Data", Num(5));
    EXPECT_EQ(Text(Get(so, "Data")), "5") << "another spelling is an ordinary member in SWF 8";
    // Goes through the data object and not through the shared object, so the protection of the
    // name "data" does not apply to it.
    Set(Get(so, "data"), "x", Num(1));
    EXPECT_EQ(Text(Get(Get(so, "data"), "x")), "1");
}

TEST_F(SharedObjectTest, SelfContainingDataIsStoredAndSizedOnce)
{
    ASSERT_TRUE(OpenStill());
    InstallStorage();
    VASVariant so = GetLocal({Str("loop")});
    VASVariant data = Get(so, "data");
    VASVariant inner = NewObject({{"k", Num(1)}});
    // Builds three loops: data holds itself, inner points back to data, and inner holds itself. A
    // walk that did not remember visited objects would never end.
    Set(data, "self", data);
    Set(data, "in", inner);
    Set(inner, "back", data);
    Set(inner, "me", inner);
    Call(so, "flush");
    // The root counts as stored from the start, so "self" and "back" give no call, and "me" is met
    // while inner is being written. What is left is "in" with "k", so enumeration order does not
    // matter here.
    EXPECT_EQ(storage->written, (Calls{"Begin", "Object(in)", "Value(k,1,3)", "EndObject", "End"}))
        << "an object already stored was stored again";
    // Every name counts, an object's members only once: "self" (4) + "in" (2) + "k" (1) + 4 +
    // "back" (4) + "me" (2).
    EXPECT_EQ(Text(Call(so, "getSize")), "17");
}

TEST_F(SharedObjectTest, GetSizeCountsNamesNumbersAndStrings)
{
    ASSERT_TRUE(OpenStill());
    InstallStorage();
    VASVariant so = GetLocal({Str("size")});
    VASVariant data = Get(so, "data");
    // An empty data object has size zero: neither the shared object's name nor a header is
    // counted.
    EXPECT_EQ(Text(Call(so, "getSize")), "0");
    Set(data, "ab", Str("xyz"));
    Set(data, "n", VASVariant(int32_t(7)));
    VASVariant size = Call(so, "getSize");
    EXPECT_EQ(size.GetType(), kVASTypeInteger);
    // "ab" (2) + "xyz" (3) + "n" (1) + 4 for the number makes 10. A number counts 4 whatever its
    // value, not the length of its text.
    EXPECT_EQ(Text(size), "10");
    Set(data, "f", VASVariant(true));
    Set(data, "arr", New("Array"));
    // Adds 1 for "f", nothing for its boolean, 3 for "arr", and 1 + 1 for the element, since an
    // index counts as a name. That is 10 + 1 + 5 = 16.
    Set(Get(data, "arr"), "0", Str("q"));
    // "f" + 0, "arr" + ("0" + "q").
    EXPECT_EQ(Text(Call(so, "getSize")), "16");
}

TEST_F(SharedObjectTest, TheStoredTreeComesBackAsObjectsArraysAndValues)
{
    ASSERT_TRUE(OpenStill());
    InstallStorage();
    // The array "list" holds two values and an object as element 2, and "o" holds values of
    // several kinds. The EndObject and EndArray just before End close nothing, as "o" was already
    // closed.
    storage->stored = {"Begin",          "Value(x,1.250000,3)", "Array(list)",  "Value(0,a,4)",
                       "Value(1,true,2)", "Object(2)",          "Value(deep,NaN,3)", "EndObject",
                       "EndArray",       "Object(o)",           "Value(u,,0)",  "Value(nl,,1)",
                       "Value(b,truex,2)", "Value(c,yes,2)",   "Value(w,-Infinity,3)", "EndObject",
                       "EndObject",      "EndArray",            "End"};
    VASVariant data = Get(GetLocal({Str("stored")}), "data");
    EXPECT_EQ(Text(Get(data, "x")), "1.25");
    VASVariant list = Get(data, "list");
    VASArrayElements* elements = VAS_GetArrayElements(list);
    // An assertion and not an expectation, because the lines below dereference elements. The same
    // goes for the length, which comes from the stored names 0 to 2.
    ASSERT_NE(elements, nullptr) << "an array came back as another object";
    ASSERT_EQ(elements->GetLength(), 3u);
    EXPECT_EQ(Text(*elements->Get(0)), "a");
    EXPECT_EQ(elements->Get(1)->GetType(), kVASTypeBoolean);
    EXPECT_EQ(Text(Get(*elements->Get(2), "deep")), "NaN");
    VASVariant o = Get(data, "o");
    EXPECT_TRUE(Get(o, "u").IsUndefined());
    EXPECT_TRUE(Get(o, "nl").IsNull());
    EXPECT_EQ(Text(Get(o, "b")), "true") << "a boolean is true when its text begins with true";
    // The text "yes" does not begin with true, so it reads as false, although it is a boolean by
    // its kind.
    EXPECT_EQ(Text(Get(o, "c")), "false");
    EXPECT_EQ(Text(Get(o, "w")), "-Infinity");
    // Stray ends after the tree did not take the root away.
    EXPECT_EQ(Enumeration(data).size(), 3u);
}

TEST_F(SharedObjectTest, ClearStoresAnEmptyTreeAndFlushSurvivesARefusingWriter)
{
    ASSERT_TRUE(OpenStill());
    InstallStorage();
    VASVariant so = GetLocal({Str("c")});
    Set(Get(so, "data"), "x", Num(1));
    EXPECT_TRUE(Call(so, "clear").IsUndefined());
    // clear writes at once, without a flush: the empty tree reaches the storage and replaces what
    // was kept there.
    EXPECT_EQ(storage->written, (Calls{"Begin", "End"}));
    EXPECT_TRUE(Get(Get(so, "data"), "x").IsUndefined());
    // From here OpenWriter returns null. flush must return undefined as usual and write nothing,
    // not even a Begin.
    storage->refuseWriter = true;
    storage->written.clear();
    EXPECT_TRUE(Call(so, "flush").IsUndefined());
    EXPECT_TRUE(storage->written.empty());
    // The methods refuse other objects.
    VASVariant plain = New("Object");
    // Takes the function from the shared object but calls it with a plain object as this. It gives
    // undefined and logs the message once.
    EXPECT_TRUE(
        CallClosure(Get(so, "getSize").ToClosure(Ctx()), plain.ToScriptable(Ctx()), {}).IsUndefined());
    EXPECT_EQ(LogCount("invalid 'this' is used for a method of SharedObject class"), 1u);
}

TEST_F(SharedObjectTest, StoreThatRunsOutOfScriptTimeKeepsTheStoredTree)
{
    ASSERT_TRUE(OpenStill());
    InstallStorage();
    VASVariant so = GetLocal({Str("t")});
    // Store is called on the instance directly, so that the stopped script time is met by the walk
    // itself and not by a script call around it.
    VASSharedObjectInstance* instance = dynamic_cast<VASSharedObjectInstance*>(so.GetObject());
    ASSERT_NE(instance, nullptr);
    // 1 << 20 is 1,048,576 characters, long enough for the walk to check the time while it handles
    // this one value.
    Set(Get(so, "data"), "big", Str(std::string(size_t(1) << 20, 'x').c_str()));
    // The script time of this run is spent: the walk gives up at the long value, and the
    // writer is let go without its End, so the store keeps what it had.
    Root()->StopScripts();
    instance->Store(Ctx());
    // Starts a fresh run, so that the second Store has time again and shows that the first one
    // left the object usable.
    Root()->BeginScriptRun();
    EXPECT_EQ(storage->writers.size(), 1u);
    EXPECT_EQ(std::count(storage->written.begin(), storage->written.end(), "End"), 0);
    instance->Store(Ctx());
    // Guards the back() below, which is undefined on an empty vector. A completed store ends with
    // End, which is what tells it from the one given up.
    ASSERT_FALSE(storage->written.empty());
    EXPECT_EQ(storage->written.back(), "End");
}

TEST_F(SharedObjectTest, DirectoryStoreRoundTripsANestedTreeThroughAFile)
{
    ASSERT_TRUE(OpenStill());
    const std::string store = dir / "store";
    std::filesystem::create_directory(store);
    // The test keeps the reference from Create and releases it at the end, after the root's slot
    // has been given another storage.
    QvxSharedObjectDirectoryStore* directory = QvxSharedObjectDirectoryStore::Create(store.c_str());
    Root()->PutState(kQvxStateSharedObjectStorage, directory);
    VASVariant so = GetLocal({Str("round"), Str("/game/level one")});
    ASSERT_EQ(so.GetType(), kVASTypeObject);
    VASVariant data = Get(so, "data");
    VASVariant nullValue;
    nullValue.SetNull();
    // The file is made of lines with fields parted by spaces, and percent signs start escapes. A
    // line break, a trailing space, a percent sign and a two-byte letter would each break it if
    // written raw.
    Set(data, "text", Str("line one\nline two & 100% = \xC3\xA9 "));
    // Names need the same escaping as values, since they are a field of the same line.
    Set(data, "weird name =&%", Num(-0.5));
    Set(data, "u", VASVariant());
    Set(data, "nl", nullValue);
    Set(data, "yes", VASVariant(true));
    Set(data, "inf", Num(HUGE_VAL));
    VASVariant list = New("Array");
    Set(list, "0", Num(1));
    Set(list, "1", NewObject({{"deep", Str("")}}));
    Set(data, "list", list);
    Call(so, "flush");
    Calls first;
    {
        // Reads the file straight through the store and not through getLocal, which would answer
        // from the cache and never open the file.
        RecordingVisitor* recorder = new RecordingVisitor(&first);
        EXPECT_TRUE(directory->Load("round", "/game/level one", recorder, nullptr));
        recorder->Release();
    }
    // Read back by a new movie: what was written is what comes back.
    Root()->PutState(kQvxStateSharedObjectStorage, nullptr);
    // Assigned to the fixture's pointer, so TearDown takes it out of the root and releases it.
    storage = new RecordingStorage;
    Root()->PutState(kQvxStateSharedObjectStorage, storage);
    storage->stored = first;
    // A new name is needed, because "round" is still cached. The load replays the calls read from
    // the file, and the getLocal on the next line returns this same object for flushing.
    VASVariant back = Get(GetLocal({Str("round2")}), "data");
    Call(GetLocal({Str("round2")}), "flush");
    Calls second = storage->written;
    // A new object may enumerate its members in another order.
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, second) << "the tree changed on its way through the file";
    EXPECT_EQ(Text(Get(back, "text")), "line one\nline two & 100% = \xC3\xA9 ");
    EXPECT_EQ(Text(Get(back, "weird name =&%")), "-0.5");
    EXPECT_EQ(Text(Get(back, "inf")), "Infinity");
    EXPECT_NE(VAS_GetArrayElements(Get(back, "list")), nullptr);
    directory->Release();
}

TEST_F(SharedObjectTest, NumbersComeBackFromTheDirectoryStoreExactlyNotCutToSixDecimals)
{
    using I = ActionAssembler::Item;
    const std::string store = dir / "store";
    std::filesystem::create_directory(store);
    QvxSharedObjectDirectoryStore* directory = QvxSharedObjectDirectoryStore::Create(store.c_str());
    host.loaderStates.push_back(directory);
    // Twice compared: as a value and as shown text. 2^53 shows as 9.007199254741e+015 after
    // rounding to 14 digits, so the text alone could not prove that no digit was lost.
    const struct
    {
        const char* name;
        double value;
        const char* text;  // as a script shows it (14 digits)
    } rows[] = {
        {"tenth", 0.1, "0.1"},
        {"small", 1e-7, "1e-007"},
        {"twoTo53", 9007199254740992.0, "9.007199254741e+015"},
        {"negative", -0.000123, "-0.000123"},
    };
    // so = SharedObject.getLocal("numbers", "/"), an object of the store.
    auto getLocal = [](ActionAssembler& a, const char* name) {
        // "so" lies at the bottom and waits for SetVariable. Above it come the arguments in
        // reverse, path then name, so that the name is on top as the first one, and then their
        // count.
        a.Push({I::String("so"), I::String("/"), I::String(name), I::Int(2)});
        a.GetVariableNamed("SharedObject");
        a.Push({I::String("getLocal")});
        a.CallMethod();
        a.SetVariable();
    };
    auto data = [](ActionAssembler& a) {
        // Leaves so.data on the stack for the member action that follows. That action uses it up,
        // so it is fetched anew for every access.
        a.GetVariableNamed("so");
        a.Push({I::String("data")});
        a.GetMember();
    };
    // so.data.<name> = value for each row; so.flush().
    ActionAssembler writer;
    getLocal(writer, "numbers");
    for (const auto& row : rows)
    {
        data(writer);
        writer.Push({I::String(row.name), I::Double(row.value)});
        writer.SetMember();
    }
    // The argument count goes below the object and the method name, as CallMethod expects. flush
    // leaves a result on the stack, which Pop takes away.
    writer.Push({I::Int(0)});
    writer.GetVariableNamed("so");
    writer.Push({I::String("flush")});
    writer.CallMethod();
    writer.Pop();
    ASSERT_TRUE(OpenScript(writer));

    // A file the store wrote with six decimals reads as it always did.
    std::ofstream(store + "/" + QvxSharedObjectDirectoryStore::FileName("old", "/").ToCStr())
        << "begin\nvalue 3 quarter 0%2E250000\nvalue 3 whole 12.000000\nend\n";

    // Another movie: trace(so.data.<name> == value) and trace(so.data.<name>).
    ActionAssembler reader;
    getLocal(reader, "numbers");
    std::vector<std::string> expected;
    for (const auto& row : rows)
    {
        data(reader);
        reader.Push({I::String(row.name)});
        reader.GetMember();
        reader.Push({I::Double(row.value)});
        reader.Action(0x66);  // StrictEquals
        reader.Trace();
        // StrictEquals consumed the value read above, so it is fetched a second time to be traced
        // as text.
        data(reader);
        reader.Push({I::String(row.name)});
        reader.GetMember();
        reader.Trace();
        expected.push_back("true");
        expected.push_back(row.text);
    }
    // Points so at the other stored object. The values are strings of six decimals in the file,
    // with the dot of the first written as %2E: 0.250000 traces as 0.25 and 12.000000 as 12.
    getLocal(reader, "old");
    for (const char* name : {"quarter", "whole"})
    {
        data(reader);
        reader.Push({I::String(name)});
        reader.GetMember();
        reader.Trace();
    }
    expected.push_back("0.25");
    expected.push_back("12");
    ASSERT_TRUE(OpenScript(reader));
    EXPECT_EQ(host.FirstStep().traces, expected);
    EXPECT_EQ(host.Close(), "");
    // The host's list still holds the pointer, so it is emptied before the last reference of this
    // test goes.
    host.loaderStates.clear();
    directory->Release();
}
