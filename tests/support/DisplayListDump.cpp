#include "tests/support/DisplayListDump.h"

#include <cstdio>
#include <vector>

#include "player/QvxScriptCharacter.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/QvxCharacterPathRef.h"

namespace
{
const char* TypeName(uint32_t type)
{
    switch (type)
    {
    case kQvxCharacterPlain:
        return "shape";
    case kQvxCharacterSprite:
        return "sprite";
    case kQvxCharacterButton:
        return "button";
    case 4:
        return "text";
    default:
        return "other";
    }
}

// A line keeps at most this much: a longer path never shows, so none is kept longer
// (a chain of thousands of nested clips would otherwise cost its depth squared).
constexpr size_t kLineSize = 512;

struct Pending
{
    QvxCharacter* character;
    int indent;
    // The parent's target path, cut to a line's size ("" for a level).
    std::string parentPath;
};

// The character's target path as AppendTargetPath gives it, from the parent's.
std::string PathOf(QvxCharacter* c, const Pending& at)
{
    QvxScriptCharacter* s = c->AsScriptCharacter();
    if (!s)
        return "-";
    QvxCharacter* parent = c->GetParent();
    std::string path;
    if (!parent || !parent->AsScriptCharacter())
    {
        VString text;
        s->AppendTargetPath(&text);
        path = text.ToCStr();
    }
    else
    {
        QvxCharacterPathRef* ref = s->GetPathRef();
        path = at.parentPath + "." + (ref ? ref->instanceName.GetText() : "");
    }
    if (path.size() > kLineSize)
        path.resize(kLineSize);
    return path;
}

// Depth first, children in depth order, without recursion: a movie may nest clips
// thousands deep.
void DumpTree(QvxCharacter* top, std::string* out)
{
    std::vector<Pending> stack;
    stack.push_back({top, 0, std::string()});
    while (!stack.empty())
    {
        const Pending at = stack.back();
        stack.pop_back();
        QvxCharacter* c = at.character;
        const VMatrix2D& m = c->GetMatrix();
        const VColorTransform& x = c->GetColorTransform();
        const std::string path = PathOf(c, at);
        char line[kLineSize];
        // An indent as wide as the line fills it: no wider one is written.
        const int indent = at.indent < int(kLineSize) ? at.indent : int(kLineSize);
        std::snprintf(line, sizeof line,
                      "%*s%d %u %s %s m[%g %g %g %g %g %g] cx[%g %g %g %g %g %g %g %g] r=%g c=%u f=0x%x", indent, "",
                      c->GetDepth(), c->GetId(), TypeName(c->GetCharacterType()), path.c_str(), double(m.sx),
                      double(m.shx), double(m.tx), double(m.shy), double(m.sy), double(m.ty), double(x.redMultiply),
                      double(x.redAdd), double(x.greenMultiply), double(x.greenAdd), double(x.blueMultiply),
                      double(x.blueAdd), double(x.alphaMultiply), double(x.alphaAdd), double(c->GetRatio()),
                      unsigned(c->GetClipDepth()), unsigned(c->GetFlags()));
        *out += line;
        if (c->GetCharacterType() == kQvxCharacterSprite)
        {
            QvxSprite* sprite = static_cast<QvxSprite*>(c);
            std::snprintf(line, sizeof line, " frame=%u %s", sprite->GetCurrentFrame() + 1,
                          sprite->GetPlayState() == QvxSprite::kPlaying ? "playing" : "stopped");
            *out += line;
            *out += "\n";
            const QvxDepthList& children = sprite->GetChildren();
            for (uint32_t i = children.Size(); i-- > 0;)
                stack.push_back({children.At(i), at.indent + 2, path});
            continue;
        }
        *out += "\n";
    }
}
} // namespace

std::string DumpDisplayList(QvxMovieRoot* root)
{
    std::string out;
    if (!root)
        return out;
    for (uint32_t i = 0; i < root->GetLevelCount(); ++i)
        if (QvxSprite* sprite = root->GetLevelSpriteAt(i))
            DumpTree(sprite, &out);
    return out;
}
