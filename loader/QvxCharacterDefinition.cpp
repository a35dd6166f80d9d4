/*
 * Answers null for every instance request, whatever the arguments, so callers must handle null.
 */
#include "loader/QvxCharacterDefinition.h"

QvxCharacter* QvxCharacterDefinition::MakeInstance(QvxCharacter* parent, uint32_t characterId,
                                                   QvxMovieDefinition* definition)
{
    (void)parent;
    (void)characterId;
    (void)definition;
    return nullptr;
}
