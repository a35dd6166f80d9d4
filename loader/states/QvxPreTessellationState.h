#pragma once

#include <cstdint>

#include "loader/states/QvxState.h"

// Pre-tessellation parameters (state id 26): with this state in the bind configuration,
// every DefineShape is tessellated once while the movie loads, so that the first display
// finds its meshes made. The state is part of the movie's cache key: a movie loaded with
// other parameters is another movie.
class QvxPreTessellationState : public QvxState
{
public:
    QvxPreTessellationState(float curveTolerance, bool antialiased)
        : QvxState(kQvxStatePreTessellation), m_curveTolerance(curveTolerance), m_antialiased(antialiased)
    {
    }

    float GetCurveTolerance() const { return m_curveTolerance; }
    void SetCurveTolerance(float tolerance) { m_curveTolerance = tolerance; }
    bool IsAntialiased() const { return m_antialiased != 0; }
    void SetAntialiased(bool on) { m_antialiased = on ? 1 : 0; }

protected:
    ~QvxPreTessellationState() override = default;

private:
    float m_curveTolerance;
    uint8_t m_antialiased;
};
