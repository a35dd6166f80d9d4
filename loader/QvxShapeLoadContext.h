#pragma once

#include <cstdint>

class QvxGradientDef;
class QvxLogState;
class QvxParseOptions;
class QvxPathPagePool;
class QvxResourceHandle;
class QvxStream;
class VMemoryHeap;

// What the shape, style, morph and glyph readers need of the load that runs them. The
// load process provides it; the readers never see more of it.
class QvxShapeLoadContext
{
public:
    // The stream the tag is read from: the alternate stream when one is set, else the
    // load's own. A reader that reads a copy of shape records sets a memory stream over
    // the copy as the alternate stream and puts the previous one back (null: none) when
    // it is done.
    virtual QvxStream* GetCurrentStream() = 0;
    // Answers the alternate stream it replaces.
    virtual QvxStream* SetAlternateStream(QvxStream* stream) = 0;
    virtual QvxLogState* GetLog() = 0;
    virtual QvxParseOptions* GetParseOptions() = 0;

    // The movie's heap and the page pool of its shapes' path data.
    virtual VMemoryHeap* GetMovieHeap() = 0;
    virtual QvxPathPagePool* GetPathPool() = 0;

    // The resource entered under a character id; false (the handle empty) when none.
    virtual bool HandleById(QvxResourceHandle* out, uint32_t id) = 0;
    // The next id of a resource the loader generates (from 0x50000 on).
    virtual uint32_t NextGeneratedId() = 0;
    // The exporter flags of an exported movie (0x02: its gradients are exported as
    // images), 0 for a SWF movie.
    virtual uint32_t ExporterFlags() = 0;
    // Registers `gradient` under `id` as a resource that binding makes with the gradient
    // maker; the handle it will be found by goes to `out`. False when the registration
    // could not be made (the handle is then empty).
    virtual bool AddDeferredGradient(QvxResourceHandle* out, uint32_t id, QvxGradientDef* gradient) = 0;
    // A bitmap of a repeating fill: when images are packed, the packer keeps such
    // images out of packed textures.
    virtual void NoteRepeatingImage(const QvxResourceHandle& image) = 0;

protected:
    ~QvxShapeLoadContext() = default;
};

// Exporter flag: gradients are exported as images.
constexpr uint32_t kQvxExporterGradientsExported = 0x02;
// Generated ids of gradient images: type 5.
constexpr uint32_t kQvxFirstGradientId = 0x50000;
constexpr uint32_t kQvxLastGradientId = 0x5FFFF;
