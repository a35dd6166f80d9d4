/*
 * Writes each visitor call as one text into a vector the caller owns, and turns such a text back
 * into a call on another visitor. Both directions share one format: the word before the bracket
 * picks the call and the text inside carries its arguments. The vector must outlive the recorder,
 * which keeps only a pointer to it.
 */
#include "tests/support/recording/RecordingSharedObjectVisitor.h"

void RecordingSharedObjectVisitor::Begin()
{
    m_out->push_back("Begin");
}

void RecordingSharedObjectVisitor::BeginObject(const VString& name)
{
    m_out->push_back("Object(" + Text(name) + ")");
}

void RecordingSharedObjectVisitor::BeginArray(const VString& name)
{
    m_out->push_back("Array(" + Text(name) + ")");
}

void RecordingSharedObjectVisitor::AddValue(const VString& name, const VString& value, uint32_t kind)
{
    m_out->push_back("Value(" + Text(name) + "," + Text(value) + "," + std::to_string(kind) + ")");
}

void RecordingSharedObjectVisitor::EndObject()
{
    m_out->push_back("EndObject");
}

void RecordingSharedObjectVisitor::EndArray()
{
    m_out->push_back("EndArray");
}

void RecordingSharedObjectVisitor::End()
{
    m_out->push_back("End");
}

void ReplaySharedObjectCall(const std::string& call, QvxSharedObjectVisitor* visitor)
{
    const size_t open = call.find('(');
    const std::string op = call.substr(0, open);
    // Drops the bracket and the last character: "Object(o)" has its bracket at 6 and size 9, so
    // one character is taken from 7. The size test keeps the subtraction from wrapping below zero
    // for a text that ends at the bracket.
    const std::string inside =
        open == std::string::npos || call.size() < open + 2 ? "" : call.substr(open + 1, call.size() - open - 2);
    auto text = [](const std::string& s) { return VString(s.data(), ptrdiff_t(s.size())); };
    if (op == "Begin")
        visitor->Begin();
    else if (op == "End")
        visitor->End();
    else if (op == "EndObject")
        visitor->EndObject();
    else if (op == "EndArray")
        visitor->EndArray();
    else if (op == "Object")
        visitor->BeginObject(text(inside));
    else if (op == "Array")
        visitor->BeginArray(text(inside));
    else if (op == "Value")
    {
        // For "n,a,b,3" the commas found are at 1 and 5, giving the name n, the value "a,b" and
        // the kind 3.
        const size_t a = inside.find(',');
        const size_t b = inside.rfind(',');
        // With no comma or just one, both searches agree and no call is made.
        if (a == std::string::npos || b == a)
            return;
        visitor->AddValue(text(inside.substr(0, a)), text(inside.substr(a + 1, b - a - 1)),
                          uint32_t(std::stoul(inside.substr(b + 1))));
    }
}
