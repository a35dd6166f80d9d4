#pragma once

#include <cstdint>

#include "loader/QvxState.h"

// Trace switches of the parse options.
enum : uint32_t
{
    kQvxParseTraceTags = 0x01,
    kQvxParseTraceActions = 0x02,
    kQvxParseTraceShapes = 0x10,
};

// Which parse traces go to the log (state id 13). Every stream reader copies the flags
// when it is bound; the load process when it is created.
class QvxParseOptions : public QvxState
{
public:
    explicit QvxParseOptions(uint32_t flags = 0) : QvxState(kQvxStateParseOptions), m_flags(flags) {}

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }

protected:
    ~QvxParseOptions() override = default;

private:
    uint32_t m_flags;
};
