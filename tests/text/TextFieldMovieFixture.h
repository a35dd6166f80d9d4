#pragma once

// Movies with edit-text fields for the text field tests: a DefineEditText placed by name,
// optional frame scripts, played in the headless host; and a way to draw one character
// on the host's recording renderer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/states/QvxStateSet.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxRendererState.h"
#include "tests/player/MovieClipScript.h"
#include "tests/support/recording/RecordingRenderer.h"
#include "tests/support/swf/SwfTextWriter.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"
#include "text/field/QvxTextFieldInstance.h"

namespace fieldtest
{
using clipscript::Item;

// One frame of a test movie: the fields it places, each an edit-text definition with its
// instance name, at increasing depths in the order given, and the script that runs after
// them.
struct Frame
{
    std::vector<std::pair<EditTextSpec, std::string>> fields;  // definition, instance name
    ActionAssembler script;
    bool hasScript = false;
};

class TextFieldMovieTest : public clipscript::MovieClipFixture
{
protected:
    // Plays a movie of the frames, which stops at its last; the first frame is shown by Open.
    bool Play(std::vector<Frame> frames)
    {
        SwfMovie movie;
        movie.frameCount = uint16_t(frames.size());
        uint16_t depth = 1;
        for (Frame& frame : frames)
        {
            for (const auto& field : frame.fields)
            {
                movie.tags.Add(37, EditTextBody(field.first));
                clipscript::Place(movie.tags, depth++, field.first.id, field.second);
            }
            if (frame.hasScript)
                clipscript::DoAction(movie.tags, frame.script);
            if (&frame == &frames.back())
            {
                ActionAssembler stop;
                stop.Action(0x07);
                clipscript::DoAction(movie.tags, stop);
            }
            movie.tags.ShowFrame();
        }
        return Open(movie);
    }
    bool PlayOne(const EditTextSpec& fieldDef, const std::string& name = "field")
    {
        Frame frame;
        frame.fields.push_back({fieldDef, name});
        return Play({frame});
    }

    // The field named so in level 0, or null.
    QvxTextFieldInstance* Field(const std::string& name = "field")
    {
        QvxSprite* level0 = host.Root() ? host.Root()->GetLevel0Sprite() : nullptr;
        QvxCharacter* child = level0 ? level0->GetChildren().FindByName(name.c_str(), 8) : nullptr;
        if (!child || child->GetCharacterType() != kQvxCharacterEditText)
            return nullptr;
        return static_cast<QvxTextFieldInstance*>(child->AsScriptCharacter());
    }

    std::string Text(QvxTextFieldInstance* field)
    {
        return field->GetTextView()->GetDocument()->GetText().ToCStr();
    }

    // Draws the character alone on the host's renderer (the log cleared first).
    void Draw(QvxCharacter* character)
    {
        RecordingRenderer* renderer = host.Renderer();
        QvxRendererState* state = new QvxRendererState(0, 0, 0);
        state->SetRenderer(renderer);
        {
            QvxStateStore states;
            states.PutState(kQvxStateRenderer, state);
            QvxDisplayPass pass(&states, nullptr, nullptr, 1.0f, VMatrix2D(), nullptr, false);
            renderer->ClearCalls();
            character->Display(&pass);
        }
        state->Release();
    }
};
} // namespace fieldtest
