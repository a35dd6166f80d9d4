#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"
#include "tool/run/TagRecord.h"

class SourceMovieBytes;
class SwfSourceFile;

// The FSCommand finder: which FSCommands a movie can send to its host, and from where.
// Movies send them with getURL("FSCommand:name", parameter); the finder does not run
// byte-code, it searches the raw action bytes of the action-bearing tags for the text
// "FSCommand:" and takes the NUL-terminated text after it as the command's name and,
// when asked, the next NUL-terminated text as its parameter. The results are kept as a
// tree (frame actions, init actions, button conditions, clip events of placed
// instances, and those inside sprites one level deeper) and written as the tree file
// (".fst") or the sorted list (".fsl") of the converter's FSCommand report.
//
// Everything read is bounded by the tag it comes from; a damaged tag is abandoned with
// an error line and the scan goes on with the next one.

// The export names of buttons and sprites, by character id, for the tree.
class FsCommandNames
{
public:
    // Empty when the character has none.
    virtual VString ExportNameOf(uint32_t id) = 0;

protected:
    ~FsCommandNames() = default;
};

// The commands of one action buffer that holds at least one.
struct FsCommandRecord
{
    uint32_t events = 0;      // clip-event flags of a placed instance's handler
    VString label;            // the clip event's label
    uint16_t conditions = 0;  // button conditions (key code in bits 9 to 15)
    VArray<uint32_t> commands; // indices into the finder's strings
    VArray<int32_t> params;    // one per command: an index, or -1 for none
};

struct FsCommandNode
{
    enum Kind : uint32_t
    {
        kFrameActions = 1,
        kInitActions = 2,
        kButton = 3,
        kMovieClip = 4,      // a sprite definition
        kObjectInstance = 5, // a PlaceObject2/3 with clip actions
    };

    uint32_t kind = 0;
    uint32_t id = 0;
    VString name; // export name of a button or sprite, instance name of a placed object
    VArray<FsCommandRecord> records;
    VArray<FsCommandNode> children; // movie clips only
};

class FsCommandFinder
{
public:
    // `names` may be null (no export names). The SWF version decides the width of
    // PlaceObject2's clip-event flags; ScanMovie takes it from the movie's header.
    FsCommandFinder(bool withParams, uint32_t swfVersion, FsCommandNames* names)
        : m_withParams(withParams), m_swfVersion(swfVersion), m_names(names)
    {
    }

    // Scans the action-bearing tags that the load recorded (DefineButton, DoAction,
    // PlaceObject2, DefineButton2, DefineSprite, DoInitAction, PlaceObject3; those inside
    // a sprite are reached through their sprite) of the movie at `path`, read from
    // `shared` when it holds that movie. False, after the error line on standard output,
    // when the movie cannot be opened or read; a tag that cannot be read prints its error
    // and is passed over.
    bool ScanMovie(const char* path, const VArray<TagRecord>& actionTags, SourceMovieBytes* shared = nullptr);

    // Scans one tag whose body is in memory; `insideSprite` for the tags of a sprite.
    void ScanTag(uint32_t code, const uint8_t* body, uint32_t size, bool insideSprite, VArray<FsCommandNode>* nodes);

    // Searches an action buffer: every command found goes into the strings and the
    // record. Answers the number found.
    static uint32_t ScanForFsCommands(const uint8_t* buffer, uint32_t size, VArray<VString>* strings,
                                      FsCommandRecord* record, bool withParams);
    // The first position of `pattern` (not empty) inside the bytes, or -1.
    static int64_t FindSubstring(const uint8_t* bytes, uint32_t size, const char* pattern);

    // A button key code's name ("<Enter>", "a"); empty for a code without one.
    static VString KeyCodeName(uint32_t code);
    // A clip event's label: "onClipEvent(enterFrame)", "on(keyPress \"<Enter>\")".
    static VString ClipEventLabel(uint32_t eventFlags, uint32_t keyCode);
    // A button condition word as the tree shows it: "release", "press, keyPress \"a\"".
    static VString ConditionText(uint16_t conditions);

    const VArray<FsCommandNode>& Nodes() const { return m_nodes; }
    const VArray<VString>& Strings() const { return m_strings; }
    bool WithParams() const { return m_withParams; }

    // The tree file's text: three spaces a level, an empty line after every node.
    VString TreeText() const;
    // The list file's text: every command (with its parameter, when asked for and found),
    // once, sorted without regard to case; the first of texts equal but for case stays.
    VString ListText() const;

private:
    void ScanButton2(const uint8_t* body, uint32_t size, FsCommandNode* node);
    void ScanPlaceObject(uint32_t code, const uint8_t* body, uint32_t size, VArray<FsCommandNode>* nodes);
    void ScanSprite(const uint8_t* body, uint32_t size, VArray<FsCommandNode>* nodes);
    // Adds a record for the buffer when it holds a command.
    void ScanBuffer(const uint8_t* buffer, uint32_t size, FsCommandNode* node, uint16_t conditions, uint32_t events,
                    const VString& label);
    VString NameOf(uint32_t id);
    bool ReadBody(SwfSourceFile& source, const TagRecord& r, VArray<uint8_t>* body);

    bool m_withParams;
    uint32_t m_swfVersion;
    FsCommandNames* m_names;
    VArray<VString> m_strings;
    VArray<FsCommandNode> m_nodes;
    const char* m_path = "";
};
