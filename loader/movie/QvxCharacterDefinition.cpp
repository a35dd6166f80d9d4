/*
 * Makes a character instance through the registered plain-instance maker, or gives null when none
 * is registered.
 */
#include "loader/movie/QvxCharacterDefinition.h"

#include "loader/QvxPartMakers.h"

QvxCharacter* QvxCharacterDefinition::MakeInstance(QvxCharacter* parent, uint32_t characterId,
                                                   QvxMovieDefinition* definition)
{
    (void)definition;
    auto make = Qvx_PartMakers().plainInstance;
    return make ? make(this, parent, characterId) : nullptr;
}
