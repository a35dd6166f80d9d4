#pragma once

// Text fields in a movie played by the headless host, driven from C++ as scripts drive
// them: methods are found through the field's members (its object, then the TextField
// prototype) and called with `this` = the field. Fonts come from a font library of
// fixed-advance fonts ("Times New Roman" and "_sans") at a size that makes every
// character 10 pixels wide.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "fonts/QvxFontLib.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/values/VASVariant.h"
#include "tests/support/ScriptCall.h"
#include "tests/support/fonts/FixedAdvanceTypeface.h"
#include "tests/text/TextFieldMovieFixture.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"
#include "text/field/QvxTextFieldInstance.h"

class TextFieldClassTest : public fieldtest::TextFieldMovieTest
{
protected:
    void TearDown() override
    {
        host.Close();
        if (m_library)
            m_library->Release();
        m_library = nullptr;
        fieldtest::TextFieldMovieTest::TearDown();
    }

public:
    // Plays one field with the text and gives the movie the fixed-advance fonts.
    QvxTextFieldInstance* PlayField(const std::string& text, bool readOnly = false, bool noSelect = false,
                                    bool multiline = false)
    {
        EditTextSpec fieldDef;
        fieldDef.text = text;
        fieldDef.readOnly = readOnly;
        fieldDef.noSelect = noSelect;
        fieldDef.multiline = multiline;
        fieldDef.wordWrap = multiline;
        if (!PlayOne(fieldDef))
            return nullptr;
        UseFixedFonts();
        QvxTextFieldInstance* field = Field();
        if (field)
            UseSize(field, kPoints);
        return field;
    }

    // The text and the defaults of the field take the size; at 20 points a character of
    // the fixed-advance fonts is 10 pixels wide.
    static constexpr float kPoints = 20.0f;
    static void UseSize(QvxTextFieldInstance* field, float points)
    {
        QvxTextView* view = field->GetTextView();
        QvxViewDocument* document = view->GetDocument();
        QvxCharFormat size(document->GetFormatPool()->Heap());
        size.SetFontSize(points);
        view->SetCharFormat(size, 0, -1);
        if (const QvxCharFormat* current = document->GetDefaultCharFormat())
            if (QvxCharFormat* merged = current->Merge(size))
            {
                document->SetDefaultCharFormat(*merged);
                merged->Release();
            }
    }

    void UseFixedFonts()
    {
        if (!m_library)
        {
            m_library = new FixedAdvanceFontLib;
            m_library->Add("Times New Roman");
            m_library->Add("_sans");
        }
        host.Root()->PutState(kQvxStateFontLib, m_library);
        host.Step();
    }

    VASRunContext& Ctx() { return *host.Root()->GetLevel0Sprite()->GetOwnRunContext(); }
    VASVariant Str(const std::string& text)
    {
        return VASVariant(VASAtom(Ctx().GetRuntime()->GetAtomTable()->Intern(text.data(), text.size())));
    }
    static VASVariant Num(double value) { return VASVariant(value); }
    static VASVariant Undefined() { return VASVariant(); }
    std::string TextOf(const VASVariant& value)
    {
        const VASAtom atom = value.ToAtom(Ctx());
        return std::string(atom.GetText(), atom.GetSize());
    }
    static VASVariant Of(QvxTextFieldInstance* field)
    {
        VASVariant value;
        value.SetCharacter(field);
        return value;
    }
    static VASVariant Of(VASScriptObject* object)
    {
        VASVariant value;
        value.SetObject(object);
        return value;
    }

    VASVariant Get(const VASVariant& object, const std::string& name)
    {
        VASVariant out;
        if (VASScriptable* scriptable = object.ToScriptable(Ctx()))
            scriptable->GetMember(Ctx(), Str(name).GetAtom(), &out);
        return out;
    }
    void Set(const VASVariant& object, const std::string& name, const VASVariant& value)
    {
        if (VASScriptable* scriptable = object.ToScriptable(Ctx()))
            scriptable->SetMember(Ctx(), Str(name).GetAtom(), value, 0);
    }
    VASVariant Global(const std::string& name)
    {
        VASVariant global;
        global.SetObject(Ctx().GetRuntime()->GetGlobal());
        return Get(global, name);
    }

    VASVariant CallClosure(const VASClosureRef& closure, VASScriptable* self, std::initializer_list<VASVariant> args)
    {
        return CallWithArguments(Ctx(), closure, self, args);
    }
    // The method as the object finds it, called with `this` = the object.
    VASVariant Call(const VASVariant& self, const std::string& method, std::initializer_list<VASVariant> args = {})
    {
        const VASVariant member = Get(self, method);
        EXPECT_EQ(member.GetType(), kVASTypeFunction) << method;
        return CallClosure(member.ToClosure(Ctx()), self.ToScriptable(Ctx()), args);
    }
    // A new TextFormat with the members given.
    VASVariant NewFormat(std::initializer_list<std::pair<const char*, VASVariant>> members)
    {
        const VASClosureRef closure = Global("TextFormat").ToClosure(Ctx());
        VASCallable* function = static_cast<VASCallable*>(closure.GetFunction());
        VASScriptObject* object = function ? function->CreateNewObject(Ctx()) : nullptr;
        VASVariant value;
        if (!object)
            return value;
        value.SetObject(object);
        object->ReleaseChecked();
        for (const auto& member : members)
            Set(value, member.first, member.second);
        return value;
    }
    // A plain object with the members given.
    VASVariant NewObject(std::initializer_list<std::pair<const char*, VASVariant>> members)
    {
        VASScriptObject* object = VASScriptObject::Create(Ctx());
        VASVariant value;
        if (!object)
            return value;
        value.SetObject(object);
        object->ReleaseChecked();
        for (const auto& member : members)
            Set(value, member.first, member.second);
        return value;
    }

    // The bold flag of the character at each position, as "0"/"1" (and "-" when the
    // format states nothing about bold).
    static std::string BoldMap(QvxTextFieldInstance* field)
    {
        QvxViewDocument* document = field->GetTextView()->GetDocument();
        std::string map;
        for (uint32_t i = 0; i < document->GetLength(); ++i)
        {
            QvxCharFormat* charFormat = nullptr;
            QvxParaFormat* paraFormat = nullptr;
            document->GetFormatsAt(i, &charFormat, &paraFormat);
            map += !charFormat || !charFormat->Has(QvxCharFormat::kHasBold) ? '-' : charFormat->IsBold() ? '1' : '0';
        }
        return map;
    }

    FixedAdvanceFontLib* m_library = nullptr;
};
