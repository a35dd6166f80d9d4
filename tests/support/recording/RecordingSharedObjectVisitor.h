#pragma once

// A shared-object visitor that writes each call it receives as one text, for tests and
// fuzz targets: "Begin", "Object(o)", "Array(a)", "Value(n,1.500000,3)", "EndObject",
// "EndArray", "End". ReplaySharedObjectCall sends such a text to another visitor.

#include <string>
#include <vector>

#include "player/QvxSharedObjectStorage.h"

class RecordingSharedObjectVisitor : public QvxSharedObjectVisitor
{
public:
    explicit RecordingSharedObjectVisitor(std::vector<std::string>* out) : m_out(out) {}
    void Begin() override;
    void BeginObject(const VString& name) override;
    void BeginArray(const VString& name) override;
    void AddValue(const VString& name, const VString& value, uint32_t kind) override;
    void EndObject() override;
    void EndArray() override;
    void End() override;

    static std::string Text(const VString& text) { return std::string(text.ToCStr(), text.GetSize()); }

protected:
    ~RecordingSharedObjectVisitor() override = default;

private:
    std::vector<std::string>* m_out;
};

// The value text of "Value(name,text,kind)" is everything between the first and the last
// comma, so only names may not hold commas.
void ReplaySharedObjectCall(const std::string& call, QvxSharedObjectVisitor* visitor);
