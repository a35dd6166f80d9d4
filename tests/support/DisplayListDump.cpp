#include "tests/support/DisplayListDump.h"

#include <cstdio>

#include "player/QvxMovieRoot.h"
#include "player/QvxScriptCharacter.h"
#include "player/QvxSprite.h"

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

void DumpCharacter(QvxCharacter* c, int indent, std::string* out)
{
    const VMatrix2D& m = c->GetMatrix();
    const VColorTransform& x = c->GetColorTransform();
    std::string path;
    if (QvxScriptCharacter* s = c->AsScriptCharacter())
    {
        VString text;
        s->AppendTargetPath(&text);
        path = text.ToCStr();
    }
    else
        path = "-";
    char line[512];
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
        for (uint32_t i = 0; i < children.Size(); ++i)
            DumpCharacter(children.At(i), indent + 2, out);
        return;
    }
    *out += "\n";
}
} // namespace

std::string DumpDisplayList(QvxMovieRoot* root)
{
    std::string out;
    if (!root)
        return out;
    for (uint32_t i = 0; i < root->GetLevelCount(); ++i)
        if (QvxSprite* sprite = root->GetLevelSpriteAt(i))
            DumpCharacter(sprite, 0, &out);
    return out;
}
