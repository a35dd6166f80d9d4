#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "loader/states/QvxState.h"

class QvxFileOpener;
class QvxImageMaker;
class QvxStateSet;

// The nine states that decide how a movie binds, captured from a state set when a load
// starts: the file opener, the URL builder, the image creator, the import visitor, the
// gradient parameters, the font-pack parameters, the pre-tessellation parameters, the
// compact-font parameters and the image packing. Each is held with a reference, null
// where the set has none. A bound movie definition is shared only with loads whose nine
// states are the same.
class QvxBindConfig : public VRefCounted
{
public:
    static constexpr uint32_t kStateCount = 9;
    // The state ids in the order they are kept.
    static const uint32_t kStateIds[kStateCount];

    // Fetches the nine states from the set in one request; a null set gives none.
    explicit QvxBindConfig(QvxStateSet* states);
    // Every state gains a reference.
    QvxBindConfig(const QvxBindConfig& other);
    QvxBindConfig& operator=(const QvxBindConfig&) = delete;

    // The state at position `index` of kStateIds (no reference added), or null.
    QvxState* GetState(uint32_t index) const { return index < kStateCount ? m_states[index] : nullptr; }
    // The state of that id when it is one of the nine, else null.
    QvxState* GetStateById(uint32_t id) const;

    QvxFileOpener* GetFileOpener() const;
    QvxState* GetUrlBuilder() const { return m_states[1]; }
    QvxImageMaker* GetImageMaker() const;
    QvxState* GetImportVisitor() const { return m_states[3]; }
    QvxState* GetGradientParams() const { return m_states[4]; }
    QvxState* GetFontPackParams() const { return m_states[5]; }
    QvxState* GetPreTessellation() const { return m_states[6]; }
    QvxState* GetCompactFontParams() const { return m_states[7]; }
    QvxState* GetImagePacking() const { return m_states[8]; }

    // The nine pointers for the key of a bound definition.
    void CopyStates(VRefCounted* (&out)[kStateCount]) const;

protected:
    ~QvxBindConfig() override;

private:
    QvxState* m_states[kStateCount] = {};
};
