#pragma once

#include <cstdint>

class QvxCharacter;
class QvxCharacterDefinition;
class QvxFontFace;
class QvxMovieData;
class QvxResource;
class QvxResourceBinding;
class QvxResourceMaker;
class QvxState;
class VMemoryHeap;

// The makers of what the loader files but whose classes lie in the parts above it. Each
// part installs its own at start-up, before any movie loads; an entry left empty makes
// nothing (the loader registers nothing of that kind).
struct QvxPartMakers
{
    // Render: the gradient images that binding makes from gradient definitions.
    QvxResourceMaker* gradient = nullptr;
    // Render: the tessellation cache that every loader installs (one reference), its
    // meshes counted apart when the loader keeps separate accounts.
    QvxState* (*tessellationCache)(bool separateAccounting) = nullptr;
    // Fonts: the font cache state (id 18, one reference) that every loader core installs;
    // it makes its cache only when text is first drawn.
    QvxState* (*fontCache)(bool separateAccounting) = nullptr;
    // Fonts: the font resources that binding makes from typefaces.
    QvxResourceMaker* font = nullptr;
    // Fonts: the typeface of a font resource (one whose type code is a font's).
    QvxFontFace* (*fontFaceOf)(QvxResource* fontResource) = nullptr;
    // Fonts: the font resource (one reference) of `binding` that stands for a font of the
    // font library: named `name`, without glyphs, flagged to be resolved by name.
    QvxResource* (*fontLibraryPlaceholder)(const char* name, const QvxResourceBinding* binding) = nullptr;
    // Player: the empty clip that every movie holds under its reserved id, its id set.
    QvxCharacterDefinition* (*emptyClip)(VMemoryHeap* heap, QvxMovieData* owner) = nullptr;
    // Player: the display-list presence of a definition without an instance class of its
    // own (shapes, morph shapes, static text); null when memory ran out.
    QvxCharacter* (*plainInstance)(QvxCharacterDefinition* definition, QvxCharacter* parent, uint32_t id) = nullptr;
    // Text: the dynamic text field with default settings that every movie holds.
    QvxCharacterDefinition* (*defaultTextField)(VMemoryHeap* heap) = nullptr;
    // Text: the text clipboard (id 24) and the editing key bindings with their default
    // key map (id 25) that every loader core installs (one reference each).
    QvxState* (*clipboard)() = nullptr;
    QvxState* (*editKeyBindings)() = nullptr;
};

// The one set of makers of the process.
QvxPartMakers& Qvx_PartMakers();
