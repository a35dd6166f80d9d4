// The converter program's FSCommand report (-fstree, -fslist, -fsparams): its console
// lines and files on generated movies, and over the corpus.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagWalk.h"
#include "tests/support/Corpus.h"
#include "tests/support/Inflate.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace fs = std::filesystem;

namespace
{
// The closing End matters because the same bytes serve both as a whole DoAction body and as the
// tail of a button's handler in ButtonMovie.
std::vector<uint8_t> GetUrlActions(const std::string& url)
{
    ActionAssembler a;
    a.GetUrl(url, "");
    a.End();
    return a.Bytes();
}

// Button 3 (DefineButton2 without records) with a release handler.
SwfMovie ButtonMovie()
{
    SwfMovie movie;
    SwfWriter w;
    w.U16(3);
    w.U8(0);
    // The action offset counts from its own first byte: two bytes for this field plus the one zero
    // byte that ends the empty record list give 3, which is where the handler starts.
    w.U16(3);
    w.U8(0);
    // A size of 0 marks this handler as the last one of the button, so its actions run to the end
    // of the tag.
    w.U16(0);
    // Bit 3 of the condition word is the change from pressed to released over the button, which
    // the tree prints as on(release).
    w.U16(0x8);
    w.Bytes(GetUrlActions("FSCommand:quit"));
    movie.tags.Add(34, w.Take());
    movie.tags.Add(12, GetUrlActions("FSCommand:Menu"));
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

// The cast to uint8_t comes first because std::tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(uint8_t(c)));
    return text;
}

// A final newline adds no empty entry: "Menu\nquit\n" gives two lines, and an empty text gives
// none.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Matches do not overlap, since each search resumes after the previous match. The part must not be
// empty, or the position would stop advancing.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The command names a plain search finds in the raw bytes of every DoAction, DoInitAction,
// DefineButton/2 and PlaceObject2/3 body that the tag walk reports, nested ones included:
// the text after "FSCommand:" up to a NUL or the body's end, lower-cased.
std::set<std::string> RawSearchNames(const std::vector<uint8_t>& plain)
{
    std::set<std::string> names;
    // Byte 8 starts the frame rectangle and is read below, so nine bytes are the least that can be
    // searched.
    if (plain.size() < 9)
        return names;
    QvxStream stream(plain.data(), plain.size(), nullptr, nullptr);
    // The top five bits of byte 8 give the width in bits of each of the rectangle's four fields.
    const uint32_t bits = plain[8] >> 3;
    const int64_t declared = int64_t(plain[4] | plain[5] << 8 | plain[6] << 16 | uint32_t(plain[7]) << 24);
    // The smaller of declared and real size bounds the search, so a cut movie is not read past its
    // bytes and data after the declared end is ignored.
    const int64_t end = std::min<int64_t>(declared, int64_t(plain.size()));
    stream.SetStreamEnd(end);
    // The first tag follows 8 fixed bytes, the rectangle rounded up to whole bytes, and 4 bytes of
    // frame rate and count. With 15-bit fields the rectangle takes (5 + 60 + 7) / 8 = 9 bytes, so
    // the walk starts at 21.
    stream.Seek(8 + (5 + 4 * bits + 7) / 8 + 4);
    const std::string marker = "FSCommand:";
    Qvx_WalkTags(stream, end, [&](QvxStream&, const QvxTagInfo& info, bool inside) {
        const uint32_t c = info.TagType;
        // In order these are DefineButton, DoAction, PlaceObject2, DefineButton2, DoInitAction and
        // PlaceObject3.
        if (c == 7 || c == 12 || c == 26 || c == 34 || c == 59 || c == 70)
        {
            const int64_t from = info.TagDataOffset;
            const int64_t to = std::min<int64_t>(from + info.TagLength, end);
            // The max keeps the range valid when a tag's data would start beyond the end: the body
            // is then empty instead of a reversed range.
            const std::string body(plain.begin() + from, plain.begin() + std::max(from, to));
            for (size_t at = body.find(marker); at != std::string::npos; at = body.find(marker, at + 1))
            {
                const size_t start = at + marker.size();
                const size_t nul = body.find('\0', start);
                names.insert(Lower(body.substr(start, (nul == std::string::npos ? body.size() : nul) - start)));
            }
        }
        // The result is false for one case alone, an End tag (code 0) reported with inside false.
        // End tags met inside a nested tag give true, so they do not count as the end of the
        // movie.
        return inside || c != 0;
    });
    return names;
}

// Builds the zlib form of an uncompressed movie. The first 8 bytes stay as they are apart from the
// signature letter, so the length field still states the uncompressed size, as the compressed form
// requires. The input must hold at least 8 bytes.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& plain)
{
    uLongf size = compressBound(uLong(plain.size() - 8));
    std::vector<uint8_t> out(8 + size);
    std::copy(plain.begin(), plain.begin() + 8, out.begin());
    out[0] = 'C';
    // On entry size is the room in the buffer, on return the bytes written; the resize below
    // relies on that to drop the unused tail.
    compress2(out.data() + 8, &size, plain.data() + 8, uLong(plain.size() - 8), 9);
    out.resize(8 + size);
    return out;
}

class FsCommandProgramTest : public KernelTest
{
};
} // namespace

// The console lines, the tree file and the list file of one movie; -q prints none of the
// lines and still writes the file.
TEST_F(FsCommandProgramTest, TreeAndListFilesWithTheirConsoleLines)
{
    TempDir dir;
    ASSERT_TRUE(ButtonMovie().WriteFile(dir / "Movie.swf"));
    ProgramResult r = RunConverter({"Movie.swf", "-fstree"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // One search string for three lines checks their order and that nothing is printed between
    // them.
    EXPECT_NE(r.out.find("Saving stripped SWF file as 'Movie.qvx'\n"
                         "Looking for fscommands in 'Movie.swf'\n"
                         "Saving tree of fscommands to 'Movie.fst'\n"),
              std::string::npos)
        << r.out;
    // Each block ends with a blank line, so the handler nested in the button leaves two in a row,
    // while the plain action leaves one.
    EXPECT_EQ(ReadFileText(dir / "Movie.fst"), "Button, id = 3:\n"
                                                "   on(release):\n"
                                                "      quit\n"
                                                "\n"
                                                "\n"
                                                "Action:\n"
                                                "   Menu\n"
                                                "\n");
    EXPECT_FALSE(fs::exists(dir / "Movie.fsl"));

    r = RunConverter({"Movie.swf", "-fslist", "-d", "out"}, dir.Path());
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Looking for fscommands in 'Movie.swf'\nSaving list of fscommands to 'out/Movie.fsl'\n"),
              std::string::npos)
        << r.out;
    // Menu comes before quit here although the button with quit stands first in the movie, as the
    // tree shows.
    EXPECT_EQ(ReadFileText(dir / "out/Movie.fsl"), "Menu\nquit\n");
    EXPECT_FALSE(fs::exists(dir / "out/Movie.fst"));

    // Without the removal, the file left by the run before would satisfy the check on the quiet
    // run.
    fs::remove(dir / "out/Movie.fsl");
    r = RunConverter({"Movie.swf", "-fslist", "-d", "out", "-q"}, dir.Path());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("fscommands"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFileText(dir / "out/Movie.fsl"), "Menu\nquit\n");

    // A sprite's export name follows its id.
    SwfMovie exported;
    SwfTags inner;
    inner.Add(12, GetUrlActions("FSCommand:clip"));
    inner.ShowFrame();
    exported.tags.AddSprite(5, 1, inner);
    // An ExportAssets body (tag 56): one entry that binds character 5, the sprite above, to the
    // name Clip.
    SwfWriter assets;
    assets.U16(1);
    assets.U16(5);
    assets.String("Clip");
    exported.tags.Add(56, assets.Take());
    exported.tags.ShowFrame();
    exported.tags.End();
    ASSERT_TRUE(exported.WriteFile(dir / "Named.swf"));
    r = RunConverter({"Named.swf", "-fstree", "-q"}, dir.Path());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFileText(dir / "Named.fst"), "MovieClip, id = 5, export name = Clip:\n"
                                                "   Action:\n"
                                                "      clip\n"
                                                "\n"
                                                "\n");

    // Without the options no report is written.
    r = RunConverter({"Movie.swf", "-d", "none", "-q"}, dir.Path());
    // The stripped movie shows that the conversion ran, so the missing reports below are not the
    // result of a failed run.
    EXPECT_TRUE(fs::exists(dir / "none/Movie.qvx"));
    EXPECT_FALSE(fs::exists(dir / "none/Movie.fst"));
    EXPECT_FALSE(fs::exists(dir / "none/Movie.fsl"));
}

// A ZWS movie is refused once by the loader, then "Failed to get info", and gets no
// report; a cut movie's truncation is reported once and its report still written.
TEST_F(FsCommandProgramTest, RefusedAndCutMoviesAreReportedOnce)
{
    TempDir dir;
    SwfMovie movie = ButtonMovie();
    ASSERT_TRUE(WriteBytesToFile(dir / "z.swf", movie.BuildWithSignature("ZWS")));
    ProgramResult r = RunConverter({"z.swf", "-fstree"}, dir.Path());
    EXPECT_EQ(Count(r.err, "LZMA"), 1u) << r.err;
    const size_t lzma = r.err.find("LZMA");
    const size_t failed = r.err.find("Failed to get info");
    // This check must accompany the order check below, because npos is larger than any position
    // and would pass it.
    EXPECT_NE(failed, std::string::npos) << r.err;
    EXPECT_LT(lzma, failed);
    EXPECT_FALSE(fs::exists(dir / "z.fst"));

    SwfMovie cut;
    cut.tags.Add(12, GetUrlActions("FSCommand:first"));
    cut.tags.ShowFrame();
    cut.tags.Add(12, GetUrlActions("FSCommand:second"));
    std::vector<uint8_t> bytes = cut.Build('F');
    // The cut is made after Build, so the header keeps the length written for the whole movie.
    bytes.resize(bytes.size() - 6); // inside the second DoAction
    ASSERT_TRUE(WriteBytesToFile(dir / "cut.swf", bytes));
    r = RunConverter({"cut.swf", "-fslist", "-q"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    // The loader's warnings on the cut, each once: the report reads what the load read.
    const std::vector<std::string> warnings = Lines(r.err);
    EXPECT_GE(Count(r.err, "Warning"), 1u) << r.err;
    // A set drops duplicates, so equal sizes mean that no warning line was printed twice.
    EXPECT_EQ(std::set<std::string>(warnings.begin(), warnings.end()).size(), warnings.size()) << r.err;
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
    // The comparison stops after the first entry, which leaves open whether the cut second command
    // is listed.
    EXPECT_EQ(ReadFileText(dir / "cut.fsl").compare(0, 6, "first\n"), 0);
}

// Over the corpus, with and without -fsparams: no crash or sanitizer report; each list
// holds, without regard to case, the names a raw search of the action-bearing bodies
// finds; compressed and plain twins give equal trees.
TEST_F(FsCommandProgramTest, CorpusListsMatchARawSearchAndTwinsAgree)
{
    TempDir dir;
    std::vector<std::string> inputs;
    std::vector<std::string> twins;
    // Runs parallel to inputs: plains[i] is the uncompressed form of inputs[i], so both are filled
    // in the same step.
    std::vector<std::vector<uint8_t>> plains;
    for (const char* folder : {"tags", "movies", "sound"})
    {
        for (const std::string& path : Corpus::Files(folder))
        {
            std::vector<uint8_t> movie = ReadBytesFromFile(path);
            if (movie.size() < 9 || movie[1] != 'W' || movie[2] != 'S' || (movie[0] != 'F' && movie[0] != 'C'))
                continue;
            // The folder prefix keeps files of the same name from different folders apart, since
            // they all land in one directory.
            const std::string name = std::string(folder) + "-" + fs::path(path).stem().string();
            std::vector<uint8_t> plain = movie[0] == 'C' ? InflateMovie(movie) : movie;
            if (plain.size() < 9)
                continue;
            // The twin has the opposite storage of the original, so each pair covers both the
            // compressed and the plain path.
            std::vector<uint8_t> twin = movie[0] == 'C' ? plain : Compress(plain);
            ASSERT_TRUE(WriteBytesToFile(dir / (name + ".swf"), movie));
            ASSERT_TRUE(WriteBytesToFile(dir / (name + "-twin.swf"), twin));
            inputs.push_back(name);
            plains.push_back(plain);
        }
    }
    // An absent or shrunken corpus would otherwise let the loops below pass with little or nothing
    // compared.
    ASSERT_GE(inputs.size(), 100u);

    auto run = [&](const std::vector<std::string>& options, const std::string& out, bool withTwins) {
        std::vector<std::string> args;
        for (const std::string& name : inputs)
        {
            args.push_back(name + ".swf");
            if (withTwins)
                args.push_back(name + "-twin.swf");
        }
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-q", "-d", out});
        ProgramResult r = RunConverter(args, dir.Path());
        EXPECT_EQ(r.exitCode, 0);
        // These two texts are how the undefined-behaviour and address sanitizers mark their
        // reports on standard error.
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    };
    run({"-fslist"}, "list", false);
    run({"-fslist", "-fsparams"}, "params", false);
    run({"-fstree", "-fsparams"}, "tree", true);

    size_t compared = 0;
    size_t withCommands = 0;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const std::string& name = inputs[i];
        SCOPED_TRACE(name);
        // A movie without a stripped output was not converted, so there is no report to compare.
        if (!fs::exists(dir / ("list/" + name + ".qvx")))
            continue;
        // A converted movie must have its list file even when it holds no commands.
        ASSERT_TRUE(fs::exists(dir / ("list/" + name + ".fsl")));
        std::set<std::string> listed;
        for (const std::string& line : Lines(ReadFileText(dir / ("list/" + name + ".fsl"))))
            listed.insert(Lower(line));
        EXPECT_EQ(listed, RawSearchNames(plains[i]));
        ++compared;
        withCommands += listed.empty() ? 0 : 1;
        // With parameters every line still starts with a name of the plain list.
        for (const std::string& line : Lines(ReadFileText(dir / ("params/" + name + ".fsl"))))
        {
            // A line with parameters has the form name("..., so cutting at the bracket and quote
            // recovers the name. A line without them is compared whole.
            const size_t open = line.find("(\"");
            EXPECT_EQ(listed.count(Lower(open == std::string::npos ? line : line.substr(0, open))), 1u) << line;
        }
        EXPECT_EQ(ReadFileText(dir / ("tree/" + name + ".fst")), ReadFileText(dir / ("tree/" + name + "-twin.fst")));
    }
    EXPECT_GE(compared, 100u);
    // Two empty sets are equal too, so at least one movie with commands is needed for the
    // comparison to mean something.
    EXPECT_GE(withCommands, 1u);
}
