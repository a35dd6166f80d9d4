#pragma once

#include "kernel/containers/VArray.h"
#include "text/html/QvxCssParser.h"

class QvxCssStyle;
class QvxStyleTable;

// Fills a style table from parse events: each selector names a style (reset when it
// exists), each declaration of a known property sets an attribute of every style of the
// current rule. Values a property does not accept are ignored.
class QvxCssStyleHandler : public QvxCssHandler
{
public:
    explicit QvxCssStyleHandler(QvxStyleTable* table) : m_table(table) {}

    void OnSelector(const QvxCssParser& parser) override;
    void OnBlockEnd() override;
    void OnProperty(const QvxCssToken& name, const QvxCssToken* values, uint32_t count) override;

private:
    QvxStyleTable* m_table;
    VArray<QvxCssStyle*> m_rule;
};
