/*
 * Gathers the gradient images of a definition into a table with one entry per image holder.
 * Collect sends a visitor over the gradient resources and AddGradient files each under a key made
 * from its id.
 */
#include "tool/run/GradientExport.h"

#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/movie/QvxMovieDefinition.h"

namespace
{
struct GradientVisitor : QvxResourceVisitor
{
    explicit GradientVisitor(GradientTable* t) : table(t) {}
    void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t id, const char*) override
    {
        GradientExport::AddGradient(table, id, resource);
    }
    GradientTable* table;
};

uint32_t GradientKey(uint32_t id)
{
    // Keeps the top four bits and the low 16 and forces the type bits, so 0x12 becomes 0x50012 and
    // 0x20007 becomes 0x50007.
    return (id & 0xF005FFFFu) | 0x50000u;
}
}

uint32_t GradientExport::Collect(QvxMovieDefinition* definition, GradientTable* table)
{
    if (!definition || !table)
        return 0;
    GradientVisitor visitor(table);
    definition->ForEachResource(&visitor, QvxMovieDefinition::kVisitGradients);
    return table->Size();
}

void GradientExport::AddGradient(GradientTable* table, uint32_t id, QvxResource* resource)
{
    if (!table || !QvxBitmapResource::IsImageResource(resource))
        return;
    QvxBitmapResource* image = static_cast<QvxBitmapResource*>(resource);
    QvxImageInfo* info = image->GetImageInfo();
    if (image->GetUse() != kQvxImageUseGradient || !info || info->GetKind() != kQvxImageInfoHolder)
        return;
    QvxImageHolder* holder = static_cast<QvxImageHolder*>(info);
    const uint32_t key = GradientKey(id);
    for (GradientEntry& entry : *table)
    {
        // The holder, not the id, decides identity: a second id is only noted as shared, and the
        // first id met again adds nothing.
        if (entry.holder == holder)
        {
            if (entry.id != key)
                entry.sharedIds.PushBack(key);
            return;
        }
    }
    GradientEntry entry;
    entry.holder = holder;
    entry.id = key;
    table->PushBack(entry);
}
