#pragma once

#include "loader/QvxState.h"

// The key bindings of text editing that every loader keeps (state id 25): which key
// does what in an input field. It holds no bindings yet; the text editor fills it in
// with its default key map.
class QvxEditKeyBindings : public QvxState
{
public:
    QvxEditKeyBindings() : QvxState(kQvxStateEditKeyBindings) {}

protected:
    ~QvxEditKeyBindings() override = default;
};
